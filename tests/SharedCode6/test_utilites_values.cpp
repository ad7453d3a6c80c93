// Sizes, versions, the password derivation and the folder and file queries
// of uUtilites.
#include "SharedCode6/Util/uUtilites.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QStringDecoder>
#include <gtest/gtest.h>

namespace {

using UtilitesValues = nuvtest::NuvTest;

TEST_F(UtilitesValues, SizeRounding)
{
    const struct {
        uint32_t bytes, kb, mb;
    } cases[] = {
        {0, 0, 0},
        {1, 4, 4},
        {1024, 4, 4},
        {1025, 5, 4},
        {4096, 7, 4},
        {1048576, 1027, 5},
        // Unsigned 32-bit: the addition wraps near the top.
        {0xFFFFFFFFu, 3, 4},
        {0xFFFFF001u, 0, 0},
        {0xFFFFF000u, 0x3FFFFF, 0x1003},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SizeInKBytes(c.bytes), c.kb) << c.bytes;
        EXPECT_EQ(SizeInMBytes(c.bytes), c.mb) << c.bytes;
    }
    // The 64-bit form agrees below the wrap and counts past 4 GiB.
    for (uint64_t bytes : {0ull, 1ull, 1025ull, 1048576ull, 0xFFFFE000ull})
        EXPECT_EQ(SizeInMBytes64(bytes), SizeInMBytes(uint32_t(bytes))) << bytes;
    EXPECT_EQ(SizeInMBytes64(5ull << 30), 5124u);
    EXPECT_EQ(SizeInMBytes64(0xFFFFFFFFull), 4100u);
}

TEST_F(UtilitesValues, CompareVersions)
{
    const struct {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"1.10.0.5", "1.9.0.5", 1},
        {"1.9.0.5", "1.10.0.5", -1},
        {"1.0.0.2", "1.0.0.10", -1},
        {"1.0.0.3", "1.0.0.3", 0},
        {"2.1", "2.1.7", 0},
        {"1.2.3", "1.2", 0},
        {"1.x.3.4", "1.0.3.4", 0},
        {"0.0.0.0", "1.0.0.0", -1},
        {"10", "9", 1},
        {"1.0.0.-1", "1.0.0.0", -1},
        {"1.0.0. 3", "1.0.0.2", 1},
    };
    for (const auto &c : cases) {
        const int r = CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    // The difference itself comes back.
    EXPECT_EQ(CompareVersions(QStringLiteral("1.0.0.12"), QStringLiteral("1.0.0.2")), 10);
    EXPECT_EQ(CompareVersions(QStringLiteral("3.0"), QStringLiteral("1.5")), 2);
}

TEST_F(UtilitesValues, NonNumericLastSegmentIsAConversionError)
{
    for (const auto &[a, b] : {std::pair{"1.0.0.a", "1.0.0.1"}, std::pair{"1.0", "1.b"}, std::pair{"", "1"},
                               std::pair{"1.0.0.2 ", "1.0.0.2"}})
        EXPECT_THROW(CompareVersions(QString::fromLatin1(a), QString::fromLatin1(b)), EConvertError) << a << " " << b;
    // A decided earlier segment never reaches the bad last one.
    EXPECT_LT(CompareVersions(QStringLiteral("1.0.a"), QStringLiteral("2.0.0")), 0);
}

TEST_F(UtilitesValues, PasswordDerivation)
{
    EXPECT_EQ(DerivePasswordOffset, 5);
    EXPECT_EQ(DerivePassword(QByteArray()), QByteArray());
    // Odd positions only: a, c; each wraps the result so far.
    EXPECT_EQ(DerivePassword(QByteArray("abc")), QByteArray("hf\\^"));
    EXPECT_EQ(DerivePassword(QByteArray("ab")), QByteArray("f\\"));
    // Byte wrap both ways.
    EXPECT_EQ(DerivePassword(QByteArray("\x02", 1)), QByteArray("\x07\xFD", 2));
    EXPECT_EQ(DerivePassword(QByteArray("\xFE", 1)), QByteArray("\x03\xF9", 2));
}

TEST_F(UtilitesValues, PasswordTextKeepsEveryByte)
{
    // Every byte value, as the text the zip component gets: the derived text
    // read back in Windows-1251 is exactly the derived bytes.
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all += char(b);
    QStringDecoder decode("windows-1251");
    const QString text = decode.decode(all);
    QStringDecoder decode2("windows-1251");
    EXPECT_EQ(DerivePassword(text), decode2.decode(DerivePassword(all)));

    const QString cyr = QStringLiteral("Пароль1");
    EXPECT_EQ(PatchArchivePassword(cyr), DerivePassword(cyr) + cyr);
    EXPECT_EQ(DerivePassword(cyr).size(), 8);
}

TEST_F(UtilitesValues, TempDirWithAndWithoutTrailingSeparator)
{
    const QString withSlash = Path("Temp/");
    qputenv("TEMP", withSlash.toUtf8());
    EXPECT_EQ(GetTempDir(true), withSlash);
    EXPECT_EQ(GetTempDir(false), Path("Temp"));

    qputenv("TEMP", Path("Other").toUtf8());
    EXPECT_EQ(GetTempDir(true), Path("Other/"));
    EXPECT_EQ(GetTempDir(false), Path("Other"));

    // Without TEMP: TMPDIR, then /tmp.
    qunsetenv("TEMP");
    qputenv("TMPDIR", Path("tmpdir").toUtf8());
    EXPECT_EQ(GetTempDir(false), Path("tmpdir"));
    qunsetenv("TMPDIR");
    EXPECT_EQ(GetTempDir(true), QStringLiteral("/tmp/"));
}

TEST_F(UtilitesValues, FileSizeAndFreeSpace)
{
    nuvtest::WriteFile(Path("five.bin"), "12345");
    EXPECT_EQ(GetFileSizeOf(Path("five.bin")), 5u);
    EXPECT_EQ(GetFileSizeOf(Path("FIVE.BIN")), 5u);  // names resolve without regard to case
    EXPECT_EQ(GetFileSizeOf(Path("missing.bin")), 0u);
    EXPECT_EQ(GetFileSizeOf(Dir()), 0u);
    // A data file past 4 GiB counts whole (sparse: no disk used).
    {
        QFile big(Path("big.dbf"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize((qint64(5) << 30) + 5));
    }
    EXPECT_EQ(GetFileSizeOf(Path("big.dbf")), (uint64_t(5) << 30) + 5);

    EXPECT_EQ(DiskFreeSpace(QString(), 0), 0u);
    EXPECT_GT(DiskFreeSpace(Dir(), 10), 0u);
    // Any path of the volume, existing or not.
    EXPECT_GT(DiskFreeSpace(Path("not/yet/there.txt"), 10), 0u);
    EXPECT_EQ(DiskFreeSpace(Dir(), 64), 0u);
}

TEST_F(UtilitesValues, ComputerName)
{
    const QString name = GetLocalComputerName();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_LE(name.size(), 255);
}

} // namespace
