#include "XeStandin/XeInstance.h"

#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinRegistry.h"
#include "Platform/Win/WinServices.h"
#include "XeStandin/XeCatalog.h"
#include "XeStandin/XePasswordFile.h"
#include "XeStandin/XeSession.h"
#include "XeStandin/XeSessionRegistry.h"
#include "XeStandin/XeSqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTextStream>
#include <sqlite3.h>

namespace xe {

namespace {

// Create builds the home at this path below the root and AtRoot looks for one there, so instances
// already on disk are not found if it changes.
const char *const kHomeRelative = "ORACLEXE/APP/ORACLE/PRODUCT/10.2.0/SERVER";
// First line of a redo log. CheckFiles compares it exactly, so another text here makes existing
// logs fail with ORA-00313.
const char *const kRedoHeader = "XE-STANDIN REDO LOG";

// Number is stored twice, in the control file and in the data file's own XE$FILE row, and
// CheckFiles refuses to open the database when the two differ.
struct DataFileSpec {
    int Number;
    const char *Tablespace;
    const char *File;
};

// The XE default file map's data files, with the file numbers Oracle gives them.
const DataFileSpec kDataFiles[] = {
    {1, "SYSTEM", "SYSTEM.DBF"},          {2, "UNDO", "UNDO.DBF"},
    {3, "SYSAUX", "SYSAUX.DBF"},          {4, "USERS", "USERS.DBF"},
    {5, "TVL_BLOB", "TVL_BLOB_01.DBF"},   {6, "TVL_DICT", "TVL_DICT_01.DBF"},
    {7, "TVL_INDEX", "TVL_INDEX_01.DBF"}, {8, "TVL_WORK", "TVL_WORK_01.DBF"},
    {9, "TVL_LOG", "TVL_LOG_01.DBF"},
};
// The log group comes from the position in this list: Create numbers the first file 1 and the
// second 2.
const char *const kRedoLogs[] = {"O1_MF_1_2MRW5C6T_.LOG", "O1_MF_2_2MRW5D89_.LOG"};

// These texts are stored in the registry value XE_STATE and compared in DbState, so both places
// must change together.
QString stateValue(XeDbState s)
{
    switch (s) {
    case XeDbState::Shutdown: return QStringLiteral("SHUTDOWN");
    case XeDbState::Started: return QStringLiteral("STARTED");
    case XeDbState::Mounted: return QStringLiteral("MOUNTED");
    case XeDbState::Open: return QStringLiteral("OPEN");
    }
    // Reached with a value outside the enumeration, which then counts as a stopped instance.
    return QStringLiteral("SHUTDOWN");
}

// Both sides are normalized and cleaned before they are compared without regard to case, so two
// spellings of one path match.
bool samePath(const QString &a, const QString &b)
{
    return QDir::cleanPath(Win::NormalizePath(a)).compare(QDir::cleanPath(Win::NormalizePath(b)), Qt::CaseInsensitive) == 0;
}

// path below oldRoot -> the same path below newRoot; others unchanged.
QString rebase(const QString &path, const QString &oldRoot, const QString &newRoot)
{
    // Without this test an empty old root would count as the start of any absolute path, and
    // "/a/b" would become newRoot + "/a/b".
    if (oldRoot.isEmpty())
        return path;
    const QString p = QDir::cleanPath(path);
    const QString o = QDir::cleanPath(oldRoot);
    if (p.compare(o, Qt::CaseInsensitive) == 0)
        return newRoot;
    // The character after the prefix must be a slash, so that a folder with a longer name is left
    // alone. With "/old" -> "/new", "/old/X.DBF" gives "/new/X.DBF", while "/older/X.DBF" has an
    // 'e' at index 4 and stays as it is.
    if (p.size() > o.size() && p.left(o.size()).compare(o, Qt::CaseInsensitive) == 0 && p[o.size()] == u'/')
        return newRoot + p.mid(o.size());
    return path;
}

// Takes off one pair of equal quotes. The length test keeps a lone quote character from counting
// as both the opening and the closing one.
QString unquote(QString v)
{
    v = v.trimmed();
    if (v.size() >= 2 && ((v.startsWith(u'\'') && v.endsWith(u'\'')) || (v.startsWith(u'"') && v.endsWith(u'"'))))
        v = v.mid(1, v.size() - 2);
    return v;
}

// The result tells whether the key was opened: it points to the caller's own reg, or is null on
// failure. The caller keeps ownership.
Win::TRegistry *openOracleKey(Win::TRegistry &reg, bool write)
{
    reg.SetRootKey(Win::HKEY_LOCAL_MACHINE);
    const bool ok = write ? reg.OpenKey(XeInstance::OracleKeyPath(), true) : reg.OpenKeyReadOnly(XeInstance::OracleKeyPath());
    return ok ? &reg : nullptr;
}

// CheckFiles verifies the first two lines, the header and the DBID; GROUP and THREAD are not
// compared. QSaveFile puts the file in place at commit, so a failed write leaves no partial log
// under the final name.
void writeRedoLog(const QString &path, qint64 dbid, int group)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw XeError(301, QStringLiteral("error in adding log file '%1' - file cannot be created").arg(path));
    f.write(QByteArray(kRedoHeader) + "\nDBID=" + QByteArray::number(dbid) + "\nGROUP=" + QByteArray::number(group) +
            "\nTHREAD=1\n");
    if (!f.commit())
        throw XeError(301, QStringLiteral("error in adding log file '%1' - file cannot be created").arg(path));
}

// Makes a data or temp file as an SQLite database of its own, whose table XE$FILE plays the part
// of Oracle's file header. CheckFiles expects exactly one row there, with the number and DBID of
// the control file. An existing file is refused, not reused.
void createDataFile(const QString &path, int number, const QString &tablespace, qint64 dbid, const QString &kind)
{
    if (QFile::exists(path))
        throw XeError(1119, QStringLiteral("error in creating database file '%1'").arg(path));
    sqlite3 *db = XeOpen(path, false, true);
    try {
        XeExec(db, QStringLiteral("PRAGMA journal_mode=DELETE; CREATE TABLE \"XE$FILE\" (FILE_NO INTEGER, "
                                  "TABLESPACE_NAME TEXT, DBID INTEGER, FILE_TYPE TEXT, CREATED TEXT)"));
        XeExec(db, QStringLiteral("INSERT INTO \"XE$FILE\" VALUES (?, ?, ?, ?, datetime('now', 'localtime'))"),
               {number, tablespace, dbid, kind});
    } catch (...) {
        // The handle is a plain pointer, so it has to be closed here before the error goes on to
        // the caller.
        XeClose(db);
        throw;
    }
    XeClose(db);
}

} // namespace

QString DbStateName(XeDbState state) { return stateValue(state); }

// ---- control file --------------------------------------------------------

bool XeControlFile::Read(const QString &path, QString *error)
{
    // The lists are filled by appending, so they are emptied first; otherwise reading into a used
    // object would list files twice.
    DataFiles.clear();
    TempFiles.clear();
    LogFiles.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open control file '%1'").arg(path);
        return false;
    }
    const QList<QByteArray> lines = f.readAll().split('\n');
    bool header = false;
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        // The marker may stand in any comment line, but without it the file is rejected at the end
        // as damaged.
        if (line.startsWith(u'#')) {
            if (line.contains(QLatin1String("XE stand-in control file")))
                header = true;
            continue;
        }
        // The line is split at its first '=', so a value may contain further ones. A line that is
        // neither empty, a comment nor an assignment makes the whole file damaged; an unknown name
        // is skipped.
        const int eq = line.indexOf(u'=');
        if (eq < 0) {
            if (error)
                *error = QStringLiteral("control file '%1' is damaged").arg(path);
            return false;
        }
        const QString name = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (name == QLatin1String("DB_NAME")) {
            DbName = value;
        } else if (name == QLatin1String("DBID")) {
            Dbid = value.toLongLong();
        } else if (name == QLatin1String("ROOT")) {
            Root = value;
        } else if (name == QLatin1String("DATAFILE") || name == QLatin1String("TEMPFILE")) {
            // The first two commas separate the fields and the rest is the path, which may hold
            // commas itself. "4,USERS,/xe/A,B.DBF" has c1 = 1 and c2 = 7, giving number 4,
            // tablespace USERS and path "/xe/A,B.DBF".
            const int c1 = value.indexOf(u',');
            const int c2 = c1 < 0 ? -1 : value.indexOf(u',', c1 + 1);
            if (c2 < 0) {
                if (error)
                    *error = QStringLiteral("control file '%1' is damaged").arg(path);
                return false;
            }
            File file;
            file.Number = value.left(c1).toInt();
            file.Tablespace = value.mid(c1 + 1, c2 - c1 - 1);
            file.Path = value.mid(c2 + 1);
            (name == QLatin1String("DATAFILE") ? DataFiles : TempFiles).append(file);
        } else if (name == QLatin1String("LOGFILE")) {
            // A log entry has one separator, between the group and the path; later commas belong
            // to the path.
            const int c1 = value.indexOf(u',');
            if (c1 < 0) {
                if (error)
                    *error = QStringLiteral("control file '%1' is damaged").arg(path);
                return false;
            }
            LogFiles.append({value.left(c1).toInt(), value.mid(c1 + 1)});
        }
    }
    // Catches a foreign or cut-off file whose lines were each readable. Temp and log files may be
    // missing from the list, but a database without a data file is not accepted.
    if (!header || DbName.isEmpty() || DataFiles.isEmpty()) {
        if (error)
            *error = QStringLiteral("control file '%1' is damaged").arg(path);
        return false;
    }
    return true;
}

// Writes the lines that Read parses, so a change of format must be made in both. The old control
// file stays until commit replaces it, so a failed write does not destroy the list of files.
void XeControlFile::Write(const QString &path) const
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw XeError(221, QStringLiteral("error on write to control file\nORA-00206: error in writing (block 1, # blocks 1) "
                                          "of control file\nORA-00202: control file: '%1'").arg(path));
    QString out = QStringLiteral("# Oracle XE stand-in control file\n");
    out += QStringLiteral("DB_NAME=%1\nDBID=%2\nROOT=%3\n").arg(DbName).arg(Dbid).arg(Root);
    // The tablespace and the path are passed in one arg call, which fills both places in a single
    // pass. A "%1" inside a path is thus not taken for a placeholder.
    for (const File &d : DataFiles)
        out += QStringLiteral("DATAFILE=%1,%2,%3\n").arg(d.Number).arg(d.Tablespace, d.Path);
    for (const File &d : TempFiles)
        out += QStringLiteral("TEMPFILE=%1,%2,%3\n").arg(d.Number).arg(d.Tablespace, d.Path);
    for (const Log &l : LogFiles)
        out += QStringLiteral("LOGFILE=%1,%2\n").arg(l.Group).arg(l.Path);
    f.write(out.toUtf8());
    if (!f.commit())
        throw XeError(221, QStringLiteral("error on write to control file\nORA-00202: control file: '%1'").arg(path));
}

// The pointer leads into DataFiles and holds only until that list changes. The name must match in
// case; null means that there is no such tablespace.
const XeControlFile::File *XeControlFile::DataFile(const QString &tablespace) const
{
    for (const File &f : DataFiles)
        if (f.Tablespace == tablespace)
            return &f;
    return nullptr;
}

// ---- the instance --------------------------------------------------------

XeInstance::XeInstance(QString root, QString sid) : m_root(std::move(root)), m_sid(std::move(sid).toUpper()) {}

// The folders below are all worked out from m_root and m_sid without touching the disk. The
// constructor puts the SID in upper case, so "xe" and "XE" lead to the same names.
QString XeInstance::OracleBase() const { return m_root + QStringLiteral("/ORACLEXE/APP/ORACLE"); }
QString XeInstance::OracleHome() const { return m_root + QLatin1Char('/') + QLatin1String(kHomeRelative); }
QString XeInstance::BinDir() const { return OracleHome() + QStringLiteral("/BIN"); }
QString XeInstance::DataDir() const { return m_root + QStringLiteral("/ORACLEXE/ORADATA/") + m_sid; }
QString XeInstance::LogDir() const
{
    return OracleBase() + QStringLiteral("/FLASH_RECOVERY_AREA/") + m_sid + QStringLiteral("/ONLINELOG");
}
QString XeInstance::AdminDir() const { return OracleBase() + QStringLiteral("/ADMIN/") + m_sid; }
QString XeInstance::SessionsDir() const { return AdminDir() + QStringLiteral("/SESSIONS"); }
QString XeInstance::AlertLogPath() const { return AdminDir() + QStringLiteral("/BDUMP/alert_%1.log").arg(m_sid); }
QString XeInstance::InitFilePath() const { return OracleHome() + QStringLiteral("/DATABASE/init%1.ora").arg(m_sid); }
QString XeInstance::PwdFilePath() const { return OracleHome() + QStringLiteral("/DATABASE/PWD%1.ora").arg(m_sid); }
// The server parameter file lies in DBS and the init file in DATABASE. Parameters reads them and
// AtRoot takes the SID from their names.
QString XeInstance::SpfilePath() const { return OracleHome() + QStringLiteral("/DBS/spfile%1.ora").arg(m_sid); }
QString XeInstance::ServiceName() const { return QStringLiteral("OracleService") + m_sid; }
QString XeInstance::ListenerServiceName() { return QStringLiteral("OracleXETNSListener"); }
QString XeInstance::ServerKeyPath() { return QStringLiteral("SOFTWARE\\Veltro\\InstalledComponents\\SERVER"); }
QString XeInstance::OracleKeyPath() { return QStringLiteral("SOFTWARE\\ORACLE\\KEY_XE"); }

// Builds the instance from the two registry values that Register writes, XE_ROOT and ORACLE_SID.
// If the key or either value is missing the result is empty; the files below the root are not
// looked at.
std::optional<XeInstance> XeInstance::Registered()
{
    Win::TRegistry reg(Win::KEY_READ);
    if (!openOracleKey(reg, false))
        return std::nullopt;
    const QString root = reg.ReadString(QStringLiteral("XE_ROOT"));
    const QString sid = reg.ReadString(QStringLiteral("ORACLE_SID"));
    if (root.isEmpty() || sid.isEmpty())
        return std::nullopt;
    return XeInstance(root, sid);
}

// Finds an instance by its files alone, without the registry. The first parameter file with a SID
// in its name decides, and DBS is searched before DATABASE.
std::optional<XeInstance> XeInstance::AtRoot(const QString &rootIn)
{
    const QString root = QDir::cleanPath(QFileInfo(Win::NormalizePath(rootIn)).absoluteFilePath());
    const QString home = Win::ResolvePath(root + QLatin1Char('/') + QLatin1String(kHomeRelative));
    for (const QString &sub : {QStringLiteral("/DBS"), QStringLiteral("/DATABASE")}) {
        QDir dir(home + sub);
        const QStringList files =
            dir.entryList({QStringLiteral("spfile*.ora"), QStringLiteral("init*.ora")}, QDir::Files, QDir::Name);
        for (const QString &f : files) {
            QString sid = f.section(u'.', 0, 0);
            // The SID is what follows the prefix: "spfileXE.ora" is cut to "spfileXE" and then to
            // "XE", and "initXE.ora" loses four characters. A plain "init.ora" leaves an empty SID
            // and is passed over.
            sid = sid.startsWith(QLatin1String("spfile"), Qt::CaseInsensitive) ? sid.mid(6) : sid.mid(4);
            if (!sid.isEmpty())
                return XeInstance(root, sid);
        }
    }
    return std::nullopt;
}

// The folder ORACLEXE alone is enough, so an instance whose creation broke off counts too and
// Create refuses its root.
bool XeInstance::HoldsInstance(const QString &root)
{
    return Win::DirectoryExists(Win::NormalizePath(root) + QStringLiteral("/ORACLEXE"));
}

namespace {
// Written first by a create and removed last: while it exists the instance
// is not complete.
QString creatingMarker(const QString &root)
{
    return Win::NormalizePath(root) + QStringLiteral("/ORACLEXE/XE_STANDIN_CREATE_UNFINISHED");
}
} // namespace

// Create returns with the marker still in place, so the instance counts as half made until
// FinishCreate has been called.
bool XeInstance::IsHalfMade(const QString &root) { return Win::FileExists(creatingMarker(root)); }

// Must come after all other work of a creation. A marker that cannot be removed is an error,
// because the instance would go on counting as unfinished.
void XeInstance::FinishCreate() const
{
    if (!Win::DeleteFile(creatingMarker(m_root)))
        throw Exception(QStringLiteral("cannot remove %1").arg(creatingMarker(m_root)));
}

// The first file that can be opened supplies all parameters; the two are not merged. Names are put
// in lower case, so look them up that way. If neither file opens, the map and usedFile are empty.
QMap<QString, QString> XeInstance::Parameters(QString *usedFile) const
{
    QMap<QString, QString> out;
    if (usedFile)
        usedFile->clear();
    // The server parameter file first, else the init file, as a startup reads them.
    for (const QString &candidate : {SpfilePath(), InitFilePath()}) {
        const QString path = Win::ResolvePath(candidate);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        if (usedFile)
            *usedFile = path;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            // The "*." prefix means all instances and is dropped: "*.Open_Cursors=300" is stored
            // as open_cursors with the value 300.
            if (line.startsWith(QLatin1String("*.")))
                line = line.mid(2);
            // Lines without '=' or without a name before it are skipped, not reported. A name that
            // appears twice keeps its last value.
            const int eq = line.indexOf(u'=');
            if (eq <= 0)
                continue;
            out.insert(line.left(eq).trimmed().toLower(), unquote(line.mid(eq + 1)));
        }
        break;
    }
    return out;
}

// Writes the same text to both files, so it makes no difference which one Parameters reads next.
// The map replaces the old contents completely; to change one value, read the parameters, alter
// the map and write it back, as Register does.
void XeInstance::WriteParameters(const QMap<QString, QString> &parameters) const
{
    QString text;
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        // Whole numbers are written bare and other values in single quotes: 300 stays 300, while
        // AUTO becomes 'AUTO'. An empty value is no number and becomes '', which unquote turns
        // back into an empty text.
        bool number = false;
        it.value().toLongLong(&number);
        text += QStringLiteral("*.%1=%2\n").arg(it.key(), number ? it.value() : QLatin1Char('\'') + it.value() + QLatin1Char('\''));
    }
    for (const QString &path : {SpfilePath(), InitFilePath()}) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile f(Win::ResolvePath(path));
        if (!f.open(QIODevice::WriteOnly))
            throw XeError(1078, QStringLiteral("failure in processing system parameters"));
        f.write(text.toUtf8());
        if (!f.commit())
            throw XeError(1078, QStringLiteral("failure in processing system parameters"));
    }
}

// Takes the first entry of control_files, or CONTROL.DBF in the data folder when there is none.
// The parameter files are read again on each call, so the answer follows a WriteParameters at
// once.
QString XeInstance::ControlFilePath() const
{
    const QString value = Parameters().value(QStringLiteral("control_files"));
    const QString first = value.section(u',', 0, 0).trimmed();
    return first.isEmpty() ? DataDir() + QStringLiteral("/CONTROL.DBF") : unquote(first);
}

// A missing or non-numeric parameter gives 0, which is no delay.
int XeInstance::StartDelayMs() const { return Parameters().value(QStringLiteral("_xe_standin_start_delay_ms")).toInt(); }

// The exact reason goes to the alert log and the caller gets the short ORA-00205, whose text
// points to that log.
XeControlFile XeInstance::ReadControlFile() const
{
    XeControlFile cf;
    QString why;
    if (!cf.Read(Win::ResolvePath(ControlFilePath()), &why)) {
        Alert(QStringLiteral("ORA-00205: error in identifying control file: ") + why);
        throw XeError(205, QStringLiteral("error in identifying control file, check alert log for more info"));
    }
    return cf;
}

// An entry that cannot be written is dropped without an error, so a failing log does not stop the
// operation that it reports.
void XeInstance::Alert(const QString &text) const
{
    const QString path = AlertLogPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::Append)) {
        f.write(QDateTime::currentDateTime().toString(QStringLiteral("ddd MMM d HH:mm:ss yyyy")).toUtf8() + '\n');
        f.write(text.toUtf8() + '\n');
    }
}

// ---- state ---------------------------------------------------------------

// A service that cannot be queried (not installed) counts as stopped.
static quint32 serviceState(const QString &service)
{
    quint32 state = 0;
    if (!Win::QueryServiceState(service, state))
        return Win::SERVICE_STOPPED;
    return state;
}

quint32 XeInstance::ServiceState() const { return serviceState(ServiceName()); }

quint32 XeInstance::ListenerState() const { return serviceState(ListenerServiceName()); }

// A missing key, a missing value or an unknown text all read as Shutdown, so an unregistered
// instance has to be started before it can be mounted.
XeDbState XeInstance::DbState() const
{
    Win::TRegistry reg(Win::KEY_READ);
    if (!openOracleKey(reg, false))
        return XeDbState::Shutdown;
    const QString v = reg.ReadString(QStringLiteral("XE_STATE"));
    if (v == QLatin1String("OPEN"))
        return XeDbState::Open;
    if (v == QLatin1String("MOUNTED"))
        return XeDbState::Mounted;
    if (v == QLatin1String("STARTED"))
        return XeDbState::Started;
    return XeDbState::Shutdown;
}

// Gives 0 when the key cannot be opened or the value is not a number.
qint64 XeInstance::OpenAfterMs() const
{
    Win::TRegistry reg(Win::KEY_READ);
    if (!openOracleKey(reg, false))
        return 0;
    return reg.ReadString(QStringLiteral("XE_OPEN_AFTER")).toLongLong();
}

QString XeInstance::OpenError() const
{
    Win::TRegistry reg(Win::KEY_READ);
    if (!openOracleKey(reg, false))
        return QString();
    return reg.ReadString(QStringLiteral("XE_OPEN_ERROR"));
}

// Writes all three values on each call, so an open error recorded earlier is replaced by the error
// passed now and does not outlive the state it belonged to.
void XeInstance::SetDbState(XeDbState state, qint64 openAfterMs, const QString &error) const
{
    Win::TRegistry reg;
    if (!openOracleKey(reg, true))
        throw XeError(12560, QStringLiteral("TNS:protocol adapter error"));
    reg.WriteString(QStringLiteral("XE_STATE"), stateValue(state));
    reg.WriteString(QStringLiteral("XE_OPEN_AFTER"), QString::number(openAfterMs));
    reg.WriteString(QStringLiteral("XE_OPEN_ERROR"), error);
}

// ---- operations ----------------------------------------------------------

void XeInstance::StartNomount() const
{
    // Any state but Shutdown is refused, so a second start cannot set a mounted or open database
    // back to Started.
    if (DbState() != XeDbState::Shutdown)
        throw XeError(1081, QStringLiteral("cannot start already-running ORACLE - shut it down first"));
    QString used;
    const QMap<QString, QString> params = Parameters(&used);
    // An empty map covers both no readable file and a file without a single parameter. The state
    // is still Shutdown at this point, so the start can simply be tried again.
    if (params.isEmpty()) {
        Alert(QStringLiteral("ORA-01078: failure in processing system parameters"));
        throw XeError(1078, QStringLiteral("failure in processing system parameters\nLRM-00109: could not open "
                                           "parameter file '%1'").arg(InitFilePath()));
    }
    SetDbState(XeDbState::Started);
    Alert(QStringLiteral("Starting ORACLE instance (normal)"));
}

void XeInstance::Mount() const
{
    // Two different errors: a stopped instance cannot be mounted at all, while one that is Mounted
    // or Open has this step behind it.
    const XeDbState s = DbState();
    if (s == XeDbState::Shutdown)
        throw XeError(1034, QStringLiteral("ORACLE not available"));
    if (s != XeDbState::Started)
        throw XeError(1100, QStringLiteral("database already mounted"));
    // The result is not needed; the call proves that the control file can be read. If it throws,
    // the state remains Started.
    ReadControlFile();
    SetDbState(XeDbState::Mounted);
    Alert(QStringLiteral("Completed: ALTER DATABASE MOUNT"));
}

// Checks data files, then temp files, then logs, and returns the first problem as a full
// "ORA-nnnnn: ..." text with its number in code. An empty text means no problem was found, and
// code is then left as it was. It does not change the state.
QString XeInstance::CheckFiles(int *code) const
{
    XeControlFile cf;
    QString why;
    if (!cf.Read(Win::ResolvePath(ControlFilePath()), &why)) {
        if (code)
            *code = 205;
        return QStringLiteral("ORA-00205: error in identifying control file, check alert log for more info");
    }
    // Checks one file in three steps: it exists, it is a sound SQLite database, and its XE$FILE
    // row fits the control file. temp changes only the wording of the message.
    auto checkDb = [&](const XeControlFile::File &file, bool temp) -> QString {
        const QString path = Win::ResolvePath(file.Path);
        const int n = file.Number;
        const QString kind = temp ? QStringLiteral("temp file") : QStringLiteral("data file");
        if (!QFileInfo(path).isFile()) {
            if (code)
                *code = 1157;
            return QStringLiteral("ORA-01157: cannot identify/lock data file %1 - see DBWR trace file\n"
                                  "ORA-01110: %2 %1: '%3'").arg(n).arg(kind, file.Path);
        }
        // Declared outside the try block so that the close below it is reached on success and
        // after a caught SQLite error alike.
        sqlite3 *db = nullptr;
        QString problem;
        try {
            db = XeOpen(path, true, false);
            // SQLite answers with the single text "ok" when it finds nothing wrong. quick_check
            // leaves out the comparison of indexes with their tables, which makes it faster than
            // integrity_check.
            const QVariant check = XeScalar(db, QStringLiteral("PRAGMA quick_check"));
            if (check.toString() != QLatin1String("ok"))
                problem = QStringLiteral("ORA-01210: data file header is media corrupt");
            else {
                const QList<QVariantList> rows =
                    XeRows(db, QStringLiteral("SELECT FILE_NO, DBID FROM \"XE$FILE\""));
                // A wrong number of rows or a wrong file number counts as a corrupt header. A
                // wrong DBID is told apart, since such a file is intact but belongs to another
                // database.
                if (rows.size() != 1 || rows[0][0].toInt() != n)
                    problem = QStringLiteral("ORA-01210: data file header is media corrupt");
                else if (rows[0][1].toLongLong() != cf.Dbid)
                    problem = QStringLiteral("ORA-01206: file is not part of this database - wrong database id");
            }
        } catch (const XeSqliteError &) {
            // A file that is not an SQLite database, or has no XE$FILE table, ends up here and is
            // reported as corrupt instead of throwing out of the check.
            problem = QStringLiteral("ORA-01210: data file header is media corrupt");
        }
        XeClose(db);
        if (problem.isEmpty())
            return QString();
        if (code)
            *code = 1122;
        return QStringLiteral("ORA-01122: database file %1 failed verification check\nORA-01110: %2 %1: '%3'\n%4")
            .arg(n)
            .arg(kind, file.Path, problem);
    };
    for (const XeControlFile::File &f : cf.DataFiles) {
        const QString e = checkDb(f, false);
        if (!e.isEmpty())
            return e;
    }
    for (const XeControlFile::File &f : cf.TempFiles) {
        const QString e = checkDb(f, true);
        if (!e.isEmpty())
            return e;
    }
    for (const XeControlFile::Log &l : cf.LogFiles) {
        QFile f(Win::ResolvePath(l.Path));
        bool ok = f.open(QIODevice::ReadOnly);
        if (ok) {
            const QList<QByteArray> lines = f.readAll().split('\n');
            // The line count is tested first, so the two indexes after it are valid. Both lines
            // must match to the byte; the group number in the file is not compared.
            ok = lines.size() >= 2 && lines[0] == kRedoHeader &&
                 lines[1] == "DBID=" + QByteArray::number(cf.Dbid);
        }
        if (!ok) {
            if (code)
                *code = 313;
            return QStringLiteral("ORA-00313: open failed for members of log group %1 of thread 1\n"
                                  "ORA-00312: online log %1 thread 1: '%2'").arg(l.Group).arg(l.Path);
        }
    }
    return QString();
}

void XeInstance::Open() const
{
    // Only a mounted database can be opened; each of the other three states has its own Oracle
    // error.
    const XeDbState s = DbState();
    if (s == XeDbState::Shutdown)
        throw XeError(1034, QStringLiteral("ORACLE not available"));
    if (s == XeDbState::Started)
        throw XeError(1507, QStringLiteral("database not mounted"));
    if (s == XeDbState::Open)
        throw XeError(1531, QStringLiteral("a database already open by the instance"));
    // The error thrown below cuts exactly 11 characters, the "ORA-", five digits, colon and space.
    // The texts of CheckFiles must therefore keep their numbers padded to five digits.
    int code = 0;
    const QString problem = CheckFiles(&code);
    if (!problem.isEmpty()) {
        // The database stays mounted, so that RenameFile can correct a path and Open can be tried
        // again. The problem is stored as well, for OpenError to return later.
        SetDbState(XeDbState::Mounted, 0, problem);
        Alert(problem);
        // "ORA-01157: text..." -> code and the rest
        throw XeError(code, problem.mid(11));
    }
    SetDbState(XeDbState::Open);
    Alert(QStringLiteral("Completed: ALTER DATABASE OPEN"));
}

void XeInstance::Shutdown() const
{
    if (DbState() == XeDbState::Shutdown)
        throw XeError(1034, QStringLiteral("ORACLE not available\nORA-27101: shared memory realm does not exist"));
    // The sessions are ended before the state changes; if this throws, the instance is still
    // recorded as running and Shutdown can be repeated.
    XeSessionRegistry(SessionsDir()).KillAll(3113);
    SetDbState(XeDbState::Shutdown);
    Alert(QStringLiteral("Shutting down instance (immediate)\nInstance shutdown complete"));
}

void XeInstance::RenameFile(const QString &from, const QString &to) const
{
    // Changes the path in the control file and nothing else: no file is moved, so the new one must
    // already be in place. The control file has to be readable, hence at least the mounted state.
    const XeDbState s = DbState();
    if (s == XeDbState::Shutdown)
        throw XeError(1034, QStringLiteral("ORACLE not available"));
    if (s == XeDbState::Started)
        throw XeError(1507, QStringLiteral("database not mounted"));
    XeControlFile cf = ReadControlFile();
    const QString target = QDir::cleanPath(Win::NormalizePath(to));
    // One lambda serves the lists of File and of Log. It changes the first entry whose path
    // matches and returns true, or returns false so that the next list is tried.
    auto renameIn = [&](auto &list, bool isLog) -> bool {
        for (auto &entry : list) {
            if (!samePath(entry.Path, from))
                continue;
            int number = 0;
            // Decided at compile time: the branch not taken is not compiled for the type at hand,
            // so Log needs no Number and File no Group.
            if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, XeControlFile::Log>)
                number = entry.Group;
            else
                number = entry.Number;
            // Data and temp files are in use while the database is open, so they can be renamed
            // only when it is mounted. Logs are allowed in both states.
            if (s == XeDbState::Open && !isLog)
                throw XeError(1511, QStringLiteral("error in renaming log/data files\nORA-01121: cannot rename "
                                                   "database file %1 - file is in use or recovery").arg(number));
            if (!QFileInfo(Win::ResolvePath(target)).isFile()) {
                if (isLog)
                    throw XeError(1511, QStringLiteral("error in renaming log/data files\nORA-00312: online log %1 "
                                                       "thread 1: '%2'\nORA-27041: unable to open file").arg(number).arg(to));
                throw XeError(1511, QStringLiteral("error in renaming log/data files\nORA-01141: error renaming data "
                                                   "file %1 - new file '%2' not found\nORA-01110: data file %1: '%3'\n"
                                                   "ORA-27041: unable to open file").arg(number).arg(to, entry.Path));
            }
            entry.Path = Win::ResolvePath(target);
            return true;
        }
        return false;
    };
    // The search stops at the first list with a match. cf is a local copy, so an error thrown here
    // or in the lambda leaves the control file on disk unchanged.
    if (!renameIn(cf.DataFiles, false) && !renameIn(cf.TempFiles, false) && !renameIn(cf.LogFiles, true))
        throw XeError(1511, QStringLiteral("error in renaming log/data files\nORA-01516: nonexistent log file, data "
                                           "file, or temporary file \"%1\"").arg(from));
    cf.Write(Win::ResolvePath(ControlFilePath()));
    Alert(QStringLiteral("Completed: ALTER DATABASE RENAME FILE '%1' TO '%2'").arg(from, to));
}

// ---- registration --------------------------------------------------------

QString XeProgramPath()
{
    // Looks for the program in three places: the running executable if it has that name, then its
    // own folder, then the folder in NUV_BIN_DIR. An empty result makes Register leave out the
    // tool links.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString path = self.canonicalFilePath();
    if (QFileInfo(path).fileName() == QLatin1String("xe-standin"))
        return path;
    const QString sibling = QFileInfo(path).absolutePath() + QStringLiteral("/xe-standin");
    if (QFileInfo(sibling).isExecutable())
        return sibling;
    const QString bin = qEnvironmentVariable("NUV_BIN_DIR") + QStringLiteral("/xe-standin");
    if (QFileInfo(bin).isExecutable())
        return bin;
    return QString();
}

// The root and the SID must both match, so a copy of the instance in another folder is not taken
// for the registered one.
bool XeInstance::IsRegisteredHere() const
{
    const std::optional<XeInstance> r = Registered();
    return r && samePath(r->Root(), m_root) && r->Sid() == m_sid;
}

void XeInstance::Register(int startDelayMs)
{
    // A copied instance: its files still name the old root.
    const QString cfPath = Win::ResolvePath(ControlFilePath());
    XeControlFile cf;
    QString why;
    // A control file that cannot be read is no error yet; Mount reports it further down. An
    // instance that still lies at its recorded root skips the whole rewrite.
    if (cf.Read(cfPath, &why) && !cf.Root.isEmpty() && !samePath(cf.Root, m_root)) {
        const QString oldRoot = cf.Root;
        for (auto &f : cf.DataFiles)
            f.Path = rebase(f.Path, oldRoot, m_root);
        for (auto &f : cf.TempFiles)
            f.Path = rebase(f.Path, oldRoot, m_root);
        for (auto &l : cf.LogFiles)
            l.Path = rebase(l.Path, oldRoot, m_root);
        QMap<QString, QString> params = Parameters();
        // All values go through rebase, which returns those that are not paths below the old root
        // unchanged, such as 300 or AUTO.
        for (auto it = params.begin(); it != params.end(); ++it)
            it.value() = rebase(it.value(), oldRoot, m_root);
        // Records the new place, so the next Register finds equal roots and does not rebase again.
        cf.Root = m_root;
        // The parameters must be written before the control file: ControlFilePath on the next line
        // reads control_files from them and would otherwise still name the file below the old
        // root.
        WriteParameters(params);
        cf.Write(Win::ResolvePath(ControlFilePath()));
    }
    // A negative delay means keep the one in the parameter files. Create passes -1 because it has
    // already written its own.
    if (startDelayMs >= 0) {
        QMap<QString, QString> params = Parameters();
        params.insert(QStringLiteral("_xe_standin_start_delay_ms"), QString::number(startDelayMs));
        WriteParameters(params);
    }

    // The tools in the home's BIN folder.
    const QString program = XeProgramPath();
    QDir().mkpath(BinDir());
    if (!program.isEmpty()) {
        for (const QString &tool : {QStringLiteral("net"), QStringLiteral("lsnrctl"), QStringLiteral("sqlplus.exe")}) {
            const QString link = BinDir() + QLatin1Char('/') + tool;
            // QFile::link does not replace an existing entry, so a link left by an earlier
            // registration has to go first.
            QFile::remove(link);
            QFile::link(program, link);
        }
    }

    // The registry. When it cannot be written, say why: a damaged hive is
    // repaired by restoring or removing its file, not by any Oracle tool.
    const auto registryError = [] {
        // Builds the error and returns it, so the places that use it write the throw themselves.
        // The hive's own problem is preferred; without one the message names the registry folder.
        const QString problem = Win::HiveProblem(Win::HKEY_LOCAL_MACHINE);
        return XeError(12560, QStringLiteral("TNS:protocol adapter error (the registry cannot be written: %1)")
                                  .arg(problem.isEmpty() ? QStringLiteral("the registry folder %1 is not writable")
                                                               .arg(Win::RegistryFolder())
                                                         : problem));
    };
    if (!Win::RegisterDriveRoot(m_root))
        throw registryError();
    Win::TRegistry reg;
    reg.SetRootKey(Win::HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(OracleKeyPath(), true))
        throw registryError();
    reg.WriteString(QStringLiteral("ORACLE_HOME"), OracleHome());
    reg.WriteString(QStringLiteral("ORACLE_SID"), m_sid);
    reg.WriteString(QStringLiteral("ORACLE_BASE"), OracleBase());
    reg.WriteString(QStringLiteral("ORACLE_HOME_NAME"), QStringLiteral("XE"));
    // XE_ROOT and ORACLE_SID are the two values that Registered reads back to find this instance.
    reg.WriteString(QStringLiteral("XE_ROOT"), m_root);
    reg.CloseKey();
    if (!reg.OpenKey(ServerKeyPath(), true))
        throw registryError();
    reg.WriteString(QStringLiteral("PATH"), OracleHome());
    reg.CloseKey();
    Win::RegisterService(ServiceName(), ServiceName(), BinDir() + QStringLiteral("/oracle.exe ") + m_sid,
                         Win::SERVICE_RUNNING);
    Win::SetServiceState(ServiceName(), Win::SERVICE_RUNNING);
    Win::RegisterService(ListenerServiceName(), ListenerServiceName(), BinDir() + QStringLiteral("/tnslsnr.exe"),
                         Win::SERVICE_RUNNING);
    Win::SetServiceState(ListenerServiceName(), Win::SERVICE_RUNNING);

    // The service runs: the database opens as at a service start (no wait).
    SetDbState(XeDbState::Shutdown);
    StartNomount();
    Mount();
    // Only a failure to open is tolerated. Errors of StartNomount and Mount go to the caller,
    // since without parameters or a control file there is nothing to repair from.
    try {
        Open();
    } catch (const XeError &) {
        // Stays mounted; the reason is in XE_OPEN_ERROR and the alert log.
    }
}

XeInstance XeInstance::Create(const XeCreateOptions &o)
{
    // The checks up to the SID come before the first write, so a refused call leaves nothing on
    // the disk.
    const QString root = QDir::cleanPath(QFileInfo(Win::NormalizePath(o.Root)).absoluteFilePath());
    if (HoldsInstance(root))
        throw Exception(QStringLiteral("%1 already holds an Oracle XE instance").arg(root));
    if (o.User.isEmpty() || o.Password.isEmpty())
        throw Exception(QStringLiteral("the schema user needs a name and a password"));
    if (o.SysPassword.isEmpty())
        throw Exception(QStringLiteral("SYS needs a password (--sys-password)"));
    // Both accounts are created further down with the SYS password, so a schema user of the same
    // name would collide with them. The name is compared in upper case, which also catches "sys".
    const QString user = o.User.toUpper();
    if (user == QLatin1String("SYS") || user == QLatin1String("SYSTEM"))
        throw Exception(QStringLiteral("the schema user cannot be %1").arg(user));

    XeInstance inst(root, o.Sid.isEmpty() ? QStringLiteral("XE") : o.Sid);
    {
        // Comes before the other folders and files, so a creation that breaks off at a later point
        // can be recognized by IsHalfMade. The flush makes a write error show here and not when
        // the file is closed.
        QDir().mkpath(root + QStringLiteral("/ORACLEXE"));
        QFile marker(creatingMarker(root));
        if (!marker.open(QIODevice::WriteOnly) || marker.write("xe-standin create has not finished\n") <= 0
            || !marker.flush())
            throw Exception(QStringLiteral("cannot create %1").arg(creatingMarker(root)));
    }
    for (const QString &dir : {inst.DataDir(), inst.LogDir(), inst.SessionsDir(), inst.AdminDir() + QStringLiteral("/BDUMP"),
                               inst.AdminDir() + QStringLiteral("/UDUMP"), inst.AdminDir() + QStringLiteral("/ADUMP"),
                               inst.OracleHome() + QStringLiteral("/DATABASE"), inst.OracleHome() + QStringLiteral("/DBS"),
                               inst.BinDir()}) {
        if (!QDir().mkpath(dir))
            throw Exception(QStringLiteral("cannot create %1").arg(dir));
    }
    // The upper bound is exclusive, so the id lies between 1000000000 and 1999999999. The same id
    // goes into the control file, the data and temp files and the redo logs, which ties them
    // together for CheckFiles.
    const qint64 dbid = 1000000000LL + QRandomGenerator::system()->bounded(1000000000);

    QMap<QString, QString> params;
    params.insert(QStringLiteral("audit_file_dest"), inst.AdminDir() + QStringLiteral("/ADUMP"));
    params.insert(QStringLiteral("background_dump_dest"), inst.AdminDir() + QStringLiteral("/BDUMP"));
    params.insert(QStringLiteral("user_dump_dest"), inst.AdminDir() + QStringLiteral("/UDUMP"));
    params.insert(QStringLiteral("compatible"), QStringLiteral("10.2.0.1.0"));
    // Must name the same path as the cf.Write below, because later reads find the control file
    // through this parameter.
    params.insert(QStringLiteral("control_files"), inst.DataDir() + QStringLiteral("/CONTROL.DBF"));
    params.insert(QStringLiteral("db_name"), inst.Sid());
    params.insert(QStringLiteral("db_recovery_file_dest"), inst.OracleBase() + QStringLiteral("/FLASH_RECOVERY_AREA"));
    params.insert(QStringLiteral("db_recovery_file_dest_size"), QStringLiteral("10737418240"));
    params.insert(QStringLiteral("dispatchers"), QStringLiteral("(PROTOCOL=TCP) (SERVICE=%1XDB)").arg(inst.Sid()));
    params.insert(QStringLiteral("job_queue_processes"), QStringLiteral("4"));
    params.insert(QStringLiteral("open_cursors"), QStringLiteral("300"));
    params.insert(QStringLiteral("os_authent_prefix"), QString());
    params.insert(QStringLiteral("pga_aggregate_target"), QStringLiteral("209715200"));
    params.insert(QStringLiteral("processes"), QStringLiteral("40"));
    params.insert(QStringLiteral("remote_login_passwordfile"), QStringLiteral("EXCLUSIVE"));
    params.insert(QStringLiteral("sessions"), QStringLiteral("49"));
    params.insert(QStringLiteral("sga_target"), QStringLiteral("805306368"));
    params.insert(QStringLiteral("shared_servers"), QStringLiteral("4"));
    params.insert(QStringLiteral("undo_management"), QStringLiteral("AUTO"));
    params.insert(QStringLiteral("undo_tablespace"), QStringLiteral("UNDO"));
    // A negative delay is stored as 0.
    params.insert(QStringLiteral("_xe_standin_start_delay_ms"), QString::number(qMax(0, o.StartDelayMs)));
    inst.WriteParameters(params);

    XeControlFile cf;
    cf.DbName = inst.Sid();
    cf.Dbid = dbid;
    cf.Root = root;
    // Each file is created before it is listed, with the same number and DBID in both places.
    for (const DataFileSpec &spec : kDataFiles) {
        const QString path = inst.DataDir() + QLatin1Char('/') + QLatin1String(spec.File);
        createDataFile(path, spec.Number, QLatin1String(spec.Tablespace), dbid, QStringLiteral("DATA"));
        cf.DataFiles.append({spec.Number, QLatin1String(spec.Tablespace), path});
    }
    const QString tempPath = inst.DataDir() + QStringLiteral("/TEMP.DBF");
    // Number 1 is also that of SYSTEM. Temp files are counted separately, and CheckFiles compares
    // each file with its own list entry, so the two do not clash.
    createDataFile(tempPath, 1, QStringLiteral("TEMP"), dbid, QStringLiteral("TEMP"));
    cf.TempFiles.append({1, QStringLiteral("TEMP"), tempPath});
    int group = 1;
    for (const char *log : kRedoLogs) {
        const QString path = inst.LogDir() + QLatin1Char('/') + QLatin1String(log);
        writeRedoLog(path, dbid, group);
        cf.LogFiles.append({group, path});
        ++group;
    }
    // Written once the three lists are complete, since the control file is replaced as a whole.
    cf.Write(inst.DataDir() + QStringLiteral("/CONTROL.DBF"));

    // The dictionary.
    sqlite3 *db = XeOpen(inst.DataDir() + QStringLiteral("/SYSTEM.DBF"), false, false);
    try {
        // Everything up to COMMIT is one transaction. On an error the connection is closed without
        // a commit and SQLite rolls it back, so no partial dictionary remains.
        XeExec(db, QStringLiteral("BEGIN"));
        XeCatalog::CreateDictionary(db, dbid, inst.Sid());
        XeCatalog::AddUser(db, QString(), QStringLiteral("SYS"), QStringLiteral("SYSTEM"));
        XeCatalog::AddUser(db, QString(), QStringLiteral("SYSTEM"), QStringLiteral("SYSTEM"));
        XeCatalog::AddUser(db, QString(), user, QStringLiteral("USERS"));
        for (const QString &role : {QStringLiteral("CONNECT"), QStringLiteral("RESOURCE"), QStringLiteral("DBA")})
            XeCatalog::AddRole(db, QString(), role);
        // The grants follow the users and roles that they name.
        XeCatalog::GrantRole(db, QString(), QStringLiteral("SYS"), QStringLiteral("DBA"));
        XeCatalog::GrantRole(db, QString(), QStringLiteral("SYSTEM"), QStringLiteral("DBA"));
        XeCatalog::GrantRole(db, QString(), user, QStringLiteral("CONNECT"));
        XeCatalog::GrantRole(db, QString(), user, QStringLiteral("RESOURCE"));
        // Extra roles are trimmed and put in upper case, and entries that are then empty are
        // skipped: " app_role " becomes APP_ROLE. The role is both created and granted to the
        // schema user.
        for (const QString &r : o.Roles) {
            const QString role = r.trimmed().toUpper();
            if (role.isEmpty())
                continue;
            XeCatalog::AddRole(db, QString(), role);
            XeCatalog::GrantRole(db, QString(), user, role);
        }
        XeExec(db, QStringLiteral("COMMIT"));
    } catch (...) {
        XeClose(db);
        throw;
    }
    XeClose(db);

    XePasswordFile pwd(inst.PwdFilePath());
    // SYS and SYSTEM share one password, while the schema user has its own. Save comes after all
    // three are set.
    pwd.SetPassword(QStringLiteral("SYS"), o.SysPassword, true);
    pwd.SetPassword(QStringLiteral("SYSTEM"), o.SysPassword, false);
    pwd.SetPassword(user, o.Password, false);
    pwd.Save();

    // Needs the finished files, because it mounts and opens the database. A failure to open does
    // not throw, so the returned instance may be mounted only; DbState and OpenError tell.
    inst.Register(-1);
    return inst;
}

} // namespace xe
