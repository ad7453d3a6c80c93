// cBackupRestoreNew: what the cold backup (cDBBackup) and the restore share:
// talking to the owner (progress, messages, the program's connection), an
// Oracle session of their own with bounded re-asking for credentials,
// stopping and starting the Oracle service, restarting and waiting for the
// server, the zip component's progress and error events, and the values
// that describe an archive.
//
// TcBaseBackupRestore derives from TcNullInterfacedObject: its owner frees
// it; the interfaces it hands out (IServiceInfo, IArchivFileReference) never
// do. The interfaces it is given are shared references.
//
// Owned by the backup and restore work.
#pragma once

#include "Platform/Zip/VCLUnZip.h"
#include "SharedCode6/Class/cDBDataStructure.h"
#include "SharedCode6/Util/uInterfaceShared.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TOracleSession;
class TVCLUnZip;
class TcParentDBInformation;

inline constexpr char IID_IServiceInfo[] = "{A6989DAF-0D63-43AD-81C1-D83BA0E6C079}";

// The database service of an operation, and a test of the connection.
class IServiceInfo {
public:
    virtual ~IServiceInfo() = default;
    virtual void GetServiceName(QString &Name) = 0;
    virtual bool TestConnection() = 0;
};

// Names of the entries of the archive an operation works on.
class IArchivFileReference {
public:
    virtual ~IArchivFileReference() = default;
    virtual void GetArchiveEntryName(int Index, QString &Name) = 0;
};

// Restarting the server after a failed connection, and waiting while it
// starts, under the owner's policy (IStartupRequestController).
class TServerStartupController {
public:
    // All three are required (assertions); none is owned.
    TServerStartupController(IStartupRequestController *controller, IApplicationParams *params,
                             IServiceInfo *service);

    // Restarts the service when the policy allows and tests the connection
    // again. connected tells whether that test connected.
    bool RestartAndTest(bool &connected);

    // The text shown while waiting: elapsed as hours, minutes, seconds.
    static QString WaitText(qint64 elapsedMs);

private:
    bool WaitForStartup(bool &connected);
    void WaitLoop();

    IStartupRequestController *m_controller;
    IApplicationParams *m_params;
    IServiceInfo *m_service;
    bool m_connected = false;
    bool m_done = false;
    QDateTime m_started;
};

// The credentials of the own session, asked for again at most 999 times.
class TcDataConnect {
public:
    explicit TcDataConnect(IManageBaseConnect *connection);
    QString UserName;
    QString Password;
    int AskedCount() const { return m_asked; }
    // Raises EManyWrongAnswers after 999 questions, EUserRejectQuest when
    // the user declines; EMustntQuest comes from the connection manager.
    void AskAgain();

private:
    IManageBaseConnect *m_connection;
    int m_asked = 0;
};

// Collects the errors of a zip operation (skipped files, bad CRCs, an
// incomplete archive) and sums them up for the user.
class TcBadArchivHandler {
public:
    void Clear();
    void SetReference(IArchivFileReference *reference) { m_reference = reference; }
    // Installs OnSkippingFile, OnBadCRC and OnInCompleteZip on the component.
    void Install(TVCLUnZip &zip);

    void SkippingFile(TSkipReason reason, const QString &fileName);
    void BadCRC(int index);
    void InCompleteZip(TIncompleteZipMode mode);

    bool HasErrors() const { return m_error; }
    // Empty when there is no error.
    QString Summary() const;

    QStringList SkippedFiles, NotFoundFiles, BadCrcFiles, UnexpectedEnds;

private:
    IArchivFileReference *m_reference = nullptr;
    bool m_error = false;
};

class TcBaseBackupRestore : public TcNullInterfacedObject, public IServiceInfo, public IArchivFileReference {
public:
    // progress may be empty (a do-nothing progress is used); the others are
    // required (assertions).
    TcBaseBackupRestore(std::shared_ptr<IShowProgress> progress, std::shared_ptr<IManageBaseConnect> connection,
                        std::shared_ptr<IApplicationParams> params,
                        std::shared_ptr<IStartupRequestController> startupController);
    ~TcBaseBackupRestore() override;

    virtual bool AcceptArchiveName(const QString &fileName) = 0;
    void GetArchiveEntryName(int Index, QString &Name) override = 0;
    void GetServiceName(QString &Name) override;
    bool TestConnection() override;

    // The values of an archive.
    QString Comment() const { return m_comment; }
    void SetComment(const QString &v) { m_comment = v; }
    QString Date() const { return m_date; }
    void SetDate(const QString &v) { m_date = v; }
    QString Time() const { return m_time; }
    void SetTime(const QString &v) { m_time = v; }
    QString ArchiveName() const { return m_archiveName; }
    void SetArchiveName(const QString &v) { m_archiveName = v; }
    QString ProgramVersion() const { return m_programVersion; }
    void SetProgramVersion(const QString &v) { m_programVersion = v; }
    quint32 SizeInMB() const { return m_sizeMB; }
    void SetSizeInMB(quint32 v) { m_sizeMB = v; }
    // The expected archive size: size / 6, truncated, plus 1.
    QString SizeText() const;
    // From the inventory: the drive of the Oracle home, host, version, edition.
    QString Drive() const;
    QString LocalHost() const;
    QString ServerVersion() const;
    bool IsExpress() const;

    QString ServerPath() const { return m_serverPath; }
    TcParentDBInformation *DBInformation() const { return m_dbInfo.get(); }
    bool IsPrepared() const { return m_prepared; }
    bool ArchiveValid() const { return m_archiveValid; }
    TcBadArchivHandler &BadArchivHandler() { return m_badArchive; }

    // The own session; with connect, logged on to the local database with
    // the credentials of the connection (asking again after ORA-01017).
    TOracleSession *GetSysSession(bool connect);
    bool StopServer();
    bool StartServer();
    void DisconnectMain();
    void ReconnectMain();
    bool FindServerPath();
    // The zip component's OnTotalPercentDone.
    void OnZipProgress(TVCLUnZip &zip, int percent);
    bool CheckArchiveValid();
    TServerStartupController &StartupController() { return *m_startup; }

    // Replaces the progress mapping of OnZipProgress (empty: the stages').
    std::function<void(TVCLUnZip &, int)> ZipProgressReplacement;
    // Told false just before the service is stopped and true once it was
    // started again, so that an owner who keeps a record of the run knows
    // the service may be down (empty: nobody is told).
    std::function<void(bool running)> OnServiceState;

protected:
    virtual int StageTotalPercent(int stage, int percent) = 0;
    virtual int StageDetailPercent(int stage, int percent) = 0;
    virtual void CancelZip() = 0;
    virtual bool TestArchive() = 0;

    std::unique_ptr<TServerStartupController> m_startup;
    std::shared_ptr<IShowProgress> m_progress;
    std::shared_ptr<IManageBaseConnect> m_connection;
    std::shared_ptr<IApplicationParams> m_params;
    std::shared_ptr<IStartupRequestController> m_startupController;
    std::unique_ptr<TOracleSession> m_session;
    QString m_serverKey;
    QString m_serverPath;
    QString m_comment, m_date, m_time;
    quint32 m_sizeMB = 0;
    QString m_archiveName;
    QString m_programVersion;
    TcBadArchivHandler m_badArchive;
    std::unique_ptr<TcParentDBInformation> m_dbInfo;
    bool m_wasConnected = false;
    bool m_archiveValid = false;
    bool m_cancelledByUser = false;
    int m_stage = 0;
    bool m_prepared = false;
    std::unique_ptr<TcDataConnect> m_dataConnect;
};

// Comma-separated, entries with blanks in double quotes.
QString DelimitedText(const QStringList &list);
