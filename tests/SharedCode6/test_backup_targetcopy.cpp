// The copies of the target database's files taken before an in-place
// restore, and the folder listing of the restore.
#include "SharedCode6/Class/cDBRestore.h"

#include "SharedCode6/Class/cDBInformation.h"
#include "tests/SharedCode6/BackupTools.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"

#include <QDir>
#include <QFileInfo>

using nuvtest::NuvTest;

namespace {

// The inventory and the progress object are handed to the backup as plain pointers, so the fixture
// and the test bodies keep owning them.
class TargetCopy : public NuvTest {
protected:
    // The home folder and the name XE lead to the password file home/database/PWDXE.ora that the
    // first test writes. The two list entries have the form name=folder,0, where both data files
    // lie in the same data folder.
    std::unique_ptr<TcStaticDBInformation> Inventory()
    {
        return std::make_unique<TcStaticDBInformation>(&params, QStringLiteral("XE"), Path("home"),
                                                       QStringLiteral("10.2.0.1.0"), QStringLiteral("host"), true,
                                                       QStringList{QStringLiteral("SYSTEM.DBF=%1,0").arg(Path("data")),
                                                                   QStringLiteral("USERS.DBF=%1,0").arg(Path("data"))});
    }
    // TEMP is read again on each call, so the counts hold as long as nothing else leaves *.tmp
    // files in that folder.
    QStringList TempCopies() const
    {
        return QDir(qEnvironmentVariable("TEMP")).entryList(QStringList{QStringLiteral("*.tmp")}, QDir::Files);
    }
    backuptest::Params params;
    backuptest::Progress progress;
};

TEST_F(TargetCopy, CopiesGoBackWhenTheRestoreFails)
{
    nuvtest::WriteFile(Path("data/SYSTEM.DBF"), "system before");
    nuvtest::WriteFile(Path("data/USERS.DBF"), "users before");
    nuvtest::WriteFile(Path("home/database/PWDXE.ora"), "pwd");
    auto inventory = Inventory();
    // The inventory is declared before the backup and so destroyed after it; the backup must not
    // outlive the pointer it was given.
    TTargetFilesBackup copies(inventory.get(), &progress);
    // init, password and server parameter file, then every listed file
    // (the password file, listed too, twice).
    ASSERT_EQ(copies.CopyList().size(), 3 + inventory->FilePaths.size());
    // Section 0 is the text before the first '=', the name of the copy.
    for (const QString &line : copies.CopyList())
        EXPECT_TRUE(line.section(u'=', 0, 0).endsWith(QStringLiteral(".tmp"))) << line.toStdString();
    EXPECT_TRUE(copies.HasRoomForCopies());

    ASSERT_TRUE(copies.SaveCopies());
    // The init and server parameter files were not written above. They stay in the copy list, yet
    // give no copy and no failure.
    EXPECT_EQ(TempCopies().size(), 4); // two data files, the password file twice
    // Qt reports the owner's rights a second time as User rights when the running user owns the
    // file, so this set means read and write for the owner and nothing for group or others.
    for (const QString &name : TempCopies())
        EXPECT_EQ(QFileInfo(qEnvironmentVariable("TEMP") + u'/' + name).permissions(),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // One file is overwritten and the other is gone, so the way back has to replace as well as
    // create.
    nuvtest::WriteFile(Path("data/SYSTEM.DBF"), "system broken by the restore");
    QFile::remove(Path("data/USERS.DBF"));
    // Putting the files back also uses up the copies: the temp folder holds none afterwards.
    copies.RestoreCopies();
    EXPECT_EQ(nuvtest::ReadFile(Path("data/SYSTEM.DBF")), "system before");
    EXPECT_EQ(nuvtest::ReadFile(Path("data/USERS.DBF")), "users before");
    EXPECT_TRUE(TempCopies().isEmpty());
    EXPECT_TRUE(progress.captions.contains(QStringLiteral("Відновлення резервної копії початкового стану")));
}

TEST_F(TargetCopy, NothingToCopyWhenTheFilesAreMissing)
{
    auto inventory = Inventory();
    TTargetFilesBackup copies(inventory.get(), &progress);
    EXPECT_TRUE(copies.HasRoomForCopies());
    EXPECT_TRUE(copies.SaveCopies());
    EXPECT_TRUE(TempCopies().isEmpty());
    // The whole list is compared, so saving announces itself once even with nothing to copy, and
    // no caption of a way back appears.
    EXPECT_EQ(progress.captions, QStringList{QStringLiteral("Збереження резервної копії")});
}

TEST_F(TargetCopy, ACopyThatCannotBeMadeIsReported)
{
    nuvtest::WriteFile(Path("data/SYSTEM.DBF"), "system");
    nuvtest::WriteFile(Path("blocker"), "a file, not a folder");
    const QByteArray oldTemp = qgetenv("TEMP");
    // A path below an ordinary file can never be a folder, so making the copy fails whatever
    // rights the user has. TEMP is changed before the backup is made because CopyList can name the
    // copies before SaveCopies runs.
    qputenv("TEMP", QFile::encodeName(Path("blocker/temp")));
    auto inventory = Inventory();
    TTargetFilesBackup copies(inventory.get(), &progress);
    EXPECT_FALSE(copies.SaveCopies());
    // The environment belongs to the whole process; without this line later tests would look for
    // their copies below the blocker file.
    qputenv("TEMP", oldTemp);
}

TEST_F(TargetCopy, RequiresInventoryAndProgress)
{
    auto inventory = Inventory();
    EXPECT_THROW(TTargetFilesBackup(nullptr, &progress), EAssertionFailed);
    EXPECT_THROW(TTargetFilesBackup(inventory.get(), nullptr), EAssertionFailed);
}

class FileIterator : public NuvTest {};

TEST_F(FileIterator, WalksTheMatchingFiles)
{
    // The mixed case checks two things: "*.dbf" has to match B.DBF, and a.dbf has to come before
    // it, although 'B' (66) sorts before 'a' (97) by character code.
    nuvtest::WriteFile(Path("d/B.DBF"), "b");
    nuvtest::WriteFile(Path("d/a.dbf"), "a");
    nuvtest::WriteFile(Path("d/c.log"), "c");
    TcFileIterator it;
    it.Init(Path("d"), {QStringLiteral("*.dbf")}, false);
    QStringList seen;
    for (it.First(); !it.IsEnd(); it.Next()) {
        QString p;
        it.Current(p);
        seen << p;
    }
    EXPECT_EQ(seen, (QStringList{Path("d/a.dbf"), Path("d/B.DBF")}));
    // Past the end, Current answers the last entry; before the start, the first.
    QString p;
    it.Current(p);
    EXPECT_EQ(p, Path("d/B.DBF"));
    // Four steps back are more than the two entries need, so the position runs out at the front.
    it.Prior();
    it.Prior();
    it.Prior();
    it.Prior();
    it.Current(p);
    EXPECT_EQ(p, Path("d/a.dbf"));
}

TEST_F(FileIterator, EmptyListingEndsAtOnce)
{
    nuvtest::WriteFile(Path("d/c.log"), "c");
    TcFileIterator it;
    it.Init(Path("d"), {QStringLiteral("*.dbf")}, false);
    EXPECT_TRUE(it.IsEmpty());
    it.First();
    EXPECT_TRUE(it.IsEnd());
    // The text starts as "x" so that a Current which left it untouched would be noticed.
    QString p = QStringLiteral("x");
    it.Current(p);
    EXPECT_TRUE(p.isEmpty());
    // A folder that does not exist gives an empty listing and no error, even with the widest mask.
    it.Init(Path("missing"), {QStringLiteral("*")}, false);
    EXPECT_TRUE(it.IsEmpty());
}

} // namespace
