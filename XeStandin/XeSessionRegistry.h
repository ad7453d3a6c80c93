// The live sessions of an instance, across processes (behind v$session).
//
// Every session owns a file "<sid>.ses" in the instance's sessions folder
// and holds an exclusive flock() on it while it lives; the file describes the
// session (user, program, machine, ...). A file whose lock nobody holds
// belongs to a process that died: readers delete it. A session is killed
// (ALTER SYSTEM KILL SESSION, a shutdown) by writing "<sid>.killed" with the
// session's serial number and the error it gets on its next call; killed
// sessions stay listed, with STATUS KILLED, until they notice.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

namespace xe {

struct XeSessionInfo {
    int Sid = 0;
    int Serial = 0;
    QString UserName;
    QString OsUser;
    QString Machine;
    QString Terminal;
    QString Program;
    qint64 Process = 0;
    QDateTime LogonTime;
    bool SysDba = false;
    bool Killed = false;
};

class XeSessionRegistry {
public:
    explicit XeSessionRegistry(QString folder);

    // A registered session of this process; releasing it (destruction)
    // removes its file.
    class Entry {
    public:
        ~Entry();
        int Sid() const { return m_info.Sid; }
        int Serial() const { return m_info.Serial; }
        const XeSessionInfo &Info() const { return m_info; }
        // 0 while the session lives; the Oracle error it must answer once it
        // has been killed (28 killed, 3113 instance shut down).
        int KilledCode() const;

    private:
        friend class XeSessionRegistry;
        Entry() = default;
        QString m_folder;
        XeSessionInfo m_info;
        int m_fd = -1;
        // The kill marker's path, encoded once: every call looks for it.
        mutable QByteArray m_killMarker;
    };

    // Registers a new session (Sid and Serial are chosen here; the lowest
    // free SID from 11 on, the background processes having the first ten).
    std::unique_ptr<Entry> Register(XeSessionInfo info);

    // Sessions whose owner is alive, in SID order (stale files are removed).
    QList<XeSessionInfo> LiveSessions() const;

    // Marks one session killed: false when no such live session.
    bool Kill(int sid, int serial, int code = 28);
    // Marks every live session killed (a shutdown).
    void KillAll(int code = 3113);

private:
    QString m_folder;
};

} // namespace xe
