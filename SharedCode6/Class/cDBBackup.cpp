/*
 * Makes a cold copy of the local Oracle database in two steps that must run in this order.
 * IsPrepare finds the server, reads the inventory into m_dbInfo, checks the disk and sets
 * m_prepared; IsExecute asserts that flag, stops the service, hashes and packs the files, tests
 * the result and starts the service again. Everything is written to a ".part" file, which gets the
 * archive's own name only after the zip test and the manifest comparison have both passed.
 * m_archiveValid carries that verdict and decides whether the files are kept or dropped, while
 * m_stage tells the progress scaling which part of the run is active.
 */
#include "SharedCode6/Class/cDBBackup.h"

#include "Platform/Doa/OracleSession.h"
#include "Platform/Vcl/Forms.h"
#include "Platform/Vcl/IniFiles.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Zip/VCLZip.h"
#include "Platform/Zip/ZipBlocks.h"
#include "SharedCode6/Class/cCMDCommands.h"
#include "SharedCode6/Class/cDBInformation.h"
#include "SharedCode6/Util/uUtilites.h"

#include <algorithm>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

// Defined here and not in the header, because the header only forward-declares TVCLZip and
// TMemIniFile and unique_ptr needs the complete types to delete them.
TcDBBackup::~TcDBBackup() = default;

bool TcDBBackup::AcceptArchiveName(const QString &fileName)
{
    // Only the consent is obtained here; the old file stays on disk until IsExecute removes it.
    if (!Win::PathExists(Win::ResolvePath(fileName)))
        return true;
    return m_params->AskQuestion(QStringLiteral("Вказаний файл вже існує. Замінити?")) == mrYes;
}

QString TcDBBackup::ArchiveInformationPath()
{
    // The file name is appended directly, so the folder has to come with its trailing separator.
    return GetTempDir(true) + QStringLiteral("backup.inf");
}

QString TcDBBackup::PartName() const
{
    // The suffix goes after the full name, so the temporary file lies in the archive's own folder
    // and the final rename never crosses to another disk.
    return m_archiveName + QStringLiteral(".part");
}

QString TcDBBackup::DatabaseInformationText() const
{
    // Needs the inventory that IsPrepare creates; there is no check for a missing one.
    const TcParentDBInformation &i = *m_dbInfo;
    return QStringLiteral("Версія oracle: %1 (%2)\r\nOracle sid: %3\r\nOracle home: %4\r\nLocalhost: %5\r\n"
                          "Init.ora файл: %6\r\nФайл паролів: %7\r\nФайли БД: %8")
        .arg(i.ServerVersion, i.IsExpress ? QStringLiteral("XE") : QStringLiteral("SE"), i.DBName, i.OracleHome,
             i.HostName, i.InitFilePath(), i.PwdFilePath(), DelimitedText(i.FilePaths));
}

QString TcDBBackup::ArchiveInformationText() const
{
    const QString pad = QStringLiteral("     ");
    return QStringList{pad + QStringLiteral("Назва архіву: ") + m_archiveName,
                       pad + QStringLiteral("Сервер: ") + LocalHost(),
                       pad + QStringLiteral("Диск: ") + Drive(),
                       pad + QStringLiteral("Розмір: ") + SizeText() + QStringLiteral(" (Mb)"),
                       pad + QStringLiteral("Дата створення копії: ") + m_date,
                       pad + QStringLiteral("Час створення копії: ") + m_time,
                       pad + QStringLiteral("Версія програми: ") + m_programVersion,
                       pad + QStringLiteral("Коментар: ") + m_comment}
        .join(QStringLiteral("\r\n"));
}

bool TcDBBackup::IsCheckNeedFreeSpace()
{
    // A size of zero would let the test below pass with almost no free space, so the sum from
    // IsPrepare must be positive.
    NUV_ASSERT(m_sizeMB > 0, QStringLiteral("TcDBBackup.IsCheckNeedFreeSpace: Размер архива <= 0\r\n"));
    // Made absolute first, so that a relative archive name still yields a drive.
    const QString drive = Win::ExtractFileDrive(QFileInfo(m_archiveName).absoluteFilePath());
    const quint64 free = DiskFreeSpace(Win::IncludeTrailingSeparator(drive), 20);
    // The archive is expected to take about a sixth of the files. For 6000 Mb need is 1000; the
    // comparison is strict, so exactly 1000 Mb free is refused and the message asks for 1001.
    // Below 6 Mb the division gives 0, and 1 Mb free is enough.
    const quint64 need = m_sizeMB / 6;
    if (free > need)
        return true;
    m_params->ShowAbortMessage(QStringLiteral("Не вистачає місця на диску для створення файлу копії\r\nНеобхідно: ")
                               + QString::number(need + 1) + QStringLiteral("Mb\r\n") + QStringLiteral("Доступно: ")
                               + QString::number(free) + QStringLiteral("Mb"));
    m_params->ShowAbortMessage(
        QStringLiteral("На жорсткому диску %1 недостатньо місця\r\nдля створення архівної копії БД").arg(drive));
    return false;
}

bool TcDBBackup::IsPrepare(const QString &archiveName, const QString &comment)
{
    // Cleared first, so that a failed attempt does not leave the flag of an earlier successful one
    // for IsExecute to accept.
    m_prepared = false;
    m_params->AddLogLine(QStringLiteral("Підготовка до резервного копіювання..."));
    NUV_ASSERT(!archiveName.isEmpty(),
               QStringLiteral("Розробнику, файл повинен був бути вибраний ще до виклику PrepareBackUpDatabase"));
    m_archiveName = archiveName;

    // Common ending of the refusals: the specific message is shown first, then this general one,
    // and m_prepared stays false.
    auto failed = [this] {
        m_params->ShowAbortMessage(QStringLiteral("Підготовка до резервного копіювання завершена з помилками"));
        return false;
    };

    m_params->AddLogLine(QStringLiteral("Перевірка, чи встановлений сервер Oracle"));
    if (!FindServerPath()) {
        m_params->ShowAbortMessage(QStringLiteral("На даному компьютері не встановлений сервер Oracle"));
        return failed();
    }
    m_params->AddLogLine(QStringLiteral("Сервер знайдено за шляхом: \r\n") + m_serverPath);

    m_params->AddLogLine(QStringLiteral("Перевірка можливості підключення до серверу"));
    bool connected = false;
    // These three errors end the preparation with their own text; an error of another type passes
    // on to the caller.
    try {
        connected = TestConnection();
    } catch (const EMustntQuest &e) {
        m_params->ShowAbortMessage(e.Message());
        return failed();
    } catch (const EManyWrongAnswers &e) {
        m_params->ShowAbortMessage(e.Message());
        return failed();
    } catch (const EUserRejectQuest &e) {
        m_params->ShowAbortMessage(e.Message());
        return failed();
    }
    if (!connected) {
        m_params->ShowAbortMessage(QStringLiteral("Неможливо приєднатися до сервера Oracle"));
        return failed();
    }
    m_params->AddLogLine(QStringLiteral("Перевірка можливості підключення до серверу пройдена успішна"));
    m_dbInfo = std::make_unique<TcLiveDBInformation>(m_params.get(), GetSysSession(true));
    m_params->AddLogLine(QStringLiteral("Інформація про БД:\r\n") + DatabaseInformationText());

    m_params->AddLogLine(QStringLiteral("Перевірка наяності необхідного місця на диску"));
    NUV_ASSERT(!m_dbInfo->FilePaths.isEmpty(), QStringLiteral("Розробнику: перелік файлів БД порожній\r\n"));
    // Each file is converted to megabytes before it is added. A path listed twice counts twice,
    // which only makes the estimate more cautious.
    quint64 size = 0;
    for (const QString &path : m_dbInfo->FilePaths) {
        const QString resolved = Win::ResolvePath(path);
        NUV_ASSERT(Win::FileExists(resolved), QStringLiteral("Розробнику: файл БД %1 не існує\r\n").arg(path));
        size += SizeInMBytes64(GetFileSizeOf(resolved));
    }
    // Capped instead of cut to 32 bits: a sum of 0x100000001 would otherwise wrap to 1 and pass
    // the space check.
    m_sizeMB = quint32(std::min<quint64>(size, 0xFFFFFFFFu));
    if (!IsCheckNeedFreeSpace())
        return failed();

    // A repeated preparation reuses the packer, so IsExecute sets its options anew each time.
    if (!m_zip)
        m_zip = std::make_unique<TVCLZip>();
    m_zip->SetZipName(PartName());
    // Date and time come from one reading of the clock, so a run around midnight cannot pair the
    // old date with the new time.
    const QDateTime now = QDateTime::currentDateTime();
    m_date = QLocale::system().toString(now.date(), QLocale::ShortFormat);
    m_time = QLocale::system().toString(now.time(), QLocale::LongFormat);
    TFileVersionInfo version;
    m_programVersion = ReadFileVersionInfo(version) ? version.FileVersion : QString();
    m_comment = comment;
    m_prepared = true;
    // The inventory is complete by now: IsExecute works from the stored fields of m_dbInfo and
    // needs no session for them while the server is down.
    if (m_session)
        m_session->LogOff();
    m_params->AddLogLine(QStringLiteral("Підготовка до резервного копіювання успішно завершена"));
    return true;
}

void TcDBBackup::SaveArchivInformation()
{
    NUV_ASSERT(!m_serverPath.isEmpty(), QStringLiteral("TcDBBackup.SaveArchivInformation: не указан путь к серверу\r\n"));
    const QString path = ArchiveInformationPath();
    // TMemIniFile loads an existing file when it is constructed, so entries left by an earlier
    // backup would be mixed into this description.
    if (QFileInfo::exists(path))
        QFile::remove(path);
    m_info = std::make_unique<TMemIniFile>(path);
    const QString s = QStringLiteral("BackUpInfo");
    m_info->WriteString(s, QStringLiteral("Date"), m_date);
    m_info->WriteString(s, QStringLiteral("Time"), m_time);
    m_info->WriteString(s, QStringLiteral("Drive"), Drive());
    m_info->WriteString(s, QStringLiteral("Size(MByte)"), QString::number(m_sizeMB));
    m_info->WriteString(s, QStringLiteral("Comment"), m_comment);
    m_info->WriteString(s, QStringLiteral("Localhost"), LocalHost());
    m_info->WriteString(s, QStringLiteral("Version"), m_programVersion);
    m_info->WriteString(s, QStringLiteral("OraVersion"), ServerVersion());
    m_info->WriteString(s, QStringLiteral("IsOraXE"), IsExpress() ? QStringLiteral("-1") : QStringLiteral("0"));
    m_info->WriteString(s, QStringLiteral("OracleHome"), m_dbInfo->OracleHome);
    m_info->WriteString(s, QStringLiteral("OracleSID"), m_dbInfo->DBName);
    // Each file group becomes a section named by its number. FileMap entries read
    // "name=path,group"; the last comma is the separator, so the path may contain commas:
    // "a=C:\x,1.dbf,2" gives section 2, key "a", value "C:\x,1.dbf". Entries without a name or a
    // comma after the "=" are skipped, as are groups outside 0 to 4; a group that is not a number
    // reads as 0.
    for (int group = 0; group <= 4; ++group) {
        for (const QString &entry : m_dbInfo->FileMap) {
            const int eq = entry.indexOf(u'=');
            const int comma = entry.lastIndexOf(u',');
            if (eq <= 0 || comma <= eq || entry.mid(comma + 1).toInt() != group)
                continue;
            m_info->WriteString(QString::number(group), entry.left(eq), entry.mid(eq + 1, comma - eq - 1));
        }
    }
    // The values have been only in memory so far. The file must be written before its permissions
    // can be narrowed.
    m_info->UpdateFile();
    // Under TEMP: for this user only.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool TcDBBackup::TakeManifest()
{
    m_manifest = TcBackupManifest();
    m_params->AddLogLine(QStringLiteral("Обчислення контрольних сум файлів БД"));
    // files and shown run in parallel: the same index gives the resolved path that is read and the
    // inventory's own path that is reported to the user.
    QList<QPair<QString, QString>> files;
    QStringList names, shown;
    for (const QString &path : m_dbInfo->FilePaths) {
        const QString name = TcBackupManifest::EntryNameOf(path);
        // The inventory may list a file twice; the archive holds it once.
        if (names.contains(name, Qt::CaseInsensitive))
            continue;
        names << name;
        shown << path;
        files << qMakePair(name, Win::ResolvePath(path));
    }
    QStringList unreadable;
    if (m_manifest.AddFiles(files, &unreadable)) {
        if (OnManifestTaken)
            OnManifestTaken();
        return true;
    }
    // Reported as the packer reports a file it cannot open: the summary at
    // the end names it.
    for (int i = 0; i < files.size(); ++i)
        if (unreadable.contains(files[i].second))
            m_badArchive.SkippingFile(srFileOpenError, shown[i]);
    return false;
}

bool TcDBBackup::CheckManifest()
{
    // The manifest was taken before packing, so a database file that changed between hashing and
    // packing shows up here as a difference.
    const TManifestCheck check = m_manifest.CheckArchive(*m_zip);
    if (check.IsEqual())
        return true;
    m_params->ShowAbortMessage(QStringLiteral("Архів не відповідає маніфесту файлів БД:\r\n") + check.Text());
    return false;
}

bool TcDBBackup::Pack()
{
    // Packs the database files with the list and options that IsExecute has set; fewer than one
    // packed file counts as failure.
    const int packed = m_zip->Zip();
    if (packed < 1)
        return false;
    // A second pass adds the description. Paths are switched off for it, so the entry is plain
    // "backup.inf"; IsExecute switches them on again for the next run.
    m_zip->FilesList() = QStringList{ArchiveInformationPath()};
    m_zip->SetStorePaths(false);
    NUV_ASSERT(m_zip->Zip() == 1, QStringLiteral("Настроечные файлы не добавлены в архив\r\n"));
    // Written last, once the database files and the description are in the archive.
    m_manifest.WriteTo(*m_zip);
    return true;
}

bool TcDBBackup::IsExecute()
{
    NUV_ASSERT(m_prepared, QStringLiteral("TcDBBackup.IsExecute визываем только после TcDBBackup.IsPrepare\r\n"));
    bool ok = false;
    m_progress->StartProgress(QStringLiteral("Створення резервної копії; сумарно"), QString());
    m_params->AddLogLine(QStringLiteral("Розпочинається процес створення резервної копії"));
    m_stage = 0;
    m_progress->SetTotalRange(0, 100, 0);

    // Captures ok by reference, so it reports the value at the moment of the call; ok must be
    // final before finish runs.
    auto finish = [&] {
        m_progress->FinishProgress();
        if (ok)
            m_params->AddLogLine(QStringLiteral("Створення резервної копії успішно завершено.\r\nІнформація про архів: \r\n")
                                 + ArchiveInformationText());
        else
            m_params->ShowAbortMessage(QStringLiteral("Під час створення резервної копії відбулись помилки"));
    };
    // No archive stays behind unless it passed its test and got its name.
    auto dropArchive = [&] {
        // A file that already stood under the archive's name goes too, so after a failure an older
        // copy cannot be taken for the new one.
        if (m_zip)
            m_zip->ClearZip();
        QFile::remove(PartName());
        QFile::remove(m_archiveName);
    };

    try {
        m_progress->SetDetailCaption(QStringLiteral("Ініціалізація"));
        m_progress->SetDetailRange(0, 100, 50);
        DisconnectMain();
        m_progress->SetDetailRange(0, 100, 50);

        m_progress->SetDetailCaption(QStringLiteral("Зупинка сервера"));
        m_params->AddLogLine(QStringLiteral("Зупинка сервера"));
        // When the server refuses to stop there is nothing to restart or delete; only
        // DisconnectMain has to be undone.
        if (!StopServer()) {
            ReconnectMain();
            finish();
            return ok;
        }
    } catch (...) {
        ok = false;
        finish();
        throw;
    }

    // The service is down from here on: it is started again on every path.
    try {
        m_params->AddLogLine(QStringLiteral("Генерація файлу параметрів архіву"));
        SaveArchivInformation();

        m_params->AddLogLine(QStringLiteral("Налаштування параметрів архіватора"));
        // Errors of an earlier run must go, since the summary at the end reports whatever is
        // collected here.
        m_badArchive.Clear();
        m_badArchive.SetReference(this);
        m_badArchive.Install(*m_zip);
        m_zip->SetZipName(PartName());
        // A partial file left by an interrupted run must not be there when packing begins.
        QFile::remove(PartName());
        m_zip->SetDestDir(Win::IncludeTrailingSeparator(Win::ExtractFileDrive(Win::ResolvePath(m_serverPath))));
        m_zip->OnTotalPercentDone = [this](TVCLUnZip &zip, int percent) { OnZipProgress(zip, percent); };
        m_zip->SetRecurse(true);
        m_zip->SetStorePaths(true);
        m_zip->SetDoProcessMessages(true);
        m_zip->FilesList() = m_dbInfo->FilePaths;

        // Assumed successful from here on; each failure below sets it back to false.
        ok = true;
        m_progress->SetTotalRange(0, 100, 5);
        QThread::msleep(100);
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        m_progress->SetDetailCaption(QStringLiteral("Архівація"));
        m_params->AddLogLine(QStringLiteral("Архівація"));
        m_stage = 1;
        m_progress->SetDetailRange(0, 100, 0);

        // The code below only ever clears this flag, so it stays false unless the archive check
        // sets it. Every path that skips the check therefore ends in dropArchive.
        m_archiveValid = false;
        bool packed = false;
        try {
            // When a file cannot be hashed, Pack is not called at all.
            packed = TakeManifest() && Pack();
        } catch (const EUserCanceled &) {
            // A cancellation leaves packed false and takes the same way out as a failure, so the
            // server is still started again.
            m_cancelledByUser = true;
        } catch (const EZipError &e) {
            // A full disk or a file that cannot be read: the archive is
            // unusable, which is a failed packing.
            m_params->ShowAbortMessage(e.Message());
        }
        if (!packed) {
            ok = false;
            m_progress->SetTotalCaption(QStringLiteral("Операцію відмінено"));
            m_params->AddLogLine(QStringLiteral("Операцію відмінено"));
            m_progress->SetDetailCaption(QStringLiteral("Дочекайтесь відновлення роботи сервера."));
        } else {
            m_progress->SetTotalRange(0, 100, 75);
            m_progress->SetDetailCaption(QStringLiteral("Перевірка валідності"));
            m_params->AddLogLine(QStringLiteral("Перевірка архіву"));
            m_stage = 2;
            m_progress->SetDetailRange(0, 100, 0);
            // The order matters: the manifest is compared only with an archive that passed the zip
            // test. m_archiveValid is looked at separately because CancelZip clears it, so a
            // cancellation counts even if the check itself answers true.
            if (!CheckArchiveValid() || !m_archiveValid || !CheckManifest()) {
                m_params->ShowAbortMessage(QStringLiteral("Не вдалося створити валідний архів.\r\n"));
                ok = false;
                m_archiveValid = false;
            }
        }
        if (m_archiveValid) {
            // Tested: now it may take its name.
            m_zip->ClearZip();
            // QFile::rename does not overwrite, so the old file has to go first. If the rename or
            // the folder flush fails, the flag is cleared and dropArchive removes both names.
            QFile::remove(m_archiveName);
            if (!QFile::rename(PartName(), m_archiveName)
                || !ZipBlocks::FlushFolder(QFileInfo(m_archiveName).absolutePath())) {
                m_params->ShowAbortMessage(QStringLiteral("Не вдалося записати архів \"%1\"").arg(m_archiveName));
                m_archiveValid = false;
                ok = false;
            }
        }
        if (!m_archiveValid)
            dropArchive();

        m_stage = 4;
        m_progress->SetTotalRange(0, 100, 95);
        m_progress->SetDetailCaption(QStringLiteral("Відновлення роботи сервера"));
        m_params->AddLogLine(QStringLiteral("Відновлення роботи сервера"));
        m_progress->SetDetailRange(0, 100, 50);
        // A server that does not start makes the result false, though the archive is kept.
        const bool started = StartServer();
        if (!started)
            ok = false;
        if (m_badArchive.HasErrors())
            m_params->ShowAbortMessage(m_badArchive.Summary());
        // A server that did not start takes no session: the failure has
        // been reported, and the tested copy stays (it may be all there is).
        if (started)
            ReconnectMain();
    } catch (...) {
        // An internal error between the stop and the start: the database
        // must not stay down, and no half archive stays behind (one that
        // passed its test and took its name is whole and stays).
        ok = false;
        // Errors of the clean-up are swallowed here, so that the throw below passes on the
        // original one.
        try {
            if (m_archiveValid)
                QFile::remove(PartName());
            else
                dropArchive();
            StartServer();
            ReconnectMain();
        } catch (...) {
        }
        finish();
        throw;
    }
    finish();
    return ok;
}

void TcDBBackup::GetArchiveEntryName(int Index, QString &Name)
{
    Name = m_zip ? m_zip->FullName(Index) : QString();
}

int TcDBBackup::StageTotalPercent(int stage, int percent)
{
    // Maps a stage's own 0 to 100 to its share of the total bar: packing covers 5 to 75, testing
    // 75 to 95. Halfway through, packing shows 50 * 70 / 100 + 5 = 40 and testing 85. The limits
    // match the SetTotalRange calls in IsExecute and must change together with them. There is no
    // stage 3, and an unlisted number fails the assertion.
    switch (stage) {
    case 0:
        return 0;
    case 1:
        return percent * 70 / 100 + 5;
    case 2:
        return percent * 20 / 100 + 75;
    case 4:
        return 95;
    default:
        NUV_ASSERT(false, QStringLiteral("Розробнику, не могли потрапити в case-else"));
        return 50;
    }
}

// The detail bar is not scaled; it runs from 0 to 100 anew in each stage.
int TcDBBackup::StageDetailPercent(int, int percent) { return percent; }

void TcDBBackup::CancelZip()
{
    // Cleared before the packer is told to stop, so a cancelled archive cannot keep a passing
    // verdict. Before the first IsPrepare there is no packer, hence the check.
    m_archiveValid = false;
    if (m_zip)
        m_zip->CancelTheOperation();
}

bool TcDBBackup::TestArchive()
{
    return m_zip->ParallelTestZip();
}
