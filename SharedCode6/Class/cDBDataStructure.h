// cDBDataStructure: what the backup, the restore and the program share about
// the installed database server: where its registry key is, and whether the
// product's database is installed on this computer.
//
// The key routines are owned by the console/entry work; the backup and
// restore work adds its shared exception classes and
// IStartupRequestController here.
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QString>

#include <functional>

// Base of the errors that end a connection test with a message.
class ETestConnectException : public Exception {
public:
    using Exception::Exception;
};

// Credentials are needed but cannot be asked for in this mode.
class EMustntQuest : public ETestConnectException {
public:
    EMustntQuest()
        : ETestConnectException(QStringLiteral("В даному режимі немає можливости \r\nотримати логін та пароль користувача"))
    {
    }
};

// Registry key (under HKEY_LOCAL_MACHINE) of the installed server component:
// "SOFTWARE\Veltro\InstalledComponents\SERVER" when that key exists, else
// "SOFTWARE\Veltro\InstalledComponents\SERVER_HRZ". Its value "PATH" holds
// the database server's folder.
QString GetServerRegistryKey();

// The server key opens (without being created) with access 0x2001F and has
// a value "PATH".
bool IsProductDatabaseInstalled();

// --- Errors of the backup and restore ------------------------------------

// The user declined to give credentials.
class EUserRejectQuest : public Exception {
public:
    EUserRejectQuest() : Exception(QStringLiteral("Користувач відмовився від вводу параметрів підключення")) {}
};

// Credentials were asked for too many times.
class EManyWrongAnswers : public Exception {
public:
    EManyWrongAnswers() : Exception(QStringLiteral("Перевищений ліміт правильних спроб підключення")) {}
};

// An Oracle error other than a wrong password while connecting; keeps the
// error's code and message.
class EUnknownServerConnectError : public Exception {
public:
    EUnknownServerConnectError(int oracleCode, const QString &oracleMessage)
        : Exception(QStringLiteral("Помилка підключення до БД \r\n") + oracleMessage),
          m_code(oracleCode), m_oracleMessage(oracleMessage)
    {
    }
    int OracleErrorCode() const { return m_code; }
    const QString &OracleMessage() const { return m_oracleMessage; }

private:
    int m_code;
    QString m_oracleMessage;
};

// ORA-01033: the server is starting up or shutting down.
class ESusspectedWaitStartupException : public EUnknownServerConnectError {
public:
    using EUnknownServerConnectError::EUnknownServerConnectError;
};

// The relocation script was asked for before it was generated.
class ENotScriptMaked : public Exception {
public:
    ENotScriptMaked()
        : Exception(QStringLiteral("Розробнику. Операція генерування скриптів повинна виконуватись\r\nраніше, ніж "
                                   "операція TcScriptGenerator.IsScriptMaked "))
    {
    }
};

// A file kind above 4 in a file map.
class ENotEnableFileGroup : public Exception {
public:
    explicit ENotEnableFileGroup(int group)
        : Exception(QStringLiteral("Розробнику. Тип файлу '%1' не очікується").arg(group))
    {
    }
};

// The control files of the database and of the archive have other names.
class EDoesntLikeCntrFile : public Exception {
public:
    EDoesntLikeCntrFile()
        : Exception(QStringLiteral("Неспівпадання найменування контрольних файлів \r\nбази даних та архіву\r\n"))
    {
    }
};

// The archive's description lacks sections or has an unusable version.
class EBadArchivIniFile : public Exception {
public:
    using Exception::Exception;
};

// The archive's structure or the target does not allow a restore.
class EBadBackupStructure : public Exception {
public:
    using Exception::Exception;
};

// The restore lacks the rights to go on.
class ECanntChangeSysPassword : public Exception {
public:
    ECanntChangeSysPassword() : Exception(QStringLiteral("Недостатньо прав для відновлення резервної копії")) {}
};

// --- Restarting and waiting for the server --------------------------------

inline constexpr char IID_IStartupRequestController[] = "{03C40CDA-75E2-46F6-A2F1-0A1900F32569}";

// The owner's policy and display for restarting the server after a failed
// connection and for waiting while it starts.
class IStartupRequestController {
public:
    using TProcedure = std::function<void()>;
    virtual ~IStartupRequestController() = default;
    virtual bool MayRestartServer() = 0;
    virtual bool MayWaitForStartup() = 0;
    // The answer to give when the server cannot be reached.
    virtual bool ContinueWithoutServer() = 0;
    virtual void RunRestart(const TProcedure &restart) = 0;
    virtual void RunWaitLoop(const TProcedure &waitLoop) = 0;
    virtual void ShowWaitText(const QString &text) = 0;
    virtual void BeginWait() = 0;
    virtual bool IsWaitCancelled() = 0;
    virtual void EndWait() = 0;
};

// The default policy: restarting allowed, no waiting, no display.
class TNullStartupRequestControler : public IStartupRequestController {
public:
    bool MayRestartServer() override { return true; }
    bool MayWaitForStartup() override { return false; }
    bool ContinueWithoutServer() override { return false; }
    void RunRestart(const TProcedure &restart) override { restart(); }
    void RunWaitLoop(const TProcedure &) override {}
    void ShowWaitText(const QString &) override {}
    void BeginWait() override {}
    bool IsWaitCancelled() override { return false; }
    void EndWait() override {}
};
