// Packing and unpacking: paths, directory, passwords, memory archives.
#include "Platform/Win/WinFiles.h"
#include "Platform/Zip/VCLZip.h"
#include "tests/Platform/Zip/ZipTestTools.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QFileInfo>

using namespace ziptest;

namespace {

// Each test starts from the same four-file source tree in its own SetUp, packs it or part of it,
// and checks the archive through the same TVCLZip object, a separate TVCLUnZip or libzip directly.
// The counts and names expected in the tests come from that tree, so a file added here changes
// most of them.
class ZipRoundTrip : public nuvtest::NuvTest {
protected:
    void SetUp() override
    {
        NuvTest::SetUp();
        nuvtest::WriteFile(Path("src/top.txt"), "top level");
        nuvtest::WriteFile(Path("src/Upd1.0.0.2/010_a.sql"), "select 1 from dual;");
        // 50000 equal bytes deflate to almost nothing, which the size check in
        // PathsRelativeToTheRootFolder relies on.
        nuvtest::WriteFile(Path("src/Upd1.0.0.2/sql/020_b.sql"), QByteArray(50000, 'b'));
        // Later tests rebuild the expected content by calling NoiseBytes with the same size and
        // seed, so 70000 and 7 must change everywhere together.
        nuvtest::WriteFile(Path("src/data/blob.bin"), NoiseBytes(70000, 7));
    }

    // The archive's names, as the component reports them.
    static QStringList Names(TVCLUnZip &z)
    {
        QStringList names;
        for (int i = 0; i < z.Count(); ++i)
            names << z.FullName(i);
        names.sort();
        return names;
    }

    // The settings made here stay on the caller's object, and those made before the call, such as
    // a password, apply to the packing. A failed ASSERT in this helper returns only from the
    // helper; the calling test goes on.
    void PackSource(TVCLZip &zip, const QString &archive)
    {
        zip.SetZipName(archive);
        zip.FilesList() = QStringList{Path("src")};
        zip.SetRecurse(true);
        zip.SetStorePaths(true);
        zip.SetRootDir(Path("src"));
        ASSERT_EQ(zip.Zip(), 4);
    }
};

TEST_F(ZipRoundTrip, PathsRelativeToTheRootFolder)
{
    TVCLZip zip;
    PackSource(zip, Path("a.zip"));
    EXPECT_EQ(Names(zip), (QStringList{"Upd1.0.0.2\\010_a.sql", "Upd1.0.0.2\\sql\\020_b.sql", "data\\blob.bin",
                                       "top.txt"}));
    // The entry is stored with backslashes and mixed case; the lookup has to find it with forward
    // slashes and other capitals.
    const int i = zip.IndexOf("upd1.0.0.2/SQL/020_B.SQL");
    ASSERT_GE(i, 0);
    EXPECT_EQ(zip.Pathname(i), "Upd1.0.0.2\\sql\\");
    EXPECT_EQ(zip.Filename(i), "020_b.sql");
    EXPECT_EQ(zip.UnCompressedSize(i), 50000);
    EXPECT_LT(zip.CompressedSize(i), 1000);
    EXPECT_FALSE(zip.IsEncrypted(i));
}

TEST_F(ZipRoundTrip, WithoutPathsOnlyTheNamesAreStored)
{
    TVCLZip zip;
    zip.SetZipName(Path("flat.zip"));
    // No .sql file lies directly in src, so the mask finds its two only through recursion into the
    // subfolders; with top.txt that makes three.
    zip.FilesList() = QStringList{Path("src/*.sql"), Path("src/top.txt")};
    zip.SetRecurse(true);
    EXPECT_EQ(zip.Zip(), 3);
    EXPECT_EQ(Names(zip), (QStringList{"010_a.sql", "020_b.sql", "top.txt"}));
}

TEST_F(ZipRoundTrip, StorePathsWithoutRootIsRelativeToTheDrive)
{
    // Registering the test folder as a drive root makes stored names start below it, hence
    // src\data\blob.bin and not the full path of the temporary folder.
    ASSERT_TRUE(Win::RegisterDriveRoot(Dir()));
    TVCLZip zip;
    zip.SetZipName(Path("drive.zip"));
    zip.FilesList() = QStringList{Path("src/data/blob.bin")};
    zip.SetStorePaths(true);
    EXPECT_EQ(zip.Zip(), 1);
    EXPECT_EQ(Names(zip), QStringList{"src\\data\\blob.bin"});

    // Put back into the drive's root, it lands where it came from.
    QFile::remove(Path("src/data/blob.bin"));
    TVCLUnZip unzip;
    unzip.SetZipName(Path("drive.zip"));
    unzip.SetDestDir(Dir() + "/");
    unzip.SetDoAll(true);
    unzip.SetRecreateDirs(true);
    // The overwrite mode is left at its default, which keeps existing files, so the count is 1
    // only because the source file was removed first.
    EXPECT_EQ(unzip.UnZip(), 1);
    EXPECT_EQ(nuvtest::ReadFile(Path("src/data/blob.bin")), NoiseBytes(70000, 7));
}

TEST_F(ZipRoundTrip, SecondPassAddsToTheArchive)
{
    TVCLZip zip;
    PackSource(zip, Path("a.zip"));
    nuvtest::WriteFile(Path("backup.inf"), "[Main]\r\n");
    zip.FilesList() = QStringList{Path("backup.inf")};
    // The root folder from PackSource is still set and backup.inf lies outside it; with paths off
    // the entry gets its bare name, which the lookup below uses.
    zip.SetStorePaths(false);
    EXPECT_EQ(zip.Zip(), 1);
    // The four entries of the first pass plus the new one: a second Zip on an existing archive
    // adds to it and does not replace it.
    EXPECT_EQ(zip.Count(), 5);
    EXPECT_EQ(zip.UnZipToBuffer("backup.inf"), "[Main]\r\n");
    EXPECT_EQ(zip.UnZipToBuffer("top.txt"), "top level");
}

TEST_F(ZipRoundTrip, MissingFileIsSkippedTheOthersArePacked)
{
    TVCLZip zip;
    QStringList skipped;
    zip.OnSkippingFile = [&](TVCLUnZip &, TSkipReason reason, const QString &name, int) {
        EXPECT_EQ(reason, srFileOpenError);
        skipped << name;
    };
    zip.SetZipName(Path("m.zip"));
    zip.FilesList() = QStringList{Path("src/top.txt"), Path("src/PWDXE.ora")};
    // The result counts only the files packed; the missing one is reported through the handler
    // with its full path and does not stop the run.
    EXPECT_EQ(zip.Zip(), 1);
    EXPECT_EQ(skipped, QStringList{Path("src/PWDXE.ora")});
}

TEST_F(ZipRoundTrip, NamesFromOutsideResolveIgnoringLetterCase)
{
    TVCLZip zip;
    zip.SetZipName(Path("c.zip"));
    zip.FilesList() = QStringList{Path("SRC/UPD1.0.0.2/010_A.SQL")};
    EXPECT_EQ(zip.Zip(), 1);
    // The stored name takes its spelling from the disk, not from the list that asked for the file.
    EXPECT_EQ(Names(zip), QStringList{"010_a.sql"});

    TVCLUnZip unzip;
    unzip.SetZipName(Path("C.ZIP"));
    EXPECT_EQ(unzip.UnZipToBuffer("010_A.sql"), "select 1 from dual;");
}

TEST_F(ZipRoundTrip, UnpackToFolderRecreatingFolders)
{
    TVCLZip zip;
    PackSource(zip, Path("a.zip"));

    TVCLUnZip unzip;
    unzip.SetZipName(Path("a.zip"));
    unzip.SetDestDir(Path("out"));
    unzip.SetDoAll(true);
    unzip.SetRecreateDirs(true);
    EXPECT_EQ(unzip.UnZip(), 4);
    EXPECT_EQ(FilesBelow(Path("out")), FilesBelow(Path("src")));
    for (const QString &f : FilesBelow(Path("src"))) {
        EXPECT_EQ(nuvtest::ReadFile(Path("out/" + f)), nuvtest::ReadFile(Path("src/" + f))) << f.toStdString();
        // DOS times have a resolution of two seconds.
        EXPECT_LE(std::abs(QFileInfo(Path("out/" + f)).lastModified().secsTo(QFileInfo(Path("src/" + f)).lastModified())), 2);
    }
}

TEST_F(ZipRoundTrip, UnpackWithoutFoldersSelectionMasksAndOverwrite)
{
    TVCLZip zip;
    PackSource(zip, Path("a.zip"));
    TVCLUnZip unzip;
    unzip.SetZipName(Path("a.zip"));
    unzip.SetDestDir(Path("flat"));

    // A mask without a folder part is matched against the file name alone, ignoring case, so it
    // reaches both .sql files at their different depths.
    unzip.FilesList() = QStringList{"*.SQL"};
    EXPECT_EQ(unzip.UnZip(), 2);
    EXPECT_EQ(FilesBelow(Path("flat")), (QStringList{"010_a.sql", "020_b.sql"}));

    // An existing file is kept unless overwriting is asked for.
    nuvtest::WriteFile(Path("flat/top.txt"), "mine");
    std::vector<TSkipReason> reasons;
    unzip.OnSkippingFile = [&](TVCLUnZip &, TSkipReason r, const QString &, int) { reasons.push_back(r); };
    unzip.ClearSelected();
    unzip.SetSelected(unzip.IndexOf("top.txt"), true);
    EXPECT_EQ(unzip.UnZipSelected(), 0);
    EXPECT_EQ(reasons, std::vector<TSkipReason>{srNoOverwrite});
    EXPECT_EQ(nuvtest::ReadFile(Path("flat/top.txt")), "mine");
    unzip.SetOverwriteMode(omAlways);
    // The selection survives the refused attempt: only the overwrite mode has changed, and the
    // same entry is now written.
    EXPECT_EQ(unzip.UnZipSelected(), 1);
    EXPECT_EQ(nuvtest::ReadFile(Path("flat/top.txt")), "top level");

    // A mask with a folder part matches the whole name.
    unzip.FilesList() = QStringList{"upd*\\sql\\*"};
    unzip.SetDestDir(Path("masked"));
    EXPECT_EQ(unzip.UnZip(), 1);
    EXPECT_EQ(FilesBelow(Path("masked")), QStringList{"020_b.sql"});
}

TEST_F(ZipRoundTrip, EncryptedRoundTrip)
{
    // The characters above 0x7F are one byte each in Latin-1 but two in UTF-8, so a password
    // converted the wrong way would give a different key and libzip could not open the entry
    // below.
    const QString password = QString::fromLatin1("p\xE4ss\x01\xFFw0rd");
    TVCLZip zip;
    zip.SetPassword(password);
    PackSource(zip, Path("enc.zip"));

    // libzip itself, with the same bytes, sees traditional encryption.
    int error = 0;
    zip_t *raw = zip_open(QFile::encodeName(Path("enc.zip")).constData(), ZIP_RDONLY, &error);
    ASSERT_NE(raw, nullptr);
    for (zip_int64_t i = 0; i < zip_get_num_entries(raw, 0); ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(raw, zip_uint64_t(i), 0, &st), 0);
        EXPECT_EQ(st.encryption_method, ZIP_EM_TRAD_PKWARE) << st.name;
    }
    zip_file_t *f = zip_fopen_encrypted(raw, "top.txt", 0, password.toLatin1().constData());
    ASSERT_NE(f, nullptr);
    // Zero filling ends the text after the 9 bytes read; zip_fread adds no terminator.
    char buf[32] = {};
    EXPECT_EQ(zip_fread(f, buf, sizeof buf), 9);
    EXPECT_STREQ(buf, "top level");
    zip_fclose(f);
    zip_discard(raw);

    TVCLUnZip unzip;
    unzip.SetZipName(Path("enc.zip"));
    unzip.SetPassword(password);
    EXPECT_TRUE(unzip.IsEncrypted(0));
    EXPECT_EQ(unzip.UnZipToBuffer("data\\blob.bin"), NoiseBytes(70000, 7));
    EXPECT_TRUE(unzip.TestZip());
    unzip.SetDestDir(Path("out"));
    unzip.SetDoAll(true);
    unzip.SetRecreateDirs(true);
    EXPECT_EQ(unzip.UnZip(), 4);
    EXPECT_EQ(nuvtest::ReadFile(Path("out/Upd1.0.0.2/sql/020_b.sql")), QByteArray(50000, 'b'));
}

TEST_F(ZipRoundTrip, WrongOrMissingPasswordIsAClearError)
{
    TVCLZip zip;
    zip.SetPassword("right");
    zip.SetZipName(Path("enc.zip"));
    zip.FilesList() = QStringList{Path("src/Upd1.0.0.2/sql/020_b.sql")};
    ASSERT_EQ(zip.Zip(), 1);

    TVCLUnZip unzip;
    unzip.SetZipName(Path("enc.zip"));
    EXPECT_THROW(unzip.UnZipToBufferByIndex(0), EZipBadPassword) << "no password";

    // The traditional scheme checks one byte of the key: a wrong password
    // slips past it once in 256 and then fails on the data instead.
    int badPassword = 0;
    // Every wrong password must throw: EZipBadPassword when the key check catches it, another
    // EZipError when the data fails. The count below needs just one caught out of eight, so a
    // chance slip does not break the test.
    for (const char *wrong : {"wrong", "Right", "righ", "right ", "x", "secret", "1234", "RIGHT"}) {
        unzip.SetPassword(QString::fromLatin1(wrong));
        try {
            unzip.UnZipToBufferByIndex(0);
            ADD_FAILURE() << "unpacked with " << wrong;
        } catch (const EZipBadPassword &e) {
            ++badPassword;
            EXPECT_TRUE(e.Message().contains("020_b.sql")) << e.what();
            EXPECT_TRUE(e.Message().contains("пароль")) << e.what();
        } catch (const EZipError &) {
        }
    }
    EXPECT_GT(badPassword, 0);

    // Unpacking to a folder reports and writes nothing.
    std::vector<TSkipReason> reasons;
    unzip.OnSkippingFile = [&](TVCLUnZip &, TSkipReason r, const QString &, int) { reasons.push_back(r); };
    // Drops the last wrong password of the loop, which might slip past the key check and give
    // another reason than srBadPassword.
    unzip.SetPassword(QString());
    unzip.SetDestDir(Path("out"));
    unzip.SetDoAll(true);
    EXPECT_EQ(unzip.UnZip(), 0);
    EXPECT_EQ(reasons, std::vector<TSkipReason>{srBadPassword});
    EXPECT_TRUE(FilesBelow(Path("out")).isEmpty());
    EXPECT_FALSE(unzip.TestZip());
}

TEST_F(ZipRoundTrip, ArchiveInMemoryAndStreams)
{
    TVCLZip zip;
    PackSource(zip, Path("a.zip"));

    TVCLUnZip unzip;
    QBuffer source;
    source.setData(nuvtest::ReadFile(Path("a.zip")));
    source.open(QIODevice::ReadOnly);
    // The stream is deliberately not at its start; all four entries must still be found.
    source.seek(10);
    unzip.SetArchiveStream(source);
    EXPECT_TRUE(unzip.ZipName().isEmpty());
    EXPECT_EQ(unzip.Count(), 4);

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    out.write("head:");
    // Writing goes on from the stream's current position, after "head:", and the result is the
    // entry's 19 bytes without those five.
    EXPECT_EQ(unzip.UnZipToStream(out, "UPD1.0.0.2\\010_A.SQL"), 19);
    EXPECT_EQ(out.data(), "head:select 1 from dual;");
    EXPECT_THROW(unzip.UnZipToBuffer("nothing.txt"), EZipEntryNotFound);
    EXPECT_TRUE(unzip.TestZip());

    // Bytes that are no archive are accepted here; the error comes only when the directory is
    // read.
    unzip.SetArchiveBytes(QByteArray("not a zip at all"));
    EXPECT_THROW(unzip.ReadZip(), EZipDamaged);
}

TEST_F(ZipRoundTrip, EntriesFromMemory)
{
    TVCLZip log;
    log.SetZipName(Path("patch.pdt.out"));
    log.SetPackLevel(9);
    // Each call adds one entry to the archive on disk, with no separate Zip call.
    log.ZipFromBuffer("24012024101500Error.txt", "Неможливо встановити з'єднання");
    log.ZipFromBuffer("dir\\second.txt", QByteArray(10000, 'x'));
    EXPECT_EQ(log.Count(), 2);
    EXPECT_EQ(log.FullName(1), "dir\\second.txt");
    // An entry made from memory has no file time and gets the current one; five seconds leave room
    // for the two-second steps of DOS times and for the run itself.
    EXPECT_LE(std::abs(log.DateTime(0).secsTo(QDateTime::currentDateTime())), 5);

    TVCLUnZip reader;
    reader.SetZipName(Path("patch.pdt.out"));
    EXPECT_EQ(QString::fromUtf8(reader.UnZipToBufferByIndex(0)), "Неможливо встановити з'єднання");
    EXPECT_EQ(reader.UnZipToBuffer("dir/second.txt"), QByteArray(10000, 'x'));
}

TEST_F(ZipRoundTrip, KnownCrcAndFolderEntries)
{
    // The trailing slash makes the first entry a folder: its whole name counts as path and its
    // file name is empty.
    WriteRawArchive(Path("raw.zip"), {{"Upd1.0.0.2/", ""}, {"Upd1.0.0.2/check.txt", "123456789"}});
    TVCLUnZip unzip;
    unzip.SetZipName(Path("raw.zip"));
    ASSERT_EQ(unzip.Count(), 2);
    EXPECT_TRUE(unzip.IsFolder(0));
    EXPECT_EQ(unzip.Pathname(0), "Upd1.0.0.2\\");
    EXPECT_EQ(unzip.Filename(0), "");
    EXPECT_FALSE(unzip.IsFolder(1));
    // 0xCBF43926 is the standard CRC-32 check value for the text "123456789".
    EXPECT_EQ(unzip.Crc(1), 0xCBF43926u);
}

} // namespace
