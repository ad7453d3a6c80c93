/*
 * Checks the resources appended to a program file: WriteResourceBundle copies a base program and
 * adds data, an index and a 48-byte trailer, and TResourceBundle finds them again from the end of
 * the file. The tests first write and read whole bundles, also from inside the running program,
 * then alter single bytes or cut the file to see which step notices. Trailer and index are checked
 * when the file is opened, while the data of an entry is checked when it is read. The version
 * resource at the end is a separate text format.
 */
#include "Platform/Win/WinProcess.h"
#include "Platform/Win/WinResources.h"

#include "tests/Platform/Win/WinTestPaths.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QFileInfo>

using namespace Win;

namespace {

QString helperPath() { return WinTestBinary(QStringLiteral("helper_win")); }

// Supplies the base program that the bundles are built on.
class WinResourcesTest : public nuvtest::NuvTest {
protected:
    // A copy of a real program, so the bundled file can be run.
    QString base()
    {
        const QString path = Path("base");
        // The copy is made once per folder, so later calls in a test return the same file and
        // sizes can be compared with it.
        if (!QFileInfo::exists(path)) {
            EXPECT_TRUE(QFile::copy(helperPath(), path));
        }
        return path;
    }
    QByteArray baseBytes() { return nuvtest::ReadFile(base()); }
};

TEST_F(WinResourcesTest, BundleRoundTripsAndTheProgramStillRuns)
{
    // Three mebibytes, so that the data is unlikely to pass through in a single buffer. The
    // pattern makes lost or shifted bytes visible.
    QByteArray big(3 << 20, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    const QString target = Path("patch-exe");
    // The empty entry must stay in the index. An entry without data is different from a missing
    // one.
    WriteResourceBundle(base(), target,
                        {{RES_PATCH, "zip bytes"}, {RES_PATCH_PARAMS, "[Form]\r\n"}, {RES_PATCH_VERIFIER, big},
                         {QStringLiteral("Empty"), QByteArray()}});

    const TResourceBundle bundle = TResourceBundle::FromFile(target);
    ASSERT_TRUE(bundle.HasBundle());
    // The base size marks where the program ends and the bundle starts, so it equals the size of
    // the untouched program.
    EXPECT_EQ(bundle.BaseSize(), quint64(baseBytes().size()));
    EXPECT_EQ(bundle.Names(), (QStringList{RES_PATCH, RES_PATCH_PARAMS, RES_PATCH_VERIFIER, QStringLiteral("Empty")}));
    // Names are found whatever their case, while Names keeps the stored spelling and the order of
    // writing.
    EXPECT_EQ(bundle.Read(QStringLiteral("PATCH")), "zip bytes");
    EXPECT_EQ(bundle.Read(RES_PATCH_PARAMS), "[Form]\r\n");
    EXPECT_EQ(bundle.Read(RES_PATCH_VERIFIER), big);
    EXPECT_EQ(bundle.Read(QStringLiteral("empty")), QByteArray());
    EXPECT_TRUE(nuvtest::ReadFile(target).startsWith(baseBytes()));
    // The permissions must be carried over, or the result could not be started below.
    EXPECT_TRUE(QFileInfo(target).isExecutable());

    // The running program finds its own bundle.
    const TRunResult r = RunProgram(QuoteArgument(target) + QStringLiteral(" resources"),
                                    {QString(), true, TProcessOutput::Capture, {}});
    ASSERT_TRUE(r.started) << r.errorText.toStdString();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "Patch,PatchParams,PatchVerifier,Empty\nzip bytes\n");
}

TEST_F(WinResourcesTest, WritingOverABundledProgramReplacesItsBundle)
{
    const QString first = Path("first");
    // The version entry is here to be lost: the second bundle does not list it, so it must not be
    // carried over.
    WriteResourceBundle(base(), first, {{RES_PATCH, "old"}, {RES_VERSION_INFO, "FileVersion=1.0.0.1\n"}});
    const QString second = Path("second");
    // The same name twice gives one entry, and the later data wins.
    WriteResourceBundle(first, second, {{RES_PATCH, "v1"}, {RES_PATCH, "new"}});
    const TResourceBundle bundle = TResourceBundle::FromFile(second);
    EXPECT_EQ(bundle.Names(), QStringList{RES_PATCH});
    EXPECT_EQ(bundle.Read(RES_PATCH), "new");
    // The base is still the bare program. The old bundle was cut off first, not buried under the
    // new one.
    EXPECT_EQ(bundle.BaseSize(), quint64(baseBytes().size()));

    // In place, too.
    WriteResourceBundle(second, second, {{RES_PATCH_PARAMS, "p"}});
    EXPECT_EQ(TResourceBundle::FromFile(second).Names(), QStringList{RES_PATCH_PARAMS});
    // The bundle adds 116 bytes: 1 of data, 67 for the index entry, of which 11 are the name
    // PatchParams, and 48 for the trailer. A leftover of the earlier bundle would make the file
    // larger.
    EXPECT_EQ(QFileInfo(second).size(), QFileInfo(base()).size() + 1 + 4 + 4 + 11 + 16 + 32 + 48);
}

TEST_F(WinResourcesTest, ResourceFromAFileKeepsItsPlaceAndIsChecked)
{
    QByteArray big(3 * 1024 * 1024 + 7, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) % 251);
    nuvtest::WriteFile(Path("patch.zip"), big);
    const QString target = Path("target");
    // Patch is listed with empty data to fix its place, and the file then supplies the content.
    // Without that entry the order of the names could differ.
    WriteResourceBundle(base(), target, {{RES_PATCH, QByteArray()}, {RES_PATCH_PARAMS, "p"}},
                        {{RES_PATCH, Path("patch.zip")}});
    const TResourceBundle bundle = TResourceBundle::FromFile(target);
    EXPECT_EQ(bundle.Names(), (QStringList{RES_PATCH, RES_PATCH_PARAMS}));
    EXPECT_EQ(bundle.Read(RES_PATCH), big);
    EXPECT_EQ(bundle.Read(RES_PATCH_PARAMS), "p");

    // The missing source must be noticed without leaving a half-made target behind.
    EXPECT_THROW(WriteResourceBundle(base(), Path("other"), {}, {{RES_PATCH, Path("missing.zip")}}), EResourceError);
    EXPECT_FALSE(QFileInfo::exists(Path("other")));
}

TEST_F(WinResourcesTest, FileWithoutBundleHasNoResources)
{
    const TResourceBundle bundle = TResourceBundle::FromFile(base());
    EXPECT_FALSE(bundle.HasBundle());
    EXPECT_TRUE(bundle.Names().isEmpty());
    // TryRead reports a missing name as an empty optional, where Read throws.
    EXPECT_FALSE(bundle.TryRead(RES_PATCH).has_value());
    try {
        bundle.Read(RES_PATCH);
        // Without this the test would pass silently if nothing were thrown.
        ADD_FAILURE() << "no error";
    } catch (const EResourceError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Resource Patch not found"));
    }
    // Two bytes cannot hold the 48-byte trailer. Such a file counts as plain, not as damaged,
    // while a file that does not exist is an error.
    nuvtest::WriteFile(Path("tiny"), "ab");
    EXPECT_FALSE(TResourceBundle::FromFile(Path("tiny")).HasBundle());
    EXPECT_THROW(TResourceBundle::FromFile(Path("missing")), EResourceError);

    // The test program itself carries nothing.
    QByteArray data = "stale";
    QString error;
    EXPECT_FALSE(HasResource(RES_PATCH));
    EXPECT_FALSE(LoadResource(RES_PATCH, data, &error));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(error, QStringLiteral("Resource Patch not found"));
    EXPECT_THROW(SaveResourceToFile(RES_PATCH, Path("out")), EResourceError);
    EXPECT_FALSE(QFileInfo::exists(Path("out")));
}

// One case of damage: a single byte, changed by XOR with a mask that is not zero, so that it
// surely differs afterwards.
struct Damage {
    const char *what;
    qint64 offsetFromEnd;  // byte counted from the file's end
    char flip;  // bits turned over
};

class DamagedBundleTest : public WinResourcesTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedBundleTest, IsDetected)
{
    const QString target = Path("damaged");
    // The entry for PatchParams comes last, so its index data stands right before the trailer.
    WriteResourceBundle(base(), target, {{RES_PATCH, "payload"}, {RES_PATCH_PARAMS, "params"}});
    QByteArray bytes = nuvtest::ReadFile(target);
    bytes[bytes.size() - GetParam().offsetFromEnd] ^= GetParam().flip;
    nuvtest::WriteFile(target, bytes);
    // Opening alone must fail, before any entry is read.
    EXPECT_THROW(TResourceBundle::FromFile(target), EResourceError) << GetParam().what;
    // A damaged bundle cannot serve as a base either: where the program ends is unknown.
    EXPECT_THROW(WriteResourceBundle(target, Path("again"), {}), EResourceError);
}

// The trailer fills the last 48 bytes, so offset 48 is its first byte and 48 + 10 lies in the
// index before it. Offset 41 is the eighth byte of the first field, whose changed top bit turns
// the start into a huge number that the range check must survive.
INSTANTIATE_TEST_SUITE_P(Bytes, DamagedBundleTest,
                         ::testing::Values(Damage{"bundle start", 48, '\x01'},
                                           Damage{"index offset", 40, '\x10'},
                                           Damage{"index size", 32, '\x02'},
                                           Damage{"index hash", 24, '\x40'},
                                           Damage{"index content", 48 + 10, '\x01'},
                                           Damage{"high byte of the start", 41, '\x80'}));

TEST_F(WinResourcesTest, AFlippedDataByteIsDetectedWhenRead)
{
    const QString target = Path("flipped");
    WriteResourceBundle(base(), target, {{RES_PATCH, QByteArray(1000, 'p')}, {RES_PATCH_PARAMS, "[Form]"}});
    QByteArray bytes = nuvtest::ReadFile(target);
    // The middle of "Patch": the index and its checksum stay as they were.
    const qsizetype at = baseBytes().size() + 500;
    // Confirms that the data starts directly after the base program. If the layout changes, the
    // test stops here and does not damage something else.
    ASSERT_EQ(bytes.at(at), 'p');
    bytes[at] = 'q';
    nuvtest::WriteFile(target, bytes);

    // Opening succeeds because only the trailer and the index are checked at this point.
    const TResourceBundle bundle = TResourceBundle::FromFile(target);
    EXPECT_THROW(bundle.Read(RES_PATCH), EResourceError);
    // Damage throws even here. An empty optional would make a broken entry look like a missing
    // one.
    EXPECT_THROW(bundle.TryRead(RES_PATCH), EResourceError);
    // The other entries are whole and still serve.
    EXPECT_EQ(bundle.Read(RES_PATCH_PARAMS), "[Form]");
}

TEST_F(WinResourcesTest, TruncatedBundledFileIsDamagedOrPlain)
{
    const QString target = Path("cut");
    WriteResourceBundle(base(), target, {{RES_PATCH, QByteArray(1000, 'p')}});
    QByteArray bytes = nuvtest::ReadFile(target);
    // Cut inside the data but keep the trailer: offsets no longer fit.
    QByteArray cut = bytes.left(bytes.size() - 48 - 30 - 500) + bytes.right(48);
    // The file is now 530 bytes shorter, which takes the index and part of the data. The trailer
    // is intact, so the start and offsets it gives must be checked against the real file.
    nuvtest::WriteFile(target, cut);
    EXPECT_THROW(TResourceBundle::FromFile(target), EResourceError);
}

TEST(WinVersionResource, DecodesStringsAndNumbers)
{
    const QByteArray data = EncodeVersionResource({{QStringLiteral("FileVersion"), QStringLiteral("1.2.30.4")},
                                                   {QStringLiteral("ProductName"), QStringLiteral("Тельмар")},
                                                   {QStringLiteral("CompanyName"), QStringLiteral("Veltro")}});
    const auto version = DecodeVersionResource(data);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->major, 1);
    EXPECT_EQ(version->minor, 2);
    EXPECT_EQ(version->release, 30);
    EXPECT_EQ(version->build, 4);
    EXPECT_EQ(version->value(QStringLiteral("ProductName")), QStringLiteral("Тельмар"));
    // An absent name reads as an empty string.
    EXPECT_EQ(version->value(QStringLiteral("FileDescription")), QString());
    // Without a FileVersion there is no result at all, even though another name is present.
    EXPECT_FALSE(DecodeVersionResource("ProductName=x\n").has_value());
    EXPECT_FALSE(DecodeVersionResource(QByteArray()).has_value());
}

} // namespace
