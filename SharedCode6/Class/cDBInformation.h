// cDBInformation: the inventory of one database instance: its name, Oracle
// home, server version, edition, host and every file it needs, each with
// its kind (the file map, NAME=DIR,GROUP).
//
// TcParentDBInformation holds the values and what follows from them (the
// parameter file names, the compatibility of two versions);
// TcLiveDBInformation reads them from a running database over an Oracle
// session; TcStaticDBInformation takes them from the caller (a backup's
// description, or the defaults of a server that cannot be reached).
//
// Paths use the native separator: DIR has none at its end for the kinds 0
// to 3 and one for kind 4, as the file map gives them. Files are looked up
// case-insensitively (the home query lower-cases the home).
//
// Owned by the backup and restore work.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class ILogMessageManager;
class TVCLUnZip;
class TcScriptGenerator;
class TOracleSession;
class TOracleQuery;

// File kinds of the file map.
enum TDBFileGroup { fgData = 0, fgRedoLog = 1, fgControl = 2, fgTemp = 3, fgParameter = 4 };

class TcParentDBInformation {
public:
    // messages is required (assertion) and not owned.
    explicit TcParentDBInformation(ILogMessageManager *messages);
    virtual ~TcParentDBInformation();
    TcParentDBInformation(const TcParentDBInformation &) = delete;
    TcParentDBInformation &operator=(const TcParentDBInformation &) = delete;

    QString DBName;
    QString OracleHome;
    QString ServerVersion;
    bool IsExpress = false;
    QString HostName;
    QStringList FileMap;   // NAME=DIR,GROUP
    QStringList FilePaths; // full paths, in FileMap's order

    // <home>/database/init<DBName>.ora and PWD<DBName>.ora.
    QString InitFilePath() const;
    QString PwdFilePath() const;
    // <home>/dbs/spfile<DBName>.ora; the live inventory answers what the
    // server reported.
    virtual QString SpfilePath() const;

    // Appends the kind-4 entries: the init file when it exists, the
    // password file always, the server parameter file when it exists.
    void AddParameterFiles();

    // This inventory is the one stored in an archive: can it be restored
    // into the target database? 0: no (the reason shown through this
    // inventory's messages); 1: yes, every file goes back to its place;
    // 2: yes, with relocation: *generator holds the relocation (left empty
    // otherwise). Both target and archive are required (assertions).
    int CompareWithArchive(TcParentDBInformation *target, TVCLUnZip *archive,
                           std::unique_ptr<TcScriptGenerator> *generator);

    // The parts before the first "." are equal (letter case ignored).
    static bool SameMajorVersion(const QString &a, const QString &b);

    ILogMessageManager *Messages() const { return m_messages; }

protected:
    // "NAME=DIR,GROUP" for a full path.
    static QString MapEntry(const QString &fullPath, int group, bool trailingSeparator);

private:
    ILogMessageManager *m_messages;
};

class TcLiveDBInformation : public TcParentDBInformation {
public:
    // session is required (assertion) and not owned; the inventory is read
    // at once and the session disconnected afterwards.
    TcLiveDBInformation(ILogMessageManager *messages, TOracleSession *session);
    ~TcLiveDBInformation() override;

    QString SpfilePath() const override;
    // Reads the inventory again (the session must be connected).
    void RefreshFromDatabase();

    // The five selects of the file query, joined by "union all".
    static QString FileQueryText();

private:
    TOracleSession *m_session;
    std::unique_ptr<TOracleQuery> m_fileQuery;
    std::unique_ptr<TOracleQuery> m_infoQuery;
    QString m_spfile;
};

class TcStaticDBInformation : public TcParentDBInformation {
public:
    // All four texts and the file map are required (assertions).
    TcStaticDBInformation(ILogMessageManager *messages, const QString &dbName, const QString &oracleHome,
                          const QString &serverVersion, const QString &hostName, bool isExpress,
                          const QStringList &fileMap);
};
