// cListenerControl: stops and starts the Oracle network listener with the
// listener control utility ("lsnrctl", found on PATH as after an Oracle
// installation). While the patch changes the database the session stops the
// listener so that no other user can connect; the session itself is
// connected locally and is not affected.
//
// Owner: the patch session (the patch window decides when).
#pragma once

#include <QString>

class TcListenerControl {
public:
    TcListenerControl() = delete;

    // "lsnrctl stop <name>" / "lsnrctl start <name>", run hidden; true
    // exactly when the utility ends with exit code 0. An empty name leaves
    // the utility on its default listener.
    static bool StopListener(const QString &listenerName);
    static bool StartListener(const QString &listenerName);
    // "lsnrctl status <name>" ends with exit code 0: the listener runs.
    static bool IsListenerRunning(const QString &listenerName);
};
