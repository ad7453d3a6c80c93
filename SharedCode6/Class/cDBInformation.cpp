/*
 * Gathers what is known about one Oracle database into a file map of NAME=DIR,GROUP lines and a
 * parallel list of full paths, then judges whether an archived database can go into a target one.
 * The live class fills both lists by querying the server, the static class by splitting the lines
 * it is handed. Both end with AddParameterFiles, which needs the database name, the home and, for
 * the live class, the reported spfile path to be set first. CompareWithArchive checks name,
 * edition and major version, then lets a script generator find out whether files must move.
 */
#include "SharedCode6/Class/cDBInformation.h"

#include "Platform/Doa/OracleQuery.h"
#include "Platform/Doa/OracleSession.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"
#include "SharedCode6/Class/cDBDataStructure.h"
#include "SharedCode6/Class/cMoveScriptGenerator.h"
#include "SharedCode6/Util/uInterfaceShared.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString WithSeparator(const QString &dir)
{
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

// The path is resolved first because the home read from the server is lower-cased and need not
// match the letter case on disk.
bool FileThere(const QString &path)
{
    return Win::FileExists(Win::ResolvePath(path));
}

} // namespace

// ---- TcParentDBInformation --------------------------------------------------

TcParentDBInformation::TcParentDBInformation(ILogMessageManager *messages)
    : m_messages(messages)
{
    NUV_ASSERT(messages, QStringLiteral("Розробнику: не задано інтерфейс повідомлень інформації про БД\r\n"));
}

TcParentDBInformation::~TcParentDBInformation() = default;

QString TcParentDBInformation::InitFilePath() const
{
    return WithSeparator(OracleHome) + QStringLiteral("database/init%1.ora").arg(DBName);
}

QString TcParentDBInformation::PwdFilePath() const
{
    return WithSeparator(OracleHome) + QStringLiteral("database/PWD%1.ora").arg(DBName);
}

QString TcParentDBInformation::SpfilePath() const
{
    return WithSeparator(OracleHome) + QStringLiteral("dbs/spfile%1.ora").arg(DBName);
}

// Splits at the last slash: /u01/oradata/users.dbf with group 0 gives users.dbf=/u01/oradata,0. A
// path without a slash becomes the name, with an empty folder.
QString TcParentDBInformation::MapEntry(const QString &fullPath, int group, bool trailingSeparator)
{
    const int cut = fullPath.lastIndexOf(u'/');
    const QString name = fullPath.mid(cut + 1);
    QString dir = cut < 0 ? QString() : fullPath.left(cut);
    if (trailingSeparator)
        dir += u'/';
    return QStringLiteral("%1=%2,%3").arg(name, dir).arg(group);
}

void TcParentDBInformation::AddParameterFiles()
{
    // Both lists grow together, so that an index in FileMap fits the same index in FilePaths.
    auto add = [this](const QString &path) {
        FileMap << MapEntry(path, fgParameter, true);
        FilePaths << path;
    };
    if (FileThere(InitFilePath()))
        add(InitFilePath());
    add(PwdFilePath());
    // A virtual call: the live class answers with the path the server reported, which stays empty
    // when none came, hence the test before the lookup.
    const QString spfile = SpfilePath();
    if (!spfile.isEmpty() && FileThere(spfile))
        add(spfile);
}

int TcParentDBInformation::CompareWithArchive(TcParentDBInformation *target, TVCLUnZip *archive,
                                              std::unique_ptr<TcScriptGenerator> *generator)
{
    NUV_ASSERT(target, QStringLiteral("Розробнику: не задано інформацію про цільову БД\r\n"));
    NUV_ASSERT(archive, QStringLiteral("Розробнику: не задано архів\r\n"));
    // Emptied before the checks, so that a result other than 2 leaves the caller without a
    // generator.
    if (generator)
        generator->reset();
    if (DBName != target->DBName) {
        m_messages->ShowAbortMessage(QStringLiteral("Архів не являється архівом бази даних даної програми"));
        return 0;
    }
    if (IsExpress != target->IsExpress || !SameMajorVersion(ServerVersion, target->ServerVersion)) {
        m_messages->ShowAbortMessage(
            QStringLiteral("Архів зроблений на версії сервера, що відрізняється \r\nвід встановленого на комп'ютері "));
        return 0;
    }
    // The generator compares this map with the target's. ENotScriptMaked gives 0, a run that made
    // no script gives 1, and a made script gives 2, even when the caller passed no place to keep
    // it.
    auto made = std::make_unique<TcScriptGenerator>(archive, FileMap, target->FileMap);
    try {
        made->Generate();
    } catch (const ENotScriptMaked &) {
        return 0;
    }
    if (!made->IsMade())
        return 1;
    if (generator)
        *generator = std::move(made);
    return 2;
}

bool TcParentDBInformation::SameMajorVersion(const QString &a, const QString &b)
{
    return a.section(u'.', 0, 0).compare(b.section(u'.', 0, 0), Qt::CaseInsensitive) == 0;
}

// ---- TcLiveDBInformation ----------------------------------------------------

QString TcLiveDBInformation::FileQueryText()
{
    struct Part {
        const char *head;
        const char *tail;
    };
    // The index of a part is the group number put into its select, so the order must follow
    // TDBFileGroup: index 1 gives "select member, 1 group_file". A union takes its column names
    // from the first select, which is why NAME can be read for the rows of the other selects too.
    static const Part parts[] = {
        {"select name, ", " group_file  from sys.v_$datafile"},
        {"select member, ", " group_file   from sys.v_$logfile"},
        {"select name, ", " group_file  from sys.v_$controlfile"},
        {"select name, ", " group_file  from sys.v_$tempfile"},
        {"select a.value, ", " group_file  from v$parameter2 a where a.name = 'spfile'"},
    };
    QStringList selects;
    for (int g = 0; g < 5; ++g)
        selects << QString::fromLatin1(parts[g].head) + QString::number(g) + QString::fromLatin1(parts[g].tail);
    return selects.join(QStringLiteral("\r\nunion all\r\n"));
}

TcLiveDBInformation::TcLiveDBInformation(ILogMessageManager *messages, TOracleSession *session)
    : TcParentDBInformation(messages), m_session(session)
{
    NUV_ASSERT(session, QStringLiteral("Розробнику: не задано сесію для інформації про БД\r\n"));
    m_fileQuery = std::make_unique<TOracleQuery>(session);
    // This text stays the same for the object's life, so it is set once; m_infoQuery gets its text
    // anew inside RefreshFromDatabase.
    m_fileQuery->SetSQL(FileQueryText());
    m_infoQuery = std::make_unique<TOracleQuery>(session);
    RefreshFromDatabase();
}

// Defined here, where TOracleQuery is a complete type: the header only declares it, and the unique
// pointers need the full type to delete it.
TcLiveDBInformation::~TcLiveDBInformation() = default;

// MapEntry and FileThere work with slashes, so backslashes in the reported path are turned first.
QString TcLiveDBInformation::SpfilePath() const
{
    QString path = m_spfile;
    path.replace(u'\\', u'/');
    return path.trimmed();
}

void TcLiveDBInformation::RefreshFromDatabase()
{
    NUV_ASSERT(m_session->Connected(), QStringLiteral("Розробнику: сесія для інформації про БД не підключена\r\n"));
    // Cleared first, so that a repeated refresh does not append to the former lists.
    FileMap.clear();
    FilePaths.clear();
    m_spfile.clear();

    m_infoQuery->SetSQL(QStringLiteral(
        "select case when pcv.product like '% Express Edition %'\r\n            then 1 else 0 end is_express,\r\n"
        "            pcv.version,\r\n        SYS_CONTEXT ( 'userenv', 'HOST' )  host,\r\n"
        "        SYS_CONTEXT ( 'userenv', 'DB_NAME' ) db_name\r\nfrom product_component_version pcv\r\n"
        "where pcv.product like 'Oracle Database%'"));
    m_infoQuery->Execute();
    m_fileQuery->Execute();
    if (!m_infoQuery->Eof()) {
        DBName = m_infoQuery->FieldAsString(QStringLiteral("db_name"));
        IsExpress = m_infoQuery->FieldAsInteger(QStringLiteral("is_express")) == 1;
        ServerVersion = m_infoQuery->FieldAsString(QStringLiteral("version"));
        HostName = m_infoQuery->FieldAsString(QStringLiteral("host"));
    }
    m_infoQuery->Close();

    // The server parameter file lies in the home's dbs folder: its path cut
    // before the second-to-last separator is the home. Paths here use the
    // native separator, so the cut is at "/".
    m_infoQuery->SetSQL(QStringLiteral("select lower(substr(value, 1, instr(value, '/', -1, 2)-1)) ora_home \r"
                                       "from v$parameter v \rwhere v.NAME = 'spfile'"));
    // For example, /U01/DB/dbs/spfileXE.ora gives /u01/db: the last two parts are dropped and the
    // rest is lower-cased.
    m_infoQuery->Execute();
    NUV_ASSERT(!m_infoQuery->Eof(), QStringLiteral("Запит на отримання директорії Оракл змінено таким чином, \r\n"
                                                   "що не повертає ні одного запису"));
    NUV_ASSERT(m_infoQuery->FieldIndex(QStringLiteral("ora_home")) >= 0,
               QStringLiteral("В запиті на отримання директорії Оракл змінено назву поля\r\n"));
    OracleHome = m_infoQuery->FieldAsString(QStringLiteral("ora_home"));
    m_infoQuery->Close();

    for (m_fileQuery->First(); !m_fileQuery->Eof(); m_fileQuery->Next()) {
        const int group = int(m_fileQuery->FieldAsInteger(QStringLiteral("group_file")));
        const QString name = m_fileQuery->FieldAsString(QStringLiteral("NAME"));
        NUV_ASSERT(group >= 0 && group <= 4, QStringLiteral("Файли даного типу не підтримуються\r\n"));
        // The spfile row is only remembered here. AddParameterFiles enters it later, if the file
        // exists, with the trailing separator of kind 4, so this loop must run before that call.
        if (group == fgParameter) {
            m_spfile = name;
            continue;
        }
        FileMap << MapEntry(name, group, false);
        FilePaths << name;
    }
    m_fileQuery->Close();
    AddParameterFiles();
    // Comes last because both queries run on this session; it must be connected again before the
    // next refresh.
    m_session->LogOff();
}

// ---- TcStaticDBInformation --------------------------------------------------

TcStaticDBInformation::TcStaticDBInformation(ILogMessageManager *messages, const QString &dbName,
                                             const QString &oracleHome, const QString &serverVersion,
                                             const QString &hostName, bool isExpress, const QStringList &fileMap)
    : TcParentDBInformation(messages)
{
    NUV_ASSERT(!dbName.isEmpty() && !oracleHome.isEmpty() && !serverVersion.isEmpty() && !hostName.isEmpty(),
               QStringLiteral("Розробнику: не задано параметри інформації про БД\r\n"));
    NUV_ASSERT(!fileMap.isEmpty(), QStringLiteral("Розробнику: не задано перелік файлів БД\r\n"));
    DBName = dbName;
    OracleHome = oracleHome;
    ServerVersion = serverVersion;
    HostName = hostName;
    IsExpress = isExpress;
    FileMap = fileMap;
    // SYSTEM.DBF=C:/DATA,0 gives the path C:/DATA/SYSTEM.DBF. A folder that already ends with a
    // slash, as kind 4 has it, does not get a second one. An entry needs a name before "=" and a
    // comma after it.
    for (const QString &entry : FileMap) {
        const int eq = entry.indexOf(u'=');
        const int comma = entry.indexOf(u',', eq + 1);
        NUV_ASSERT(eq > 0 && comma > eq, QStringLiteral("Розробнику: невірний запис переліку файлів БД\r\n"));
        QString dir = entry.mid(eq + 1, comma - eq - 1);
        dir.remove(u' ');
        FilePaths << WithSeparator(dir) + entry.left(eq);
    }
    NUV_ASSERT(FileMap.size() == FilePaths.size(), QStringLiteral("Assertion failure"));
    // Must follow the loop, because it appends to the FileMap that the loop walks and adds the
    // matching paths itself.
    AddParameterFiles();
}
