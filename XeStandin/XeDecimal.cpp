/*
 * Does exact decimal arithmetic with Oracle's NUMBER limits on a GMP integer coefficient and a
 * power-of-ten exponent. Sums, products, quotients and remainders are formed on whole
 * coefficients, then oracle() strips trailing zeros, rounds and checks the range, so a result ends
 * in one canonical form. Roots, logarithms, powers and trigonometry go through MPFR and come back
 * as decimal text by way of Parse(), which ends in the same oracle() step. XeMoments keeps running
 * sums in the same form for the variance. KeepsInColumn() and ReadShort() work on plain doubles
 * and 64-bit integers instead, for short values. Errors are thrown as XeError with Oracle's
 * numbers.
 */
#include "XeStandin/XeDecimal.h"

#include "Platform/Vcl/SysUtils.h"
#include "XeStandin/XeSession.h"

#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>

namespace xe {

namespace {

// Oracle writes up to 40 digits before it switches to scientific notation.
constexpr int kTextDigits = 40;

// Returns 10^n from a table in which entry i holds 10^i. It is filled in order up to n on first
// need, so a huge n costs memory for every smaller power too. Each thread has its own table, hence
// no lock.
const mpz_class &powerOfTen(unsigned long n)
{
    // A deque: references handed out stay valid while it grows (gmpxx
    // evaluates expressions late, after later calls).
    static thread_local std::deque<mpz_class> cache;
    while (cache.size() <= n) {
        mpz_class p;
        mpz_ui_pow_ui(p.get_mpz_t(), 10, cache.size());
        cache.push_back(p);
    }
    return cache[n];
}

// Counts the decimal digits of |z|, with zero counting as one digit so that Magnitude() of zero is
// 0.
int digitCount(const mpz_class &z)
{
    if (z == 0)
        return 1;
    int n = int(mpz_sizeinbase(z.get_mpz_t(), 10));
    // mpz_sizeinbase may be one too large.
    mpz_class a = abs(z);
    // If the estimate for 999 is 4, the comparison 999 < 1000 brings it down to 3.
    if (n > 1 && a < powerOfTen(n - 1))
        --n;
    return n;
}

[[noreturn]] void overflow() { throw XeError(1426, QStringLiteral("numeric overflow")); }

[[noreturn]] void outOfRange(const XeDecimal &argument)
{
    throw XeError(1428, QStringLiteral("argument '%1' is out of range").arg(argument.ToText()));
}

// The transcendental functions run in binary floating point of this many
// bits (about 96 decimal digits) and hand back 60 correctly rounded decimal
// digits, which are then rounded to NUMBER's 38 to 40: a second rounding that
// could differ from a single one only if digits 41 to 60 were 50000...0.
constexpr mpfr_prec_t kMpfrBits = 320;
constexpr int kMpfrDigits = 60;

// Owns one MPFR number and frees it at the end of its scope, also when an XeError is thrown.
// Copying is disabled because two copies would share the same digits and free them twice.
struct Mpfr {
    mpfr_t v;
    explicit Mpfr(mpfr_prec_t bits = kMpfrBits) { mpfr_init2(v, bits); }
    ~Mpfr() { mpfr_clear(v); }
    Mpfr(const Mpfr &) = delete;
    Mpfr &operator=(const Mpfr &) = delete;
};

// coef * 10^exp in the working precision (rounded at most once, far below
// the digits a NUMBER keeps).
void toMpfr(const mpz_class &coef, long exp, mpfr_t out)
{
    mpfr_set_z(out, coef.get_mpz_t(), MPFR_RNDN);
    if (exp > 0)
        mpfr_mul_z(out, out, powerOfTen(static_cast<unsigned long>(exp)).get_mpz_t(), MPFR_RNDN);
    else if (exp < 0)
        mpfr_div_z(out, out, powerOfTen(static_cast<unsigned long>(-exp)).get_mpz_t(), MPFR_RNDN);
}

} // namespace

XeDecimal::XeDecimal(qint64 value)
{
    // The smallest qint64 has no positive counterpart in that type, so it is put together from two
    // parts that are both negative: -922337203685477580 * 10 - 8.
    if (value == std::numeric_limits<qint64>::min()) {
        m_coef = mpz_class(static_cast<long>(value / 10)) * 10 + static_cast<long>(value % 10);
        normalize();
        return;
    }
    m_coef = mpz_class(static_cast<long>(value));
    normalize();
}

// Takes the pair as it is, trailing zeros included. Code that returns such a value runs
// normalize() or oracle() on it first; ToInt64(), for one, relies on that.
XeDecimal::XeDecimal(mpz_class coef, long exp) : m_coef(std::move(coef)), m_exp(exp) {}

// Moves trailing zeros from the coefficient into the exponent: 1200 * 10^0 becomes 12 * 10^2. Zero
// must leave early with exponent 0, because it is divisible by ten forever and the loop would not
// end.
void XeDecimal::normalize()
{
    if (m_coef == 0) {
        m_exp = 0;
        return;
    }
    while (mpz_divisible_ui_p(m_coef.get_mpz_t(), 10)) {
        mpz_divexact_ui(m_coef.get_mpz_t(), m_coef.get_mpz_t(), 10);
        ++m_exp;
    }
}

// The power of ten of the leading digit: 123.45 is 12345 * 10^-2, which gives -2 + 5 - 1 = 2.
int XeDecimal::Magnitude() const { return int(m_exp) + digitCount(m_coef) - 1; }

// Cuts the value at the digit worth 10^place, so 0 means units and -2 hundredths. With roundHalfUp
// a tie goes away from zero: -1.25 at place -1 has quotient -12 and remainder -5, and becomes
// -1.3; without it the result is -1.2. The range is not checked here.
XeDecimal XeDecimal::atPlace(long place, bool roundHalfUp) const
{
    if (m_coef == 0 || m_exp >= place)
        return *this;
    const long drop = place - m_exp;
    if (drop > 400) // far below the value's digits: it rounds to zero
        return XeDecimal();
    const mpz_class &d = powerOfTen(static_cast<unsigned long>(drop));
    mpz_class q;
    mpz_class r;
    mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), m_coef.get_mpz_t(), d.get_mpz_t());
    if (roundHalfUp) {
        mpz_class twice = abs(r) * 2;
        if (twice >= d)
            q += sgn(m_coef);
    }
    XeDecimal out(q, place);
    out.normalize();
    return out;
}

// Brings a raw result into NUMBER's form. The leading base-100 digit may hold one or two decimal
// digits, so the precision varies: 5/3 (magnitude 0) keeps 39 digits, 2/3 (magnitude -1) keeps 40.
// The second pass tests the place again because a carry, as from 99.9... to 100, moves the leading
// base-100 digit.
XeDecimal &XeDecimal::oracle()
{
    normalize();
    if (m_coef == 0)
        return *this;
    // 20 base-100 digits, counted from the base-100 digit holding the first
    // decimal digit.
    for (int pass = 0; pass < 2; ++pass) {
        const int mag = Magnitude();
        // Integer division truncates toward zero, so negative magnitudes need their own formula:
        // -1 and -2 both give -1, and -3 gives -2.
        const int top = mag >= 0 ? mag / 2 : -((1 - mag) / 2); // floor(mag / 2)
        const long place = 2L * top - 38;
        if (m_exp < place)
            *this = atPlace(place, true);
        else
            break;
    }
    if (m_coef == 0)
        return *this;
    // The range is tested after rounding, since a carry can lift 9.99...E+125 to 1E+126. Too large
    // a value raises ORA-01426, while one below 1E-130 quietly becomes zero.
    const int mag = Magnitude();
    if (mag >= 126)
        overflow();
    if (mag < -130)
        *this = XeDecimal();
    return *this;
}

// Reads an optional sign, digits with at most one point, and an optional exponent; blanks around
// them are ignored. Forms such as ".5" and "5." pass, while "", "1e" and "1 2" return false and
// leave out unchanged. A well-formed number beyond the range does not return false but throws
// ORA-01426 from oracle().
bool XeDecimal::Parse(const QString &text, XeDecimal &out)
{
    const QString t = text.trimmed();
    int i = 0;
    const int n = int(t.size());
    bool negative = false;
    if (i < n && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    std::string digits;
    long exp = 0;
    bool any = false;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = t[i];
        if (c >= u'0' && c <= u'9') {
            any = true;
            // Leading zeros are not stored, but those after the point still lower the exponent:
            // "0.05" gives digits "5" and exponent -2.
            if (!(digits.empty() && c == u'0'))
                digits.push_back(char(c.unicode()));
            if (point)
                --exp;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any)
        return false;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (t[i] == u'+' || t[i] == u'-')) {
            expNegative = t[i] == u'-';
            ++i;
        }
        long e = 0;
        bool expDigits = false;
        for (; i < n && t[i] >= u'0' && t[i] <= u'9'; ++i) {
            expDigits = true;
            // Digits beyond this bound are read but ignored, so a long exponent cannot overflow e.
            // What is kept is already far outside NUMBER's range, and oracle() then throws or
            // returns zero.
            if (e < 100000)
                e = e * 10 + (t[i].unicode() - '0');
        }
        if (!expDigits)
            return false;
        exp += expNegative ? -e : e;
    }
    if (i != n)
        return false;
    XeDecimal d;
    // Without a nonzero digit d stays zero, and the sign and exponent are dropped: "-0E999" is
    // plain 0.
    if (!digits.empty()) {
        d.m_coef.set_str(digits, 10);
        if (negative)
            d.m_coef = -d.m_coef;
        d.m_exp = exp;
    }
    d.oracle();
    out = d;
    return true;
}

XeDecimal XeDecimal::FromText(const QString &text)
{
    XeDecimal d;
    if (!Parse(text, d))
        throw XeError(1722, QStringLiteral("invalid number"));
    return d;
}

XeDecimal XeDecimal::FromDouble(double value)
{
    if (!std::isfinite(value))
        overflow();
    // Below 2^53 a double holds every whole number exactly, so these convert without going through
    // text.
    if (value == std::trunc(value) && std::fabs(value) < 9.007199254740992e15)
        return XeDecimal(qint64(value));
    // Going through text makes the double nearest to 0.1 the decimal 0.1 and not its long binary
    // expansion.
    char buf[40];
    // 15 significant digits are what a double holds for sure.
    std::snprintf(buf, sizeof buf, "%.14e", value);
    return FromText(QString::fromLatin1(buf));
}

XeDecimal XeDecimal::FromVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
        return XeDecimal(value.toLongLong());
    case QMetaType::Bool:
        return XeDecimal(value.toBool() ? 1 : 0);
    case QMetaType::Double:
    case QMetaType::Float:
        return FromDouble(value.toDouble());
    default:
        // Any other type, unsigned 64-bit integers included, is read from its text. An invalid
        // QVariant has empty text and so raises ORA-01722.
        return FromText(value.toString());
    }
}

QString XeDecimal::CoefficientDigits() const
{
    mpz_class a = abs(m_coef);
    return QString::fromStdString(a.get_str());
}

// Succeeds for whole numbers that fit; otherwise out stays unchanged. As trailing zeros are
// stripped, a negative exponent means a real fraction, and an exponent above 18 means at least
// 10^19, beyond 64 bits.
bool XeDecimal::ToInt64(qint64 &out) const
{
    if (m_exp < 0)
        return false;
    if (m_exp > 18)
        return false;
    mpz_class v = m_coef * powerOfTen(static_cast<unsigned long>(m_exp));
    if (!mpz_fits_slong_p(v.get_mpz_t()))
        return false;
    out = mpz_get_si(v.get_mpz_t());
    return true;
}

double XeDecimal::ToDouble() const
{
    // The text has the form 12345e-2, without a decimal point, so the locale's point character
    // does not matter to strtod.
    const std::string s = (m_coef.get_str() + "e" + std::to_string(m_exp));
    return std::strtod(s.c_str(), nullptr);
}

// Writes all digits without an exponent: 12345 * 10^-2 gives "123.45", and 5 * 10^-2 gives ".05",
// or "0.05" with leadingZero.
QString XeDecimal::plainText(bool leadingZero) const
{
    if (m_coef == 0)
        return QStringLiteral("0");
    QString digits = CoefficientDigits();
    QString out;
    if (m_exp >= 0) {
        out = digits + QString(int(m_exp), u'0');
    } else {
        const int frac = int(-m_exp);
        if (frac >= digits.size())
            out = (leadingZero ? QStringLiteral("0.") : QStringLiteral(".")) + QString(frac - int(digits.size()), u'0') + digits;
        else
            out = digits.left(digits.size() - frac) + u'.' + digits.right(frac);
    }
    if (m_coef < 0)
        out.prepend(u'-');
    return out;
}

QString XeDecimal::ToText() const
{
    if (m_coef == 0)
        return QStringLiteral("0");
    int mag = Magnitude();
    if (mag < kTextDigits && mag >= -kTextDigits) {
        // Plain, with at most 40 digits: fractions are rounded to fit.
        const long place = mag >= 0 ? -(kTextDigits - (mag + 1)) : -kTextDigits;
        const XeDecimal r = atPlace(place, true);
        // Rounding can carry into a 41st digit; such a value falls through to the scientific form.
        if (r.m_coef != 0 && r.Magnitude() < kTextDigits)
            return r.plainText(false);
    }
    // Scientific, 40 characters: d.ddd...E+nn
    for (int pass = 0; pass < 2; ++pass) {
        const QString expPart = QStringLiteral("E%1%2").arg(QLatin1Char(mag < 0 ? '-' : '+')).arg(std::abs(mag), 2, 10, QLatin1Char('0'));
        // For "E+40" this leaves 34 decimals: 1 digit, the point, 34 decimals and 4 characters
        // make 40. A minus sign comes on top.
        const int decimals = kTextDigits - 2 - int(expPart.size());
        const XeDecimal r = atPlace(mag - decimals, true);
        // A carry such as 9.99... to 10 changes the exponent and perhaps its width, so the layout
        // is worked out once more with the new magnitude.
        if (r.Magnitude() != mag) {
            mag = r.Magnitude();
            continue;
        }
        QString digits = r.CoefficientDigits();
        // Normalized digits may be few, so they are filled up with zeros: 10^40 prints as
        // 1.000...E+40.
        digits += QString(decimals + 1 - int(digits.size()) > 0 ? decimals + 1 - int(digits.size()) : 0, u'0');
        QString out = digits.left(1) + u'.' + digits.mid(1, decimals) + expPart;
        if (m_coef < 0)
            out.prepend(u'-');
        return out;
    }
    return plainText(false);
}

// Picks the simplest type that gives the value back unchanged: a 64-bit integer, then a double for
// up to 15 digits, which FromDouble() restores, then text.
QVariant XeDecimal::ToVariant() const
{
    qint64 i = 0;
    if (ToInt64(i))
        return QVariant(qlonglong(i));
    if (digitCount(m_coef) <= 15)
        return QVariant(ToDouble());
    // ToText() cuts fractions at 40 decimal places, so a small number with many digits can lose
    // some; reading the text back finds that out.
    const QString text = ToText();
    XeDecimal back;
    if (Parse(text, back) && back.Compare(*this) == 0)
        return text;
    // Too many digits for Oracle's own text: exact scientific notation.
    const QString digits = CoefficientDigits();
    QString exact = digits.left(1) + (digits.size() > 1 ? u'.' + digits.mid(1) : QString()) +
                    QStringLiteral("E%1").arg(Magnitude());
    if (m_coef < 0)
        exact.prepend(u'-');
    return exact;
}

QString XeDecimal::ToSqlLiteral() const
{
    qint64 i = 0;
    // 19 digits are text, as for the wider ones: not every reader of SQL
    // text takes them for an integer.
    if (ToInt64(i) && i > -1000000000000000000LL && i < 1000000000000000000LL)
        return QString::number(i);
    const QVariant v = ToVariant();
    // A value that would be a double is written from its own decimal digits, not from the double's
    // text.
    QString text = v.typeId() == QMetaType::Double ? plainText(true) : v.toString();
    return QStringLiteral("xe_number('%1')").arg(text);
}

XeDecimal XeDecimal::operator+(const XeDecimal &b) const
{
    if (m_coef == 0)
        return b;
    if (b.m_coef == 0)
        return *this;
    // Both coefficients are brought to the smaller exponent, which keeps the shifts non-negative
    // and the sum exact: 1200 + 0.5 becomes (12000 + 5) * 10^-1.
    const long e = std::min(m_exp, b.m_exp);
    XeDecimal out(m_coef * powerOfTen(static_cast<unsigned long>(m_exp - e)) +
                      b.m_coef * powerOfTen(static_cast<unsigned long>(b.m_exp - e)),
                  e);
    return out.oracle();
}

XeDecimal XeDecimal::operator-(const XeDecimal &b) const { return *this + (-b); }

XeDecimal XeDecimal::operator-() const
{
    XeDecimal out = *this;
    out.m_coef = -out.m_coef;
    return out;
}

XeDecimal XeDecimal::operator*(const XeDecimal &b) const
{
    XeDecimal out(m_coef * b.m_coef, m_exp + b.m_exp);
    return out.oracle();
}

// Scales the dividend up before an integer division. For 1/3 the shift is 44, the quotient is 44
// threes with exponent -44, and oracle() rounds it to 40 digits.
XeDecimal XeDecimal::operator/(const XeDecimal &b) const
{
    if (b.m_coef == 0)
        throw XeError(1476, QStringLiteral("divisor is equal to zero"));
    if (m_coef == 0)
        return XeDecimal();
    // Enough digits for 40 significant ones and the rounding digit; the
    // truncated rest cannot change a half-away-from-zero rounding.
    const int shift = std::max(0, 44 + digitCount(b.m_coef) - digitCount(m_coef));
    mpz_class q;
    mpz_tdiv_q(q.get_mpz_t(), mpz_class(m_coef * powerOfTen(static_cast<unsigned long>(shift))).get_mpz_t(),
               b.m_coef.get_mpz_t());
    XeDecimal out(q, m_exp - b.m_exp - shift);
    return out.oracle();
}

// The remainder takes the sign of the dividend: -11 and 4 give -3. A zero divisor returns the
// dividend and raises no error, unlike Remainder().
XeDecimal XeDecimal::Mod(const XeDecimal &n) const
{
    if (n.m_coef == 0)
        return *this;
    // Exact: m - n * trunc(m / n) on the aligned coefficients.
    const long e = std::min(m_exp, n.m_exp);
    const mpz_class a = m_coef * powerOfTen(static_cast<unsigned long>(m_exp - e));
    const mpz_class b = n.m_coef * powerOfTen(static_cast<unsigned long>(n.m_exp - e));
    mpz_class r;
    mpz_tdiv_r(r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
    XeDecimal out(r, e);
    return out.oracle();
}

// Returns -1, 0 or 1. Differing signs decide at once; otherwise the coefficients are compared at a
// common exponent.
int XeDecimal::Compare(const XeDecimal &b) const
{
    const int sa = sgn(m_coef);
    const int sb = sgn(b.m_coef);
    if (sa != sb)
        return sa < sb ? -1 : 1;
    if (sa == 0)
        return 0;
    const long e = std::min(m_exp, b.m_exp);
    const mpz_class x = m_coef * powerOfTen(static_cast<unsigned long>(m_exp - e));
    const mpz_class y = b.m_coef * powerOfTen(static_cast<unsigned long>(b.m_exp - e));
    const int c = cmp(x, y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Negative places round left of the point: 1250 with -2 becomes 1300. The range check is needed
// again because rounding up can carry past the largest NUMBER.
XeDecimal XeDecimal::Round(int places) const
{
    XeDecimal out = atPlace(-places, true);
    return out.oracle();
}

// Cutting digits never makes the value larger in size, so no range check follows.
XeDecimal XeDecimal::Trunc(int places) const { return atPlace(-places, false); }

XeDecimal XeDecimal::Floor() const
{
    // Truncation goes toward zero, so a negative value with a fraction needs one less: -1.5 gives
    // -1, then -2. Ceil() mirrors this for positive values.
    XeDecimal t = Trunc(0);
    if (Sign() < 0 && t.Compare(*this) != 0)
        t = t - XeDecimal(1);
    return t;
}

XeDecimal XeDecimal::Ceil() const
{
    XeDecimal t = Trunc(0);
    if (Sign() > 0 && t.Compare(*this) != 0)
        t = t + XeDecimal(1);
    return t;
}

XeDecimal XeDecimal::Abs() const
{
    XeDecimal out = *this;
    out.m_coef = abs(out.m_coef);
    return out;
}

XeDecimal XeDecimal::RoundSignificant(int digits) const
{
    if (m_coef == 0)
        return *this;
    // 1234.5 to 2 digits has magnitude 3, so it is rounded at place 2 and gives 1200.
    XeDecimal out = atPlace(long(Magnitude()) - digits + 1, true);
    return out.oracle();
}

// The MPFR value as a NUMBER: its first 60 decimal digits, then Oracle's
// rounding and range.
static XeDecimal fromMpfr(const mpfr_t x)
{
    if (mpfr_nan_p(x) || mpfr_inf_p(x))
        overflow();
    if (mpfr_zero_p(x))
        return XeDecimal();
    mpfr_exp_t e = 0;
    // MPFR returns the digits without a point: 2.5 comes as "2500..." with e = 1, and the text
    // built from it ends in E-59. The string belongs to MPFR's allocator and must go back through
    // mpfr_free_str.
    std::unique_ptr<char, void (*)(char *)> digits(mpfr_get_str(nullptr, &e, 10, kMpfrDigits, x, MPFR_RNDN),
                                                   mpfr_free_str);
    // digits: an optional sign and kMpfrDigits digits d, the value 0.d * 10^e.
    return XeDecimal::FromText(QStringLiteral("%1E%2").arg(QLatin1String(digits.get())).arg(qint64(e) - kMpfrDigits));
}

XeDecimal XeDecimal::Sqrt() const
{
    if (Sign() < 0)
        outOfRange(*this);
    Mpfr x;
    toMpfr(m_coef, m_exp, x.v);
    mpfr_sqrt(x.v, x.v, MPFR_RNDN);
    return fromMpfr(x.v);
}

XeDecimal XeDecimal::Exp() const
{
    // From 10^5 up the result is far outside NUMBER's range either way.
    if (m_coef != 0 && Magnitude() > 4) {
        if (Sign() > 0)
            overflow();
        return XeDecimal();
    }
    // Smaller arguments can still leave the range: 300 gives about 1.9E+130, and the error then
    // comes from fromMpfr().
    Mpfr x;
    toMpfr(m_coef, m_exp, x.v);
    mpfr_exp(x.v, x.v, MPFR_RNDN);
    return fromMpfr(x.v);
}

XeDecimal XeDecimal::Ln() const
{
    if (Sign() <= 0)
        outOfRange(*this);
    Mpfr x;
    toMpfr(m_coef, m_exp, x.v);
    mpfr_log(x.v, x.v, MPFR_RNDN);
    return fromMpfr(x.v);
}

// This object is the base and value the argument. Base 1 is refused because its logarithm, the
// divisor below, is zero. A tiny binary error in ln(1000) / ln(10) disappears when fromMpfr()
// rounds to 60 digits, which leaves 3.
XeDecimal XeDecimal::Log(const XeDecimal &value) const
{
    if (Sign() <= 0 || Compare(XeDecimal(1)) == 0)
        outOfRange(*this);
    if (value.Sign() <= 0)
        outOfRange(value);
    Mpfr base;
    Mpfr x;
    toMpfr(m_coef, m_exp, base.v);
    toMpfr(value.m_coef, value.m_exp, x.v);
    mpfr_log(base.v, base.v, MPFR_RNDN);
    mpfr_log(x.v, x.v, MPFR_RNDN);
    mpfr_div(x.v, x.v, base.v, MPFR_RNDN);
    return fromMpfr(x.v);
}

XeDecimal XeDecimal::Power(const XeDecimal &exponent) const
{
    const bool whole = exponent.IsInteger();
    // Zero as the base: exponent 0 gives 1 and a positive one gives 0. A negative whole exponent
    // raises ORA-01476, and a negative fraction ORA-01428.
    if (m_coef == 0) {
        if (exponent.Sign() == 0)
            return XeDecimal(1);
        if (exponent.Sign() > 0)
            return XeDecimal();
        if (whole)
            throw XeError(1476, QStringLiteral("divisor is equal to zero"));
        outOfRange(*this);
    }
    if (Sign() < 0 && !whole)
        outOfRange(*this);
    // The result's size first: 10^(log10|base| * exponent) far outside
    // NUMBER's range needs no digits (and MPFR no giant exponents).
    const double size = std::log10(std::fabs(ToDouble())) * exponent.ToDouble();
    if (size > 200)
        overflow();
    if (size < -200)
        return XeDecimal();
    Mpfr base;
    Mpfr e;
    toMpfr(m_coef, m_exp, base.v);
    toMpfr(exponent.m_coef, exponent.m_exp, e.v);
    mpfr_pow(base.v, base.v, e.v, MPFR_RNDN);
    return fromMpfr(base.v);
}

XeDecimal XeDecimal::Trigonometric(Trig function) const
{
    if ((function == Trig::Asin || function == Trig::Acos) && Abs().Compare(XeDecimal(1)) > 0)
        outOfRange(*this);
    // A whole argument exactly, however large: the periodic functions of
    // 1E+100 depend on its every bit.
    mpfr_prec_t bits = kMpfrBits;
    // A factor of ten needs about 3.32 bits, so 4 per power are enough. For 1E+100 this gives 1 +
    // 400 + 8 = 409 bits in place of 320.
    if (m_exp > 0)
        bits = std::max<mpfr_prec_t>(bits, mpfr_prec_t(mpz_sizeinbase(m_coef.get_mpz_t(), 2)) + 4 * m_exp + 8);
    Mpfr x(bits);
    toMpfr(m_coef, m_exp, x.v);
    Mpfr r;
    switch (function) {
    case Trig::Sin: mpfr_sin(r.v, x.v, MPFR_RNDN); break;
    case Trig::Cos: mpfr_cos(r.v, x.v, MPFR_RNDN); break;
    case Trig::Tan: mpfr_tan(r.v, x.v, MPFR_RNDN); break;
    case Trig::Asin: mpfr_asin(r.v, x.v, MPFR_RNDN); break;
    case Trig::Acos: mpfr_acos(r.v, x.v, MPFR_RNDN); break;
    case Trig::Atan: mpfr_atan(r.v, x.v, MPFR_RNDN); break;
    case Trig::Sinh: mpfr_sinh(r.v, x.v, MPFR_RNDN); break;
    case Trig::Cosh: mpfr_cosh(r.v, x.v, MPFR_RNDN); break;
    case Trig::Tanh: mpfr_tanh(r.v, x.v, MPFR_RNDN); break;
    }
    return fromMpfr(r.v);
}

// This object is the y coordinate and the parameter the x coordinate, so the signs of both choose
// the quadrant. Two zeros give 0.
XeDecimal XeDecimal::Atan2(const XeDecimal &x) const
{
    Mpfr y;
    Mpfr b;
    toMpfr(m_coef, m_exp, y.v);
    toMpfr(x.m_coef, x.m_exp, b.v);
    mpfr_atan2(y.v, y.v, b.v, MPFR_RNDN);
    return fromMpfr(y.v);
}

// Fractions are cut off first. GMP treats negative numbers as two's complement of unlimited width,
// so -1 and 5 give 5.
XeDecimal XeDecimal::BitAnd(const XeDecimal &b) const
{
    auto whole = [](const XeDecimal &d) {
        const XeDecimal t = d.Trunc(0);
        return mpz_class(t.m_coef * powerOfTen(static_cast<unsigned long>(t.m_exp)));
    };
    mpz_class r;
    mpz_and(r.get_mpz_t(), whole(*this).get_mpz_t(), whole(b).get_mpz_t());
    XeDecimal out(r, 0);
    return out.oracle();
}

XeDecimal XeDecimal::Remainder(const XeDecimal &n) const
{
    if (n.m_coef == 0)
        throw XeError(1476, QStringLiteral("divisor is equal to zero"));
    const long e = std::min(m_exp, n.m_exp);
    const mpz_class a = m_coef * powerOfTen(static_cast<unsigned long>(m_exp - e));
    const mpz_class b = n.m_coef * powerOfTen(static_cast<unsigned long>(n.m_exp - e));
    // q = a / b rounded to the nearest whole number, ties to even.
    mpz_class q;
    mpz_class r;
    mpz_fdiv_qr(q.get_mpz_t(), r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t()); // 0 <= r/b < 1
    const int c = cmp(mpz_class(abs(r) * 2), mpz_class(abs(b)));
    // 7 and 2 give q = 3 with a tie; 3 is odd, so q becomes 4 and the result is -1, where Mod()
    // gives 1. For 5 and 2, q stays at the even 2 and the result is 1.
    if (c > 0 || (c == 0 && mpz_odd_p(q.get_mpz_t())))
        q += 1;
    XeDecimal out(mpz_class(a - b * q), e);
    return out.oracle();
}

namespace {

// Powers of ten that a double holds exactly.
constexpr double kExactPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr double kShortLimit = 1e15; // coefficients of at most 15 digits

} // namespace

// Tells whether value already fits the column without rounding. False may just mean that this
// quick test cannot decide, as for more than 15 digits or a scale above 22, and whole is then not
// set. A negative precision counts as 38.
bool XeDecimal::KeepsInColumn(double value, int precision, int scale, bool &whole)
{
    if (scale < 0 || scale > 22 || !std::isfinite(value))
        return false;
    const int p = precision < 0 ? 38 : precision;
    // The coefficient at the column's scale. The quotient of two exact
    // doubles is correctly rounded: equal to value only when value is the
    // nearest double of that decimal, and a decimal of at most 15 digits
    // is what reading value to 15 digits gives back.
    const double coefficient = std::round(value * kExactPowers[scale]);
    const double limit = p < 15 ? kExactPowers[p] : kShortLimit;
    if (!(std::fabs(coefficient) < limit) || coefficient / kExactPowers[scale] != value)
        return false;
    whole = value == std::trunc(value);
    return true;
}

// Reads n characters of plain decimal text; a plus sign, blank or exponent returns false and
// leaves the outputs unset. When whole is false, integer holds the bare coefficient and real the
// value: "12.50" gives 125 and 12.5.
bool XeDecimal::ReadShort(const char *text, qsizetype n, bool &whole, qint64 &integer, double &real)
{
    qsizetype i = 0;
    const bool negative = n > 0 && text[0] == '-';
    if (negative)
        ++i;
    qint64 coefficient = 0;
    int significant = 0;
    int decimals = 0;
    int trailingZeros = 0; // zeros at the end of the decimals
    bool digit = false;
    bool point = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        digit = true;
        if (point) {
            ++decimals;
            trailingZeros = c == '0' ? trailingZeros + 1 : 0;
        }
        if (significant == 0 && c == '0')
            continue;
        // Zeros at the end of the decimals may exceed the 15 digits, as they are removed below,
        // but 18 digits is the limit so that coefficient fits in 64 bits.
        if (++significant > 15 + trailingZeros || significant > 18)
            return false;
        coefficient = coefficient * 10 + (c - '0');
    }
    if (!digit)
        return false;
    // Zeros at the end of the decimals change nothing.
    for (; trailingZeros > 0 && decimals > 0 && coefficient != 0; --trailingZeros, --decimals)
        coefficient /= 10;
    // For zero the loop above does not run, so "0.00" is made whole here.
    if (coefficient == 0)
        decimals = 0;
    if (coefficient >= qint64(kShortLimit) || decimals > 22)
        return false;
    if (negative)
        coefficient = -coefficient;
    whole = decimals == 0;
    integer = coefficient;
    real = whole ? double(coefficient) : double(coefficient) / kExactPowers[decimals];
    return true;
}

// Adds x with direction 1 or takes it out again with -1; a value taken out must have been added
// before. The sums are exact integers, so removal leaves no rounding error behind. m_sum is scaled
// by 10^m_exp and m_squares by 10^(2 * m_exp).
void XeMoments::Add(const XeDecimal &x, int direction)
{
    m_count += direction;
    // A zero changes the count but neither sum.
    if (x.m_coef == 0)
        return;
    if (m_squares == 0) {
        // No value but zeros held (squares are positive): x sets the scale.
        m_sum = 0;
        m_exp = x.m_exp;
    } else if (x.m_exp < m_exp) {
        // A finer last digit: the sums move down to it.
        const unsigned long shift = static_cast<unsigned long>(m_exp - x.m_exp);
        m_sum *= powerOfTen(shift);
        // Squares move by twice the shift. With 12 held, adding 0.5 turns 12 and 144 into 120 and
        // 14400, then 125 and 14425, meaning 12.5 and 144.25.
        m_squares *= powerOfTen(2 * shift);
        m_exp = x.m_exp;
    }
    const mpz_class v = x.m_coef * powerOfTen(static_cast<unsigned long>(x.m_exp - m_exp));
    if (direction > 0) {
        m_sum += v;
        m_squares += v * v;
    } else {
        m_sum -= v;
        m_squares -= v * v;
    }
}

// Returns false, with out unchanged, for fewer than two values in a sample or none in a
// population. For 2 and 4 the numerator is 2 * 20 - 6 * 6 = 4, which gives 2 for the sample and 1
// for the population.
bool XeMoments::Variance(bool sample, XeDecimal &out) const
{
    if (m_count < (sample ? 2 : 1))
        return false;
    // (n * sum(x^2) - sum(x)^2) / (n * (n - 1)) or / n^2, exact to the division.
    const mpz_class n(static_cast<long>(m_count));
    const mpz_class numerator = n * m_squares - m_sum * m_sum;
    const mpz_class denominator = sample ? mpz_class(n * (n - 1)) : mpz_class(n * n);
    out = XeDecimal(numerator, 2 * m_exp) / XeDecimal(denominator, 0);
    return true;
}

XeDecimal XeDecimal::ForColumn(int precision, int scale) const
{
    const int p = precision < 0 ? 38 : precision;
    // Rounding comes before the precision check: 99.995 in NUMBER(4,2) becomes 100 and raises
    // ORA-01438, while 99.994 is stored as 99.99. Zero is exempt because its magnitude of 0 would
    // fail where precision equals scale.
    const XeDecimal r = Round(scale);
    if (r.m_coef != 0 && r.Magnitude() >= p - scale)
        throw XeError(1438, QStringLiteral("value larger than specified precision allowed for this column"));
    return r;
}

} // namespace xe
