// Interfaces shared between the program's modules, and the interfaced
// object whose lifetime its owner manages.
//
// Interfaces are pure abstract classes; asking an object for one is a
// dynamic_cast. Code that keeps an interface keeps it as std::shared_ptr:
// reference-counted objects are freed by the last shared_ptr, objects with an
// owner hand out shared_ptrs that do not own them (UnownedInterface, or
// TcNullInterfacedObject::GetInterface).
//
// Also here: the connection manager (IManageBaseConnect) and the messages
// interfaces of the backup and restore (ILogMessageManager,
// IApplicationParams); the patch window implements them.
#pragma once

#include <QString>
#include <memory>

class TOracleSession;

// A shared_ptr to an object that someone else owns (a window, a component):
// dropping it never frees the object.
template <class I>
std::shared_ptr<I> UnownedInterface(I *object)
{
    return std::shared_ptr<I>(object, [](I *) {});
}

// --- IShowProgress ------------------------------------------------------------

inline constexpr char IID_IShowProgress[] = "{ABCDD18A-464D-416F-8751-ED2D9CFB79C7}";

// Two-level progress reporting: a total line for the whole operation and a
// detail line for the current step. StartProgress comes first and
// FinishProgress last; between them any order.
class IShowProgress {
public:
    virtual ~IShowProgress() = default;

    // The captions prefix the two lines.
    virtual void StartProgress(const QString &TotalCaption, const QString &DetailCaption) = 0;
    virtual void SetTotalRange(qint32 Min, qint32 Max, qint32 Position) = 0;
    virtual void SetDetailRange(qint32 Min, qint32 Max, qint32 Position) = 0;
    virtual void SetTotalCaption(const QString &Text) = 0;
    virtual void SetDetailCaption(const QString &Text) = 0;
    // The line shows the number followed by "%".
    virtual void SetTotalPosition(qint32 Percent) = 0;
    virtual void SetDetailPosition(qint32 Percent) = 0;
    // The user asked to stop.
    virtual bool IsCancelled() = 0;
    virtual void FinishProgress() = 0;
};

// --- Messages of long operations -------------------------------------------

// How an operation (the backup and restore, the file inventory) reports to
// its owner: an abort message shown and logged, and plain log lines.
class ILogMessageManager {
public:
    virtual ~ILogMessageManager() = default;
    // The owner shows the text as the error of an interrupted operation and
    // logs it.
    virtual void ShowAbortMessage(const QString &Text) = 0;
    virtual void AddLogLine(const QString &Text) = 0;
};

// The owner's side of the backup and restore: messages, a yes/no question
// and where the database server is registered.
class IApplicationParams : public ILogMessageManager {
public:
    // Answers the dialog's modal result (mrYes for yes).
    virtual int AskQuestion(const QString &Text) = 0;
    // The registry key of the installed server component (under
    // HKEY_LOCAL_MACHINE).
    virtual void GetServerRegistryKey(QString &Key) = 0;
};

// --- IManageBaseConnect ------------------------------------------------------

inline constexpr char IID_IManageBaseConnect[] = "{F737C738-44B7-49D0-9A9B-8BFC66CD5268}";

// The program's connection manager: the one main session as the backup and
// restore see it, and a way to ask the user for credentials.
class IManageBaseConnect {
public:
    virtual ~IManageBaseConnect() = default;
    virtual bool IsConnected() = 0;
    virtual void Disconnect() = 0;
    // Connects with the session's current logon values; errors reach the
    // caller.
    virtual void ConnectSession() = 0;
    virtual TOracleSession *GetSession() = 0;
    virtual QString GetLogonUser() = 0;
    virtual QString GetLogonPassword() = 0;
    // Asks the user; true when both were given. Raises EMustntQuest when
    // there is no way to ask.
    virtual bool AskLoginPassword(QString &UserName, QString &Password) = 0;
};

// --- TcNullInterfacedObject -------------------------------------------------

// An interfaced object whose owner frees it: releasing a reference does
// nothing unless FreeOnRelease is set, and then the release destroys the
// object.
//
// GetInterface<I>() hands out references as shared_ptr. All of them share
// one count; when the last one goes, that is one Release(). A reference
// that outlives the object (its owner freed it) does nothing when dropped.
class TcNullInterfacedObject {
public:
    TcNullInterfacedObject();
    virtual ~TcNullInterfacedObject();
    TcNullInterfacedObject(const TcNullInterfacedObject &) = delete;
    TcNullInterfacedObject &operator=(const TcNullInterfacedObject &) = delete;

    bool FreeOnRelease() const { return m_freeOnRelease; }
    void SetFreeOnRelease(bool on) { m_freeOnRelease = on; }

    // Always 1.
    int AddRef();
    // 1, or, with FreeOnRelease set, destroys the object and answers 0.
    int Release();

    // The object as interface I (nullptr when it does not implement it).
    template <class I>
    std::shared_ptr<I> GetInterface()
    {
        I *asInterface = dynamic_cast<I *>(this);
        if (!asInterface)
            return nullptr;
        return std::shared_ptr<I>(Reference(), asInterface);
    }

protected:
    // Runs when the last reference handed out by GetInterface goes.
    virtual void LastReferenceReleased();

private:
    std::shared_ptr<void> Reference();

    bool m_freeOnRelease = false;
    std::weak_ptr<void> m_reference;
    std::shared_ptr<bool> m_alive; // observed by the references' release
};

// --- The do-nothing progress ---------------------------------------------------

// Progress shown to nobody: every operation does nothing, IsCancelled answers
// false, and FinishProgress sets FreeOnRelease, so that the object goes away
// with the last release after the display has been finished.
class TcNullIShowProgressImp : public TcNullInterfacedObject, public IShowProgress {
public:
    void StartProgress(const QString &, const QString &) override {}
    void SetTotalRange(qint32, qint32, qint32) override {}
    void SetDetailRange(qint32, qint32, qint32) override {}
    void SetTotalCaption(const QString &) override {}
    void SetDetailCaption(const QString &) override {}
    void SetTotalPosition(qint32) override {}
    void SetDetailPosition(qint32) override {}
    bool IsCancelled() override { return false; }
    void FinishProgress() override { SetFreeOnRelease(true); }

protected:
    // Nobody else owns a null progress object: when the last reference goes
    // it is freed even if FinishProgress never came, instead of leaking.
    void LastReferenceReleased() override;
};

// A new do-nothing progress object.
std::shared_ptr<IShowProgress> NullShowProgress();
