// An Oracle XE stand-in instance: its files, its registration and its state.
//
// Layout under the instance's root folder (the root is registered as a
// drive, so the root plays the part of C:):
//   ORACLEXE/APP/ORACLE/PRODUCT/10.2.0/SERVER            the Oracle home
//       DATABASE/init<SID>.ora, DATABASE/PWD<SID>.ora    parameters, password file
//       DBS/spfile<SID>.ora                              server parameters (read first)
//       BIN/net, BIN/lsnrctl, BIN/sqlplus.exe            links to xe-standin
//   ORACLEXE/ORADATA/<SID>/*.DBF                         data files, TEMP.DBF, CONTROL.DBF
//   ORACLEXE/APP/ORACLE/FLASH_RECOVERY_AREA/<SID>/ONLINELOG/*.LOG   redo logs
//   ORACLEXE/APP/ORACLE/ADMIN/<SID>/BDUMP/alert_<SID>.log  the alert log
//   ORACLEXE/APP/ORACLE/ADMIN/<SID>/SESSIONS/            live sessions
// Data, temporary and control files are SQLite databases / text files; each
// data file names itself (file number, tablespace, database id) in its table
// XE$FILE. SYSTEM.DBF holds the dictionary, USERS.DBF the schemas' tables.
// The control file (text) lists the data files, the temporary file and the
// redo logs with their full paths; ALTER DATABASE RENAME FILE rewrites it.
//
// Registration (HKEY_LOCAL_MACHINE, through the Windows stand-in):
//   SOFTWARE\ORACLE\KEY_XE: ORACLE_HOME, ORACLE_SID, ORACLE_BASE,
//       ORACLE_HOME_NAME, and the stand-in's XE_ROOT (the root folder) and
//       runtime values XE_STATE (SHUTDOWN, STARTED, MOUNTED, OPEN),
//       XE_OPEN_AFTER (milliseconds since the epoch before which the open
//       database still answers 1033) and XE_OPEN_ERROR (why the last open
//       failed);
//   the services OracleService<SID> and OracleXETNSListener (the listener);
//   the drive root; SOFTWARE\Veltro\InstalledComponents\SERVER: PATH = home.
// The tools and the logon find "their" instance through KEY_XE: one
// instance per registry (per NUV_REGISTRY_ROOT).
#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace xe {

enum class XeDbState { Shutdown, Started, Mounted, Open };
QString DbStateName(XeDbState state);

struct XeControlFile {
    struct File {
        int Number = 0;
        QString Tablespace;
        QString Path;
    };
    struct Log {
        int Group = 0;
        QString Path;
    };
    QString DbName;
    qint64 Dbid = 0;
    QString Root; // the root folder the paths were written for
    QList<File> DataFiles;
    QList<File> TempFiles;
    QList<Log> LogFiles;

    // False with a reason when the file is missing or does not read.
    bool Read(const QString &path, QString *error = nullptr);
    void Write(const QString &path) const; // raises XeError 221 when it cannot be written
    const File *DataFile(const QString &tablespace) const;
};

struct XeCreateOptions {
    QString Root;
    QString Sid = QStringLiteral("XE");
    QString User;
    QString Password;
    QString SysPassword;
    QStringList Roles;
    int StartDelayMs = 0;
};

class XeInstance {
public:
    XeInstance(QString root, QString sid);

    // The instance named by the registry (KEY_XE); none when unregistered.
    static std::optional<XeInstance> Registered();
    // The instance whose files lie under root (its SID found from the
    // parameter files); none when there is none.
    static std::optional<XeInstance> AtRoot(const QString &root);
    // True when root holds (a part of) an instance.
    static bool HoldsInstance(const QString &root);
    // True when root holds an instance whose create did not finish (killed
    // or failed midway): it must not be registered or used.
    static bool IsHalfMade(const QString &root);

    // Creates the files of a new, empty instance (dictionary, password file
    // with SYS and the user, roles) and registers it, open. Raises XeError.
    // The instance counts as half-made until FinishCreate (the creator may
    // still load schemas into it).
    static XeInstance Create(const XeCreateOptions &options);
    void FinishCreate() const;

    const QString &Root() const { return m_root; }
    const QString &Sid() const { return m_sid; }
    QString OracleBase() const;
    QString OracleHome() const;
    QString BinDir() const;
    QString DataDir() const;
    QString LogDir() const;
    QString AdminDir() const;
    QString SessionsDir() const;
    QString AlertLogPath() const;
    QString InitFilePath() const;
    QString PwdFilePath() const;
    QString SpfilePath() const;
    QString ServiceName() const;
    static QString ListenerServiceName();
    static QString ServerKeyPath();  // SOFTWARE\Veltro\InstalledComponents\SERVER
    static QString OracleKeyPath();  // SOFTWARE\ORACLE\KEY_XE

    // Parameters: the server parameter file, else the init file. Names are
    // lower-case; values as written (quotes removed). usedFile gets the path
    // of the file read (empty when none).
    QMap<QString, QString> Parameters(QString *usedFile = nullptr) const;
    void WriteParameters(const QMap<QString, QString> &parameters) const;
    QString ControlFilePath() const;
    int StartDelayMs() const;

    // Registers the instance (see above) with the services running and the
    // database opened as by a service start; also (re)makes the BIN links to
    // this program and, for a copied instance, rewrites the paths in the
    // control and parameter files to the new root. startDelayMs >= 0 also
    // stores that start delay.
    void Register(int startDelayMs = -1);
    bool IsRegisteredHere() const;

    // Runtime state.
    quint32 ServiceState() const;   // Win::SERVICE_* (SERVICE_STOPPED when unknown)
    quint32 ListenerState() const;
    XeDbState DbState() const;
    qint64 OpenAfterMs() const;
    QString OpenError() const;
    void SetDbState(XeDbState state, qint64 openAfterMs = 0, const QString &error = QString()) const;

    // Instance operations as SQL*Plus and the service run them. Each raises
    // XeError with Oracle's code and text.
    void StartNomount() const;     // SHUTDOWN -> STARTED (1081 when running; 1078 parameters)
    void Mount() const;            // STARTED -> MOUNTED (205 control file; 1100 already mounted)
    void Open() const;             // MOUNTED -> OPEN (1157, 1122, 313 for missing or damaged files)
    void Shutdown() const;         // any -> SHUTDOWN; kills every session (1034 when not started)
    void RenameFile(const QString &from, const QString &to) const; // MOUNTED only (1511)
    // The checks of Open without changing anything: empty when every file
    // the control file lists is present and sound, else the error text.
    QString CheckFiles(int *code = nullptr) const;

    XeControlFile ReadControlFile() const; // raises 205
    void Alert(const QString &text) const;

private:
    QString m_root;
    QString m_sid;
};

// The process's own program file (for the BIN links) and host name.
QString XeProgramPath();

} // namespace xe
