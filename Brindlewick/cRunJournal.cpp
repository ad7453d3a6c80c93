/*
 * Keeps a record of a patch run in a JSON file, so that a later process can tell how far an
 * interrupted run got. Begin starts a new record and Load takes up an existing one; one of them
 * must succeed before the step methods can save anything. Each step method changes the record in
 * memory and passes through Step, which writes the whole file and then offers a point where a
 * crash drill may end the process. Describe puts the record into words for the user, and the file
 * stays until Remove deletes it.
 */
#include "Brindlewick/cRunJournal.h"

#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinProcess.h"
#include "Platform/Win/WinRegistry.h"
#include "Platform/Zip/VCLUnZip.h"
#include "SharedCode6/Class/cDBDataStructure.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString JournalFileName = QStringLiteral("run-journal.json");
const QString StateFolderValue = QStringLiteral("RunStateFolder");
const QString DefaultStateFolder = QStringLiteral("nuv-state");
const QString ManifestEntry = QStringLiteral("manifest.sha256");
// FromJson accepts exactly this number, so raising it makes journals already on disk unreadable.
constexpr int FormatVersion = 1;

constexpr QFileDevice::Permissions PrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser;

QString CopyStateName(TcRunJournal::TCopyState state)
{
    // These words are stored in the journal; renaming one makes existing journals that hold it
    // fail to load.
    switch (state) {
    case TcRunJournal::TCopyState::Taking:
        return QStringLiteral("taking");
    case TcRunJournal::TCopyState::Taken:
        return QStringLiteral("taken");
    case TcRunJournal::TCopyState::Failed:
        return QStringLiteral("failed");
    case TcRunJournal::TCopyState::None:
        break;
    }
    return QStringLiteral("none");
}

bool CopyStateOf(const QString &name, TcRunJournal::TCopyState &state)
{
    // Searches by the names CopyStateName gives, so the two directions cannot drift apart. A new
    // state has to be added to this list as well, or it could be saved but not loaded. An unknown
    // name leaves state untouched.
    for (auto s : {TcRunJournal::TCopyState::None, TcRunJournal::TCopyState::Taking,
                   TcRunJournal::TCopyState::Taken, TcRunJournal::TCopyState::Failed})
        if (CopyStateName(s) == name) {
            state = s;
            return true;
        }
    return false;
}

} // namespace

// ---- Where ------------------------------------------------------------------------

QString TcRunJournal::StateFolder()
{
    // A folder named in the registry wins over the default one on the database drive. The result
    // is empty when the server key cannot be opened or no drive is found; otherwise it ends with a
    // separator, because callers append file names directly.
    Win::TRegistry registry(Win::KEY_READ);
    registry.SetRootKey(Win::HKEY_LOCAL_MACHINE);
    if (!registry.OpenKeyReadOnly(GetServerRegistryKey()))
        return QString();
    const QString named = registry.ValueExists(StateFolderValue) ? registry.ReadString(StateFolderValue).trimmed()
                                                                  : QString();
    if (!named.isEmpty())
        return Win::IncludeTrailingSeparator(named);
    // Beside the database on its own drive: it survives the session, the
    // TEMP clean-up and a reboot, and the copy it holds needs that drive's
    // room anyway.
    const QString drive = DatabaseDrive();
    if (drive.isEmpty())
        return QString();
    return Win::IncludeTrailingSeparator(Win::IncludeTrailingSeparator(drive) + DefaultStateFolder);
}

bool TcRunJournal::MakeStateFolder()
{
    const QString folder = StateFolder();
    if (folder.isEmpty())
        return false;
    // The folder holds the copy of the whole database: nobody else may
    // look in.
    if (!Win::DirectoryExists(folder) && !Win::CreatePrivateDirectory(folder))
        return false;
    // Applied to a folder that already existed as well, since that one was not necessarily made
    // with private access.
    QFile::setPermissions(Win::ResolvePath(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                        QFileDevice::WriteUser | QFileDevice::ExeUser);
    return Win::DirectoryExists(folder);
}

QString TcRunJournal::DatabaseDrive()
{
    Win::TRegistry registry(Win::KEY_READ);
    registry.SetRootKey(Win::HKEY_LOCAL_MACHINE);
    if (!registry.OpenKeyReadOnly(GetServerRegistryKey()))
        return QString();
    const QString serverPath = registry.ReadString(QStringLiteral("PATH")).trimmed();
    return serverPath.isEmpty() ? QString() : Win::ExtractFileDrive(Win::ResolvePath(serverPath));
}

QString TcRunJournal::JournalPath()
{
    const QString folder = StateFolder();
    return folder.isEmpty() ? QString() : folder + JournalFileName;
}

bool TcRunJournal::Exists()
{
    const QString path = JournalPath();
    return !path.isEmpty() && Win::FileExists(path);
}

QString TcRunJournal::NewCopyPath()
{
    // A fresh GUID for every call keeps a new copy from taking the name of an earlier one; the
    // braces are dropped to leave a plain file name.
    QString id = Win::NewGuidString();
    id.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    return StateFolder() + QStringLiteral("UpdateBackup-") + id + QStringLiteral(".bkp");
}

QString TcRunJournal::ManifestDigestOf(const QString &archiveName)
{
    try {
        TVCLUnZip zip;
        zip.SetZipName(archiveName);
        zip.ReadZip();
        // The full name has to match, so a file of this name inside a subfolder does not count.
        // The digest is taken over the unpacked bytes of the entry and returned as 64 hex digits;
        // an archive without the entry gives an empty text, like an unreadable one.
        for (int i = 0; i < zip.Count(); ++i) {
            if (zip.FullName(i).compare(ManifestEntry, Qt::CaseInsensitive) == 0) {
                const QByteArray text = zip.UnZipToBufferByIndex(i);
                return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
            }
        }
    } catch (const std::exception &) {
        // An unreadable archive proves nothing.
    }
    return QString();
}

// ---- Reading and writing ----------------------------------------------------------

QByteArray TcRunJournal::ToJson() const
{
    QJsonObject o;
    o[QStringLiteral("format")] = FormatVersion;
    o[QStringLiteral("patch")] = m_record.Patch;
    o[QStringLiteral("startedAt")] = m_record.StartedAt;
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far above any process
    // id.
    o[QStringLiteral("processId")] = double(m_record.ProcessId);
    o[QStringLiteral("copyPath")] = m_record.CopyPath;
    o[QStringLiteral("copy")] = CopyStateName(m_record.Copy);
    o[QStringLiteral("manifestSha256")] = m_record.ManifestSha256;
    o[QStringLiteral("serviceName")] = m_record.ServiceName;
    o[QStringLiteral("serviceMayBeDown")] = m_record.ServiceMayBeDown;
    o[QStringLiteral("listenerStopped")] = m_record.ListenerStopped;
    o[QStringLiteral("currentFolder")] = m_record.CurrentFolder;
    o[QStringLiteral("foldersStarted")] = QJsonArray::fromStringList(m_record.FoldersStarted);
    o[QStringLiteral("foldersFinished")] = m_record.FoldersFinished;
    o[QStringLiteral("restoring")] = m_record.Restoring;
    o[QStringLiteral("outcome")] = m_record.Outcome;
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool TcRunJournal::FromJson(const QByteArray &data, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    // Lets each refusal be a single return statement; error may be null when the caller does not
    // want the reason.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Covers both broken JSON, reported with the parser's text, and valid JSON of another shape
    // such as an array.
    if (!doc.isObject())
        return fail(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                 : QStringLiteral("not an object"));
    const QJsonObject o = doc.object();
    // A missing number reads as 0 and is refused here too.
    if (o.value(QStringLiteral("format")).toInt() != FormatVersion)
        return fail(QStringLiteral("unknown format"));
    // Filled aside and copied to m_record only after the last check, so a refused journal leaves
    // the current record unchanged.
    TRecord r;
    // A missing copy state is refused, because an empty text matches no name. The other missing
    // fields just read as empty, false or 0.
    if (!CopyStateOf(o.value(QStringLiteral("copy")).toString(), r.Copy))
        return fail(QStringLiteral("unknown copy state"));
    r.Patch = o.value(QStringLiteral("patch")).toString();
    r.StartedAt = o.value(QStringLiteral("startedAt")).toString();
    r.ProcessId = qint64(o.value(QStringLiteral("processId")).toDouble());
    r.CopyPath = o.value(QStringLiteral("copyPath")).toString();
    r.ManifestSha256 = o.value(QStringLiteral("manifestSha256")).toString();
    r.ServiceName = o.value(QStringLiteral("serviceName")).toString();
    r.ServiceMayBeDown = o.value(QStringLiteral("serviceMayBeDown")).toBool();
    r.ListenerStopped = o.value(QStringLiteral("listenerStopped")).toBool();
    r.CurrentFolder = o.value(QStringLiteral("currentFolder")).toString();
    for (const QJsonValue &v : o.value(QStringLiteral("foldersStarted")).toArray())
        r.FoldersStarted << v.toString();
    r.FoldersFinished = o.value(QStringLiteral("foldersFinished")).toBool();
    r.Restoring = o.value(QStringLiteral("restoring")).toBool();
    r.Outcome = o.value(QStringLiteral("outcome")).toString();
    if (r.Copy == TCopyState::Taken && (r.CopyPath.isEmpty() || r.ManifestSha256.isEmpty()))
        return fail(QStringLiteral("a taken copy without its path or manifest"));
    m_record = r;
    return true;
}

bool TcRunJournal::Load(QString *error)
{
    // Cleared first, so that after a failed load Step refuses to save and cannot overwrite the
    // file that could not be read.
    m_active = false;
    const QString path = JournalPath();
    if (path.isEmpty() || !Win::FileExists(path)) {
        if (error)
            *error = QStringLiteral("no journal");
        return false;
    }
    QFile file(Win::ResolvePath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!FromJson(file.readAll(), error))
        return false;
    m_active = true;
    return true;
}

bool TcRunJournal::Save() { return Win::WriteFileDurably(JournalPath(), ToJson(), PrivateFile); }

// Starts from a blank record so that nothing of an earlier run carries over. The object becomes
// active only once the first save has succeeded. The copy path is written before any copy exists;
// the copy state, not the path, tells whether there is one.
bool TcRunJournal::Begin(const QString &patch, const QString &copyPath)
{
    m_active = false;
    if (!MakeStateFolder())
        return false;
    m_record = TRecord();
    m_record.Patch = patch;
    // Describe reads this back with the same ISO format, so the two must change together.
    m_record.StartedAt = QDateTime::currentDateTime().toString(Qt::ISODate);
    m_record.ProcessId = QCoreApplication::applicationPid();
    m_record.CopyPath = copyPath;
    if (!Save())
        return false;
    m_active = true;
    return true;
}

// Saves before the kill point, so a process ended there leaves a journal that already shows this
// step. A false result means the journal on disk lacks the change, but m_record keeps it and the
// next successful save writes it as well.
bool TcRunJournal::Step(const QString &point, const QString &detail)
{
    if (!m_active)
        return false;
    const bool saved = Save();
    KillPoint(point, detail);
    return saved;
}

bool TcRunJournal::CopyStarted()
{
    // If the process dies during the copy, this state stays in the journal, and Describe reports
    // both the interrupted copying and that there is no copy.
    m_record.Copy = TCopyState::Taking;
    return Step(QStringLiteral("copy-started"));
}

bool TcRunJournal::CopyTaken(const QString &manifestSha256)
{
    // The digest must not be empty: FromJson refuses a taken copy without one, so the journal
    // could no longer be loaded.
    m_record.Copy = TCopyState::Taken;
    m_record.ManifestSha256 = manifestSha256;
    return Step(QStringLiteral("copy-taken"));
}

bool TcRunJournal::CopyFailed()
{
    m_record.Copy = TCopyState::Failed;
    return Step(QStringLiteral("copy-failed"));
}

bool TcRunJournal::ServiceStopping(const QString &serviceName)
{
    m_record.ServiceName = serviceName;
    // The flag means "may be down". It holds after a crash only if this call comes before the
    // actual stop and ServiceStarted after the actual start.
    m_record.ServiceMayBeDown = true;
    return Step(QStringLiteral("service-stopping"));
}

bool TcRunJournal::ServiceStarted()
{
    m_record.ServiceMayBeDown = false;
    return Step(QStringLiteral("service-started"));
}

bool TcRunJournal::ListenerStopping()
{
    // Same order as for the service: set before the stop, cleared after the start.
    m_record.ListenerStopped = true;
    return Step(QStringLiteral("listener-stopping"));
}

bool TcRunJournal::ListenerStarted()
{
    m_record.ListenerStopped = false;
    return Step(QStringLiteral("listener-started"));
}

// No step marks the end of a single folder; it stays current until the next one starts or
// FoldersDone is called. If the run dies in the second of three folders, CurrentFolder names the
// second and FoldersStarted holds the first two.
bool TcRunJournal::FolderStarted(const QString &folder)
{
    m_record.CurrentFolder = folder;
    m_record.FoldersStarted << folder;
    return Step(QStringLiteral("folder-started"), folder);
}

bool TcRunJournal::FoldersDone()
{
    // Must be cleared, because Describe looks at the current folder before FoldersFinished and
    // would otherwise report a break inside the last folder.
    m_record.CurrentFolder.clear();
    m_record.FoldersFinished = true;
    return Step(QStringLiteral("folders-finished"));
}

bool TcRunJournal::RestoreStarted()
{
    m_record.Restoring = true;
    return Step(QStringLiteral("restore-started"));
}

bool TcRunJournal::Finished(const QString &outcome)
{
    // CurrentFolder is left alone, so after a run that ended inside a folder Describe still names
    // that folder and adds the outcome below it. The journal also stays on disk, and Exists keeps
    // answering true until Remove.
    m_record.Restoring = false;
    m_record.Outcome = outcome;
    return Step(QStringLiteral("finished"));
}

bool TcRunJournal::Remove()
{
    const QString path = JournalPath();
    if (path.isEmpty())
        return false;
    // The object stays active when the deletion fails, so later steps can still be saved. After a
    // successful one Step refuses, which keeps a late call from creating the file again.
    const bool gone = Win::DeleteFileDurably(path);
    if (gone)
        m_active = false;
    return gone;
}

// ---- For the user ---------------------------------------------------------------

QString TcRunJournal::Describe() const
{
    QStringList lines;
    // The date and time as the program shows them elsewhere.
    const QDateTime started = QDateTime::fromString(m_record.StartedAt, Qt::ISODate);
    // A start time that cannot be parsed is shown as it was stored.
    const QString when = started.isValid() ? started.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : m_record.StartedAt;
    // Passing both texts in one arg call replaces them in a single pass, so a "%2" inside the
    // patch name is not taken for a placeholder.
    lines << QStringLiteral("Знайдено незавершене оновлення \"%1\", розпочате %2.").arg(m_record.Patch, when);
    // The first match wins, from the latest phase back: a restore may begin while a folder is
    // still current, and the copy state keeps its value through all later phases.
    if (m_record.Restoring)
        lines << QStringLiteral("Оновлення перервалося під час відновлення бази даних з резервної копії.");
    else if (!m_record.CurrentFolder.isEmpty())
        lines << QStringLiteral("Оновлення перервалося під час виконання %1.").arg(m_record.CurrentFolder);
    else if (m_record.FoldersFinished)
        lines << QStringLiteral("Оновлення перервалося після виконання всіх версій.");
    else if (m_record.Copy == TCopyState::Taking)
        lines << QStringLiteral("Оновлення перервалося під час резервного копіювання бази даних.");
    else
        lines << QStringLiteral("Оновлення перервалося до початку змін бази даних.");
    if (!m_record.Outcome.isEmpty())
        lines << QStringLiteral("Результат: %1").arg(m_record.Outcome);
    if (m_record.ServiceMayBeDown)
        lines << QStringLiteral("Сервіс БД %1 міг залишитися зупиненим.").arg(m_record.ServiceName);
    if (m_record.ListenerStopped)
        lines << QStringLiteral("Сервіс підключення до бази даних міг залишитися зупиненим.");
    // Only a completed copy is named. CopyPath is filled from Begin on, so it proves nothing by
    // itself.
    if (m_record.Copy == TCopyState::Taken)
        lines << QStringLiteral("Резервна копія БД: %1").arg(m_record.CopyPath);
    else
        lines << QStringLiteral("Резервної копії БД немає.");
    return lines.join(QStringLiteral("\r\n"));
}

// ---- Crash drills -----------------------------------------------------------------

void TcRunJournal::KillPoint(const QString &point, const QString &detail)
{
    const QString target = qEnvironmentVariable("NUV_TEST_KILL_AT");
    if (target.isEmpty())
        return;
    // Folder and file names compare as the file system does: letter case ignored.
    bool hit = target == point ||
               (!detail.isEmpty() && target.compare(point + QLatin1Char(':') + detail, Qt::CaseInsensitive) == 0);
    if (!hit && point == QLatin1String("item") && target.startsWith(QLatin1String("item:"))) {
        const QString name = target.mid(5);
        QString caption = detail;
        caption.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Every text ends with the empty text, so without the first test a bare "item:" would hit
        // the very first item.
        hit = !name.isEmpty() && caption.endsWith(name, Qt::CaseInsensitive);
    }
    if (hit)
        Win::KillCurrentProcess();
}
