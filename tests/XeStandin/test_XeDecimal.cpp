// The stand-in's NUMBER value: parsing, Oracle's text, exact arithmetic with
// Oracle's precision, rounding, column precision and scale, the SQLite form.
#include "XeStandin/XeDecimal.h"
#include "XeStandin/XeFunctions.h"
#include "XeStandin/XeSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using xe::XeDecimal;

// Checks the arithmetic, text and stored form of xe::XeDecimal, and the number formats and moments
// built on it. D turns a literal into a value, T turns a result back into text, and ErrorOf yields
// the code of the XeError a call throws, so cases can be written as literals in tables. Text is
// compared digit by digit, which shows an error in the last place that a comparison through double
// would hide. The tests open no session and share no state.
XeDecimal D(const char *text) { return XeDecimal::FromText(QString::fromLatin1(text)); }

// Comparing T checks the written form as well as the value. Where only the value matters, the
// tests compare two XeDecimal.
std::string T(const XeDecimal &d) { return d.ToText().toStdString(); }

// Returns 0 when nothing is thrown. Only XeError is caught; another exception goes through and
// fails the test.
int ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const xe::XeError &e) {
        return e.Code();
    }
    return 0;
}

TEST(XeDecimal, TextAsOracleWritesIt)
{
    struct Case {
        const char *In;
        const char *Out;
    };
    // Zero loses its sign, a fraction has no 0 before the point, and trailing zeros go. 1e-40
    // needs 40 decimal places and stays plain, while 1e-41 needs one more and turns scientific. A
    // value too small for NUMBER, such as 1e-131, becomes 0 without an error.
    const Case cases[] = {
        {"0", "0"},
        {"-0.0", "0"},
        {"0.5", ".5"},
        {"-0.5", "-.5"},
        {"  +12.250 ", "12.25"},
        {"1e3", "1000"},
        {"5.", "5"},
        {".00001", ".00001"},
        {"1e27", "1000000000000000000000000000"},
        {"100000000000000000001", "100000000000000000001"},
        // 40 digits still plain, 41 are scientific in 40 characters.
        {"1e39", "1000000000000000000000000000000000000000"},
        {"1e40", "1.0000000000000000000000000000000000E+40"},
        {"-1.5e45", "-1.5000000000000000000000000000000000E+45"},
        {"1e-40", ".0000000000000000000000000000000000000001"},
        {"1e-41", "1.0000000000000000000000000000000000E-41"},
        {"1e-131", "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(T(D(c.In)), c.Out) << c.In;
}

TEST(XeDecimal, SixtyFourBitLimitsKeepEveryDigit)
{
    // The lowest value has no positive counterpart in 64 bits: its magnitude is one more than the
    // highest value. Negating it as a qint64 would overflow.
    EXPECT_EQ(XeDecimal(std::numeric_limits<qint64>::min()).ToText(), "-9223372036854775808");
    EXPECT_EQ(XeDecimal(std::numeric_limits<qint64>::max()).ToText(), "9223372036854775807");
    // The constructor and the parser must arrive at the same value.
    EXPECT_EQ(XeDecimal(std::numeric_limits<qint64>::min()).Compare(D("-9223372036854775808")), 0);
}

TEST(XeDecimal, ArithmeticIsExact)
{
    // With doubles this sum would be 0.30000000000000004.
    EXPECT_EQ(D("0.1") + D("0.2"), D("0.3"));
    EXPECT_EQ(T(D("1e20") + XeDecimal(1)), "100000000000000000001");
    // One past the 64-bit limit: the sum has to carry on into more digits instead of wrapping
    // round.
    EXPECT_EQ(T(D("9223372036854775807") + XeDecimal(1)), "9223372036854775808");
    EXPECT_EQ(T(D("1.1") * D("1.1")), "1.21");
    EXPECT_EQ(T(D("0.3") - D("0.1")), ".2");
    EXPECT_EQ(T(-D("2.5")), "-2.5");
    EXPECT_EQ(T(D("10").Mod(D("3"))), "1");
    // The result takes the sign of the dividend: -7.5 is -3 times 2, with -1.5 left over.
    EXPECT_EQ(T(D("-7.5").Mod(D("2"))), "-1.5");
    // Mod by zero gives the dividend back, whereas division by zero and Remainder by zero raise
    // ORA-01476.
    EXPECT_EQ(T(D("7").Mod(D("0"))), "7");
}

TEST(XeDecimal, DivisionKeepsOraclesDigits)
{
    // 20 base-100 digits: 40 decimal ones below 1, 39 from 1 to 99.
    EXPECT_EQ(T(XeDecimal(1) / XeDecimal(3)), ".3333333333333333333333333333333333333333");
    // The last digit is rounded to 7 and not cut off at 6.
    EXPECT_EQ(T(XeDecimal(2) / XeDecimal(3)), ".6666666666666666666666666666666666666667");
    EXPECT_EQ(T(XeDecimal(10) / XeDecimal(3)), "3.33333333333333333333333333333333333333");
    // A quotient that comes out even ends there and is not filled up with zeros.
    EXPECT_EQ(T(XeDecimal(-1) / XeDecimal(8)), "-.125");
    // The quotient was rounded to 40 digits, and multiplying does not bring the lost part back:
    // the result is 40 nines and not 1.
    EXPECT_EQ((XeDecimal(1) / XeDecimal(3)) * XeDecimal(3), D(".9999999999999999999999999999999999999999"));
    EXPECT_EQ(ErrorOf([] { XeDecimal(1) / XeDecimal(0); }), 1476);
}

TEST(XeDecimal, RangeOfNumber)
{
    EXPECT_EQ(T(D("9.99e125")), "9.990000000000000000000000000000000E+125"); // 40 characters
    EXPECT_EQ(ErrorOf([] { D("1e126"); }), 1426);
    // Both factors are in range and their product 1e130 is not, so results are checked as well as
    // parsed text.
    EXPECT_EQ(ErrorOf([] { D("1e100") * D("1e30"); }), 1426);
    // Dividing by 0.0 makes an infinity, which has no NUMBER form and is reported as an overflow.
    EXPECT_EQ(ErrorOf([] { XeDecimal::FromDouble(1.0 / 0.0); }), 1426);
    // Text has to be a number as a whole. Trailing letters, an exponent without digits, a lone
    // point and empty text are all ORA-01722, not the part that could be read and not 0.
    EXPECT_EQ(ErrorOf([] { D("12a"); }), 1722);
    EXPECT_EQ(ErrorOf([] { D("1e"); }), 1722);
    EXPECT_EQ(ErrorOf([] { D("."); }), 1722);
    EXPECT_EQ(ErrorOf([] { D(""); }), 1722);
}

TEST(XeDecimal, RoundingIsHalfAwayFromZero)
{
    // As a double, 2.675 lies slightly below the half and would give 2.67. The decimal value is
    // exactly on the half and goes up.
    EXPECT_EQ(T(D("2.675").Round(2)), "2.68");
    // Away from zero, so the negative half goes to -3 and not to -2.
    EXPECT_EQ(T(D("-2.5").Round(0)), "-3");
    EXPECT_EQ(T(D("2.4999").Round(0)), "2");
    // Negative places count to the left of the point: 1250 to whole hundreds is 1300.
    EXPECT_EQ(T(D("1250").Round(-2)), "1300");
    // Trunc goes towards zero. Floor and Ceil go down and up whatever the sign, so -1.5 gives -2
    // and -1.
    EXPECT_EQ(T(D("-2.79").Trunc(1)), "-2.7");
    EXPECT_EQ(T(D("-1.5").Floor()), "-2");
    EXPECT_EQ(T(D("-1.5").Ceil()), "-1");
    EXPECT_EQ(T(D("1.5").Ceil()), "2");
    // Counts digits from the first one and not from the point: two of 123456 are kept.
    EXPECT_EQ(T(D("123456").RoundSignificant(2)), "120000");
}

TEST(XeDecimal, ColumnPrecisionAndScale)
{
    struct Case {
        const char *In;
        int Precision;
        int Scale;
        const char *Out; // nullptr: ORA-01438
    };
    // The value is rounded to the scale first and checked against the precision afterwards. With
    // (8, 2) six digits may stand before the point: 999999.995 becomes 1000000.00 and fails,
    // 999999.994 fits. A scale of -2 keeps whole hundreds, so 9999951 becomes 100000 hundreds, one
    // digit too many for 5. With (3, 5) 0.00999 is 999 units and fits, 0.01 is 1000 and does not.
    // Precision -1 sets no limit and only rounds.
    const Case cases[] = {
        {"123.456", 8, 2, "123.46"},
        {"-123.455", 8, 2, "-123.46"},
        {"999999.994", 8, 2, "999999.99"},
        {"999999.995", 8, 2, nullptr},
        {"12345678901", 10, 0, nullptr},
        {"9999999999.4", 10, 0, "9999999999"},
        {"2.5", 38, 0, "3"},
        {"12355", 5, -2, "12400"},
        {"9999951", 5, -2, nullptr},
        {"0.00999", 3, 5, ".00999"},
        {"0.01", 3, 5, nullptr},
        {"123.456", -1, 1, "123.5"},
    };
    for (const Case &c : cases) {
        if (c.Out)
            EXPECT_EQ(T(D(c.In).ForColumn(c.Precision, c.Scale)), c.Out) << c.In;
        else
            EXPECT_EQ(ErrorOf([&] { D(c.In).ForColumn(c.Precision, c.Scale); }), 1438) << c.In;
    }
}

TEST(XeDecimal, SqliteFormIsOneFormPerValue)
{
    // Whole numbers in 64 bits are integers, up to 15 digits a double,
    // more digits the exact text.
    EXPECT_EQ(D("42.0").ToVariant().typeId(), QMetaType::LongLong);
    // The lowest 64-bit number still has to come out as an integer, not as text.
    EXPECT_EQ(D("-9223372036854775808").ToVariant().toLongLong(), std::numeric_limits<qint64>::min());
    const QVariant tenth = D("0.1").ToVariant();
    EXPECT_EQ(tenth.typeId(), QMetaType::Double);
    EXPECT_EQ(tenth.toDouble(), 0.1);
    // The sum was made exactly, so it is stored as the same double as a plain 0.3.
    EXPECT_EQ((D("0.1") + D("0.2")).ToVariant().toDouble(), 0.3);
    // 21 digits are too many for 64 bits and for a double, so this goes out as text, and
    // FromVariant has to read that text back without loss.
    const QVariant wide = D("100000000000000000001").ToVariant();
    EXPECT_EQ(wide.typeId(), QMetaType::QString);
    EXPECT_EQ(XeDecimal::FromVariant(wide), D("100000000000000000001"));
    // Forty digits of a fraction, which a double could not hold: the way out and back must return
    // each of them.
    const QVariant third = (XeDecimal(1) / XeDecimal(3)).ToVariant();
    EXPECT_EQ(XeDecimal::FromVariant(third), XeDecimal(1) / XeDecimal(3));
    // Doubles made from decimals read back as those decimals.
    EXPECT_EQ(XeDecimal::FromDouble(0.1 + 0.2), D("0.3"));
    EXPECT_EQ(XeDecimal::FromDouble(123.456), D("123.456"));
    // A value whose Oracle text loses digits keeps them in its own form.
    const XeDecimal big = D("1.234567890123456789012345678901234567e60");
    EXPECT_EQ(XeDecimal::FromVariant(big.ToVariant()), big);
}

TEST(XeDecimal, ComparisonsAreExact)
{
    // Converted to double, these two would be the same number.
    EXPECT_LT(D("100000000000000000000"), D("100000000000000000001"));
    // Of two negative numbers the one with the larger magnitude is the smaller.
    EXPECT_LT(D("-2"), D("-1.5"));
    EXPECT_LT(D("-1e-100"), XeDecimal());
    EXPECT_EQ(D("1.50").Compare(D("1.5")), 0);
    // The two differ only in the 40th decimal place, 4 against 3.
    EXPECT_GT(D("0.3333333333333333333333333333333333333334").Compare(XeDecimal(1) / XeDecimal(3)), 0);
}

TEST(XeDecimal, NumberFormats)
{
    using xe::FormatDecimal;
    struct Case {
        const char *Value;
        const char *Format;
        const char *Out;
    };
    // Without FM the text is padded to the width of the format with one place for the sign, so 0.5
    // in 999.99 is four blanks and ".50", and a minus takes the place just before the first
    // character. EEEE moves the point behind the first digit: 12345 is 1.2345 times ten to the
    // 4th, rounded to " 1.23E+04". The exponent has a sign and at least two digits.
    const Case cases[] = {
        {"1234.5", "9G999D99", " 1,234.50"},
        {"0.5", "999.99", "    .50"},
        {"-0.5", "999.99", "   -.50"},
        {"7", "0000", " 0007"},
        {"12.5", "FM999.99", "12.50"},
        {"2.675", "FM9.99", "2.68"},
        {"12345", "9.99EEEE", " 1.23E+04"},
        {"-0.000123", "FM9.9EEEE", "-1.2E-04"},
        {"12345", "999", "#####"},
        {"100000000000000000001", "FM999999999999999999999", "100000000000000000001"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDecimal(D(c.Value), QString::fromLatin1(c.Format)).toStdString(), c.Out) << c.Value << " " << c.Format;
    // X is no element between two nines, so the format itself is refused with ORA-01481 whatever
    // the value.
    EXPECT_EQ(ErrorOf([] { FormatDecimal(XeDecimal(1), QStringLiteral("9X9")); }), 1481);
}

TEST(XeDecimal, SqlPlusColumnDisplay)
{
    using xe::SqlPlusNumber;
    // These results fit a column ten characters wide. Ten digits just fit.
    EXPECT_EQ(SqlPlusNumber(QVariant(qlonglong(1234567890))).toStdString(), "1234567890");
    // Eleven digits do not fit, so the number turns scientific with as many decimals as make ten
    // characters.
    EXPECT_EQ(SqlPlusNumber(QVariant(qlonglong(12345678901))).toStdString(), "1.2346E+10");
    EXPECT_EQ(SqlPlusNumber(D("1e27").ToVariant()).toStdString(), "1.0000E+27");
    // The minus takes one of the ten places, so one decimal less is shown than for 1e27.
    EXPECT_EQ(SqlPlusNumber(D("-1e27").ToVariant()).toStdString(), "-1.000E+27");
    EXPECT_EQ(SqlPlusNumber((XeDecimal(1) / XeDecimal(3)).ToVariant()).toStdString(), ".333333333");
    // The point counts too: six digits, the point and three decimals fill the width.
    EXPECT_EQ(SqlPlusNumber(QVariant(123456.789012)).toStdString(), "123456.789");
    EXPECT_EQ(SqlPlusNumber(QVariant(0.5)).toStdString(), ".5");
}

} // namespace

// Expected values: the exact mathematical results rounded half away from
// zero to NUMBER's 20 base-100 digits (computed independently with Python's
// decimal module to 100 digits).
TEST(XeDecimal, TranscendentalFunctionsKeepOraclesDigits)
{
    struct Case {
        const char *Function;
        const char *A;
        const char *B; // second argument of LOG and POWER
        const char *Out;
    };
    // Exact results must come out without a tail: the root of 0.0004 is .02, and LOG(2, 1024) is
    // 10 although the logarithms behind it never end. EXP(290) and EXP(-299) lie just inside the
    // range, and EXP(-300) falls below it and is 0. POWER(1.0001, 10000) multiplies a small error
    // in the logarithm by 10000, so it shows whether enough spare digits are carried. A negative
    // base is fine with a whole exponent: -1.5 to the 3rd is -3.375.
    const Case cases[] = {
        {"SQRT", "2", nullptr, "1.41421356237309504880168872420969807857"},
        {"SQRT", "0.0004", nullptr, ".02"},
        {"SQRT", "1e-100", nullptr, "1.0000000000000000000000000000000000E-50"},
        {"SQRT", "123456789012345678901234567890.25", nullptr, "351364182882014.425311122238170168368064"},
        {"SQRT", "0", nullptr, "0"},
        {"EXP", "0", nullptr, "1"},
        {"EXP", "1", nullptr, "2.71828182845904523536028747135266249776"},
        {"EXP", "-1", nullptr, ".3678794411714423215955237701614608674458"},
        {"EXP", "290", nullptr, "8.818602191274965898609482242773347E+125"},
        {"EXP", "-299", nullptr, "1.399425911385139217297783718702946E-130"},
        {"EXP", "-300", nullptr, "0"}, // below 1E-130
        {"EXP", "-1000000", nullptr, "0"},
        {"LN", "1", nullptr, "0"},
        {"LN", "10", nullptr, "2.3025850929940456840179914546843642076"},
        {"LN", "0.5", nullptr, "-.6931471805599453094172321214581765680755"},
        {"LN", "1e125", nullptr, "287.82313662425571050224893183554552595"},
        {"LOG", "10", "1000", "3"},
        {"LOG", "2", "1024", "10"},
        {"LOG", "10", "0.001", "-3"},
        {"LOG", "2", "10", "3.32192809488736234787031942948939017586"},
        {"POWER", "2", "0.5", "1.41421356237309504880168872420969807857"},
        {"POWER", "4", "0.5", "2"},
        {"POWER", "7", "-0.5", ".3779644730092272272145165362341800608158"},
        {"POWER", "2", "-2", ".25"},
        {"POWER", "-1.5", "3", "-3.375"},
        {"POWER", "0", "0", "1"},
        {"POWER", "0", "2.5", "0"},
        {"POWER", "3", "100", "5.1537752073201133103646112976562127E+47"},
        {"POWER", "1.0001", "10000", "2.71814592682522486403766467491314653611"},
        {"POWER", "10", "125.5", "3.162277660168379331998893544432719E+125"},
        {"POWER", "10", "-200", "0"},
    };
    for (const Case &c : cases) {
        // For LOG this is the base: D("2").Log(D("1024")) is 10. B is turned into a number only in
        // the branches that use it, since it is null for the others and empty text would raise
        // ORA-01722. A name not compared here runs as POWER.
        const XeDecimal a = D(c.A);
        const std::string f = c.Function;
        XeDecimal r;
        if (f == "SQRT")
            r = a.Sqrt();
        else if (f == "EXP")
            r = a.Exp();
        else if (f == "LN")
            r = a.Ln();
        else if (f == "LOG")
            r = a.Log(D(c.B));
        else
            r = a.Power(D(c.B));
        EXPECT_EQ(T(r), c.Out) << f << "(" << c.A << (c.B ? std::string(", ") + c.B : std::string()) << ")";
    }
}

TEST(XeDecimal, TranscendentalFunctionsRefuseWhatOracleRefuses)
{
    // The call is kept as a function so that it runs inside ErrorOf. Evaluated while the table is
    // built, its exception would end the test.
    struct Case {
        std::function<void()> Call;
        int Code;
        const char *What;
    };
    // ORA-01428 is an argument outside the function's domain, and ORA-01426 a result too large.
    // POWER(-8, 1/3) is refused although -2 is a real cube root, because the exponent is not
    // whole. Zero to a negative power depends on the exponent: -0.5 is a domain error, the whole
    // number -1 a division by zero. EXP(291) is the next whole argument after 290, which still
    // fits.
    const Case cases[] = {
        {[] { D("-1").Sqrt(); }, 1428, "SQRT(-1)"},
        {[] { D("0").Ln(); }, 1428, "LN(0)"},
        {[] { D("-2").Ln(); }, 1428, "LN(-2)"},
        {[] { D("1").Log(D("10")); }, 1428, "LOG(1, 10)"},
        {[] { D("-2").Log(D("8")); }, 1428, "LOG(-2, 8)"},
        {[] { D("10").Log(D("0")); }, 1428, "LOG(10, 0)"},
        {[] { D("-8").Power(XeDecimal(1) / D("3")); }, 1428, "POWER(-8, 1/3)"},
        {[] { D("0").Power(D("-0.5")); }, 1428, "POWER(0, -0.5)"},
        {[] { D("0").Power(D("-1")); }, 1476, "POWER(0, -1)"},
        {[] { D("291").Exp(); }, 1426, "EXP(291)"},
        {[] { D("1e6").Exp(); }, 1426, "EXP(1E+6)"},
        {[] { D("10").Power(D("126")); }, 1426, "POWER(10, 126)"},
        {[] { D("2").Power(D("1e30")); }, 1426, "POWER(2, 1E+30)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ErrorOf(c.Call), c.Code) << c.What;
    QString message;
    // When nothing is thrown the message stays empty, and the check below fails.
    try {
        D("-8").Sqrt();
    } catch (const xe::XeError &e) {
        message = e.Message();
    }
    EXPECT_TRUE(message.contains(QStringLiteral("argument '-8' is out of range"))) << message.toStdString();
}

// Expected values: the exact results (mpmath at 120 digits) rounded as
// NUMBER rounds them.
TEST(XeDecimal, TrigonometricFunctionsKeepOraclesDigits)
{
    using Trig = XeDecimal::Trig;
    struct Case {
        Trig Function;
        const char *In;
        const char *Out;
    };
    // Angles are in radians. Acos of -1 is pi to 38 decimals: these end in 419 with 71 following,
    // so they round to 420, and the last zero is dropped in the text. For sine, multiples of pi
    // are taken off the argument first. At 1e100 that uses up about 100 digits, so pi is needed to
    // that many digits more than the result has.
    const Case cases[] = {
        {Trig::Sin, "1", ".8414709848078965066525023216302989996226"},
        {Trig::Cos, "1", ".5403023058681397174009366074429766037323"},
        {Trig::Cos, "3", "-.9899924966004454572715727947312613023937"},
        {Trig::Tan, "1", "1.55740772465490223050697480745836017309"},
        {Trig::Asin, "0.5", ".5235987755982988730771072305465838140329"},
        {Trig::Acos, "-1", "3.1415926535897932384626433832795028842"},
        {Trig::Atan, "1", ".7853981633974483096156608458198757210493"},
        {Trig::Sinh, "1", "1.17520119364380145688238185059560081516"},
        {Trig::Cosh, "0", "1"},
        {Trig::Tanh, "0.5", ".4621171572600097585023184836436725487303"},
        {Trig::Sin, "0", "0"},
        // Whole arguments far beyond the working precision are taken exactly.
        {Trig::Sin, "1e22", "-.8522008497671888017727058937530293682618"},
        {Trig::Sin, "1e100", "-.3723761236612766882620866955531642957197"},
    };
    // The function is printed as its number, because an enum class has no text for a stream.
    for (const Case &c : cases)
        EXPECT_EQ(T(D(c.In).Trigonometric(c.Function)), c.Out) << int(c.Function) << "(" << c.In << ")";
    // The value itself is y and the argument x. The point (-1, 1) lies in the second quadrant, so
    // the angle is three quarters of pi, where the arctangent of y/x alone would give minus a
    // quarter.
    EXPECT_EQ(T(D("1").Atan2(D("-1"))), "2.35619449019234492884698253745962716315");
    // So little above 1 that a double would read it as 1 and accept it.
    EXPECT_EQ(ErrorOf([] { D("1.0000000000000000000000000000000000001").Trigonometric(Trig::Asin); }), 1428);
    EXPECT_EQ(ErrorOf([] { D("-2").Trigonometric(Trig::Acos); }), 1428);
    // The domain has no limit here, but the result has more than 400 digits, so it is an overflow.
    EXPECT_EQ(ErrorOf([] { D("1000").Trigonometric(Trig::Cosh); }), 1426);
}

TEST(XeDecimal, BitAndAndRemainderAreExact)
{
    struct Case {
        const char *A;
        const char *B;
        const char *BitAnd;
        const char *Remainder;
    };
    // Remainder is A - B * X, where X is the whole number nearest to A / B and the even one on a
    // tie. For 11 and 4, X is 3 and 11 - 12 is -1, so the sign need not be that of A. BitAnd drops
    // the fractions first: 12.9 and 10 give 12 & 10, which is 8. The long values do not fit 64
    // bits, so both have to work on the full number.
    const Case cases[] = {
        {"6", "3", "2", "0"},
        {"11", "4", "0", "-1"},      // 11/4 = 2.75: X = 3
        {"10", "4", "0", "2"},       // 2.5: the even 2
        {"14", "4", "4", "-2"},      // 3.5: the even 4
        {"-11", "4", "4", "1"},      // -2.75: X = -3
        {"12.9", "10", "8", "2.9"},  // BITAND truncates; 1.29: X = 1
        {"-6", "7", "2", "1"},       // two's complement
        {"-5.5", "3", "3", ".5"},    // -5 & 3; -1.8333: X = -2
        {"1267650600228229401496703205376", "1267650600228229401496703205377", "1267650600228229401496703205376",
         "-1"},
        {"123456789012345678901234567891", "7", "3", "1"},
        {"1000000000000000000000000000001", "2", "0", "1"}, // X the even 5E+29
    };
    for (const Case &c : cases) {
        EXPECT_EQ(T(D(c.A).BitAnd(D(c.B))), c.BitAnd) << "BITAND(" << c.A << ", " << c.B << ")";
        EXPECT_EQ(T(D(c.A).Remainder(D(c.B))), c.Remainder) << "REMAINDER(" << c.A << ", " << c.B << ")";
    }
    EXPECT_EQ(ErrorOf([] { D("7").Remainder(D("0")); }), 1476);
}

TEST(XeDecimal, MomentsAreExactToTheLastDivision)
{
    struct Case {
        std::vector<const char *> Values;
        const char *Sample; // VAR_SAMP, nullptr for none
        const char *Population;
    };
    // For 1, 2 and 4 the sum is 7 and the sum of squares 21, so three times 21 less 49 is 14.
    // Divided by 3 * 2 that is the sample variance 2.33..., divided by 3 * 3 the population
    // variance 1.55.... Rounding anywhere before that division would spoil the row of values near
    // 1e20, where large squares nearly cancel.
    const std::vector<Case> cases = {
        {{"1", "2", "4"}, "2.33333333333333333333333333333333333333", "1.55555555555555555555555555555555555556"},
        // Close together and far from zero: squares of 41 digits and more.
        {{"100000000000000000001", "100000000000000000002", "100000000000000000003"}, "1", ".6666666666666666666666666666666666666667"},
        {{"0.1", "0.2", "0.3", "0.4"}, ".0166666666666666666666666666666666666667", ".0125"},
        {{"-1e-60", "1e-60"}, "2.000000000000000000000000000000000E-120", "1.000000000000000000000000000000000E-120"},
        {{"-1e-100", "1e-100"}, "0", "0"}, // 2E-200: below NUMBER's range
        {{"0", "0", "5"}, "8.33333333333333333333333333333333333333", "5.55555555555555555555555555555555555556"},
        {{"7"}, nullptr, "0"},
    };
    for (const Case &c : cases) {
        xe::XeMoments m;
        for (const char *v : c.Values)
            m.Add(D(v), 1);
        XeDecimal out;
        // Variance reports by its return value whether there is a result. A sample needs two
        // values, as it divides by their number less one, so for the single 7 this is false and
        // out is not looked at.
        EXPECT_EQ(m.Variance(true, out), c.Sample != nullptr) << c.Values.front();
        if (c.Sample)
            EXPECT_EQ(T(out), c.Sample) << c.Values.front();
        // One value is enough for the population variance, which is then 0.
        ASSERT_TRUE(m.Variance(false, out));
        EXPECT_EQ(T(out), c.Population) << c.Values.front();
    }
    // A window moving on: values taken away again leave the others' moments.
    xe::XeMoments w;
    for (const char *v : {"0.001", "100000000000000000001", "100000000000000000002", "5"})
        w.Add(D(v), 1);
    // A weight of -1 takes a value out again. It must be one that was added before, as only the
    // running sums and the count are affected.
    w.Add(D("0.001"), -1);
    w.Add(D("5"), -1);
    XeDecimal out;
    ASSERT_TRUE(w.Variance(true, out));
    // The two values left are 1 apart and each lies 0.5 from their mean: 0.25 + 0.25, divided by 2
    // - 1. Had the sums been rounded while 0.001 and the large values were in them together, this
    // would not come out exactly.
    EXPECT_EQ(T(out), ".5");
    EXPECT_EQ(w.Count(), 2);
    w.Add(D("100000000000000000001"), -1);
    w.Add(D("100000000000000000002"), -1);
    // With all values taken out again there is no population variance either, and the result is
    // false rather than 0.
    EXPECT_FALSE(w.Variance(false, out));
}
