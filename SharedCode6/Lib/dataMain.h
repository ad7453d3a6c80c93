// dataMain: the main data module, holder of the program's one Oracle
// session (ossnMain) and of the session settings applied after every logon.
//
// The program entry creates one TdmMain at start; it lives until the process
// ends and is reachable as dmMain. The session is disconnected with empty
// logon values at creation: the patch session fills them from the patch
// parameters and connects it.
//
// Owner: the data access work (SharedCode6/Lib).
#pragma once

#include "Package/OracleSessionEx.h"

#include <memory>

class TdmMain {
    // Declared first: ossnMain points into it.
    std::unique_ptr<TOracleSessionEx> m_session;

public:
    // Makes itself dmMain when there is none yet.
    TdmMain();
    ~TdmMain();
    TdmMain(const TdmMain &) = delete;
    TdmMain &operator=(const TdmMain &) = delete;

    // The one session of the program (owned by the module).
    TOracleSessionEx *const ossnMain;

    // OnCreate: empties the logon values and leaves the session disconnected.
    void DataModuleCreate();
    // AfterLogOn of ossnMain: the session settings (NLS, trace file name,
    // server random seed, optional extended SQL trace).
    void ossnMainAfterLogOn(TOracleSession &sender);
};

// The single data module; null before it is created and after it is gone.
extern TdmMain *dmMain;
