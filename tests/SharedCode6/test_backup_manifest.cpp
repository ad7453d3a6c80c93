// The manifest of a backup's files (TcBackupManifest): its text, hashing
// files, storing it in an archive and reading it back, and the comparisons
// against an archive's entries and against files on disk; the backup takes
// it, stores it and checks the archive against it.
#include "SharedCode6/Class/cBackupManifest.h"

#include "Platform/Vcl/IniFiles.h"
#include "Platform/Zip/VCLZip.h"
#include "Platform/Zip/ZipBlocks.h"
#include "SharedCode6/Class/cDBBackup.h"
#include "tests/SharedCode6/BackupTools.h"
#include "tests/support/TestEnv.h"

#include <zip.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool Write(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Hex(const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex(); }

// Bytes that do not repeat in short periods, so that deflate cannot make
// two different contents look alike and block boundaries matter.
QByteArray Noise(qint64 size, quint32 seed)
{
    QByteArray b(int(size), Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[int(i)] = char(x % 7); // compressible, yet varied
    }
    return b;
}

TManifestFile File(const QString &name, const QByteArray &data) { return {name, data.size(), Hex(data)}; }

TEST(BackupManifestText, RoundTripsNamesWithSpacesAndCyrillic)
{
    TcBackupManifest m;
    m.Add(File(QStringLiteral("ORACLEXE/ORADATA/XE/SYSTEM.DBF"), "system"));
    m.Add(File(QStringLiteral("дані/файл з пробілом.dbf"), QByteArray()));
    const QByteArray text = m.ToText();
    EXPECT_TRUE(text.startsWith("nuv-manifest 1\n" + Hex("system") + " 6 ORACLEXE/ORADATA/XE/SYSTEM.DBF\n"))
        << text.toStdString();
    TcBackupManifest back;
    QString error;
    ASSERT_TRUE(back.FromText(text, &error)) << error.toStdString();
    ASSERT_EQ(back.Files().size(), 2);
    EXPECT_EQ(back.Files()[1].EntryName, QStringLiteral("дані/файл з пробілом.dbf"));
    EXPECT_EQ(back.Files()[1].Size, 0);
    EXPECT_EQ(back.Files()[1].Sha256Hex, Hex(QByteArray()));
    // Found as the zip layer finds entries.
    ASSERT_TRUE(back.Find(QStringLiteral("oraclexe\\oradata\\xe\\system.dbf")));
    EXPECT_EQ(back.Find(QStringLiteral("oraclexe\\oradata\\xe\\system.dbf"))->Size, 6);
    EXPECT_FALSE(back.Find(QStringLiteral("SYSTEM.DBF")));
    EXPECT_THROW(back.Add(File(QStringLiteral("Oraclexe/oradata/XE/system.dbf"), "x")), EAssertionFailed);
}

TEST(BackupManifestText, RefusesTextsThatAreNotAManifest)
{
    const QByteArray h = Hex("a");
    const struct {
        const char *what;
        QByteArray text;
    } cases[] = {
        {"empty", QByteArray()},
        {"other header", "nuv-manifest 2\n"},
        {"cut short", "nuv-manifest 1\n" + h + " 1 A.DBF"},
        {"short hash", "nuv-manifest 1\n" + h.left(63) + " 1 A.DBF\n"},
        {"upper-case hash", "nuv-manifest 1\n" + h.toUpper() + " 1 A.DBF\n"},
        {"negative size", "nuv-manifest 1\n" + h + " -1 A.DBF\n"},
        {"size not a number", "nuv-manifest 1\n" + h + " 1x A.DBF\n"},
        {"no name", "nuv-manifest 1\n" + h + " 1 \n"},
        {"no size", "nuv-manifest 1\n" + h + " A.DBF\n"},
        {"CR in the name", "nuv-manifest 1\n" + h + " 1 A.DBF\r\n"},
        {"name twice", "nuv-manifest 1\n" + h + " 1 X/A.DBF\n" + h + " 1 x\\a.dbf\n"},
        {"name not UTF-8", "nuv-manifest 1\n" + h + " 1 A\xff.DBF\n"},
    };
    for (const auto &c : cases) {
        TcBackupManifest m;
        m.Add(File(QStringLiteral("KEPT"), "k"));
        QString error;
        EXPECT_FALSE(m.FromText(c.text, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_TRUE(m.IsEmpty()) << c.what;
    }
    TcBackupManifest empty;
    EXPECT_TRUE(empty.FromText("nuv-manifest 1\n", nullptr));
    EXPECT_TRUE(empty.IsEmpty());
}

class BackupManifest : public nuvtest::NuvTest {};

TEST_F(BackupManifest, HashesFilesInPiecesAsAWhole)
{
    // Around the 1 MiB piece the files are read in.
    for (qint64 size : {qint64(0), qint64(3), (qint64(1) << 20) - 1, qint64(1) << 20, (qint64(3) << 20) + 5}) {
        const QByteArray data = Noise(size, quint32(size));
        const QString path = Path(QStringLiteral("f%1").arg(size));
        ASSERT_TRUE(Write(path, data));
        QByteArray hex;
        qint64 got = -1;
        ASSERT_TRUE(TcBackupManifest::HashFile(path, &hex, &got)) << size;
        EXPECT_EQ(got, size);
        EXPECT_EQ(hex, Hex(data)) << size;
    }
    ASSERT_TRUE(Write(Path("abc"), "abc"));
    QByteArray hex;
    qint64 size = 0;
    ASSERT_TRUE(TcBackupManifest::HashFile(Path("abc"), &hex, &size));
    EXPECT_EQ(hex, QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_FALSE(TcBackupManifest::HashFile(Path("absent"), &hex, &size));

    TcBackupManifest m;
    QStringList unreadable;
    EXPECT_FALSE(m.AddFiles({{QStringLiteral("abc"), Path("abc")}, {QStringLiteral("gone"), Path("absent")}}, &unreadable));
    EXPECT_EQ(unreadable, QStringList{Path("absent")});
    EXPECT_TRUE(m.IsEmpty());
}

// Files packed with their paths below the drive, as the backup packs them.
class ManifestArchive : public nuvtest::NuvTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NuvTest::SetUp());
        contents = {{QStringLiteral("db/SYSTEM.DBF"), Noise((qint64(5) << 20) + 17, 1)},
                    {QStringLiteral("db/USERS.DBF"), Noise(70000, 2)},
                    {QStringLiteral("db/EMPTY.DBF"), QByteArray()},
                    {QStringLiteral("db/log/REDO 1.LOG"), Noise(4096, 3)}};
        for (const auto &c : contents) {
            ASSERT_TRUE(Write(Path(c.first), c.second));
            files << qMakePair(TcBackupManifest::EntryNameOf(Path(c.first)), Path(c.first));
        }
        archive = Path("copy.bkp");
        ASSERT_TRUE(manifest.AddFiles(files, nullptr));
    }
    // Packs the files (and the manifest); the entries' names are those the
    // manifest gives them.
    void Pack(int level = 6, bool withManifest = true)
    {
        QFile::remove(archive);
        TVCLZip zip;
        zip.SetZipName(archive);
        zip.SetStorePaths(true);
        zip.SetPackLevel(level);
        for (const auto &f : files)
            zip.FilesList() << f.second;
        ASSERT_EQ(zip.Zip(), int(files.size()));
        zip.ZipFromBuffer(QStringLiteral("backup.inf"), "[BackUpInfo]\r\n");
        if (withManifest)
            manifest.WriteTo(zip);
    }
    TManifestCheck Check()
    {
        TVCLUnZip zip;
        zip.SetZipName(archive);
        return manifest.CheckArchive(zip);
    }
    QList<QPair<QString, QByteArray>> contents;
    QList<QPair<QString, QString>> files;
    TcBackupManifest manifest;
    QString archive;
};

TEST_F(ManifestArchive, NamesTheFilesAsTheirEntriesAndReadsBack)
{
    ASSERT_NO_FATAL_FAILURE(Pack());
    TVCLUnZip zip;
    zip.SetZipName(archive);
    zip.ReadZip();
    for (const auto &f : files) {
        const int index = zip.IndexOf(f.first);
        ASSERT_GE(index, 0) << f.first.toStdString();
        EXPECT_EQ(zip.FullName(index).replace(u'\\', u'/'), f.first);
    }
    TcBackupManifest back;
    QString error;
    ASSERT_EQ(back.ReadFrom(zip, &error), TManifestRead::Read) << error.toStdString();
    EXPECT_EQ(back.ToText(), manifest.ToText());
    const TManifestCheck check = back.CheckArchive(zip);
    EXPECT_TRUE(check.IsEqual()) << check.Text().toStdString();
    EXPECT_TRUE(check.Text().isEmpty());
}

TEST_F(ManifestArchive, AnArchiveWithoutOrWithADamagedManifestSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(Pack(6, false));
    TVCLZip zip;
    zip.SetZipName(archive);
    TcBackupManifest back;
    QString error;
    EXPECT_EQ(back.ReadFrom(zip, &error), TManifestRead::Absent);
    zip.ZipFromBuffer(QLatin1String(TcBackupManifest::EntryName), "not a manifest\n");
    zip.ClearZip();
    zip.SetZipName(archive);
    EXPECT_EQ(back.ReadFrom(zip, &error), TManifestRead::Damaged);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(FilesEqualArchiveManifest(archive, QStringLiteral("/"), &error));
}

// An entry whose data was changed after the manifest was taken — with a
// valid CRC, so the zip test alone passes — is found, as are missing and
// unlisted entries.
TEST_F(ManifestArchive, FindsEntriesThatDifferAreMissingOrUnlisted)
{
    // Changed contents of the same size, repacked: only the hash tells.
    contents[1].second[100] = char(contents[1].second[100] ^ 1);
    ASSERT_TRUE(Write(Path(contents[1].first), contents[1].second));
    // The large one grows by a byte: the size tells before any hashing.
    contents[0].second += 'x';
    ASSERT_TRUE(Write(Path(contents[0].first), contents[0].second));
    ASSERT_NO_FATAL_FAILURE(Pack());
    {
        TVCLZip zip;
        zip.SetZipName(archive);
        EXPECT_TRUE(zip.ParallelTestZip());
        zip.ZipFromBuffer(QStringLiteral("extra/STRAY.DBF"), "stray");
    }
    TManifestCheck check = Check();
    EXPECT_EQ(check.Different, (QStringList{files[0].first, files[1].first}));
    EXPECT_TRUE(check.Missing.isEmpty());
    EXPECT_EQ(check.Extra, QStringList{QStringLiteral("extra/STRAY.DBF")});
    EXPECT_TRUE(check.Text().contains(QStringLiteral("extra/STRAY.DBF")));

    // An entry the manifest lists that the archive lacks.
    manifest.Add(File(QStringLiteral("db/GONE.DBF"), "gone"));
    check = Check();
    EXPECT_EQ(check.Missing, QStringList{QStringLiteral("db/GONE.DBF")});
    EXPECT_FALSE(check.IsEqual());
}

// A second entry under a listed name — written with backslashes, as a
// Windows packer may, or in other letter case — would be unpacked over the
// checked one: the check refuses it.
TEST_F(ManifestArchive, RefusesASecondEntryUnderAListedName)
{
    const QString listed = files[1].first; // USERS.DBF, with its path
    QString backslashed = listed;
    backslashed.replace(u'/', u'\\');
    for (const QString &twin : {backslashed, listed.toLower()}) {
        SCOPED_TRACE(twin.toStdString());
        ASSERT_NO_FATAL_FAILURE(Pack());
        {
            // Added as it stands: the zip component itself would write '/'.
            int error = 0;
            zip_t *raw = zip_open(archive.toUtf8().constData(), 0, &error);
            ASSERT_NE(raw, nullptr);
            static const QByteArray data = Noise(70000, 9);
            zip_source_t *source = zip_source_buffer(raw, data.constData(), zip_uint64_t(data.size()), 0);
            ASSERT_GE(zip_file_add(raw, twin.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8), 0);
            ASSERT_EQ(zip_close(raw), 0);
        }
        const TManifestCheck check = Check();
        EXPECT_FALSE(check.IsEqual());
        ASSERT_EQ(check.Twice.size(), 1);
        EXPECT_EQ(check.Twice[0].compare(listed, Qt::CaseInsensitive), 0);
        EXPECT_TRUE(check.Text().contains(QStringLiteral("більше одного разу")));
    }
}

// A byte flipped inside the stored data of the archive file itself.
TEST_F(ManifestArchive, FindsAFlippedByteInTheArchiveFile)
{
    ASSERT_NO_FATAL_FAILURE(Pack(0));
    ASSERT_TRUE(Check().IsEqual());
    QByteArray bytes = ReadAll(archive);
    const QByteArray probe = contents[2 + 1].second.mid(1000, 32); // REDO 1.LOG, stored as is
    const int at = bytes.indexOf(probe);
    ASSERT_GT(at, 0);
    bytes[at + 5] = char(bytes[at + 5] ^ 0x20);
    ASSERT_TRUE(Write(archive, bytes));
    const TManifestCheck check = Check();
    EXPECT_EQ(check.Different, QStringList{files[3].first});
    EXPECT_TRUE(check.Missing.isEmpty() && check.Extra.isEmpty());
}

// The large file is packed in blocks and checked block by block: a byte
// changed in its contents, or flipped in one of its blocks, is found; a
// sound one passes whatever the number of threads.
TEST_F(ManifestArchive, ChecksEntriesWithABlockTableByTheirBlocks)
{
    ASSERT_NO_FATAL_FAILURE(Pack());
    {
        std::vector<ZipBlocks::CentralEntry> central;
        QString error;
        ASSERT_TRUE(ZipBlocks::ReadCentralDirectory(archive, &central, &error)) << error.toStdString();
        ASSERT_TRUE(central[0].HasBlockTable);
        ASSERT_GT(central[0].Blocks.CompressedSizes.size(), size_t(4));
    }
    for (int threads : {1, 3, 0}) {
        ZipBlocks::SetThreadCount(threads);
        EXPECT_TRUE(Check().IsEqual()) << threads;
    }
    ZipBlocks::SetThreadCount(0);

    // Same size, one byte in the fourth block different: a valid archive.
    const qint64 at = (qint64(3) << 20) + 12345;
    contents[0].second[int(at)] = char(contents[0].second[int(at)] ^ 2);
    ASSERT_TRUE(Write(Path(contents[0].first), contents[0].second));
    {
        TcBackupManifest pristine = manifest;
        ASSERT_NO_FATAL_FAILURE(Pack());
        manifest = pristine;
    }
    TManifestCheck check = Check();
    EXPECT_EQ(check.Different, QStringList{files[0].first});

    // A byte flipped inside the third block's compressed data.
    ASSERT_NO_FATAL_FAILURE(Pack());
    std::vector<ZipBlocks::CentralEntry> central;
    QString error;
    ASSERT_TRUE(ZipBlocks::ReadCentralDirectory(archive, &central, &error));
    qint64 offset = ZipBlocks::EntryDataOffset(archive, central[0]);
    for (int k = 0; k < 2; ++k)
        offset += central[0].Blocks.CompressedSizes[size_t(k)];
    QByteArray bytes = ReadAll(archive);
    bytes[int(offset + 20)] = char(bytes[int(offset + 20)] ^ 0x55);
    ASSERT_TRUE(Write(archive, bytes));
    check = Check();
    EXPECT_EQ(check.Different, QStringList{files[0].first});
}

TEST_F(ManifestArchive, ComparesFilesOnDisk)
{
    ASSERT_NO_FATAL_FAILURE(Pack());
    auto under = [this](const QString &root) {
        return [root](const QString &entry) { return root + u'/' + entry; };
    };
    // Unpacked elsewhere, the files equal the manifest.
    TVCLUnZip zip;
    zip.SetZipName(archive);
    zip.SetDestDir(Path("out"));
    zip.SetDoAll(true);
    zip.SetRecreateDirs(true);
    ASSERT_GE(zip.UnZip(), int(files.size()));
    EXPECT_TRUE(manifest.CheckFiles(under(Path("out"))).IsEqual());
    QString report;
    EXPECT_TRUE(FilesEqualArchiveManifest(archive, Path("out"), &report)) << report.toStdString();

    const QString users = Path("out") + u'/' + files[1].first;
    QByteArray data = ReadAll(users);
    data[7] = char(data[7] ^ 4);
    ASSERT_TRUE(Write(users, data));
    ASSERT_TRUE(QFile::remove(Path("out") + u'/' + files[2].first));
    TManifestCheck check = manifest.CheckFiles(under(Path("out")));
    EXPECT_EQ(check.Different, QStringList{users});
    EXPECT_EQ(check.Missing, QStringList{Path("out") + u'/' + files[2].first});
    EXPECT_FALSE(FilesEqualArchiveManifest(archive, Path("out"), &report));
    EXPECT_TRUE(report.contains(users)) << report.toStdString();

    // A file not there to check (empty path) is skipped.
    check = manifest.CheckFiles([&](const QString &entry) {
        return entry == files[1].first || entry == files[2].first ? QString() : under(Path("out"))(entry);
    });
    EXPECT_TRUE(check.IsEqual()) << check.Text().toStdString();
}

// ---- the backup of a stand-in instance --------------------------------------

class BackupWithManifest : public backuptest::BackupTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BackupTest::SetUp());
        connection->ConnectSession();
        archive = Path("copy/UpdateBackup.bkp");
        ASSERT_TRUE(QDir().mkpath(Path("copy")));
    }
    QString archive;
};

TEST_F(BackupWithManifest, TheArchiveCarriesTheManifestOfEveryFileItHolds)
{
    TcDBBackup backup(progress, connection, params, std::make_shared<TNullStartupRequestControler>());
    ASSERT_TRUE(backup.IsPrepare(archive, QStringLiteral("proof")));
    ASSERT_TRUE(backup.IsExecute()) << params->aborts.join(u'|').toStdString();

    TVCLUnZip zip;
    zip.SetZipName(archive);
    TcBackupManifest manifest;
    QString error;
    ASSERT_EQ(manifest.ReadFrom(zip, &error), TManifestRead::Read) << error.toStdString();
    EXPECT_EQ(manifest.ToText(), backup.Manifest().ToText());
    QStringList entries;
    for (int i = 0; i < zip.Count(); ++i)
        if (!zip.IsFolder(i))
            entries << zip.FullName(i).replace(u'\\', u'/');
    QStringList listed;
    for (const TManifestFile &f : manifest.Files())
        listed << f.EntryName;
    entries.removeAll(QStringLiteral("backup.inf"));
    entries.removeAll(QStringLiteral("manifest.sha256"));
    entries.sort();
    listed.sort();
    EXPECT_EQ(listed, entries);
    EXPECT_TRUE(listed.filter(QStringLiteral("SYSTEM.DBF"), Qt::CaseInsensitive).size() == 1);
    // The service runs again and nothing was written since: the files on
    // disk still equal the copy.
    EXPECT_TRUE(manifest.CheckArchive(zip).IsEqual());
    QString report;
    EXPECT_TRUE(FilesEqualArchiveManifest(archive, xe.Root, &report)) << report.toStdString();
    EXPECT_EQ(Sql(QStringLiteral("select count(*) from dual")), QStringLiteral("1"));
}

// A file that changes between its hashing and its packing (a service that
// did not really stop) makes an archive that is not a copy of the files the
// manifest proves: the backup fails and leaves no archive.
TEST_F(BackupWithManifest, AFileChangedAfterHashingFailsTheBackup)
{
    TcDBBackup backup(progress, connection, params, std::make_shared<TNullStartupRequestControler>());
    ASSERT_TRUE(backup.IsPrepare(archive, QStringLiteral("proof")));
    backup.OnManifestTaken = [this] {
        QFile f(xe.DataDir + QStringLiteral("/USERS.DBF"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(f.size() / 2));
        const QByteArray b = f.read(1);
        ASSERT_TRUE(f.seek(f.size() / 2));
        f.write(QByteArray(1, char(b.at(0) ^ 0x40)));
    };
    EXPECT_FALSE(backup.IsExecute());
    const QString errors = params->aborts.join(u'|');
    EXPECT_TRUE(errors.contains(QStringLiteral("Архів не відповідає маніфесту файлів БД"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("USERS.DBF"))) << errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_FALSE(QFileInfo::exists(archive + QStringLiteral(".part")));
}

} // namespace
