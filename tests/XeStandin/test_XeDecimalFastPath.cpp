// The column check's fast path (XeDecimal::KeepsInColumn, ReadShort): each
// value it takes must come out exactly as the full exact reading and column
// check give it, and what needs rounding or does not fit is left to them.
#include "tests/XeStandin/XeFixture.h"

#include "XeStandin/XeDecimal.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>

namespace {

using xe::XeDecimal;

// The form the full path gives value in a NUMBER(precision, scale) column;
// false when it refuses the value (ORA-01438 and the like).
bool FullColumnForm(double value, int precision, int scale, QVariant &out)
{
    try {
        out = XeDecimal::FromDouble(value).ForColumn(precision, scale).ToVariant();
        return true;
    } catch (const xe::XeError &) {
        return false;
    }
}

// Checks one value: when the fast path keeps it, the full path must give
// the same value in the same form. True when the fast path kept it.
bool KeptAsTheFullPathStoresIt(double value, int precision, int scale)
{
    bool whole = false;
    if (!XeDecimal::KeepsInColumn(value, precision, scale, whole))
        return false;
    QVariant full;
    EXPECT_TRUE(FullColumnForm(value, precision, scale, full))
        << "kept a value the full check refuses: " << value << " in (" << precision << ", " << scale << ")";
    if (whole) {
        EXPECT_EQ(full.typeId(), QMetaType::LongLong) << value;
        EXPECT_EQ(full.toLongLong(), qint64(value)) << value;
    } else {
        EXPECT_EQ(full.typeId(), QMetaType::Double) << value;
        EXPECT_EQ(full.toDouble(), value) << std::setprecision(17) << value << " in (" << precision << ", " << scale << ")";
    }
    return true;
}

// A small deterministic generator (the same values on every run).
struct Lcg {
    std::uint64_t State = 0x9e3779b97f4a7c15ULL;
    std::uint64_t Next()
    {
        State = State * 6364136223846793005ULL + 1442695040888963407ULL;
        return State >> 11;
    }
};

} // namespace

TEST(XeDecimalFastPath, ValuesAtTheirColumnsScaleAreKeptAsTheyAre)
{
    struct Case {
        double Value;
        int Precision;
        int Scale;
    } cases[] = {
        {1.25, 12, 2},         {-0.05, 3, 2},     {123456789012.25, 14, 2}, {5.0, 10, 2}, {-0.0, 5, 2},
        {999999.99, 8, 2},     {0.1, 38, 10},     {0.001, -1, 3},           {7.0, 1, 0},  {0.00999, 3, 5},
        {99999999999999.9, -1, 1},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(KeptAsTheFullPathStoresIt(c.Value, c.Precision, c.Scale))
            << c.Value << " in (" << c.Precision << ", " << c.Scale << ")";
}

TEST(XeDecimalFastPath, WhatNeedsRoundingOrDoesNotFitIsLeftToTheFullCheck)
{
    struct Case {
        double Value;
        int Precision;
        int Scale;
    } cases[] = {
        {1.255, 8, 2},               // rounds to 1.26 (half away from zero)
        {123.456, 8, 2},             // rounds
        {1000000.5, 7, 1},           // ORA-01438
        {999.5, 3, 0},               // rounds up past the precision
        {0.01, 3, 5},                // ORA-01438: only .00999 fits
        {0.1 + 0.2, 38, 17},         // not the double of a short decimal
        {1e15, 20, 0},               // 16 digits
        {1234567890123456.0, -1, 0}, // 16 digits
        {12355.0, 5, -2},            // a negative scale rounds whole numbers
        {1e-30, 38, 30},             // a scale past exact powers of ten
        {std::numeric_limits<double>::infinity(), 10, 0},
        {std::numeric_limits<double>::quiet_NaN(), 10, 0},
    };
    for (const Case &c : cases) {
        bool whole = false;
        EXPECT_FALSE(XeDecimal::KeepsInColumn(c.Value, c.Precision, c.Scale, whole))
            << c.Value << " in (" << c.Precision << ", " << c.Scale << ")";
    }
}

TEST(XeDecimalFastPath, AgreesWithTheFullCheckOverManyValues)
{
    // Decimals of every length near the 15-digit limit, their neighbouring
    // doubles, and arbitrary doubles, in columns of several sizes.
    const int columns[][2] = {{10, 0}, {12, 2}, {8, 2}, {15, 5}, {38, 10}, {-1, 15}, {5, 5}, {20, 3}};
    Lcg random;
    int kept = 0;
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + int(random.Next() % 17);
        const std::uint64_t coefficient = random.Next() % std::uint64_t(std::pow(10.0, digits));
        const int decimals = int(random.Next() % 18);
        double value = double(coefficient) / std::pow(10.0, decimals);
        if (random.Next() % 2)
            value = -value;
        switch (random.Next() % 4) {
        case 0: value = std::nextafter(value, 1e300); break;
        case 1: {
            std::uint64_t bits = random.Next() << 11 | random.Next() % 2048;
            std::memcpy(&value, &bits, sizeof value);
            break;
        }
        default: break;
        }
        for (const auto &column : columns)
            kept += KeptAsTheFullPathStoresIt(value, column[0], column[1]) ? 1 : 0;
    }
    // The fast path is taken for a good share of them (else it is no path).
    EXPECT_GT(kept, 5000);
}

TEST(XeDecimalFastPath, ShortTextsReadAsTheFullReadingGivesThem)
{
    const char *taken[] = {"7",    "-7",   "0",     "-0",  "007",   "5.",  ".5",
                           "1.25", "1.50", "-0.05", "5.00", "0.000", "123456789012345",
                           "99999999999999.9", "0.000000000000001", "1.250000000000000"};
    for (const char *text : taken) {
        bool whole = false;
        qint64 integer = 0;
        double real = 0;
        ASSERT_TRUE(XeDecimal::ReadShort(text, qsizetype(std::strlen(text)), whole, integer, real)) << text;
        const QVariant full = XeDecimal::FromText(QString::fromLatin1(text)).ToVariant();
        if (whole) {
            EXPECT_EQ(full.typeId(), QMetaType::LongLong) << text;
            EXPECT_EQ(full.toLongLong(), integer) << text;
        } else {
            EXPECT_EQ(full.typeId(), QMetaType::Double) << text;
            EXPECT_EQ(full.toDouble(), real) << text;
        }
    }
    const char *refused[] = {"",  ".",  "-",  " 1", "1 ", "+1", "1e5", "1.2.3", "--1", "1234567890123456",
                             "0.1234567890123456", "12a", "1,5", "9223372036854775808"};
    for (const char *text : refused) {
        bool whole = false;
        qint64 integer = 0;
        double real = 0;
        EXPECT_FALSE(XeDecimal::ReadShort(text, qsizetype(std::strlen(text)), whole, integer, real)) << text;
    }
}

class XeDecimalFastPathSql : public XeFixture {};

TEST_F(XeDecimalFastPathSql, ColumnsRoundAndRefuseAsBefore)
{
    auto s = Logon();
    Run(*s, QStringLiteral("create table fast_t (id number(10), amount number(8,2), whole number(3))"));
    struct Case {
        const char *Value; // as written in the statement
        const char *Stored; // to_char of the column; nullptr: ORA-01438
    } cases[] = {
        {"1.25", "1.25"},     {"123.456", "123.46"}, {"'12.50'", "12.5"},  {"-0.05", "-.05"},
        {"999999.994", "999999.99"}, {"999999.995", nullptr}, {"5.00", "5"}, {"'7'", "7"},
        {"0.1 + 0.2", ".3"},  {"1000000.5", nullptr}, {"'1.255'", "1.26"},
    };
    int id = 0;
    for (const Case &c : cases) {
        ++id;
        const QString insert = QStringLiteral("insert into fast_t (id, amount) values (%1, %2)").arg(id).arg(QLatin1String(c.Value));
        if (!c.Stored) {
            EXPECT_EQ(ErrorCode([&] { Run(*s, insert); }), 1438) << c.Value;
            continue;
        }
        Run(*s, insert);
        EXPECT_EQ(Value(*s, QStringLiteral("select to_char(amount) from fast_t where id = %1").arg(id)).toString(),
                  QLatin1String(c.Stored))
            << c.Value;
    }
    // A whole number column: fits, rounds, refuses.
    Run(*s, QStringLiteral("insert into fast_t (id, whole) values (100, 999.4)"));
    EXPECT_EQ(Value(*s, QStringLiteral("select whole from fast_t where id = 100")).toLongLong(), 999);
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("insert into fast_t (id, whole) values (101, '999.5')")); }), 1438);
}
