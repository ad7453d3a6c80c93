/*
 * Restores an Oracle database from a zip backup in two steps. IsPrepare reads the archive's
 * description and manifest, compares them with the target and picks a strategy: unpack everything
 * in place, or unpack entry by entry to the target's folders and run a rename script. IsExecute
 * then tests the archive, stops the server, unpacks through the strategy, starts the server and
 * checks that the database opens. The strategies work on the owner's unzip, generator and
 * manifest; m_archiveValid and m_restoredDiffer carry their outcome back. Copies of the target's
 * files are kept only when no connection could be made.
 */
#include "SharedCode6/Class/cDBRestore.h"

#include "Platform/Doa/OracleSession.h"
#include "Platform/Vcl/IniFiles.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Zip/VCLUnZip.h"
#include "SharedCode6/Class/cDBInformation.h"
#include "SharedCode6/Class/cMoveScriptGenerator.h"
#include "SharedCode6/Class/cReportLoading.h"
#include "SharedCode6/Lib/libDOA.h"
#include "SharedCode6/Util/uUtilites.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <cmath>

namespace {

// A line reads copy=target and is cut at its first "=", so the target may contain further "="
// signs but the copy's path may not.
QString CopyOf(const QString &line) { return line.section(u'=', 0, 0); }
QString FileOf(const QString &line) { return line.section(u'=', 1); }

// Copies a database file into TEMP: the copy is created for this user only
// (0600) from its first byte, as everything under TEMP.
bool CopyPrivately(const QString &from, const QString &to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Permissions given to open apply only when it creates the file, so an older file of that name
    // is removed first.
    QFile::remove(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    for (;;) {
        // Reads 1 MB at a time. An empty chunk means either the end or a read error, and only the
        // error state tells them apart; the flush makes a late write failure count as well.
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty())
            return in.error() == QFileDevice::NoError && out.flush();
        if (out.write(chunk) != chunk.size())
            return false;
    }
}

// Relative to a drive, without a leading slash. It is joined to a drive for the home and matched
// without letter case against the server path.
const char *const kXeHome = "oraclexe/app/oracle/product/10.2.0/server";

// Counters that keep temporary names of several restores in one process apart. They are raised
// before use, so the first number is 1 and 0 can mean "not numbered yet".
std::atomic<int> g_restoreNumber{0};
std::atomic<int> g_impNumber{0};

// D:/data/users.dbf gives D:/data, and a name without a slash gives an empty folder. BareName is
// the counterpart and returns such a name whole.
QString FolderOf(const QString &path)
{
    const int cut = path.lastIndexOf(u'/');
    return cut < 0 ? QString() : path.left(cut);
}

QString BareName(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// Keeps the Qt event loop served while a restore step blocks its thread; without an application
// object it does nothing.
void ProcessMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

} // namespace

// ---- TTargetFilesBackup ------------------------------------------------------

TTargetFilesBackup::TTargetFilesBackup(TcParentDBInformation *inventory, IShowProgress *progress)
    : m_inventory(inventory), m_progress(progress)
{
    NUV_ASSERT(inventory, QStringLiteral("{424735EA-24CF-4740-96B9-B88A92625024}"));
    NUV_ASSERT(progress, QStringLiteral("{424735EA-24CF-4740-96B9-B88A92625042}"));
    // Only plans the copies, one temporary name for each target; nothing is written before
    // SaveCopies. The three parameter files come first and may appear again in FilePaths. Such a
    // file gets two lines with a copy each, both holding the same bytes.
    const QString temp = GetTempDir(true);
    QStringList files{inventory->InitFilePath(), inventory->PwdFilePath(), inventory->SpfilePath()};
    files << inventory->FilePaths;
    for (const QString &file : files)
        m_copies << temp + NewId(12) + QStringLiteral(".tmp=") + file;
}

// Adds up the sizes of the planned files and compares the sum with the free space where the first
// copy would go; the other copies share that folder. A file listed twice counts twice, so the
// estimate errs on the high side. With nothing to copy the answer is yes.
bool TTargetFilesBackup::HasRoomForCopies() const
{
    quint64 total = 0;
    for (const QString &line : m_copies)
        total += GetFileSizeOf(Win::ResolvePath(FileOf(line)));
    if (total == 0)
        return true;
    return DiskFreeSpace(CopyOf(m_copies.first()), 0) > total;
}

bool TTargetFilesBackup::SaveCopies()
{
    const int n = int(m_copies.size());
    m_progress->SetDetailCaption(QStringLiteral("Збереження резервної копії"));
    m_progress->SetDetailRange(0, n, 0);
    bool all = true;
    for (int i = 0; i < n; ++i) {
        m_progress->SetDetailRange(0, n, i);
        const QString file = Win::ResolvePath(FileOf(m_copies[i]));
        // A missing target is no failure. It gets no copy, and RestoreCopies later takes the
        // absence of a copy as a sign to leave that target alone.
        if (!Win::FileExists(file))
            continue;
        const QString copy = CopyOf(m_copies[i]);
        if (!CopyPrivately(file, copy)) {
            // A half-written copy must not survive, since RestoreCopies would put it over the
            // target. The loop goes on with the other files, and the result tells the caller that
            // the set is incomplete.
            QFile::remove(copy);
            all = false;
        }
    }
    m_progress->SetDetailRange(0, n, 0);
    return all;
}

// Writes back the files that have a copy. It expects the server to be stopped, as IsExecute
// arranges. The copies are deleted at the end, so a second call finds nothing to put back.
void TTargetFilesBackup::RestoreCopies()
{
    const int n = int(m_copies.size());
    m_progress->SetDetailCaption(QStringLiteral("Відновлення резервної копії початкового стану"));
    m_progress->SetDetailRange(0, n, 0);
    for (int i = 0; i < n; ++i) {
        const QString copy = CopyOf(m_copies[i]);
        if (Win::FileExists(copy))
            Win::CopyFile(copy, Win::ResolvePath(FileOf(m_copies[i])), true);
        m_progress->SetDetailRange(0, n, i);
    }
    m_progress->SetDetailRange(0, n, n);
    DeleteCopies();
}

void TTargetFilesBackup::DeleteCopies()
{
    for (const QString &line : m_copies)
        QFile::remove(CopyOf(line));
}

// ---- TcFileIterator ----------------------------------------------------------

void TcFileIterator::Init(const QString &Folder, const QStringList &Masks, bool IncludeSubfolders)
{
    // Takes a snapshot of the matching names, so the caller may delete files while walking it. The
    // position starts at -1, before the first file; a folder that does not exist leaves the list
    // empty.
    m_files.clear();
    m_position = -1;
    const QString folder = Win::ResolvePath(Folder);
    if (!Win::DirectoryExists(folder))
        return;
    for (const QString &mask : Masks) {
        QStringList found;
        QDirIterator it(folder, QStringList{mask},
                        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        IncludeSubfolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext())
            found << it.next();
        // The order in which a directory is read is not defined, so the finds of each mask are
        // sorted. The masks keep their own order, and a path that fits two masks is listed once,
        // under the first.
        found.sort(Qt::CaseInsensitive);
        for (const QString &path : found)
            if (!m_files.contains(path))
                m_files << path;
    }
}

void TcFileIterator::First()
{
    if (!m_files.isEmpty())
        m_position = 0;
}

void TcFileIterator::Last()
{
    if (!m_files.isEmpty())
        m_position = int(m_files.size()) - 1;
}

// The position runs from -1, before the first, to the size, past the last. With three files Next
// goes from 2 to 3, where IsEnd becomes true, and stays there; Prior stops at -1 in the same way.
void TcFileIterator::Next()
{
    if (!m_files.isEmpty())
        m_position = std::min(m_position + 1, int(m_files.size()));
}

void TcFileIterator::Prior()
{
    if (!m_files.isEmpty())
        m_position = std::max(m_position - 1, -1);
}

bool TcFileIterator::IsEnd() { return m_files.isEmpty() || m_position >= int(m_files.size()); }
bool TcFileIterator::IsEmpty() { return m_files.isEmpty(); }

// Pulls a position outside the list back to the nearest file and keeps it there. Calling this past
// the end therefore makes IsEnd false again, so a loop must ask IsEnd first. An empty list gives
// an empty path.
void TcFileIterator::Current(QString &Path)
{
    if (m_files.isEmpty()) {
        Path.clear();
        return;
    }
    if (m_position < 0)
        m_position = 0;
    else if (m_position >= int(m_files.size()))
        m_position = int(m_files.size()) - 1;
    Path = m_files[m_position];
}

// ---- TcSimpleDBRestoreImp ---------------------------------------------------

TcSimpleDBRestoreImp::TcSimpleDBRestoreImp(TcDBRestore *owner) : m_owner(owner) {}

// The whole archive goes out in one call, over existing files and with its stored folders
// recreated below the destination that IsPrepare set.
void TcSimpleDBRestoreImp::PrepareUnzip()
{
    TVCLUnZip &zip = *m_owner->m_unzip;
    zip.SetDoAll(true);
    zip.SetOverwriteMode(omAlways);
    zip.SetRecreateDirs(true);
}

// Maps a stage's own percentage to its share of the total bar. The stage numbers do not follow the
// running order: the archive test, stage 2, fills 5 to 25, unpacking, stage 1, fills 25 to 95, and
// the server start, stage 4, stands at 95. Half of the unpacking gives 50 * 70 / 100 + 25 = 60.
// The limits match the totals that IsExecute sets between the stages.
int TcSimpleDBRestoreImp::TotalPercent(int stage, int percent)
{
    switch (stage) {
    case 0:
        return 0;
    case 1:
        return percent * 70 / 100 + 25;
    case 2:
        return percent * 20 / 100 + 5;
    case 4:
        return 95;
    default:
        NUV_ASSERT(false, QStringLiteral("Розробнику, не додали етап виконання, який не враховується\r\n"));
        return 50;
    }
}

int TcSimpleDBRestoreImp::DetailPercent(int, int percent) { return percent; }

bool TcSimpleDBRestoreImp::UnpackFiles()
{
    TVCLUnZip &zip = *m_owner->m_unzip;
    // Folder entries are left out, because the number is compared with UnZip's count of unpacked
    // files below.
    int files = 0;
    for (int i = 0; i < zip.Count(); ++i)
        if (!zip.IsFolder(i))
            ++files;
    const int unpacked = zip.UnZip();
    if (unpacked < 1)
        return false;
    // UnZip has already written the whole archive here, so the hook runs for the file entries one
    // after another, before the counts are compared.
    if (m_owner->OnEntryUnpacked)
        for (int i = 0; i < zip.Count(); ++i)
            if (!zip.IsFolder(i))
                m_owner->OnEntryUnpacked(i);
    // Surplus data files go only when every entry was written and checked:
    // a partial restore keeps whatever was there.
    if (unpacked != files || m_owner->m_badArchive.HasErrors() || !m_owner->m_archiveValid)
        return false;
    // The manifest check has to pass before anything is deleted below, because a deleted data file
    // could not be brought back from here.
    if (!m_owner->CheckRestoredFiles(false))
        return false;

    QStringList names;
    QString firstFolder;
    for (int i = 0; i < zip.Count(); ++i) {
        // Collects the names of the archive's data files. The folder of the first one is the only
        // folder cleaned afterwards; an archive without .DBF entries ends here with nothing
        // deleted.
        if (zip.Filename(i).endsWith(QStringLiteral(".DBF"), Qt::CaseInsensitive)) {
            if (names.isEmpty())
                firstFolder = zip.Pathname(i);
            names << zip.Filename(i);
        }
    }
    if (names.isEmpty())
        return true;
    firstFolder.replace(u'\\', u'/');
    const QString dataFolder = Win::ResolvePath(Win::IncludeTrailingSeparator(zip.DestDir()) + firstFolder);
    NUV_ASSERT(Win::DirectoryExists(dataFolder),
               QStringLiteral("Розробнику: каталог файлів даних \"%1\" не існує\r\n").arg(dataFolder));
    TcFileIterator it;
    it.Init(dataFolder, QStringList{QStringLiteral("*.dbf")}, false);
    // Deletes data files that the archive does not know: if it holds SYSTEM.DBF and USERS.DBF, an
    // OLD.DBF beside them goes. The mask and the name test both ignore letter case, so system.dbf
    // is kept.
    for (it.First(); !it.IsEnd(); it.Next()) {
        QString path;
        it.Current(path);
        if (!names.contains(BareName(path), Qt::CaseInsensitive))
            Win::DeleteFile(path);
    }
    return true;
}

// The place where unpacking with recreated folders puts the entry, so the manifest check reads the
// very file that was written.
QString TcSimpleDBRestoreImp::RestoredPath(const QString &entryName)
{
    return Win::IncludeTrailingSeparator(m_owner->m_unzip->DestDir()) + entryName;
}

// ---- TcDBRestoreImp ---------------------------------------------------------

TcDBRestoreImp::TcDBRestoreImp(TcDBRestore *owner) : TcSimpleDBRestoreImp(owner), m_number(++g_impNumber) {}

// Overrides the base settings: entries are selected singly, and each goes straight into a folder
// set just before it is unpacked, so the folders stored in the archive must not be recreated.
void TcDBRestoreImp::PrepareUnzip()
{
    TcSimpleDBRestoreImp::PrepareUnzip();
    TVCLUnZip &zip = *m_owner->m_unzip;
    zip.SetDoAll(false);
    zip.SetOverwriteMode(omAlways);
    zip.SetRecreateDirs(false);
}

int TcDBRestoreImp::TotalPercent(int stage, int percent)
{
    if (stage != 1)
        return TcSimpleDBRestoreImp::TotalPercent(stage, percent);
    const quint64 done = m_totalKB == 0 ? 0 : m_doneKB * 100 / m_totalKB;
    return int(done + (m_totalKB == 0 ? 0 : quint64(percent) * m_currentKB / m_totalKB));
}

int TcDBRestoreImp::DetailPercent(int stage, int percent)
{
    if (stage != 1)
        return TcSimpleDBRestoreImp::DetailPercent(stage, percent);
    const quint64 done = m_totalKB == 0 ? 0 : m_doneKB * 100 / m_totalKB;
    return int(done * 70 / 100 + 25);
}

bool TcDBRestoreImp::UnpackFiles()
{
    TVCLUnZip &zip = *m_owner->m_unzip;
    zip.OnTotalPercentDone = [this](TVCLUnZip &z, int p) { m_owner->OnZipProgress(z, p); };
    zip.ClearSelected();
    m_totalKB = m_doneKB = m_currentKB = 0;
    // The size is capped before it is narrowed to 32 bits. Without the cap an entry of 4294967297
    // bytes would count as 1 byte; with it, it counts as about 4 GB. The figure serves the
    // progress display only.
    for (int i = 0; i < zip.Count(); ++i)
        m_totalKB += SizeInKBytes(quint32(std::min<qint64>(zip.UnCompressedSize(i), 0xFFFFFFFF)));

    // The target keeps its own parameter files, so entries with these names are passed over below.
    // RestoredPath has to leave out the same names.
    const QString spfile = BareName(m_owner->m_target->SpfilePath());
    const QString init = BareName(m_owner->m_target->InitFilePath());
    auto targetOf = [this](const QString &name) { return TargetOf(name); };
    // A pass over the names before anything is written. A TVL_ file without a place in the target
    // stops the restore by an exception; other entries without a place are merely skipped in the
    // loop below.
    for (int i = 0; i < zip.Count(); ++i) {
        const QString name = zip.Filename(i);
        if (targetOf(name).isEmpty() && name.left(4).compare(QStringLiteral("TVL_"), Qt::CaseInsensitive) == 0)
            throw EBadBackupStructure(QStringLiteral("Розробнику: файл ") + name + QStringLiteral("\r\n")
                                      + QStringLiteral(" не входить в перелік файлів відновлення, хоча є архиві"));
    }
    // Known before anything is written: a control file among them ends the
    // restore while the target is untouched. They are deleted after the
    // script has told the database its new files.
    m_surplus.clear();
    m_owner->m_generator->GetSurplusTargetFiles(&m_surplus);

    m_deferred.clear();
    for (int i = 0; i < zip.Count(); ++i) {
        const QString name = zip.Filename(i);
        const QString target = targetOf(name);
        if (target.isEmpty() || name.compare(QStringLiteral("backup.inf"), Qt::CaseInsensitive) == 0
            || name.compare(spfile, Qt::CaseInsensitive) == 0 || name.compare(init, Qt::CaseInsensitive) == 0)
            continue;
        m_currentKB = SizeInKBytes(quint32(std::min<qint64>(zip.UnCompressedSize(i), 0xFFFFFFFF)));
        const QString folder = FolderOf(target);
        // The destination is set anew for each entry, because the target's files may lie in
        // different folders.
        zip.SetDestDir(folder);
        bool deferred = false;
        for (const QString &mask : m_deferredMasks)
            if (QDir::match(mask, name.toUpper()))
                deferred = true;
        if (deferred) {
            // Noted as index=folder, for example 7=D:/db/database, and unpacked by AfterUnpack
            // once the script has run. The index stays usable because the same archive object is
            // used there.
            m_deferred << QStringLiteral("%1=%2").arg(i).arg(folder);
        } else {
            // The former selection has to be dropped, or the entries before this one would be
            // unpacked again into this folder.
            zip.ClearSelected();
            zip.SetSelected(i, true);
            if (zip.UnZipSelected() < 1)
                return false;
            if (m_owner->OnEntryUnpacked)
                m_owner->OnEntryUnpacked(i);
        }
        // Deferred entries count as done too, so that the progress does not stand still at them.
        m_doneKB += m_currentKB;
    }
    // Checked while the files are cold: the script rewrites the control file.
    return m_owner->CheckRestoredFiles(false);
}

// Looks up the target path for a bare file name, without regard to letter case; an empty result
// means that the target has no place for it. The generator's list of name=path lines is read at
// the first call and kept, so the generator must have finished its work before that.
QString TcDBRestoreImp::TargetOf(const QString &fileName)
{
    if (!m_targetsRead) {
        m_targets.clear();
        m_owner->m_generator->GetTargetPaths(&m_targets);
        m_targetsRead = true;
    }
    for (const QString &line : m_targets)
        if (line.section(u'=', 0, 0).compare(fileName, Qt::CaseInsensitive) == 0)
            return line.section(u'=', 1);
    return QString();
}

QString TcDBRestoreImp::RestoredPath(const QString &entryName)
{
    // The same choice as UnpackFiles makes: the target's place of the file,
    // the description and the target's own parameter files left out.
    const QString name = BareName(entryName);
    if (name.compare(QStringLiteral("backup.inf"), Qt::CaseInsensitive) == 0
        || name.compare(BareName(m_owner->m_target->SpfilePath()), Qt::CaseInsensitive) == 0
        || name.compare(BareName(m_owner->m_target->InitFilePath()), Qt::CaseInsensitive) == 0)
        return QString();
    const QString target = TargetOf(name);
    // Uses the folder of the target but the name from the archive, because unpacking writes the
    // entry under its own name.
    return target.isEmpty() ? QString() : FolderOf(target) + u'/' + name;
}

// Splits the manifest check in two: PWDXE.ORA is not yet written when UnpackFiles checks its
// files, so it is left to the second check in AfterUnpack.
bool TcDBRestoreImp::IsDeferred(const QString &entryName)
{
    return QDir::match(QStringLiteral("PWD*.ORA"), BareName(entryName).toUpper());
}

// The number belongs to this object, so repeated calls give the same path and two strategies in
// one process do not share a script.
QString TcDBRestoreImp::ScriptPath() const
{
    return GetTempDir(true) + QStringLiteral("script_%1.sql").arg(m_number);
}

// Builds the sqlplus script. An empty password selects the operating system login. The generator's
// statements stand between mount and the second shutdown, so they run while the control file is
// open but the data files are not. The last startup opens the database with its new paths, and
// exit lets sqlplus end. The password is inserted as it is, so it must have passed the caller's
// test.
QString TcDBRestoreImp::ScriptText(const QString &password) const
{
    QStringList renames;
    m_owner->m_generator->GetScript(&renames);
    QStringList lines;
    lines << (password.isEmpty() ? QStringLiteral("connect / as sysdba")
                                 : QStringLiteral("connect SYS/%1 as sysdba").arg(password));
    lines << QStringLiteral("shutdown immediate") << QStringLiteral("startup nomount")
          << QStringLiteral("set serveroutput on") << QStringLiteral("alter database mount") << QStringLiteral("/")
          << QString();
    lines << renames;
    lines << QString() << QStringLiteral("shutdown immediate") << QStringLiteral("startup") << QStringLiteral("exit")
          << QStringLiteral("/");
    return lines.join(QStringLiteral("\r\n"));
}

// Finishes a relocation in a fixed order: start the service, run the rename script, unpack the
// deferred entries, check them, and delete surplus files last. The service was stopped for
// unpacking, and the script needs it running to connect.
bool TcDBRestoreImp::AfterUnpack()
{
    if (!m_owner->StartServer()) {
        m_owner->m_params->ShowAbortMessage(QStringLiteral("Непередбачуваний збій відновлення. Перевірте налаштування серверу."));
        return false;
    }
    NUV_ASSERT(!QStandardPaths::findExecutable(QStringLiteral("sqlplus.exe")).isEmpty(),
               QStringLiteral("Розробнику: не вдається запустити sqlplus.exe\r\n"));
    NUV_ASSERT(m_owner->m_generator, QStringLiteral("Розробнику: генератор скриптів не створено\r\n"));
    m_owner->m_generator->IsScriptMaked();

    // The password goes into the connect line as it stands: only the
    // characters Oracle takes in an unquoted password may change nothing
    // else of the script.
    const QString password = qEnvironmentVariable(TcDBRestore::SysPasswordVariable);
    // An empty password matches too and leads to the operating system login. A password such as
    // a"b is refused, because the quote would change how the connect line is read.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_$#]*$"));
    if (!plain.match(password).hasMatch()) {
        m_owner->m_params->ShowAbortMessage(
            QStringLiteral("Пароль SYS (%1) містить недопустимі символи").arg(QLatin1String(TcDBRestore::SysPasswordVariable)));
        return false;
    }

    const QString path = ScriptPath();
    // The script may hold the password, so it is removed on each way out of this method,
    // exceptions included. The guard is set up before the file is created.
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove{path};
    {
        // An existing file would keep its old permissions, so it is removed and created anew for
        // this user only. The inner block closes the file before sqlplus reads it.
        QFile::remove(path);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return false;
        const QByteArray text = ScriptText(password).toUtf8();
        if (f.write(text) != text.size() || !f.flush())
            return false;
    }
    QStringList output;
    // Only -1 counts as a failed run; other results go on to the checks. The callback keeps the
    // events served while sqlplus works.
    const bool ran = RunCaptured(QStringLiteral("sqlplus.exe /nolog @\"%1\"").arg(path), &output,
                                 [](int32_t) { ProcessMessages(); })
                     != -1;

    TVCLUnZip &zip = *m_owner->m_unzip;
    m_deferredMasks.clear();
    // The deferred entries are unpacked even when the script did not run; the failure is reported
    // after them.
    for (const QString &pair : m_deferred) {
        const int index = pair.section(u'=', 0, 0).toInt();
        zip.ClearSelected();
        zip.SetSelected(index, true);
        zip.SetDestDir(pair.section(u'=', 1));
        NUV_ASSERT(zip.UnZipSelected() >= 1,
                   QStringLiteral("Розробнику: файл %1 не розархівовано\r\n").arg(zip.Filename(index)));
    }
    if (!ran)
        return false;
    // Checks only the deferred entries. The others were compared before the script ran, because
    // the script changes the control file.
    if (!m_owner->CheckRestoredFiles(true))
        return false;
    // Comes last, so that a failure in one of the earlier steps leaves the surplus files in place.
    for (const QString &file : m_surplus)
        Win::DeleteFile(Win::ResolvePath(file));
    return true;
}

// ---- TcDBRestore ------------------------------------------------------------

TcDBRestore::~TcDBRestore() = default;

bool TcDBRestore::AcceptArchiveName(const QString &fileName)
{
    return Win::FileExists(Win::ResolvePath(fileName));
}

void TcDBRestore::GetArchiveEntryName(int Index, QString &Name)
{
    NUV_ASSERT(m_unzip && Index >= 0 && Index < m_unzip->Count(),
               QStringLiteral("Розробнику: індекс файлу архіву поза межами архіву\r\n"));
    Name = m_unzip->FullName(Index);
}

// The name depends on the number that IsPrepare assigns, so it is meaningful only after that call
// has begun.
QString TcDBRestore::DescriptionPath() const
{
    return GetTempDir(true) + QStringLiteral("app_%1.ini").arg(m_number);
}

// The file map of a standard XE installation. It stands in when an archive brings no map, and it
// describes the target when an XE server cannot be reached. "C:/" and "C:" give the same result,
// for example SYSTEM.DBF=C:/ORACLEXE/ORADATA/XE,0.
QStringList TcDBRestore::XEDefaultFileMap(const QString &drive)
{
    NUV_ASSERT(!drive.isEmpty(), QStringLiteral("Розробнику: не задано диск для переліку файлів XE\r\n"));
    const QString d = drive.endsWith(u'/') ? drive.chopped(1) : drive;
    const QString data = d + QStringLiteral("/ORACLEXE/ORADATA/XE");
    const QString logs = d + QStringLiteral("/ORACLEXE/APP/ORACLE/FLASH_RECOVERY_AREA/XE/ONLINELOG");
    const QString server = d + QStringLiteral("/ORACLEXE/APP/ORACLE/PRODUCT/10.2.0/SERVER");
    QStringList map;
    for (const char *name : {"SYSTEM.DBF", "UNDO.DBF", "SYSAUX.DBF", "USERS.DBF", "TVL_BLOB_01.DBF", "TVL_DICT_01.DBF",
                             "TVL_INDEX_01.DBF", "TVL_WORK_01.DBF", "TVL_LOG_01.DBF"})
        map << QStringLiteral("%1=%2,0").arg(QLatin1String(name), data);
    map << QStringLiteral("O1_MF_2_2MRW5D89_.LOG=%1,1").arg(logs) << QStringLiteral("O1_MF_1_2MRW5C6T_.LOG=%1,1").arg(logs);
    map << QStringLiteral("CONTROL.DBF=%1,2").arg(data);
    map << QStringLiteral("TEMP.DBF=%1,3").arg(data);
    // Kind 4 folders end with a separator, as the inventory gives them.
    map << QStringLiteral("INITXE.ORA=%1/DATABASE/,4").arg(server) << QStringLiteral("PWDXE.ORA=%1/DATABASE/,4").arg(server);
    map << QStringLiteral("SPFILEXE.ORA=%1/DBS/,4").arg(server);
    return map;
}

bool TcDBRestore::ReadArchiveDescription()
{
    NUV_ASSERT(!m_archiveName.isEmpty(), QStringLiteral("Розробнику. Hе визначено ім'я файлу бекапу"));
    m_fileMap.clear();
    // A bad description is an expected outcome: it is shown and answered with false. Other errors,
    // among them a wrong number of .inf entries, are shown and passed on, and IsPrepare adds its
    // closing message before they leave it.
    try {
        ReadDescriptionValues();
    } catch (const EBadArchivIniFile &e) {
        m_params->ShowAbortMessage(e.Message());
        return false;
    } catch (const Exception &e) {
        m_params->ShowAbortMessage(e.Message());
        throw;
    }
    return true;
}

// Turns the single .inf entry into the archive's inventory m_dbInfo. Absent values are filled in
// where an XE installation allows a default; otherwise the description is refused.
void TcDBRestore::ReadDescriptionValues()
{
    TVCLUnZip &zip = *m_unzip;
    int inf = -1;
    for (int i = 0; i < zip.Count(); ++i) {
        const QString name = zip.Filename(i);
        if (name.compare(QStringLiteral("backup.inf"), Qt::CaseInsensitive) == 0
            || name.endsWith(QStringLiteral(".inf"), Qt::CaseInsensitive)) {
            if (inf >= 0)
                throw EBadBackupStructure(QStringLiteral("Разработчику. Архив включает несколько файлов .inf"));
            inf = i;
        }
    }
    if (inf < 0)
        throw EBadBackupStructure(QStringLiteral("Разработчику. Архив не содержит файла .inf"));
    const QByteArray bytes = zip.UnZipToBufferByIndex(inf);
    NUV_ASSERT(!bytes.isEmpty(), QStringLiteral("Розробнику: файл опису архіву порожній\r\n"));
    // Kept in memory only: the path is nominal.
    m_info = std::make_unique<TMemIniFile>(DescriptionPath());
    m_info->LoadFromBytes(bytes);

    const QString s = QStringLiteral("BackUpInfo");
    bool ok = false;
    // An unreadable size becomes 0 and a normal one is taken as megabytes. A negative one is
    // treated as a byte count that wrapped at 32 bits: -2147483648 plus 4294967296 gives
    // 2147483648 bytes, which is 2048 MB. Fractions are rounded up.
    const qint64 size = m_info->ReadString(s, QStringLiteral("Size(MByte)")).trimmed().toLongLong(&ok);
    if (!ok)
        m_sizeMB = 0;
    else if (size < 0)
        m_sizeMB = quint32(std::ceil(double(size + 4294967296LL) / 1024.0 / 1024.0));
    else
        m_sizeMB = quint32(size);
    m_comment = m_info->ReadString(s, QStringLiteral("Comment"));
    m_date = m_info->ReadString(s, QStringLiteral("Date"));
    m_time = m_info->ReadString(s, QStringLiteral("Time"));
    m_programVersion = m_info->ReadString(s, QStringLiteral("Version"));

    // A missing or unreadable value counts as XE; of the numbers, only 0 means another edition.
    const int xe = m_info->ReadString(s, QStringLiteral("IsOraXE"), QStringLiteral("-1")).trimmed().toInt(&ok);
    const bool isXE = ok ? xe != 0 : true;

    QString home = m_info->ReadString(s, QStringLiteral("OracleHome"));
    const QString drive = m_info->ReadString(s, QStringLiteral("Drive"));
    // Without a stored home only an XE archive can go on, because its home below the drive is
    // fixed: drive C: gives C:/oraclexe/app/oracle/product/10.2.0/server.
    if (home.isEmpty()) {
        if (drive.isEmpty() || !isXE)
            throw EBadArchivIniFile(QStringLiteral("В архіві відсутні секції \"ORACLE HOME\" та \"Диск архіву\""));
        home = Win::IncludeTrailingSeparator(drive) + QLatin1String(kXeHome);
    }
    const QString sid = m_info->ReadString(s, QStringLiteral("OracleSID"), isXE ? QStringLiteral("XE") : QString());
    if (sid.isEmpty())
        throw EBadArchivIniFile(QStringLiteral("Невірно сформовані секції файлу налаштування архіву"));
    // TcStaticDBInformation asserts that host and version are not empty, so absent ones get a
    // default. The default version also passes the test for major version 10 at the end.
    QString host = m_info->ReadString(s, QStringLiteral("Localhost"));
    if (host.isEmpty())
        host = QStringLiteral("TOLVEX");
    QString version = m_info->ReadString(s, QStringLiteral("OraVersion"));
    if (version.isEmpty())
        version = QStringLiteral("10.0.1");

    // The sections are named by the group number. A line SYSTEM.DBF=C:/DATA in section 0 becomes
    // SYSTEM.DBF=C:/DATA,0, the form the inventory expects.
    for (int group = 0; group <= 4; ++group)
        for (const QString &line : m_info->ReadSectionValues(QString::number(group)))
            m_fileMap << QStringLiteral("%1,%2").arg(line).arg(group);
    // Only an XE archive may lack the map, since only XE has a known standard layout to fall back
    // on.
    NUV_ASSERT(isXE || !m_fileMap.isEmpty(), QStringLiteral("Розробнику: архів не містить переліку файлів БД\r\n"));
    if (m_fileMap.isEmpty())
        m_fileMap = XEDefaultFileMap(Win::ExtractFileDrive(home));
    m_dbInfo = std::make_unique<TcStaticDBInformation>(m_params.get(), sid, home, version, host, isXE, m_fileMap);

    if (m_dbInfo->IsExpress != isXE || version.section(u'.', 0, 0) != QStringLiteral("10"))
        throw EBadArchivIniFile(QStringLiteral("Недопустима версія серверних файлів архіву"));
}

std::unique_ptr<TcParentDBInformation> TcDBRestore::XEDefaultsInventory()
{
    // The server path must be the standard XE home below its drive.
    const QString server = Win::ResolvePath(m_serverPath);
    const QString drive = Win::ExtractFileDrive(server);
    // Keeps the slash in front of the rest, whether the drive ends with one or not: both C: and
    // C:/ leave /oraclexe/... for the comparison. The search ignores letter case, and the server
    // path may go deeper than the home.
    const QString rest = server.mid(drive.endsWith(u'/') ? drive.size() - 1 : drive.size());
    if (drive.isEmpty() || !rest.contains(QStringLiteral("/") + QLatin1String(kXeHome), Qt::CaseInsensitive))
        throw EBadBackupStructure(QStringLiteral("Відновлення неможливе - відновлення, без підключення, \r\n"
                                                 "можливе лише для серверів XE"));
    const QString home = Win::IncludeTrailingSeparator(drive) + QLatin1String(kXeHome);
    // The given version has the major number 10, so it agrees with the archives that
    // ReadDescriptionValues lets through.
    return std::make_unique<TcStaticDBInformation>(m_params.get(), QStringLiteral("XE"), home,
                                                   QStringLiteral("10.0.0.1"), GetLocalComputerName(), true,
                                                   XEDefaultFileMap(drive));
}

// Finds out what the archive would be restored into and how. With a connection the target is read
// from the server; without one only an XE archive goes on, against the standard layout. The result
// of the comparison stays in m_compat, where it selects the strategy.
bool TcDBRestore::ConnectAndCompare()
{
    bool connected = false;
    try {
        connected = TestConnection();
    } catch (const ETestConnectException &e) {
        m_params->ShowAbortMessage(e.Message());
        return false;
    } catch (const EUserRejectQuest &e) {
        m_params->ShowAbortMessage(e.Message());
        return false;
    } catch (const EManyWrongAnswers &e) {
        m_params->ShowAbortMessage(e.Message());
        return false;
    } catch (const EUnknownServerConnectError &) {
        // An unknown connection error gets one more chance by a restart, which sets connected. A
        // restart that succeeds but leaves connected false still goes on to the XE branch below.
        if (!m_startup->RestartAndTest(connected))
            return false;
    }
    if (!connected && !m_dbInfo->IsExpress) {
        m_params->ShowAbortMessage(QStringLiteral("Для архіву з серверу, відмінного від Oracle XE, \r\n"
                                                  "немає можливості відновити базу, до якої неможливо підключитися"));
        return false;
    }
    if (connected)
        m_target = std::make_unique<TcLiveDBInformation>(m_params.get(), GetSysSession(true));
    else
        m_target = XEDefaultsInventory();
    // Without a connection the target is only assumed from defaults, so its files are to be copied
    // before they are overwritten. Here the copies are planned and the space is checked; IsExecute
    // writes them after the server has stopped.
    if (!connected) {
        m_targetBackup = std::make_unique<TTargetFilesBackup>(m_target.get(), m_progress.get());
        // Without room for the initial-state copy there is no way back.
        if (!m_targetBackup->HasRoomForCopies()) {
            m_params->ShowAbortMessage(QStringLiteral("В тимчасовій директорії недостатньо місця \r\nдля виконання "
                                                      "резервного копіювання.\r\nЗвільніть місце на диску ")
                                       + Win::ExtractFileDrive(GetTempDir(false))
                                       + QStringLiteral(" та повторіть відновлення."));
            m_targetBackup.reset();
            return false;
        }
    }
    // Called on the archive's inventory with the target as argument, not the other way round. The
    // generator is filled only for result 2, and TcDBRestoreImp depends on it.
    m_compat = m_dbInfo->CompareWithArchive(m_target.get(), m_unzip.get(), &m_generator);
    return m_compat == 1 || m_compat == 2;
}

// Result 0 does not get this far, because ConnectAndCompare has already answered false for it.
void TcDBRestore::InstanceDBRestoreImplementator()
{
    switch (m_compat) {
    case 1:
        m_imp = std::make_unique<TcSimpleDBRestoreImp>(this);
        break;
    case 2:
        m_imp = std::make_unique<TcDBRestoreImp>(this);
        break;
    default:
        NUV_ASSERT(false, QStringLiteral("Розробнику. TcDBRestore.InstanceDBRestoreImplementator: \r\n"
                                         "недопустимий режим для створення об'екту відновлення"));
    }
}

// Runs the checks in the order in which they depend on each other: archive name, server path, zip
// directory, description, manifest, target, strategy. The manifest and the comparison need the
// opened archive, and the comparison needs the description.
bool TcDBRestore::IsPrepare(const QString &archiveName)
{
    // Cleared at the start, so that a failed second preparation cannot be followed by IsExecute on
    // the results of the first.
    m_prepared = false;
    if (m_number == 0)
        m_number = ++g_restoreNumber;
    auto failed = [this] {
        m_params->ShowAbortMessage(QStringLiteral("Підготовка до відновлення з резервної копії закінчилась з помилками"));
        return false;
    };
    try {
        m_params->AddLogLine(QStringLiteral("Підготовка до процессу відновлення з резервної копії розпочата"));
        m_params->AddLogLine(QStringLiteral("Перевірка коректності імені архіву"));
        if (!AcceptArchiveName(archiveName)) {
            m_params->ShowAbortMessage(QStringLiteral("Вказаного файлу не існує"));
            return failed();
        }
        m_params->AddLogLine(QStringLiteral("Перевірка коректності імені архіву успішно пройдена"));
        m_archiveName = archiveName;

        m_params->AddLogLine(QStringLiteral("Перевірка наявності серверу БД"));
        if (!FindServerPath()) {
            m_params->ShowAbortMessage(QStringLiteral("На даному комп'ютері не встановлений сервер Oracle"));
            return failed();
        }
        m_params->AddLogLine(QStringLiteral("Сервер знайдено за шляхом: ") + m_serverPath);

        m_params->AddLogLine(QStringLiteral("Ініціалізація архіву"));
        if (!m_unzip)
            m_unzip = std::make_unique<TVCLUnZip>();
        m_unzip->SetZipName(m_archiveName);
        m_unzip->ReadZip();

        m_params->AddLogLine(QStringLiteral("Ініціалізіція параметрів розархівування"));
        if (!ReadArchiveDescription()) {
            m_params->ShowAbortMessage(QStringLiteral("Не вдалося завантажити параметри розархівування"));
            return failed();
        }
        m_params->AddLogLine(QStringLiteral("Ініціалізація параметрів розархівування успішна"));
        if (!ReadManifest())
            return failed();

        if (!ConnectAndCompare())
            return failed();

        InstanceDBRestoreImplementator();
        m_badArchive.Clear();
        m_badArchive.SetReference(this);
        m_badArchive.Install(*m_unzip);
        // The in-place strategy recreates the stored folders below the root of the server's drive,
        // so a server path on C: gives C:/. The relocating strategy sets its own folder for each
        // entry.
        m_unzip->SetDestDir(
            Win::IncludeTrailingSeparator(Win::ExtractFileDrive(Win::ResolvePath(m_serverPath))));
        m_unzip->OnTotalPercentDone = [this](TVCLUnZip &zip, int percent) { OnZipProgress(zip, percent); };
        m_unzip->SetDoProcessMessages(true);

        m_prepared = true;
        if (m_session)
            m_session->LogOff();
        m_params->AddLogLine(QStringLiteral("Підготовка до відновлення з резервної копії успішно завершена"));
        return true;
    } catch (...) {
        failed();
        throw;
    }
}

// Runs the strategy's two halves, the second only when the first succeeded. A cancel by the user
// becomes a flag and the result false; other exceptions pass on to IsExecute, which starts the
// server again.
bool TcDBRestore::Unpack()
{
    m_cancelledByUser = false;
    m_archiveValid = false;
    m_restoredDiffer = false;
    try {
        // The in-place strategy deletes surplus files only while this holds.
        m_archiveValid = true;
        m_archiveValid = m_imp->UnpackFiles();
        if (m_archiveValid)
            m_archiveValid = m_imp->AfterUnpack();
    } catch (const EUserCanceled &) {
        m_archiveValid = false;
        m_cancelledByUser = true;
        m_params->AddLogLine(QStringLiteral("Операцію перервано користувачем"));
    }
    return m_archiveValid;
}

// Carries out the prepared restore. A failed step does not simply return: unless the server could
// not be stopped, the flow continues to the server start and the connection test, so that the
// server comes back and the main connection is reopened.
bool TcDBRestore::IsExecute()
{
    NUV_ASSERT(m_prepared && m_imp, QStringLiteral("TcDBRestore.IsExecute визываем только после TcDBRestore.IsPrepare\r\n"));
    NUV_ASSERT(m_compat != 0, QStringLiteral("Розробнику: режим відновлення не визначено\r\n"));
    bool ok = false;
    m_params->AddLogLine(QStringLiteral("Процес відновлення з резервної копії розпочато"));
    m_progress->StartProgress(QStringLiteral("Відновлення з резервної копії; сумарно"), QString());
    m_stage = 0;
    m_progress->SetTotalRange(0, 100, 0);

    // Captures ok by reference, so the closing message fits the value at the moment of the call.
    // It must run on each way out, or the progress display would stay open.
    auto finish = [&] {
        m_progress->FinishProgress();
        if (ok)
            m_params->AddLogLine(QStringLiteral("Відновлення з резервної копії успішно завершено"));
        else
            m_params->ShowAbortMessage(QStringLiteral("Під час відновлення з резервної копії виникли помилки"));
    };
    auto interrupted = [this] {
        m_progress->SetTotalCaption(QStringLiteral("Операцію перервано. "));
        m_progress->SetDetailCaption(QStringLiteral("Дочекайтесь відновлення роботи сервера."));
    };

    bool stopped = false;
    try {
        m_progress->SetDetailCaption(QStringLiteral("Ініціалізація"));
        m_params->AddLogLine(QStringLiteral("Ініціалізація"));
        m_progress->SetDetailRange(0, 100, 50);
        // The program's own connection is closed before the server is stopped; the branches below
        // reopen it once the database is open.
        DisconnectMain();
        m_imp->PrepareUnzip();
        ok = true;
        m_progress->SetTotalRange(0, 100, 5);
        QThread::msleep(100);
        ProcessMessages();

        bool skip = false;
        m_progress->SetDetailCaption(QStringLiteral("Перевірка валідності"));
        m_params->AddLogLine(QStringLiteral("Перевірка архіву"));
        m_stage = 2;
        m_progress->SetDetailRange(0, 100, 0);
        // Both the call's result and the flag are asked, because CancelZip can clear the flag
        // while the test is running.
        if (!CheckArchiveValid() || !m_archiveValid) {
            ok = false;
            skip = true;
            m_params->ShowAbortMessage(QStringLiteral("В процессі перевірки архіву відбулись помилки"));
            interrupted();
        }
        if (!skip) {
            try {
                // Thrown only to reach the handler just below, so that a refusal and the same
                // error raised inside CheckRights end alike: message shown, unpacking skipped.
                if (!m_imp->CheckRights()) {
                    interrupted();
                    throw ECanntChangeSysPassword();
                }
            } catch (const ECanntChangeSysPassword &e) {
                m_params->ShowAbortMessage(e.Message());
                ok = false;
                skip = true;
            }
        }
        if (!skip) {
            m_progress->SetDetailCaption(QStringLiteral("Зупинка сервера"));
            m_params->AddLogLine(QStringLiteral("Зупинка серверу"));
            m_progress->SetDetailRange(0, 100, 50);
            // The one early return: no file has been touched yet, so it is enough to reconnect and
            // close the progress.
            if (!StopServer()) {
                ok = false;
                ReconnectMain();
                finish();
                return ok;
            }
            // From here until the start below, an exception makes the outer handler start the
            // server again.
            stopped = true;
            bool saved = true;
            if (m_targetBackup) {
                m_params->AddLogLine(QStringLiteral("Збереження резервної копії"));
                m_progress->SetDetailRange(0, 100, 50);
                // Copied after the stop, so that the server no longer writes to the files while
                // they are read.
                saved = m_targetBackup->SaveCopies();
                if (!saved) {
                    // Unpacking over files that could not be put back is
                    // not an option.
                    ok = false;
                    m_targetBackup->DeleteCopies();
                    m_params->ShowAbortMessage(QStringLiteral("Не вдалося зберегти копію файлів бази даних у тимчасовій "
                                                              "директорії. Відновлення не виконувалось."));
                    interrupted();
                }
            }
            if (saved) {
                m_progress->SetTotalRange(0, 100, 25);
                m_progress->SetDetailCaption(QStringLiteral("Розархівування"));
                m_params->AddLogLine(QStringLiteral("Розархівування"));
                m_stage = 1;
                m_progress->SetDetailRange(0, 100, 0);
                if (!Unpack())
                    ok = false;
                m_progress->SetTotalRange(0, 100, 95);
                m_progress->SetDetailCaption(QStringLiteral("Відновлення роботи сервера"));
                m_progress->SetDetailRange(0, 100, 50);
            }
        }

        m_stage = 4;
        m_params->AddLogLine(QStringLiteral("Відновлення роботи серверу"));
        if (!StartServer())
            ok = false;
        stopped = false;
        m_params->AddLogLine(QStringLiteral("Спроба тестового підключення"));
        // Tested before the open check, because a database may well open although its files differ
        // from the manifest. The service is stopped around the copying, since the files cannot be
        // replaced while the server holds them.
        if (m_restoredDiffer) {
            // What was unpacked is not the copy: the state from before the
            // restore comes back where it was saved.
            if (m_targetBackup) {
                QString name;
                GetServiceName(name);
                NetStopService(name);
                m_params->AddLogLine(QStringLiteral("Відновлення резервної копії початкового стану"));
                m_targetBackup->RestoreCopies();
                NetStartService(name);
                m_params->ShowAbortMessage(QStringLiteral("Файли бази даних повернуто до стану перед відновленням."));
            }
            QFile::remove(DescriptionPath());
            if (IsDatabaseOpen())
                ReconnectMain();
        } else if (IsDatabaseOpen()) {
            if (m_badArchive.HasErrors())
                m_params->ShowAbortMessage(m_badArchive.Summary());
            QFile::remove(DescriptionPath());
            // The database opens, so the way back is no longer needed and the copies are removed
            // from the temporary folder.
            if (m_targetBackup)
                m_targetBackup->DeleteCopies();
            ReconnectMain();
        } else {
            // The database does not open, so the run counts as failed even if unpacking went well.
            // Where copies exist they are put back; after a failed SaveCopies they are already
            // deleted and nothing is overwritten.
            ok = false;
            QString name;
            GetServiceName(name);
            NetStopService(name);
            m_params->AddLogLine(QStringLiteral("Відновлення резервної копії початкового стану"));
            if (m_targetBackup)
                m_targetBackup->RestoreCopies();
            NetStartService(name);
            m_params->ShowAbortMessage(
                QStringLiteral("Базу відновлено, але підключитися до неї не вдається. Найпоширеніші причини:\r\n"
                               " - використано непридатну для відновлення резервну копію;\r\n"
                               " - некоректна робота сервера Оракл (імовірно, потрібне перевстановлення).\r\n"
                               "Можливі подальші дії:\r\n"
                               " - спробувати відновити базу з цієї резервної копії ще раз;\r\n"
                               " - взяти іншу резервну копію;\r\n"
                               " - звернутися до служби підтримки."));
        }
    } catch (...) {
        // An error between the stop and the start: the service is started
        // again before the error passes on.
        ok = false;
        if (stopped) {
            // A failure to start is swallowed, so that the caller gets the original error and not
            // this later one.
            try {
                StartServer();
            } catch (...) {
            }
        }
        finish();
        throw;
    }
    finish();
    return ok;
}

// Progress may be asked for before a strategy exists; the total is then 0 and the detail
// percentage is passed through.
int TcDBRestore::StageTotalPercent(int stage, int percent) { return m_imp ? m_imp->TotalPercent(stage, percent) : 0; }

int TcDBRestore::StageDetailPercent(int stage, int percent)
{
    return m_imp ? m_imp->DetailPercent(stage, percent) : percent;
}

// Clearing the flag matters as much as stopping the unzip: the in-place strategy looks at it
// before it deletes surplus data files. It can be called before an archive was opened.
void TcDBRestore::CancelZip()
{
    m_archiveValid = false;
    if (m_unzip)
        m_unzip->CancelTheOperation();
}

// Keeps the state that the later checks go by. An archive without a manifest is accepted, and
// those checks then fall back to the zip test or pass without comparing; a damaged manifest ends
// the preparation.
bool TcDBRestore::ReadManifest()
{
    QString error;
    m_manifestState = m_manifest.ReadFrom(*m_unzip, &error);
    switch (m_manifestState) {
    case TManifestRead::Read:
        m_params->AddLogLine(QStringLiteral("Архів містить маніфест файлів БД (файлів: %1)").arg(m_manifest.Files().size()));
        return true;
    case TManifestRead::Absent:
        m_params->AddLogLine(QStringLiteral("Архів не містить маніфесту файлів БД: дані перевіряються лише тестом архіву"));
        return true;
    case TManifestRead::Damaged:
        break;
    }
    m_params->ShowAbortMessage(QStringLiteral("Маніфест файлів БД в архіві пошкоджено: ") + error);
    return false;
}

bool TcDBRestore::TestArchive()
{
    // The relocating strategy unpacks entry by entry: a name that would
    // leave its folder must stop the restore before the first one is
    // written, not when its turn comes.
    QStringList unsafe;
    for (int i = 0; i < m_unzip->Count(); ++i)
        if (!ZipEntryNameIsSafe(m_unzip->FullName(i)))
            unsafe << m_unzip->FullName(i);
    if (!unsafe.isEmpty()) {
        m_params->ShowAbortMessage(QStringLiteral("Архів містить файли, імена яких виходять за межі каталогу "
                                                  "відновлення. Відновлення не виконувалось.\r\n")
                                   + unsafe.join(QStringLiteral("\r\n")));
        return false;
    }
    if (m_manifestState != TManifestRead::Read)
        return m_unzip->TestZip();
    // Every entry inflated (its CRC and size checked) and hashed: a closer
    // test than the zip test, in one pass.
    const TManifestCheck check = m_manifest.CheckArchive(*m_unzip);
    if (check.IsEqual()) {
        m_params->AddLogLine(QStringLiteral("Дані архіву відповідають маніфесту файлів БД"));
        return true;
    }
    m_params->ShowAbortMessage(QStringLiteral("Дані архіву не відповідають маніфесту файлів БД: архів пошкоджено. "
                                              "Відновлення не виконувалось.\r\n")
                               + check.Text());
    return false;
}

// Compares the files on disk with the manifest in two passes. Each pass gives a path only for
// entries whose deferral fits the argument; the rest get an empty path and are left for the other
// pass. Without a manifest there is nothing to compare and the answer is true.
bool TcDBRestore::CheckRestoredFiles(bool deferred)
{
    if (m_manifestState != TManifestRead::Read)
        return true;
    m_params->AddLogLine(QStringLiteral("Перевірка відновлених файлів БД за маніфестом"));
    const TManifestCheck check = m_manifest.CheckFiles([&](const QString &entry) {
        return m_imp->IsDeferred(entry) == deferred ? m_imp->RestoredPath(entry) : QString();
    });
    if (check.IsEqual())
        return true;
    // Tells IsExecute to put the saved files back, even if the database would open.
    m_restoredDiffer = true;
    m_params->ShowAbortMessage(QStringLiteral("Відновлені файли БД не відповідають маніфесту копії:\r\n") + check.Text());
    return false;
}

// Compares the files on disk with the manifest in a single pass, deferred entries included, and
// changes no state. True means that the report is empty, so an archive without a manifest gives
// false with a reason. The report pointer may be null.
bool TcDBRestore::FilesEqualManifest(QString *report)
{
    NUV_ASSERT(m_prepared && m_imp, QStringLiteral("TcDBRestore.FilesEqualManifest визываем только после TcDBRestore.IsPrepare\r\n"));
    auto say = [report](const QString &text) {
        if (report)
            *report = text;
        return text.isEmpty();
    };
    if (m_manifestState != TManifestRead::Read)
        return say(QStringLiteral("Архів не містить маніфесту файлів БД"));
    const TManifestCheck check = m_manifest.CheckFiles([&](const QString &entry) { return m_imp->RestoredPath(entry); });
    return say(check.Text());
}
