/*
 * Implements the SQL functions and C++ helpers that parse, format, round and calculate with
 * timestamps and intervals as Oracle would. A timestamp travels through SQL as text and is worked
 * on as XeTimestamp: whole seconds counted from Julian day 0, plus nanoseconds. Day-to-second
 * intervals are signed nanosecond counts and year-to-month intervals are signed month counts, both
 * plain 64-bit integers. The SQL functions convert their arguments, calculate, and turn the result
 * back into text or an integer, with bad input raised as XeError. Wall-clock fields are carried in
 * UTC, and the machine's zone is consulted just for offsets and the current time.
 */
#include "XeStandin/XeTime.h"

#include "XeStandin/XeFunctions.h"
#include "XeStandin/XeSession.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>
#include <ctime>
#include <limits>

namespace xe {

namespace {

constexpr qint64 kNanosPerSecond = 1000000000LL;
constexpr qint64 kSecondsPerDay = 86400LL;
// Indexed by a digit count from 0 to 9, so callers clamp with qBound first. 10^(9 - digits) is the
// rounding unit in nanoseconds: 3 digits give 1,000,000. 10^lead is the first value too large for
// a leading field of that many digits.
constexpr qint64 kPowers[10] = {1LL, 10LL, 100LL, 1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL, 100000000LL,
                                1000000000LL};

// The clock fields of a timestamp or interval text, with Oracle's errors.
void checkClock(int hour, int minute, int second)
{
    // Upper bounds are enough here, because the callers pass fields captured as plain digits, and
    // a group that did not match converts to 0.
    if (hour > 23)
        throw XeError(1850, QStringLiteral("hour must be between 0 and 23"));
    if (minute > 59)
        throw XeError(1851, QStringLiteral("minutes must be between 0 and 59"));
    if (second > 59)
        throw XeError(1852, QStringLiteral("seconds must be between 0 and 59"));
}

// The limit comes from holding nanoseconds in a signed 64-bit integer: about 9.22e18 ns divided by
// 86,400e9 ns a day is 106,751 whole days and a part.
[[noreturn]] void tooLong()
{
    throw XeError(3001, QStringLiteral("unimplemented feature: INTERVAL DAY TO SECOND values of more than 106751 days "
                                       "(the XE stand-in cannot run it)"));
}

// An empty string counts as null, as in Oracle, so the SQL functions that test with this return
// null for '' as well.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

bool isNumber(const QVariant &v)
{
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int;
}

double number(const QVariant &v)
{
    if (isNumber(v))
        return v.toDouble();
    return ParseNumber(v.toString()).toDouble();
}

// Integers pass through unchanged, which matters for nanosecond counts: above 2^53 a double no
// longer holds each whole number. Other values go through double and are rounded to the nearest
// integer, halves away from zero.
qint64 integer(const QVariant &v)
{
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toLongLong();
    return qint64(std::llround(number(v)));
}

// A date or timestamp argument (SQLite text); ORA-01861 for anything else.
XeTimestamp timestampArg(const QVariant &v)
{
    XeTimestamp t;
    if (v.typeId() == QMetaType::QDateTime)
        return XeTimestamp::FromDateTime(v.toDateTime());
    if (!ParseTimestampText(v.toString(), t))
        throw XeError(1861, QStringLiteral("literal does not match format string"));
    return t;
}

// Interval arithmetic goes through this and mulChecked so that an overflow becomes an error
// instead of a wrapped, plausible-looking interval.
qint64 addChecked(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (__builtin_add_overflow(a, b, &r))
        tooLong();
    return r;
}

qint64 mulChecked(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        tooLong();
    return r;
}

// Nanoseconds from a count of a unit, rounded to the nanosecond.
qint64 nanosOf(long double count, long double unitNanos)
{
    const long double n = std::round(count * unitNanos);
    // Written as a negated "less than" so that NaN is refused too. The bound lies just under the
    // 64-bit maximum of about 9.223e18, which keeps the cast below in range.
    if (!(std::fabs(n) < 9.2e18L))
        tooLong();
    return qint64(n);
}

XeTimestamp addNanos(const XeTimestamp &t, qint64 nanos)
{
    XeTimestamp r = t;
    qint64 secs = nanos / kNanosPerSecond;
    qint64 rest = nanos % kNanosPerSecond + t.Nanos;
    if (rest < 0) {
        rest += kNanosPerSecond;
        --secs;
    } else if (rest >= kNanosPerSecond) {
        rest -= kNanosPerSecond;
        ++secs;
    }
    r.Seconds += secs;
    r.Nanos = int(rest);
    return r;
}

// Called on results before they become text, since rounding or interval arithmetic can carry a
// valid timestamp out of the supported years.
void checkYear(const XeTimestamp &t)
{
    const QDate d = QDate::fromJulianDay(t.Seconds / kSecondsPerDay);
    if (!d.isValid() || d.year() < -4712 || d.year() > 9999 || d.year() == 0)
        throw XeError(1841, QStringLiteral("(full) year must be between -4713 and +9999, and not be 0"));
}

QString timestampResult(const XeTimestamp &t, bool keepFraction)
{
    checkYear(t);
    XeTimestamp r = t;
    if (!keepFraction)
        r.Nanos = 0; // a DATE keeps whole seconds
    return TimestampText(r);
}

// ---- SQL functions -----------------------------------------------------------

// xe_ts(text): a TIMESTAMP literal ('yyyy-mm-dd hh24:mi:ss[.ff]').
QVariant fTimestampLiteral(XeFunctionContext *, const QVariantList &a)
{
    // The time of day is optional, and so are its seconds and fraction; groups left out are
    // captured as empty and read as 0. '2024-2-5 7:30' is accepted and means 07:30:00.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,4})-(\\d{1,2})-(\\d{1,2})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.(\\d{0,9}))?)?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(a[0].toString());
    if (!m.hasMatch())
        throw XeError(1861, QStringLiteral("literal does not match format string"));
    const int month = m.captured(2).toInt();
    // Month and year are checked before a QDate is built from them, because daysInMonth needs a
    // valid date and QDate has no year 0. Each wrong field also gets its own Oracle error this
    // way: '2024-2-30' passes the month test and then fails against 29 days.
    if (month < 1 || month > 12)
        throw XeError(1843, QStringLiteral("not a valid month"));
    const int year = m.captured(1).toInt();
    if (year == 0)
        throw XeError(1841, QStringLiteral("(full) year must be between -4713 and +9999, and not be 0"));
    const QDate first(year, month, 1);
    const int day = m.captured(3).toInt();
    if (day < 1 || day > first.daysInMonth())
        throw XeError(1847, QStringLiteral("day of month must be between 1 and last day of month"));
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    checkClock(hour, minute, second);
    const QString fraction = m.captured(7);
    // The digits are a decimal fraction, so they are padded on the right: '.5' becomes 500000000
    // and '.05' becomes 050000000.
    const int nanos = fraction.isEmpty() ? 0 : fraction.leftJustified(9, u'0').toInt();
    return TimestampText(
        XeTimestamp::FromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc()), nanos));
}

// xe_ts_round(v, digits): v for a TIMESTAMP(digits) column.
QVariant fTimestampRound(XeFunctionContext *, const QVariantList &a)
{
    if (isNull(a[0]))
        return QVariant();
    const XeTimestamp t = RoundTimestamp(timestampArg(a[0]), int(integer(a[1])));
    // Checked after rounding, as the carry can leave the range: 9999-12-31 23:59:59.9 rounded to 0
    // digits lands in year 10000.
    checkYear(t);
    return TimestampText(t);
}

// xe_to_timestamp(text [, format]): the session's NLS_TIMESTAMP_FORMAT
// without a format.
QVariant fToTimestamp(XeFunctionContext *ctx, const QVariantList &a)
{
    if (isNull(a[0]))
        return QVariant();
    XeTimestamp already;
    // Only the one-argument form takes this short cut. With a second argument, even a null one,
    // the text is read by a format: the given one, or the session's when it is null.
    if (a.size() < 2 && !isNumber(a[0]) && ParseTimestampText(a[0].toString(), already))
        return TimestampText(already); // already a date or timestamp
    const QString format = a.size() > 1 && !isNull(a[1]) ? a[1].toString() : ctx->NlsTimestampFormat();
    int nanos = 0;
    const QDateTime d = ParseDate(isNumber(a[0]) ? NumberToText(a[0]) : a[0].toString(), format,
                                  ctx->NlsDateLanguage(), &nanos);
    return TimestampText(XeTimestamp::FromDateTime(d, nanos));
}

// xe_ts_char(v, format, scale): TO_CHAR of a TIMESTAMP of that time scale.
QVariant fTimestampChar(XeFunctionContext *ctx, const QVariantList &a)
{
    if (isNull(a[0]))
        return QVariant();
    const XeTimestamp t = timestampArg(a[0]);
    const int scale = int(integer(a[2]));
    // The scale holds both the fraction digits and whether the value is zoned. Zoned values use
    // another default format and also pass the local offset that applies at that wall-clock time.
    if (ScaleZoned(scale))
        return FormatDate(t.ToDateTime(), isNull(a[1]) ? ctx->NlsTimestampTzFormat() : a[1].toString(),
                          ctx->NlsDateLanguage(), t.Nanos, ScaleFraction(scale), LocalOffsetMinutes(t));
    const QString format = isNull(a[1]) ? ctx->NlsTimestampFormat() : a[1].toString();
    return FormatDate(t.ToDateTime(), format, ctx->NlsDateLanguage(), t.Nanos, ScaleFraction(scale));
}

// xe_ts_add(v, nanos, keep): a date or timestamp moved by an interval;
// keep 0 gives a DATE.
QVariant fTimestampAdd(XeFunctionContext *, const QVariantList &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    return timestampResult(addNanos(timestampArg(a[0]), integer(a[1])), integer(a[2]) != 0);
}

// xe_ts_add_months(v, months, keep): an INTERVAL YEAR TO MONTH keeps the
// day of the month; a day the month does not have is an error.
QVariant fTimestampAddMonths(XeFunctionContext *, const QVariantList &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    const XeTimestamp t = timestampArg(a[0]);
    const QDateTime d = t.ToDateTime();
    const qint64 months = integer(a[1]);
    // 120,000 months are 10,000 years, more than the supported range spans in either era. The test
    // also makes the narrowing to int below harmless.
    if (months > 120000 || months < -120000)
        throw XeError(1841, QStringLiteral("(full) year must be between -4713 and +9999, and not be 0"));
    const QDate target = d.date().addMonths(int(months));
    // QDate::addMonths moves a day the target month lacks back to its last day, so a changed day
    // reveals the case: January 31 plus one month comes back as February 28 or 29 and is refused.
    if (target.day() != d.date().day())
        throw XeError(1839, QStringLiteral("date not valid for month specified"));
    return timestampResult(XeTimestamp::FromDateTime(QDateTime(target, d.time(), QTimeZone::utc()), t.Nanos), integer(a[2]) != 0);
}

// xe_ts_diff(a, b): a - b as an INTERVAL DAY TO SECOND.
QVariant fTimestampDiff(XeFunctionContext *, const QVariantList &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    const XeTimestamp x = timestampArg(a[0]);
    const XeTimestamp y = timestampArg(a[1]);
    // The nanosecond difference may be negative, and the sum corrects for it: 10.2 s minus 9.7 s
    // is 1,000,000,000 + (200,000,000 - 700,000,000) = 500,000,000. Timestamps more than about 292
    // years apart overflow the product and raise the error of tooLong.
    return qlonglong(addChecked(mulChecked(x.Seconds - y.Seconds, kNanosPerSecond), qint64(x.Nanos) - y.Nanos));
}

// xe_systimestamp(): now, to the microsecond (SYSTIMESTAMP, LOCALTIMESTAMP).
QVariant fSystimestamp(XeFunctionContext *, const QVariantList &)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // fromSecsSinceEpoch yields local time, and FromDateTime copies its date and clock fields, so
    // the result is this machine's wall clock and not UTC.
    const QDateTime d = QDateTime::fromSecsSinceEpoch(qint64(now.tv_sec));
    return TimestampText(XeTimestamp::FromDateTime(d, int(now.tv_nsec / 1000 * 1000)));
}

// xe_ts_date(v): CAST(timestamp AS DATE), rounded to the second.
QVariant fTimestampDate(XeFunctionContext *, const QVariantList &a)
{
    if (isNull(a[0]))
        return QVariant();
    // Rounding comes first and can carry through to the date: 23:59:59.5 becomes 00:00:00 of the
    // next day. After that no fraction is left for keepFraction to cut.
    return timestampResult(RoundTimestamp(timestampArg(a[0]), 0), false);
}

QVariant fDsChar(XeFunctionContext *, const QVariantList &a)
{
    if (isNull(a[0]))
        return QVariant();
    return FormatDsInterval(integer(a[0]), int(integer(a[1])), int(integer(a[2])));
}

QVariant fYmChar(XeFunctionContext *, const QVariantList &a)
{
    if (isNull(a[0]))
        return QVariant();
    return FormatYmInterval(integer(a[0]), int(integer(a[1])));
}

// xe_ds_store(nanos, lead, digits): for an INTERVAL DAY(lead) TO
// SECOND(digits) column: rounded, ORA-01873 when the days do not fit.
QVariant fDsStore(XeFunctionContext *, const QVariantList &a)
{
    if (isNull(a[0]))
        return QVariant();
    // With digits 2 the unit is 10,000,000 ns. For n = -1,235,000,000 the remainder is -5,000,000,
    // exactly half a unit, so n becomes -1,230,000,000 and then -1,240,000,000: halves round away
    // from zero for both signs.
    const qint64 unit = kPowers[9 - qBound(0, int(integer(a[2])), 9)];
    qint64 n = integer(a[0]);
    const qint64 rest = n % unit;
    n -= rest;
    if (2 * (rest < 0 ? -rest : rest) >= unit)
        n = addChecked(n, rest < 0 ? -unit : unit);
    // The days are counted after rounding, because rounding can add one: 99 days 23:59:59.9 stored
    // with digits 0 becomes 100 days, which no longer fits a lead of 2.
    const qint64 days = (n < 0 ? -n : n) / (kSecondsPerDay * kNanosPerSecond);
    if (days >= kPowers[qBound(0, int(integer(a[1])), 9)])
        throw XeError(1873, QStringLiteral("the leading precision of the interval is too small"));
    return qlonglong(n);
}

QVariant fYmStore(XeFunctionContext *, const QVariantList &a)
{
    if (isNull(a[0]))
        return QVariant();
    const qint64 m = integer(a[0]);
    // Just the whole years count against the lead: with lead 2, 1199 months (99 years 11 months)
    // fit and 1200 months do not.
    if ((m < 0 ? -m : m) / 12 >= kPowers[qBound(0, int(integer(a[1])), 9)])
        throw XeError(1873, QStringLiteral("the leading precision of the interval is too small"));
    return qlonglong(m);
}

QVariant fToDsInterval(XeFunctionContext *, const QVariantList &a)
{
    if (isNull(a[0]))
        return QVariant();
    return qlonglong(ParseDsInterval(a[0].toString()));
}

QVariant fToYmInterval(XeFunctionContext *, const QVariantList &a)
{
    if (isNull(a[0]))
        return QVariant();
    return qlonglong(ParseYmInterval(a[0].toString()));
}

// xe_numtods(n, unit): NUMTODSINTERVAL.
QVariant fNumToDs(XeFunctionContext *, const QVariantList &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    const QString unit = a[1].toString().trimmed().toUpper();
    long double perUnit = 0;
    if (unit == QLatin1String("DAY"))
        perUnit = 86400.0L * kNanosPerSecond;
    else if (unit == QLatin1String("HOUR"))
        perUnit = 3600.0L * kNanosPerSecond;
    else if (unit == QLatin1String("MINUTE"))
        perUnit = 60.0L * kNanosPerSecond;
    else if (unit == QLatin1String("SECOND"))
        perUnit = kNanosPerSecond;
    else
        throw XeError(1760, QStringLiteral("illegal argument for function"));
    // A count given as text is read straight into long double, not narrowed to double first, since
    // it is about to be multiplied by as much as 8.64e13 and rounded to the nanosecond.
    const long double count = isNumber(a[0]) ? a[0].toDouble() : std::strtold(ParseNumber(a[0].toString()).toString().toLatin1().constData(), nullptr);
    return qlonglong(nanosOf(count, perUnit));
}

// xe_numtoym(n, unit): NUMTOYMINTERVAL.
QVariant fNumToYm(XeFunctionContext *, const QVariantList &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    const QString unit = a[1].toString().trimmed().toUpper();
    double months = number(a[0]);
    if (unit == QLatin1String("YEAR"))
        months *= 12.0;
    else if (unit != QLatin1String("MONTH"))
        throw XeError(1760, QStringLiteral("illegal argument for function"));
    // 1.2e10 months are 10^9 years, the first value beyond a nine-digit year field. The negated
    // comparison refuses NaN as well, so llround gets a value it can represent.
    if (!(std::fabs(months) < 1.2e10))
        throw XeError(1873, QStringLiteral("the leading precision of the interval is too small"));
    return qlonglong(std::llround(months));
}

// Seconds and nanoseconds as a NUMBER (whole, or exact with its fraction).
QVariant secondsValue(bool negative, qint64 seconds, int nanos)
{
    if (nanos == 0)
        return qlonglong(negative ? -seconds : seconds);
    QString f = QStringLiteral("%1").arg(nanos, 9, 10, QLatin1Char('0'));
    while (f.endsWith(u'0'))
        f.chop(1);
    return ParseNumber(QStringLiteral("%1%2.%3").arg(negative ? QStringLiteral("-") : QString()).arg(seconds).arg(f));
}

// xe_time_extract(field, v, source): source 'D' DATE, 'T' TIMESTAMP, 'TZ'
// TIMESTAMP WITH TIME ZONE (this machine's), 'DS' and 'YM' intervals.
QVariant fTimeExtract(XeFunctionContext *, const QVariantList &a)
{
    const QString field = a[0].toString().toUpper();
    const QString source = a[2].toString();
    static const QStringList dateFields{QStringLiteral("YEAR"), QStringLiteral("MONTH"), QStringLiteral("DAY")};
    static const QStringList timeFields{QStringLiteral("HOUR"), QStringLiteral("MINUTE"), QStringLiteral("SECOND")};
    bool allowed = false;
    if (source == QLatin1String("D"))
        allowed = dateFields.contains(field);
    else if (source == QLatin1String("T"))
        allowed = dateFields.contains(field) || timeFields.contains(field);
    else if (source == QLatin1String("TZ")) {
        if (field == QLatin1String("TIMEZONE_REGION") || field == QLatin1String("TIMEZONE_ABBR"))
            throw XeError(3001, QStringLiteral("unimplemented feature: time zones (%1) (the XE stand-in cannot run it)").arg(field));
        allowed = dateFields.contains(field) || timeFields.contains(field) || field == QLatin1String("TIMEZONE_HOUR") ||
                  field == QLatin1String("TIMEZONE_MINUTE");
    }
    else if (source == QLatin1String("DS"))
        allowed = field == QLatin1String("DAY") || timeFields.contains(field);
    else if (source == QLatin1String("YM"))
        allowed = field == QLatin1String("YEAR") || field == QLatin1String("MONTH");
    // The field is checked against the source before the null test, so an impossible combination
    // is an error even for a null value. A source not named above leaves allowed false and ends
    // here too.
    if (!allowed)
        throw XeError(30076, QStringLiteral("invalid extract field for extract source"));
    if (isNull(a[1]))
        return QVariant();
    if (source == QLatin1String("YM")) {
        const qint64 m = integer(a[1]);
        // Both parts keep the sign of the interval, since C++ division truncates toward zero: -14
        // months give YEAR -1 and MONTH -2.
        return qlonglong(field == QLatin1String("YEAR") ? m / 12 : m % 12);
    }
    if (source == QLatin1String("DS")) {
        // DAY, HOUR and MINUTE likewise come out signed: an interval of minus 26 hours gives DAY
        // -1 and HOUR -2.
        const qint64 n = integer(a[1]);
        const qint64 secs = n / kNanosPerSecond;
        if (field == QLatin1String("DAY"))
            return qlonglong(secs / kSecondsPerDay);
        if (field == QLatin1String("HOUR"))
            return qlonglong(secs % kSecondsPerDay / 3600);
        if (field == QLatin1String("MINUTE"))
            return qlonglong(secs % 3600 / 60);
        // Taken from the nanoseconds and not from secs, so that the fraction stays with the
        // seconds. The magnitude is split and the sign handed over separately, as secondsValue
        // expects.
        const qint64 r = n % (60 * kNanosPerSecond);
        return secondsValue(r < 0, (r < 0 ? -r : r) / kNanosPerSecond, int((r < 0 ? -r : r) % kNanosPerSecond));
    }
    const XeTimestamp t = timestampArg(a[1]);
    const QDateTime d = t.ToDateTime();
    if (field == QLatin1String("TIMEZONE_HOUR"))
        return qlonglong(LocalOffsetMinutes(t) / 60);
    // Hours and minutes share the sign of the offset: -210 minutes give TIMEZONE_HOUR -3 and
    // TIMEZONE_MINUTE -30.
    if (field == QLatin1String("TIMEZONE_MINUTE"))
        return qlonglong(LocalOffsetMinutes(t) % 60);
    if (field == QLatin1String("YEAR"))
        return qlonglong(d.date().year());
    if (field == QLatin1String("MONTH"))
        return qlonglong(d.date().month());
    if (field == QLatin1String("DAY"))
        return qlonglong(d.date().day());
    if (field == QLatin1String("HOUR"))
        return qlonglong(d.time().hour());
    if (field == QLatin1String("MINUTE"))
        return qlonglong(d.time().minute());
    return secondsValue(false, d.time().second(), t.Nanos);
}

// xe_ival_mul(v, n, op): an interval times (op '*') or divided by (op '/')
// a number; YEAR TO MONTH values ('YM' as the fourth argument) keep whole
// months, cut toward zero.
QVariant fIntervalScale(XeFunctionContext *, const QVariantList &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    const long double v = (long double)integer(a[0]);
    const long double n = number(a[1]);
    const bool divide = a[2].toString() == QLatin1String("/");
    if (divide && n == 0)
        throw XeError(1476, QStringLiteral("divisor is equal to zero"));
    // Any operator other than '/' multiplies. Both kinds of interval use this raw result, as
    // months or as nanoseconds, and differ in how it is made whole: 7 months / 2 is 3.5 and is cut
    // to 3, -7 / 2 to -3, while nanoseconds are rounded by nanosOf.
    const long double r = divide ? v / n : v * n;
    if (a.value(3).toString() == QLatin1String("YM")) {
        if (!(std::fabs(r) < 1.2e10L))
            throw XeError(1873, QStringLiteral("the leading precision of the interval is too small"));
        return qlonglong(std::trunc(r));
    }
    return qlonglong(nanosOf(r, 1.0L));
}

// xe_session_tz(): SESSIONTIMEZONE, the offset of this machine's zone now.
QVariant fSessionTimeZone(XeFunctionContext *, const QVariantList &)
{
    return OffsetText(QDateTime::currentDateTime().offsetFromUtc() / 60);
}

// Each entry ties the name used in SQL to its argument count and function. xe_to_timestamp has -1
// because it accepts one or two arguments and checks a.size() itself; the others index their
// arguments relying on the count given here.
const QList<XeSqlFunction> kTimeFunctions = {
    {"xe_session_tz", 0, false, fSessionTimeZone},
    {"xe_ts", 1, true, fTimestampLiteral},
    {"xe_ts_round", 2, true, fTimestampRound},
    {"xe_to_timestamp", -1, false, fToTimestamp},
    {"xe_ts_char", 3, false, fTimestampChar},
    {"xe_ts_add", 3, true, fTimestampAdd},
    {"xe_ts_add_months", 3, true, fTimestampAddMonths},
    {"xe_ts_diff", 2, true, fTimestampDiff},
    {"xe_systimestamp", 0, false, fSystimestamp},
    {"xe_ts_date", 1, true, fTimestampDate},
    {"xe_ds_char", 3, true, fDsChar},
    {"xe_ym_char", 2, true, fYmChar},
    {"xe_ds_store", 3, true, fDsStore},
    {"xe_ym_store", 2, true, fYmStore},
    {"xe_to_dsinterval", 1, true, fToDsInterval},
    {"xe_to_yminterval", 1, true, fToYmInterval},
    {"xe_numtods", 2, true, fNumToDs},
    {"xe_numtoym", 2, true, fNumToYm},
    {"xe_time_extract", 3, true, fTimeExtract},
    {"xe_ival_scale", 4, true, fIntervalScale},
};

} // namespace

QDateTime XeTimestamp::ToDateTime() const
{
    // Division must round down here, not toward zero, or times before day 0 would get a negative
    // clock. For Seconds = -1 the day is -1 and the remaining second 86,399, that is 23:59:59 of
    // the day before.
    const qint64 day = Seconds >= 0 ? Seconds / kSecondsPerDay : -((-Seconds + kSecondsPerDay - 1) / kSecondsPerDay);
    const int second = int(Seconds - day * kSecondsPerDay);
    // In UTC, which has no gaps: a wall-clock time the local zone skips stays as it is.
    return QDateTime(QDate::fromJulianDay(day), QTime(0, 0).addSecs(second), QTimeZone::utc());
}

// Only the date and clock fields of d are read; its zone is ignored, so no conversion takes place.
// The fraction comes from nanos alone, because secsTo counts whole seconds, and it is stored as
// given: callers must pass 0..999,999,999.
XeTimestamp XeTimestamp::FromDateTime(const QDateTime &d, int nanos)
{
    XeTimestamp t;
    t.Seconds = d.date().toJulianDay() * kSecondsPerDay + QTime(0, 0).secsTo(d.time());
    t.Nanos = nanos;
    return t;
}

// ToDateTime carries no fraction, so it is appended here. A zero fraction adds nothing, and
// trailing zeros are dropped, so equal timestamps have equal text: 500,000,000 ns is written as
// '.5'.
QString TimestampText(const XeTimestamp &t)
{
    QString s = DateToText(t.ToDateTime());
    if (t.Nanos != 0) {
        QString f = QStringLiteral("%1").arg(t.Nanos, 9, 10, QLatin1Char('0'));
        while (f.endsWith(u'0'))
            f.chop(1);
        s += QLatin1Char('.') + f;
    }
    return s;
}

// Accepts exactly a 19-character date and time, optionally followed by a dot and one to nine
// digits. It reports failure by returning false and leaves t untouched then, which lets
// fToTimestamp try the text first and fall back to a format.
bool ParseTimestampText(const QString &text, XeTimestamp &t)
{
    if (text.size() < 19 || !LooksLikeDate(text.left(19)))
        return false;
    // Read field by field: a wall-clock time the local zone skips stays as it is.
    const QDateTime d(QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd")),
                      QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss")), QTimeZone::utc());
    if (!d.isValid())
        return false;
    int nanos = 0;
    if (text.size() > 19) {
        // 29 is 19 characters plus the dot and nine digits; a length of 20 would be a dot with
        // nothing after it.
        if (text[19] != u'.' || text.size() > 29 || text.size() == 20)
            return false;
        for (int i = 20; i < text.size(); ++i)
            if (!text[i].isDigit())
                return false;
        nanos = text.mid(20).leftJustified(9, u'0').toInt();
    }
    t = XeTimestamp::FromDateTime(d, nanos);
    return true;
}

// Halves round up, and the result may reach a full second. With digits 3 the unit is 1,000,000:
// Nanos 999,999,600 is cut to 999,000,000, the rest of 999,600 is over half a unit, and the sum of
// 1,000,000,000 becomes one more second with Nanos 0.
XeTimestamp RoundTimestamp(const XeTimestamp &t, int digits)
{
    const qint64 unit = kPowers[9 - qBound(0, digits, 9)];
    qint64 n = t.Nanos / unit * unit;
    if (t.Nanos % unit * 2 >= unit)
        n += unit;
    XeTimestamp r = t;
    r.Nanos = int(n);
    if (r.Nanos >= kNanosPerSecond) {
        r.Nanos -= int(kNanosPerSecond);
        ++r.Seconds;
    }
    return r;
}

// Rebuilds the same wall-clock fields as local time and asks for the offset there, so the answer
// follows the zone's rules for that date, daylight saving included, and not today's offset.
int LocalOffsetMinutes(const XeTimestamp &t)
{
    const QDateTime wall = t.ToDateTime();
    return QDateTime(wall.date(), wall.time()).offsetFromUtc() / 60;
}

// The sign is written apart from the digits because an offset under an hour has 0 hours: -30 gives
// '-00:30'.
QString OffsetText(int minutes)
{
    const int m = minutes < 0 ? -minutes : minutes;
    return QStringLiteral("%1%2:%3")
        .arg(minutes < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(m / 60, 2, 10, QLatin1Char('0'))
        .arg(m % 60, 2, 10, QLatin1Char('0'));
}

// Packs two digits into one number, the leading precision in the tens and the fraction digits in
// the units: DAY(3) TO SECOND(2) becomes 32. Clamping both to 0..9 keeps one from spilling into
// the other.
int TimeScaleOf(int lead, int fraction) { return qBound(0, lead, 9) * 10 + qBound(0, fraction, 9); }

// Precisions left out take Oracle's defaults, 6 for fractions and 2 for the leading field, so
// INTERVAL DAY TO SECOND gives 26. A TIMESTAMP returns its fraction digits alone. The patterns are
// anchored, so a type with anything further, such as a time zone clause, gives -1 like any other
// type.
int TimeScaleOfType(const QString &dataType)
{
    const QString t = dataType.toUpper();
    static const QRegularExpression ts(QStringLiteral("^TIMESTAMP(?:\\((\\d)\\))?$"));
    static const QRegularExpression ds(QStringLiteral("^INTERVAL DAY(?:\\((\\d)\\))? TO SECOND(?:\\((\\d)\\))?$"));
    static const QRegularExpression ym(QStringLiteral("^INTERVAL YEAR(?:\\((\\d)\\))? TO MONTH$"));
    QRegularExpressionMatch m = ts.match(t);
    if (m.hasMatch())
        return m.captured(1).isEmpty() ? 6 : m.captured(1).toInt();
    m = ds.match(t);
    if (m.hasMatch())
        return TimeScaleOf(m.captured(1).isEmpty() ? 2 : m.captured(1).toInt(),
                           m.captured(2).isEmpty() ? 6 : m.captured(2).toInt());
    m = ym.match(t);
    if (m.hasMatch())
        return TimeScaleOf(m.captured(1).isEmpty() ? 2 : m.captured(1).toInt(), 0);
    return -1;
}

QString FormatDsInterval(qint64 nanos, int lead, int fraction)
{
    const bool negative = nanos < 0;
    // The magnitude, rounded to the shown digits of the fraction.
    unsigned long long n = negative ? 0ULL - static_cast<unsigned long long>(nanos) : static_cast<unsigned long long>(nanos);
    const unsigned long long unit = static_cast<unsigned long long>(kPowers[9 - qBound(0, fraction, 9)]);
    const unsigned long long rest = n % unit;
    n -= rest;
    if (rest * 2 >= unit)
        n += unit;
    const unsigned long long secs = n / kNanosPerSecond;
    const unsigned long long frac = n % kNanosPerSecond;
    QString s = negative ? QStringLiteral("-") : QStringLiteral("+");
    s += QStringLiteral("%1").arg(secs / kSecondsPerDay, qMax(lead, 1), 10, QLatin1Char('0'));
    s += QStringLiteral(" %1:%2:%3")
             .arg(secs % kSecondsPerDay / 3600, 2, 10, QLatin1Char('0'))
             .arg(secs % 3600 / 60, 2, 10, QLatin1Char('0'))
             .arg(secs % 60, 2, 10, QLatin1Char('0'));
    if (fraction > 0)
        s += QLatin1Char('.') + QStringLiteral("%1").arg(frac, 9, 10, QLatin1Char('0')).left(fraction);
    return s;
}

// The sign is taken off first so that it appears once, in front: -14 months with lead 2 print as
// '-01-02'.
QString FormatYmInterval(qint64 months, int lead)
{
    const bool negative = months < 0;
    const qint64 m = negative ? -months : months;
    return QStringLiteral("%1%2-%3")
        .arg(negative ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(m / 12, qMax(lead, 1), 10, QLatin1Char('0'))
        .arg(m % 12, 2, 10, QLatin1Char('0'));
}

qint64 ParseDsInterval(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*([+-])?(\\d{1,9})\\s+(\\d{1,2}):(\\d{1,2}):(\\d{1,2})(?:\\.(\\d{0,9}))?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        throw XeError(1867, QStringLiteral("the interval is invalid"));
    const int hour = m.captured(3).toInt();
    const int minute = m.captured(4).toInt();
    const int second = m.captured(5).toInt();
    checkClock(hour, minute, second);
    const qint64 days = m.captured(2).toLongLong();
    const qint64 secs = hour * 3600LL + minute * 60LL + second;
    const qint64 nanos = m.captured(6).isEmpty() ? 0 : m.captured(6).leftJustified(9, u'0').toLongLong();
    // The pattern allows nine digits of days, far more than fit, so each step is checked; 106752
    // days already overflow. '1 02:03:04.5' gives 86,400 + 7,384 seconds and then
    // 93,784,500,000,000 ns. The sign applies to the whole total, making '-1 12:00:00' minus 36
    // hours.
    const qint64 total = addChecked(mulChecked(addChecked(mulChecked(days, kSecondsPerDay), secs), kNanosPerSecond), nanos);
    return m.captured(1) == QLatin1String("-") ? -total : total;
}

qint64 ParseYmInterval(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*([+-])?(\\d{1,9})-(\\d{1,2})\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        throw XeError(1867, QStringLiteral("the interval is invalid"));
    const qint64 months = m.captured(3).toLongLong();
    if (months > 11)
        throw XeError(1843, QStringLiteral("not a valid month"));
    // Nine digits of years times 12 stay far inside 64 bits, so no overflow check is needed. As
    // above, the sign covers both fields: '-1-2' is -14 months.
    const qint64 total = m.captured(2).toLongLong() * 12 + months;
    return m.captured(1) == QLatin1String("-") ? -total : total;
}

// Shows a value with the session's formats and no format argument, following the same zoned and
// unzoned split as fTimestampChar. Null gives an empty string, and a Timestamp value that is not
// valid timestamp text raises ORA-01861 through timestampArg. Kinds other than the three time
// kinds are shown as their plain text.
QString TimeDisplay(const QVariant &value, XeKind kind, int scale, const XeFunctionContext &session)
{
    if (isNull(value))
        return QString();
    switch (kind) {
    case XeKind::Timestamp: {
        const XeTimestamp t = timestampArg(value);
        if (ScaleZoned(scale))
            return FormatDate(t.ToDateTime(), session.NlsTimestampTzFormat(), session.NlsDateLanguage(), t.Nanos,
                              ScaleFraction(scale), LocalOffsetMinutes(t));
        return FormatDate(t.ToDateTime(), session.NlsTimestampFormat(), session.NlsDateLanguage(), t.Nanos,
                          ScaleFraction(scale));
    }
    case XeKind::IntervalDS:
        return FormatDsInterval(integer(value), ScaleLead(scale), ScaleFraction(scale));
    case XeKind::IntervalYM:
        return FormatYmInterval(integer(value), ScaleLead(scale));
    default:
        return value.toString();
    }
}

const QList<XeSqlFunction> &TimeFunctions() { return kTimeFunctions; }

} // namespace xe
