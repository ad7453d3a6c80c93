/*
 * Checks TRegistry end to end on hives kept as files in the folder that NUV_REGISTRY_ROOT names. A
 * test opens or creates a key, writes through a handle, then reads through the same or another
 * handle or compares the bytes of the hive file, so what counts is the stored state. The tests
 * expect empty hives at the start: one writes Software\Veltro under HKCU and another requires it
 * to be absent there. The last tests run helper_win as further processes that write to the same
 * hive.
 */
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinProcess.h"
#include "Platform/Win/WinRegistry.h"

#include "tests/Platform/Win/WinTestPaths.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

using namespace Win;

namespace {

QString helper() { return WinTestBinary(QStringLiteral("helper_win")); }

class WinRegistryTest : public nuvtest::NuvTest {
protected:
    // A fresh handle on HKCU\Software\Test, created.
    void openTestKey(TRegistry &reg)
    {
        // ASSERT_TRUE in a helper only leaves the helper. The calling test carries on after a
        // failed open, so its later checks may fail as well.
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Test"), true));
    }
};

TEST_F(WinRegistryTest, ValueTypesRoundTripThroughTheFile)
{
    // The comparison below is exact, so the leap day and the 250 milliseconds must both survive
    // storage.
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 30, 250));
    {
        // The inner scope destroys the writing handle first, so the reads below go through a
        // second object and depend on what was stored.
        TRegistry reg;
        openTestKey(reg);
        // Cyrillic letters, quotes and a line break are characters a text file format has to
        // encode or escape. They must come back unchanged.
        reg.WriteString(QStringLiteral("Text"), QStringLiteral("Тельмар \"q\"\r\n"));
        // Reading returns the text with %TEMP% still in it. Expansion is left to the caller, and
        // only the data type tells this value from a plain string.
        reg.WriteExpandString(QStringLiteral("Expand"), QStringLiteral("%TEMP%\\x"));
        reg.WriteInteger(QStringLiteral("Int"), -5);
        reg.WriteBool(QStringLiteral("Flag"), true);
        reg.WriteFloat(QStringLiteral("Float"), 3.25);
        reg.WriteDateTime(QStringLiteral("When"), when);
        // The explicit length is needed because the data starts with a zero byte. Without it
        // QByteArray would stop there and hold nothing.
        reg.WriteBinaryData(QStringLiteral("Bin"), QByteArray("\0\1\xff", 3));
        // The empty string in the middle must not end the list or be dropped: three items go in
        // and three come out.
        reg.WriteMultiString(QStringLiteral("Multi"), {QStringLiteral("a"), QString(), QStringLiteral("c")});
        // An empty name addresses the default value of the key, which lives beside the named ones.
        reg.WriteString(QString(), QStringLiteral("default"));
    }
    TRegistry reg(KEY_READ);
    // The case differs from the path used for writing, so this also checks that key lookup ignores
    // case.
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\test")));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Text")), QStringLiteral("Тельмар \"q\"\r\n"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Expand")), QStringLiteral("%TEMP%\\x"));
    EXPECT_EQ(reg.GetDataType(QStringLiteral("Expand")), REG_EXPAND_SZ);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Int")), -5);
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("Flag")));
    EXPECT_EQ(reg.ReadFloat(QStringLiteral("Float")), 3.25);
    EXPECT_EQ(reg.ReadDateTime(QStringLiteral("When")), when);
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Bin")), QByteArray("\0\1\xff", 3));
    EXPECT_EQ(reg.ReadMultiString(QStringLiteral("Multi")),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("c")}));
    EXPECT_EQ(reg.ReadString(QString()), QStringLiteral("default"));
    // The size is that of the typed data, 4 bytes for an integer and 8 for a double, not the
    // length of its text in the hive file.
    EXPECT_EQ(reg.GetDataSize(QStringLiteral("Int")), 4);
    EXPECT_EQ(reg.GetDataSize(QStringLiteral("Float")), 8);
}

TEST_F(WinRegistryTest, DateTimeValueCountsDaysFrom1899)
{
    // Day zero is 30 December 1899 at midnight. The whole part counts days from there and the
    // fraction is the time of day.
    EXPECT_EQ(DateTimeToValue(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    // 1 January 1900 is two days after day zero and 18:00 is three quarters of a day, which gives
    // 2.75.
    EXPECT_EQ(DateTimeToValue(QDateTime(QDate(1900, 1, 1), QTime(18, 0))), 2.75);
    // Before day zero the sign belongs to the day only and the time still adds to the magnitude:
    // one day back is -1, 6:00 is 0.25, so the value is -1.25. Plain arithmetic on a time line
    // would give -0.75.
    EXPECT_EQ(DateTimeToValue(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    // The reverse conversion has to split off the fraction without its sign, or -1.25 would land
    // on the wrong hour or day.
    EXPECT_EQ(ValueToDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_EQ(ValueToDateTime(45351.5), QDateTime(QDate(2024, 2, 29), QTime(12, 0)));
}

TEST_F(WinRegistryTest, TypedReadsRefuseMissingAndMistypedValues)
{
    TRegistry reg;
    openTestKey(reg);
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("12"));
    reg.WriteInteger(QStringLiteral("Int"), 12);
    // A missing string reads as empty, unlike a missing integer, which throws. Callers who must
    // tell missing from empty need ValueExists.
    EXPECT_EQ(reg.ReadString(QStringLiteral("Missing")), QString());
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("Missing")), ERegistryException);
    // The text "12" is not parsed into a number. The stored type decides, not whether the content
    // could be converted.
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("Text")), ERegistryException);
    EXPECT_THROW(reg.ReadString(QStringLiteral("Int")), ERegistryException);
    // Even an integer is not widened to a float.
    EXPECT_THROW(reg.ReadFloat(QStringLiteral("Int")), ERegistryException);
    try {
        // EXPECT_THROW discards the exception, so the call is repeated here to look at its
        // message. That it throws at all is checked above.
        reg.ReadInteger(QStringLiteral("Missing"));
    } catch (const ERegistryException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Failed to get data for 'Missing'"));
    }
}

TEST_F(WinRegistryTest, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Veltro\\Prog"), true));
    reg.WriteInteger(QStringLiteral("Width"), 1);
    // This overwrites the value created as Width and adds no second one. The name list keeps the
    // first spelling while the data becomes 2.
    reg.WriteInteger(QStringLiteral("WIDTH"), 2);
    EXPECT_EQ(reg.GetValueNames(), QStringList{QStringLiteral("Width")});
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("width")), 2);

    TRegistry other;
    // Although creation is allowed, the existing key is found and opened. CurrentPath then gives
    // the spelling stored at creation, without the leading backslash.
    ASSERT_TRUE(other.OpenKey(QStringLiteral("\\SOFTWARE\\VELTRO\\prog"), true));
    EXPECT_EQ(other.CurrentPath(), QStringLiteral("Software\\Veltro\\Prog"));
    ASSERT_TRUE(other.OpenKey(QStringLiteral("\\software"), false));
    // Only direct subkeys are listed, so Prog does not appear. A single entry also shows that the
    // differently spelled open made no twin.
    EXPECT_EQ(other.GetKeyNames(), QStringList{QStringLiteral("Veltro")});
}

TEST_F(WinRegistryTest, RelativeAndAbsoluteKeyPaths)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\A"), true));
    // Without a leading backslash the path continues from the open key, and the trailing backslash
    // adds no empty level.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("B\\C\\"), true));  // below A
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("A\\B\\C"));
    // The leading backslash makes the path start at the root key, whatever key is open.
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\A\\B")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("B")));  // relative to A\B\C
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Nowhere"), false));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("A\\B\\C"));  // a failed open keeps the key
}

TEST_F(WinRegistryTest, HivesAreSeparateFiles)
{
    // Each root key has its own file, so a path written under HKEY_LOCAL_MACHINE must stay
    // invisible under HKEY_CURRENT_USER, the root of a new handle.
    TRegistry lm;
    lm.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(lm.OpenKey(QStringLiteral("\\SOFTWARE\\Veltro\\InstalledComponents\\SERVER"), true));
    lm.WriteString(QStringLiteral("PATH"), QStringLiteral("/srv/oracle"));
    TRegistry cu;
    EXPECT_FALSE(cu.KeyExists(QStringLiteral("\\SOFTWARE\\Veltro")));
    EXPECT_TRUE(QFileInfo::exists(HiveFilePath(HKEY_LOCAL_MACHINE)));
    EXPECT_EQ(QFileInfo(HiveFilePath(HKEY_LOCAL_MACHINE)).path(), Path("registry"));
}

TEST_F(WinRegistryTest, RegistryFolderFollowsTheEnvironmentAtEachAccess)
{
    TRegistry reg;
    openTestKey(reg);
    reg.WriteInteger(QStringLiteral("Here"), 1);
    // The handle stays open while the folder changes under it. No hive exists in the new place, so
    // the key is gone from view, and after switching back the same handle finds its value again. A
    // folder or hive content remembered from the first access would break this.
    qputenv("NUV_REGISTRY_ROOT", QFile::encodeName(Path("elsewhere")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\Test")));
    qputenv("NUV_REGISTRY_ROOT", QFile::encodeName(Path("registry")));
    EXPECT_TRUE(reg.ValueExists(QStringLiteral("Here")));
}

TEST_F(WinRegistryTest, DeleteAndMoveKeys)
{
    TRegistry reg;
    // Creating the deepest key creates its missing parents too, so Old exists without having been
    // opened itself.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Root\\Old\\Child"), true));
    reg.WriteString(QStringLiteral("V"), QStringLiteral("v"));
    reg.CloseKey();
    // The parent New does not exist yet and is created on the way. The subtree moves as a whole,
    // so Child and its value are found under Place.
    ASSERT_TRUE(reg.MoveKey(QStringLiteral("\\Root\\Old"), QStringLiteral("\\Root\\New\\Place")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Root\\Old")));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Root\\New\\Place\\Child"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("V")), QStringLiteral("v"));
    // Moving onto an existing key changes nothing.
    EXPECT_FALSE(reg.MoveKey(QStringLiteral("\\Root\\New"), QStringLiteral("\\Root")));

    // Deletion takes the whole subtree and ignores case. The handle has Root\New\Place\Child open,
    // which goes with it, so the handle must drop its key.
    ASSERT_TRUE(reg.DeleteKey(QStringLiteral("\\root\\new")));
    EXPECT_FALSE(reg.HasOpenKey());  // the open key was below it
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Root\\New\\Place\\Child")));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\Root")));
    // Deleting a key that is not there reports false and does not throw.
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("\\Root\\New")));
}

TEST_F(WinRegistryTest, WritingToAKeyDeletedMeanwhileFails)
{
    TRegistry a;
    openTestKey(a);
    TRegistry b;
    // The second handle removes the key while the first still has it open. Writing must then fail,
    // because quietly creating the key again would undo the deletion.
    ASSERT_TRUE(b.DeleteKey(QStringLiteral("\\Software\\Test")));
    EXPECT_THROW(a.WriteInteger(QStringLiteral("X"), 1), ERegistryException);
    EXPECT_FALSE(b.KeyExists(QStringLiteral("\\Software\\Test")));
}

TEST_F(WinRegistryTest, ReadAccessRefusesWrites)
{
    {
        // A separate handle with write access creates the key first, since the handle under test
        // may not.
        TRegistry reg;
        openTestKey(reg);
    }
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Test"), false));
    // The access passed to the constructor governs OpenKey as well. The refused write must leave
    // no value behind.
    EXPECT_THROW(reg.WriteString(QStringLiteral("X"), QStringLiteral("x")), ERegistryException);
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("X")));
}

TEST_F(WinRegistryTest, ReadOnlyHiveRefusesWriteAccessButStillReads)
{
    TRegistry lm;
    lm.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(lm.OpenKey(QStringLiteral("\\SOFTWARE\\Veltro\\InstalledComponents\\SERVER"), true));
    lm.WriteString(QStringLiteral("PATH"), QStringLiteral("/srv"));
    // These bytes are the reference for the end of the test: none of the refused writes may have
    // changed the file.
    const QByteArray before = nuvtest::ReadFile(HiveFilePath(HKEY_LOCAL_MACHINE));

    // Two obstacles are tried in turn, first the hive file itself read-only, then the folder that
    // holds it. Either one must count as no write access.
    for (const QString &target : {HiveFilePath(HKEY_LOCAL_MACHINE), Path("registry")}) {
        SCOPED_TRACE(target.toStdString());
        ASSERT_TRUE(SetReadOnly(target, true));
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // Refusing at open time lets a caller fall back to OpenKeyReadOnly, which still works
        // below.
        EXPECT_FALSE(reg.OpenKeyWithAccess(QStringLiteral("\\SOFTWARE\\Veltro\\InstalledComponents\\SERVER"),
                                           0x2001F));
        EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\New"), true));
        EXPECT_FALSE(reg.CanWriteHive());
        ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Veltro\\InstalledComponents\\SERVER")));
        EXPECT_EQ(reg.ReadString(QStringLiteral("PATH")), QStringLiteral("/srv"));
        // A key opened for writing before the hive turned read-only cannot write either.
        EXPECT_THROW(lm.WriteString(QStringLiteral("PATH"), QStringLiteral("/other")), ERegistryException);
        // Write access must come back before the next round, so that each target is tested alone,
        // and after the last round so that the final open can succeed.
        ASSERT_TRUE(SetReadOnly(target, false));
    }
    EXPECT_EQ(nuvtest::ReadFile(HiveFilePath(HKEY_LOCAL_MACHINE)), before);
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // The same access mask now succeeds, which shows that the refusals above came from the
    // read-only state and not from the mask.
    EXPECT_TRUE(reg.OpenKeyWithAccess(QStringLiteral("\\SOFTWARE\\Veltro\\InstalledComponents\\SERVER"), 0x2001F));
}

TEST_F(WinRegistryTest, DamagedHiveIsNeitherReadNorOverwritten)
{
    nuvtest::WriteFile(HiveFilePath(HKEY_CURRENT_USER), "{ not json");
    TRegistry reg;
    EXPECT_FALSE(IsHiveReadable(HKEY_CURRENT_USER));
    // Creation is asked for, yet the open fails. Starting a new hive here would destroy whatever
    // could still be rescued from the file.
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software\\Test"), true));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software")));
    EXPECT_EQ(nuvtest::ReadFile(HiveFilePath(HKEY_CURRENT_USER)), "{ not json");
}

TEST_F(WinRegistryTest, CreateKeyOnAnUnusableHiveLeavesTheFileAsItIs)
{
    // CreateKey writes without opening a key first: the hive's own guard is
    // all that keeps a damaged file from being replaced by a fresh hive.
    const QString hive = HiveFilePath(HKEY_CURRENT_USER);
    // An empty file and one holding only white space count as damaged too. Only a hive file that
    // is absent stands for an empty registry.
    for (const QByteArray &content : {QByteArray("{ not json"), QByteArray(), QByteArray(" \n")}) {
        nuvtest::WriteFile(hive, content);
        TRegistry reg;
        bool created = false;
        // CreateKey may refuse by returning false or by throwing. Both are accepted, since created
        // stays false either way.
        try {
            created = reg.CreateKey(QStringLiteral("\\Software\\Fresh"));
        } catch (const ERegistryException &) {
        }
        EXPECT_FALSE(created);
        EXPECT_EQ(nuvtest::ReadFile(hive), content);
        EXPECT_FALSE(IsHiveReadable(HKEY_CURRENT_USER));
        // The text must name the file, so that a user can find it.
        EXPECT_TRUE(HiveProblem(HKEY_CURRENT_USER).contains(hive)) << HiveProblem(HKEY_CURRENT_USER).toStdString();
    }
    // A folder in the hive's place: reported, never replaced.
    QFile::remove(hive);
    // The file has to be removed first, because a folder cannot be made under a name that a file
    // holds.
    QDir().mkpath(hive);
    TRegistry reg;
    EXPECT_FALSE(IsHiveReadable(HKEY_CURRENT_USER));
    EXPECT_TRUE(HiveProblem(HKEY_CURRENT_USER).contains(QStringLiteral("is a folder")));
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software\\Fresh"), true));
    EXPECT_TRUE(QFileInfo(hive).isDir());
    // A good or missing hive has no problem.
    QDir(hive).removeRecursively();
    EXPECT_TRUE(HiveProblem(HKEY_CURRENT_USER).isEmpty());
}

TEST_F(WinRegistryTest, DeletingAKeyKeepsAnOpenKeyWhoseNameItPrefixes)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\A"), true));
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\AB"), true));
    // Software\A is a textual prefix of Software\AB but not its parent. Deciding by a plain prefix
    // comparison would close the wrong key, so the match has to end at a backslash.
    ASSERT_TRUE(reg.DeleteKey(QStringLiteral("\\Software\\A")));
    EXPECT_TRUE(reg.HasOpenKey());
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\AB"));
    reg.WriteString(QStringLiteral("V"), QStringLiteral("still open"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("V")), QStringLiteral("still open"));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\A")));
}

TEST_F(WinRegistryTest, AnotherProcessesWritesAreSeenAtOnce)
{
    TRegistry reg;
    openTestKey(reg);
    TRegistry mine;
    // Opened before the helper runs, so the read at the end must see data that arrived after this
    // handle was set up.
    ASSERT_TRUE(mine.OpenKey(QStringLiteral("\\Software\\NuvTest"), true));
    const TRunResult run = RunProgram(QuoteArgument(helper()) + QStringLiteral(" regwrite 3 child"));
    ASSERT_TRUE(run.started) << run.errorText.toStdString();
    ASSERT_EQ(run.exitCode, 0);
    // The helper numbers its values from 0, so with a count of 3 the last is child_2, holding 2.
    EXPECT_EQ(mine.ReadInteger(QStringLiteral("child_2")), 2);
}

TEST_F(WinRegistryTest, TwoProcessesWritingAtOnceLoseNothing)
{
    // Three writers with 60 values each make 180 in one key. If a writer saved a hive it had read
    // before another's save, that other value would vanish and the count would fall short.
    constexpr int kCount = 60;
    TWinProcess a, b;
    ASSERT_TRUE(a.Start(QStringLiteral("%1 regwrite %2 a").arg(QuoteArgument(helper())).arg(kCount)));
    ASSERT_TRUE(b.Start(QStringLiteral("%1 regwrite %2 b").arg(QuoteArgument(helper())).arg(kCount)));
    // Meanwhile this process writes too.
    TRegistry reg;
    // Any of the three processes may be the first to create this key. The open must succeed in
    // either case.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\NuvTest"), true));
    for (int i = 0; i < kCount; ++i)
        reg.WriteInteger(QStringLiteral("c_%1").arg(i), i);
    // Both helpers must have ended before their exit codes and the final count mean anything.
    a.WaitForEnd();
    b.WaitForEnd();
    ASSERT_EQ(a.ExitCode(), 0);
    ASSERT_EQ(b.ExitCode(), 0);
    // The prefixes a, b and c keep the names apart, so no value can hide another and the expected
    // total is exact.
    EXPECT_EQ(reg.GetValueNames().size(), 3 * kCount);
    for (const char *prefix : {"a", "b", "c"})
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(reg.ReadInteger(QStringLiteral("%1_%2").arg(QLatin1String(prefix)).arg(i)), i);
}

} // namespace
