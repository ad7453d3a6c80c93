// Oracle NUMBER for the stand-in: an exact decimal (a GMP integer
// coefficient times a power of ten) with Oracle's limits and rounding.
//
// Every result is rounded, half away from zero, to what an Oracle NUMBER
// holds: 20 base-100 digits (38 to 40 decimal digits, depending on where
// the value's first digit falls) and exponents from 1E-130 to below 1E+126
// (larger is ORA-01426, smaller becomes 0). Text is Oracle's own (".5",
// "-12.25", "1.0000000000000000000000000000000000E+50").
//
// Values travel through SQLite in the cheapest exact form: an INTEGER when
// the value is a whole number that fits 64 bits, a REAL when it has at most
// 15 significant digits (a double gives those back exactly), otherwise the
// Oracle text. Each value has one form, so SQLite's own equality and
// uniqueness stay exact. The XE stand-in owns this module (XeFunctions,
// XeSqlTranslator and the session use it).
#pragma once

#include <QString>
#include <QVariant>

#include <gmpxx.h>

namespace xe {

class XeDecimal {
public:
    XeDecimal() = default; // zero
    explicit XeDecimal(qint64 value);

    // Oracle's number syntax: blanks around, a sign, digits with one point,
    // an exponent ("-1.5e3", ".5", "5."). False for anything else.
    static bool Parse(const QString &text, XeDecimal &out);
    // As Parse; ORA-01722 for what is no number.
    static XeDecimal FromText(const QString &text);
    // A double read to its 15 significant digits (what it was made from).
    // ORA-01426 for infinities and NaN.
    static XeDecimal FromDouble(double value);
    // A value from SQLite or the session: integers, doubles, texts
    // (ORA-01722 when no number). Null is not allowed here.
    static XeDecimal FromVariant(const QVariant &value);

    // The form for SQLite: qlonglong, double or the Oracle text (see above).
    QVariant ToVariant() const;
    // TO_CHAR(n) without a format.
    QString ToText() const;
    // A literal for SQL text that SQLite reads back as this value's form.
    QString ToSqlLiteral() const;
    double ToDouble() const;
    // False when not a whole number within 64 bits.
    bool ToInt64(qint64 &out) const;

    XeDecimal operator+(const XeDecimal &b) const;
    XeDecimal operator-(const XeDecimal &b) const;
    XeDecimal operator*(const XeDecimal &b) const;
    // ORA-01476 when b is zero.
    XeDecimal operator/(const XeDecimal &b) const;
    XeDecimal operator-() const;
    // MOD as Oracle: m - n * TRUNC(m / n); m itself when n is zero.
    XeDecimal Mod(const XeDecimal &n) const;

    int Compare(const XeDecimal &b) const;
    bool operator==(const XeDecimal &b) const { return Compare(b) == 0; }
    bool operator<(const XeDecimal &b) const { return Compare(b) < 0; }
    int Sign() const { return sgn(m_coef); }
    bool IsInteger() const { return m_exp >= 0; }

    // ROUND(n, places) half away from zero; TRUNC(n, places); FLOOR; CEIL.
    XeDecimal Round(int places) const;
    XeDecimal Trunc(int places) const;
    XeDecimal Floor() const;
    XeDecimal Ceil() const;
    XeDecimal Abs() const;
    // Rounded to a number of significant digits (FLOAT columns).
    XeDecimal RoundSignificant(int digits) const;

    // SQRT, EXP, LN, LOG(this base, x) and POWER(this, exponent): computed
    // by MPFR to far more digits than a NUMBER keeps, then rounded as every
    // other result. ORA-01428 for an argument out of the function's range
    // (SQRT of a negative, LN of zero, a negative base to a fractional
    // power), ORA-01426 for results from 1E+126 up.
    XeDecimal Sqrt() const;
    XeDecimal Exp() const;
    XeDecimal Ln() const;
    XeDecimal Log(const XeDecimal &x) const;
    XeDecimal Power(const XeDecimal &exponent) const;
    // SIN, COS, TAN, ASIN, ACOS, ATAN, SINH, COSH, TANH (radians) and
    // ATAN2(this, x) the same way; ASIN and ACOS beyond 1 are ORA-01428.
    enum class Trig { Sin, Cos, Tan, Asin, Acos, Atan, Sinh, Cosh, Tanh };
    XeDecimal Trigonometric(Trig function) const;
    XeDecimal Atan2(const XeDecimal &x) const;

    // BITAND: both truncated toward zero, then the AND of their two's
    // complements (negative arguments as Oracle takes them).
    XeDecimal BitAnd(const XeDecimal &b) const;
    // REMAINDER(this, n): this - n * X, X the whole number nearest to
    // this / n (an even one at a tie); exact. ORA-01476 when n is zero.
    XeDecimal Remainder(const XeDecimal &n) const;

    // The value for a column NUMBER(precision, scale): rounded to scale,
    // ORA-01438 when it needs more than precision - scale digits before the
    // point. precision -1: NUMBER(*, scale), 38 digits.
    XeDecimal ForColumn(int precision, int scale) const;

    // The column check's fast path for values already in their exact form.
    // True when value, a double from SQLite, is the nearest double of a
    // decimal of at most 15 significant digits with at most scale decimals
    // that fits precision (-1: 38): ForColumn of FromDouble(value) is that
    // decimal and its form for SQLite is value itself, or the integer when
    // whole is set. False when the full check must decide.
    static bool KeepsInColumn(double value, int precision, int scale, bool &whole);
    // Plain decimal text of at most 15 significant digits ("-12.25", "7",
    // ".5", "5.") read to the form ToVariant gives it: integer when whole,
    // else real (the nearest double). False for any other text (blanks,
    // exponents, longer numbers: the full reading decides).
    static bool ReadShort(const char *text, qsizetype n, bool &whole, qint64 &integer, double &real);

    // Power of ten of the first significant digit (0 for 1..9); the value
    // must not be zero.
    int Magnitude() const;
    // Digits of the coefficient and the power of ten of the last one.
    QString CoefficientDigits() const;
    int Exponent() const { return m_exp; }

private:
    friend class XeMoments;
    XeDecimal(mpz_class coef, long exp);
    void normalize();
    // Oracle's precision and range (see above).
    XeDecimal &oracle();
    // Rounded to a multiple of 10^place (half away from zero or toward zero).
    XeDecimal atPlace(long place, bool roundHalfUp) const;
    QString plainText(bool leadingZero) const;

    mpz_class m_coef;
    long m_exp = 0;
};

// The count, sum and sum of squares of NUMBER values, kept exactly (no
// rounding at all), for VARIANCE and STDDEV: their result is rounded once,
// at the end, so that values close together lose nothing to cancellation.
class XeMoments {
public:
    // direction 1 adds x, -1 takes it away again (a window frame moving on).
    void Add(const XeDecimal &x, int direction);
    qint64 Count() const { return m_count; }
    // VAR_SAMP (sample) or VAR_POP; false (SQL's NULL) for too few values.
    bool Variance(bool sample, XeDecimal &out) const;

private:
    mpz_class m_sum;     // times 10^m_exp
    mpz_class m_squares; // times 10^(2 m_exp)
    long m_exp = 0;
    qint64 m_count = 0;
};

} // namespace xe
