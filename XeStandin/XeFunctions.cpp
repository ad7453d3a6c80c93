#include "XeStandin/XeFunctions.h"

#include "XeStandin/XeDecimal.h"
#include "XeStandin/XeSession.h"
#include "XeStandin/XeTime.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>
#include <QtMath>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <sqlite3.h>

namespace xe {

namespace {

using Args = QVariantList;
using Fn = QVariant (*)(XeFunctionContext *, const Args &);

// One row of the function table. The trampoline gets it through SQLite's user data, so a new
// function needs an Fn of this signature and a row in kFunctions.
struct FnDef {
    const char *Name;
    // The argument count SQLite enforces before the call. With -1 SQLite accepts any number, and
    // the function has to test the list's size before it reads an optional argument.
    int Arity;
    // Lets SQLite reuse a result for the same arguments and accept the function in index
    // expressions. It is false for functions that read the clock, a sequence or the session's date
    // settings, whose answer can differ between two equal calls.
    bool Deterministic;
    Fn Impl;
};

// Copies a SQLite argument into a QVariant. The copy matters because SQLite's pointers hold only
// for the duration of the callback and can move when the value is converted.
QVariant fromValue(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return QVariant();
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: return QVariant(sqlite3_value_double(v));
    case SQLITE_BLOB: {
        const void *p = sqlite3_value_blob(v);
        return QVariant(QByteArray(static_cast<const char *>(p), sqlite3_value_bytes(v)));
    }
    default: {
        // The text is fetched before its byte count, the order SQLite asks for, since fetching may
        // convert the value to UTF-8 and change its length. The explicit count also keeps text
        // with an embedded zero character whole.
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        return QVariant(QString::fromUtf8(p, sqlite3_value_bytes(v)));
    }
    }
}

// The way back for table functions: the QVariant's type decides the SQLite storage class. An
// invalid variant is how a function returns NULL.
void setResult(sqlite3_context *c, const QVariant &v)
{
    if (!v.isValid() || v.isNull()) {
        sqlite3_result_null(c);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        sqlite3_result_int64(c, v.toLongLong());
        return;
    case QMetaType::Bool:
        sqlite3_result_int64(c, v.toBool() ? 1 : 0);
        return;
    case QMetaType::Double: {
        // Below 9e15 a double still represents whole numbers exactly (the limit is 2^53, about
        // 9.007e15), so the cast loses nothing. 3.0 goes back as the integer 3, 2.5 and 1e16 stay
        // doubles.
        const double d = v.toDouble();
        // Whole numbers go back as integers, as NUMBER would hold them.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15)
            sqlite3_result_int64(c, qint64(d));
        else
            sqlite3_result_double(c, d);
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because the local array is gone when this
        // function returns. The text branch below needs it for the same reason.
        sqlite3_result_blob64(c, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        return;
    }
    default: {
        const QString s = v.toString();
        if (s.isEmpty()) {
            sqlite3_result_null(c); // Oracle: an empty text is NULL
            return;
        }
        const QByteArray u = s.toUtf8();
        sqlite3_result_text64(c, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        return;
    }
    }
}

// Each registration carries the definition and the session's context.
struct Registration {
    // Held by value, since the list that RegisterFunctions builds is local and gone once
    // registration ends.
    FnDef Def;
    // Not owned. It has to stay alive as long as the connection can run statements, because the
    // trampoline hands it to each call without a test.
    XeFunctionContext *Context;
};

// The single callback behind the table functions: it finds the definition in the user data,
// converts the arguments, calls the implementation and converts its result.
void trampoline(sqlite3_context *c, int argc, sqlite3_value **argv)
{
    auto *reg = static_cast<const Registration *>(sqlite3_user_data(c));
    const FnDef *def = &reg->Def;
    XeFunctionContext *ctx = reg->Context;
    Args args;
    args.reserve(argc);
    for (int i = 0; i < argc; ++i)
        args.append(fromValue(argv[i]));
    // SQLite is C code, and a C++ exception must not unwind through its frames, so it is turned
    // into a statement error here. Only the message text travels on, not the error number as a
    // separate value.
    try {
        setResult(c, def->Impl(ctx, args));
    } catch (const XeError &e) {
        const QByteArray m = e.Message().toUtf8();
        sqlite3_result_error(c, m.constData(), int(m.size()));
    } catch (const std::exception &e) {
        sqlite3_result_error(c, e.what(), -1);
    }
}

// Oracle's view of NULL: an empty text counts as one, an empty byte array does not. The functions
// below test with this before they convert, so that NULL in gives NULL out.
bool isNull(const QVariant &v) { return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty()); }

bool isNumber(const QVariant &v)
{
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int;
}

// An argument as the text Oracle would make of it: a number in its NUMBER form, raw bytes as
// upper-case hexadecimal, so the two bytes 0A FF become "0AFF". NULL becomes an empty string,
// which lets concatenation go on.
QString text(const QVariant &v)
{
    if (isNull(v))
        return QString();
    if (isNumber(v))
        return NumberToText(v);
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(v.toByteArray().toHex().toUpper());
    return v.toString();
}

// An argument as a double, for lengths, positions and day counts, where a double's precision is
// enough. Text is read through ParseNumber and throws when it is no number; exact arithmetic goes
// through dec instead.
double number(const QVariant &v)
{
    if (isNumber(v))
        return v.toDouble();
    const QVariant n = ParseNumber(v.toString());
    return n.toDouble();
}

// Cuts toward zero rather than down, so 2.7 gives 2 and -2.7 gives -2.
qint64 integer(const QVariant &v) { return qint64(std::trunc(number(v))); }

QVariant numberResult(double d)
{
    if (!std::isfinite(d))
        throw XeError(1426, QStringLiteral("numeric overflow"));
    return QVariant(d);
}

// Tries the stored form first and falls back on the session's own date format, so both a column
// value and a text typed by a user are accepted. NULL gives an invalid QDateTime, which DateToText
// later turns into NULL.
QDateTime date(const QVariant &v, XeFunctionContext *ctx)
{
    if (isNull(v))
        return QDateTime();
    const QString s = v.toString();
    QDateTime d = TextToDate(s);
    if (d.isValid())
        return d;
    return ParseDate(s, ctx->NlsDateFormat(), ctx->NlsDateLanguage());
}

// ---- character functions -------------------------------------------------

QVariant fUpper(XeFunctionContext *, const Args &a) { return isNull(a[0]) ? QVariant() : QVariant(text(a[0]).toUpper()); }
QVariant fLower(XeFunctionContext *, const Args &a) { return isNull(a[0]) ? QVariant() : QVariant(text(a[0]).toLower()); }

// Lower-cases everything, then raises the first character of each run of letters and digits. A
// digit starts a word too: "3rd street" becomes "3rd Street", with the r left small.
QVariant fInitcap(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]))
        return QVariant();
    QString s = text(a[0]).toLower();
    bool start = true;
    for (QChar &c : s) {
        if (c.isLetterOrNumber()) {
            if (start)
                c = c.toUpper();
            start = false;
        } else {
            start = true;
        }
    }
    return s;
}

// Strips from the chosen ends while the character belongs to set. Both loops stop where b meets e,
// so a text made up of set characters alone gives an empty string, which setResult returns as
// NULL.
QString trimSet(const QString &s, const QString &set, bool leading, bool trailing)
{
    int b = 0;
    int e = s.size();
    if (leading)
        while (b < e && set.contains(s[b]))
            ++b;
    if (trailing)
        while (e > b && set.contains(s[e - 1]))
            --e;
    return s.mid(b, e - b);
}

// xe_trim(mode, s [, char])
QVariant fTrim(XeFunctionContext *, const Args &a)
{
    if (isNull(a[1]))
        return QVariant();
    QString set = QStringLiteral(" ");
    if (a.size() > 2) {
        if (isNull(a[2]))
            return QVariant();
        set = text(a[2]);
        if (set.size() != 1)
            throw XeError(30001, QStringLiteral("trim set should have only one character"));
    }
    // A mode other than LEADING or TRAILING leaves both tests true, so it trims both ends.
    const QString mode = a[0].toString();
    return trimSet(text(a[1]), set, mode != QLatin1String("TRAILING"), mode != QLatin1String("LEADING"));
}

// The second argument is a set of characters, not a prefix: "xyxa" with "xy" becomes "a". This is
// where it differs from fTrim, which accepts a single character.
QVariant fLtrim(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]) || (a.size() > 1 && isNull(a[1])))
        return QVariant();
    return trimSet(text(a[0]), a.size() > 1 ? text(a[1]) : QStringLiteral(" "), true, false);
}

QVariant fRtrim(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]) || (a.size() > 1 && isNull(a[1])))
        return QVariant();
    return trimSet(text(a[0]), a.size() > 1 ? text(a[1]) : QStringLiteral(" "), false, true);
}

// Positions count from 1, and a negative one counts from the end: for "ABCDE" and -3 the start is
// 5 - 3 = 2, which gives "CDE". A start outside the text, such as -6 or 6, gives NULL, and so does
// a length below 1.
QVariant fSubstr(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]) || (a.size() > 2 && isNull(a[2])))
        return QVariant();
    const QString s = text(a[0]);
    qint64 pos = integer(a[1]);
    const int n = int(s.size());
    if (pos == 0)
        pos = 1;
    qint64 start = pos > 0 ? pos - 1 : n + pos;
    if (start < 0 || start >= n)
        return QVariant();
    if (a.size() > 2) {
        const qint64 len = integer(a[2]);
        if (len < 1)
            return QVariant();
        // The length is capped at the text's own before it is narrowed to int, so a huge 64-bit
        // length cannot wrap round.
        return s.mid(int(start), int(qMin<qint64>(len, n)));
    }
    return s.mid(int(start));
}

// Returns the 1-based place of the given occurrence, or 0 when there is none. A positive start
// searches forward, a negative one backward from that distance before the end, and start 0 finds
// nothing.
QVariant fInstr(XeFunctionContext *, const Args &a)
{
    for (const QVariant &v : a)
        if (isNull(v))
            return QVariant();
    const QString s = text(a[0]);
    const QString sub = text(a[1]);
    const qint64 pos = a.size() > 2 ? integer(a[2]) : 1;
    const qint64 occ = a.size() > 3 ? integer(a[3]) : 1;
    if (occ <= 0)
        throw XeError(1428, QStringLiteral("argument '%1' is out of range").arg(occ));
    if (pos == 0)
        return qlonglong(0);
    int found = 0;
    if (pos > 0) {
        int from = int(pos - 1);
        while (true) {
            const int i = s.indexOf(sub, from);
            if (i < 0)
                return qlonglong(0);
            if (++found == occ)
                return qlonglong(i + 1);
            // Moves on by one character and not by the length of the match, so overlapping matches
            // count: the second "aa" in "aaa" is at 2.
            from = i + 1;
        }
    }
    // For "abcabc", "b", start -1 and occurrence 2: from is 5, the first hit is at index 4, the
    // search resumes from 3 and hits index 1, so the result is 2.
    int from = int(s.size() + pos); // start of the last match position considered
    while (from >= 0) {
        const int i = s.lastIndexOf(sub, from);
        if (i < 0)
            return qlonglong(0);
        if (++found == occ)
            return qlonglong(i + 1);
        // After a hit at index 0 this is -1, which Qt would read as "from the end". The loop's own
        // condition ends the search before that value reaches lastIndexOf.
        from = i - 1;
    }
    return qlonglong(0);
}

QVariant fLength(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]))
        return QVariant();
    // Bytes are counted as they are, because text() would turn them into hexadecimal and double
    // the length.
    if (a[0].typeId() == QMetaType::QByteArray)
        return qlonglong(a[0].toByteArray().size());
    return qlonglong(text(a[0]).size());
}

// Unlike fLength, this does not use isNull, so an empty text or byte array has length 0 here and
// only a real NULL gives NULL.
QVariant fLobLength(XeFunctionContext *, const Args &a)
{
    if (!a[0].isValid() || a[0].isNull())
        return QVariant();
    if (a[0].typeId() == QMetaType::QByteArray)
        return qlonglong(a[0].toByteArray().size());
    return qlonglong(a[0].toString().size());
}

// An empty search text leaves the value as it is, and a missing or NULL replacement deletes the
// matches.
QVariant fReplace(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]))
        return QVariant();
    QString s = text(a[0]);
    if (isNull(a[1]))
        return s;
    const QString with = a.size() > 2 ? text(a[2]) : QString();
    return s.replace(text(a[1]), with);
}

// Shared by LPAD and RPAD. The filler is repeated past the need and then cut: "7" padded on the
// left to 3 with "0" gives "007". A text already longer than n loses its right end on both sides'
// variants, so "abcd" with 2 gives "ab".
QVariant pad(const Args &a, bool left)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    const QString s = text(a[0]);
    const qint64 n = integer(a[1]);
    if (n <= 0)
        return QVariant();
    const QString p = a.size() > 2 ? text(a[2]) : QStringLiteral(" ");
    if (p.isEmpty())
        return QVariant();
    if (s.size() >= n)
        return s.left(int(n));
    QString fill;
    while (fill.size() + s.size() < n)
        fill += p;
    fill.truncate(int(n - s.size()));
    return left ? fill + s : s + fill;
}

QVariant fLpad(XeFunctionContext *, const Args &a) { return pad(a, true); }
QVariant fRpad(XeFunctionContext *, const Args &a) { return pad(a, false); }

QVariant fChr(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]))
        return QVariant();
    const qint64 n = integer(a[0]);
    if (n == 0)
        return QString(QChar(0));
    return QString(QChar(char16_t(n)));
}

QVariant fAscii(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]))
        return QVariant();
    return qlonglong(text(a[0]).at(0).unicode());
}

// Maps character by character through the position in from. A character without a partner in to is
// dropped: "a-b" with from "-a" and to "_" gives "_b". When from repeats a character, its first
// place counts.
QVariant fTranslate(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]) || isNull(a[2]))
        return QVariant();
    const QString s = text(a[0]);
    const QString from = text(a[1]);
    const QString to = text(a[2]);
    QString out;
    for (QChar c : s) {
        const int i = from.indexOf(c);
        if (i < 0)
            out += c;
        else if (i < to.size())
            out += to[i];
    }
    return out;
}

// NULL arguments add nothing instead of making the result NULL, as with Oracle's || operator. If
// they are all NULL, the empty result becomes NULL in setResult.
QVariant fConcat(XeFunctionContext *, const Args &a)
{
    QString out;
    for (const QVariant &v : a)
        out += text(v);
    return out;
}

QVariant fCharText(XeFunctionContext *, const Args &a) { return text(a[0]); }

// LIKE with Oracle's case-sensitive matching: like(pattern, string[, escape])
QVariant fLike(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    const QString pattern = text(a[0]);
    const QString s = text(a[1]);
    // A null character stands for "no escape given", which the matcher tests before it compares.
    QChar esc;
    if (a.size() > 2) {
        if (isNull(a[2]))
            return QVariant();
        const QString e = text(a[2]);
        if (e.size() != 1)
            throw XeError(1425, QStringLiteral("escape character must be character string of length 1"));
        esc = e[0];
    }
    // Iterative matcher with backtracking on %.
    const int pn = int(pattern.size());
    const int sn = int(s.size());
    // Returns whether the pattern from pi on matches the text from si on. Ordinary characters
    // advance both in the loop, and only a % recurses.
    std::function<bool(int, int)> match = [&](int pi, int si) -> bool {
        while (pi < pn) {
            const QChar c = pattern[pi];
            // Tested before the wildcards, so that an escaped % or _ is compared as an ordinary
            // character. With escape "\", the pattern "5\%" matches "5%" and not "50".
            if (!esc.isNull() && c == esc) {
                if (pi + 1 >= pn)
                    throw XeError(1424, QStringLiteral("missing or illegal character following the escape character"));
                if (si >= sn || s[si] != pattern[pi + 1])
                    return false;
                pi += 2;
                ++si;
                continue;
            }
            if (c == u'%') {
                // A run of % means the same as one. Skipping it saves a level of recursion for
                // each, and a run at the end of the pattern matches whatever text is left.
                while (pi < pn && pattern[pi] == u'%')
                    ++pi;
                if (pi == pn)
                    return true;
                // Tries the rest of the pattern at each later place. For "a%c" and "abcbc", the c
                // at index 2 fails because text is left over, and the one at index 4 succeeds.
                for (int k = si; k <= sn; ++k)
                    if (match(pi, k))
                        return true;
                return false;
            }
            if (si >= sn)
                return false;
            if (c != u'_' && c != s[si])
                return false;
            ++pi;
            ++si;
        }
        // The pattern is used up, so it is a match only if the text is as well: LIKE covers the
        // whole value, not a part of it.
        return si == sn;
    };
    return qlonglong(match(0, 0) ? 1 : 0);
}

// ---- numbers -------------------------------------------------------------

XeDecimal dec(const QVariant &v) { return XeDecimal::FromVariant(v); }

// Division goes through XeDecimal and not through double, so that the quotient carries NUMBER's
// digits. The functions after it follow the same pattern: NULL in, NULL out, else decode, compute
// and convert back.
QVariant fDiv(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    return (dec(a[0]) / dec(a[1])).ToVariant();
}

QVariant fMod(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    return dec(a[0]).Mod(dec(a[1])).ToVariant();
}

QVariant fFloor(XeFunctionContext *, const Args &a) { return isNull(a[0]) ? QVariant() : dec(a[0]).Floor().ToVariant(); }
QVariant fCeil(XeFunctionContext *, const Args &a) { return isNull(a[0]) ? QVariant() : dec(a[0]).Ceil().ToVariant(); }
QVariant fAbs(XeFunctionContext *, const Args &a) { return isNull(a[0]) ? QVariant() : dec(a[0]).Abs().ToVariant(); }
QVariant fSign(XeFunctionContext *, const Args &a) { return isNull(a[0]) ? QVariant() : QVariant(qlonglong(dec(a[0]).Sign())); }
// The transcendental functions to NUMBER's own precision (see XeDecimal).
QVariant fSqrt(XeFunctionContext *, const Args &a) { return isNull(a[0]) ? QVariant() : dec(a[0]).Sqrt().ToVariant(); }
QVariant fExp(XeFunctionContext *, const Args &a) { return isNull(a[0]) ? QVariant() : dec(a[0]).Exp().ToVariant(); }
QVariant fLn(XeFunctionContext *, const Args &a) { return isNull(a[0]) ? QVariant() : dec(a[0]).Ln().ToVariant(); }
// LOG(base, n)
QVariant fLog(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    return dec(a[0]).Log(dec(a[1])).ToVariant();
}
QVariant fPower(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    return dec(a[0]).Power(dec(a[1])).ToVariant();
}
// A template because an Fn is a plain function pointer and cannot carry which function is meant.
// Each instance in kFunctions fixes F at compile time.
template <XeDecimal::Trig F> QVariant fTrig(XeFunctionContext *, const Args &a)
{
    return isNull(a[0]) ? QVariant() : dec(a[0]).Trigonometric(F).ToVariant();
}
QVariant fAtan2(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    return dec(a[0]).Atan2(dec(a[1])).ToVariant();
}
QVariant fBitAnd(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    return dec(a[0]).BitAnd(dec(a[1])).ToVariant();
}
QVariant fRemainder(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    return dec(a[0]).Remainder(dec(a[1])).ToVariant();
}

// Cuts a date to the start of the unit that the format names. The result is built in UTC like the
// other dates here, so that midnight exists on each day.
QDateTime truncDate(const QDateTime &d, const QString &fmtIn)
{
    const QString fmt = fmtIn.toUpper();
    const QDate day = d.date();
    if (fmt.isEmpty() || fmt == QLatin1String("DD") || fmt == QLatin1String("DDD") || fmt == QLatin1String("J"))
        return QDateTime(day, QTime(0, 0), QTimeZone::utc());
    if (fmt == QLatin1String("MM") || fmt == QLatin1String("MON") || fmt == QLatin1String("MONTH") ||
        fmt == QLatin1String("RM"))
        return QDateTime(QDate(day.year(), day.month(), 1), QTime(0, 0), QTimeZone::utc());
    if (fmt == QLatin1String("YYYY") || fmt == QLatin1String("YEAR") || fmt == QLatin1String("YY") ||
        fmt == QLatin1String("Y") || fmt == QLatin1String("RRRR") || fmt == QLatin1String("RR") ||
        fmt == QLatin1String("SYYYY") || fmt == QLatin1String("YYY"))
        return QDateTime(QDate(day.year(), 1, 1), QTime(0, 0), QTimeZone::utc());
    // The first month of the quarter: for August (7 / 3) * 3 + 1 = 7, so July.
    if (fmt == QLatin1String("Q"))
        return QDateTime(QDate(day.year(), ((day.month() - 1) / 3) * 3 + 1, 1), QTime(0, 0), QTimeZone::utc());
    if (fmt == QLatin1String("HH") || fmt == QLatin1String("HH24") || fmt == QLatin1String("HH12"))
        return QDateTime(day, QTime(d.time().hour(), 0), QTimeZone::utc());
    if (fmt == QLatin1String("MI"))
        return QDateTime(day, QTime(d.time().hour(), d.time().minute()), QTimeZone::utc());
    if (fmt == QLatin1String("IW") || fmt == QLatin1String("D") || fmt == QLatin1String("DAY") ||
        fmt == QLatin1String("DY")) {
        // Qt numbers Monday 1 to Sunday 7. IW goes back to Monday and the D family to Sunday: a
        // Wednesday (3) goes back 2 days for IW and 3 for D, and a Sunday 6 and 0.
        const int back = fmt == QLatin1String("IW") ? day.dayOfWeek() - 1 : day.dayOfWeek() % 7;
        return QDateTime(day.addDays(-back), QTime(0, 0), QTimeZone::utc());
    }
    throw XeError(1898, QStringLiteral("too many precision specifiers"));
}

QVariant fTrunc(XeFunctionContext *ctx, const Args &a)
{
    if (isNull(a[0]))
        return QVariant();
    // TRUNC serves dates and numbers alike, and a date arrives as text, so the shape of the text
    // decides. A text of another shape is taken as a number.
    if (!isNumber(a[0]) && LooksLikeDate(a[0].toString())) {
        const QString fmt = a.size() > 1 ? text(a[1]) : QString();
        return DateToText(truncDate(date(a[0], ctx), fmt));
    }
    const int n = a.size() > 1 && !isNull(a[1]) ? int(integer(a[1])) : 0;
    return dec(a[0]).Trunc(n).ToVariant();
}

QVariant fRound(XeFunctionContext *ctx, const Args &a)
{
    if (isNull(a[0]))
        return QVariant();
    if (!isNumber(a[0]) && LooksLikeDate(a[0].toString())) {
        const QDateTime d = date(a[0], ctx);
        const QString fmt = a.size() > 1 ? text(a[1]).toUpper() : QString();
        // Noon is the turning point: 11:59:59 goes back to the same day's midnight, 12:00:00 goes
        // on to the next day's.
        if (fmt.isEmpty() || fmt == QLatin1String("DD"))
            return DateToText(QDateTime(d.time().hour() >= 12 ? d.date().addDays(1) : d.date(), QTime(0, 0), QTimeZone::utc()));
        return DateToText(truncDate(d, fmt));
    }
    const int n = a.size() > 1 && !isNull(a[1]) ? int(integer(a[1])) : 0;
    // Oracle rounds half away from zero on the decimal value.
    return dec(a[0]).Round(n).ToVariant();
}

// ---- dates ---------------------------------------------------------------

QVariant fSysdate(XeFunctionContext *, const Args &)
{
    // This machine's local clock reading, written without a zone. From here on it is a plain DATE
    // text like the others.
    return DateToText(QDateTime::currentDateTime());
}

QVariant fDateAdd(XeFunctionContext *ctx, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    const QDateTime d = date(a[0], ctx);
    // Oracle counts in days, the stored form in whole seconds. Rounding takes up the error of a
    // double: 1/24 of a day times 86400 may come out a hair under 3600 and must still be one hour.
    const qint64 seconds = qint64(std::llround(number(a[1]) * 86400.0));
    return DateToText(d.addSecs(seconds));
}

// The first argument minus the second, in days; negative when the first is earlier.
QVariant fDateDiff(XeFunctionContext *ctx, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    const QDateTime x = date(a[0], ctx);
    const QDateTime y = date(a[1], ctx);
    // Days as Oracle's NUMBER gives them: one hour is 1/24 to 40 digits, not
    // a double's 15.
    return (XeDecimal(y.secsTo(x)) / XeDecimal(86400)).ToVariant();
}

// Moves through the first of the month, which exists in each month, and puts the day back
// afterwards.
QVariant fAddMonths(XeFunctionContext *ctx, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    const QDateTime d = date(a[0], ctx);
    const int months = int(integer(a[1]));
    const QDate day = d.date();
    QDate target = QDate(day.year(), day.month(), 1).addMonths(months);
    int dd = day.day();
    // The last day of a month stays the last day: 28 February 2023 plus 1 month is 31 March. A day
    // that the target month lacks is also pulled back, so 30 January plus 1 month is the end of
    // February.
    if (day.day() == day.daysInMonth() || dd > target.daysInMonth())
        dd = target.daysInMonth();
    return DateToText(QDateTime(QDate(target.year(), target.month(), dd), d.time(), QTimeZone::utc()));
}

QVariant fLastDay(XeFunctionContext *ctx, const Args &a)
{
    if (isNull(a[0]))
        return QVariant();
    const QDateTime d = date(a[0], ctx);
    return DateToText(QDateTime(QDate(d.date().year(), d.date().month(), d.date().daysInMonth()), d.time(), QTimeZone::utc()));
}

// Whole months when both dates have the same day of the month or both are month ends; their times
// of day are then ignored. Otherwise the difference in days and time is added as a part of a
// 31-day month.
QVariant fMonthsBetween(XeFunctionContext *ctx, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    const QDateTime x = date(a[0], ctx);
    const QDateTime y = date(a[1], ctx);
    const int months = (x.date().year() - y.date().year()) * 12 + (x.date().month() - y.date().month());
    const bool bothLast = x.date().day() == x.date().daysInMonth() && y.date().day() == y.date().daysInMonth();
    if (x.date().day() == y.date().day() || bothLast)
        return numberResult(months);
    // The rest is a fraction of a 31-day month, exact like any NUMBER.
    const qint64 seconds = qint64(x.date().day() - y.date().day()) * 86400
        + (QTime(0, 0).secsTo(x.time()) - QTime(0, 0).secsTo(y.time()));
    // For 15 March against 1 February: months is 1, the rest is 14 days, so 1 + 14/31, about 1.45.
    // For 1 March against 15 February the rest is negative: 1 - 14/31, about 0.55.
    return (XeDecimal(months) + XeDecimal(seconds) / XeDecimal(31 * 86400)).ToVariant();
}

// The field name comes first and the date second, so the NULL test is on the second argument. The
// seconds are whole, since date() drops a fraction.
QVariant fExtract(XeFunctionContext *ctx, const Args &a)
{
    if (isNull(a[1]))
        return QVariant();
    const QDateTime d = date(a[1], ctx);
    const QString part = a[0].toString().toUpper();
    if (part == QLatin1String("YEAR"))
        return qlonglong(d.date().year());
    if (part == QLatin1String("MONTH"))
        return qlonglong(d.date().month());
    if (part == QLatin1String("DAY"))
        return qlonglong(d.date().day());
    if (part == QLatin1String("HOUR"))
        return qlonglong(d.time().hour());
    if (part == QLatin1String("MINUTE"))
        return qlonglong(d.time().minute());
    if (part == QLatin1String("SECOND"))
        return qlonglong(d.time().second());
    throw XeError(30076, QStringLiteral("invalid extract field for extract source"));
}

// Settles first whether the value is a date, by the kind argument or by its shape, then whether it
// is a number, and treats the rest as text. An explicit kind avoids the guess for a text that only
// happens to look like a date.
QVariant fToChar(XeFunctionContext *ctx, const Args &a)
{
    if (isNull(a[0]))
        return QVariant();
    // xe_to_char(value, format, kind): kind 'D' date, 'N' number, '' guess
    const QString kind = a.size() > 2 ? a[2].toString() : QString();
    const QString fmt = a.size() > 1 ? text(a[1]) : QString();
    const bool isDate = kind == QLatin1String("D") ||
                        (kind.isEmpty() && !isNumber(a[0]) && LooksLikeDate(a[0].toString()));
    if (isDate) {
        const QDateTime d = date(a[0], ctx);
        return FormatDate(d, fmt.isEmpty() ? ctx->NlsDateFormat() : fmt, ctx->NlsDateLanguage());
    }
    if (isNumber(a[0]) || kind == QLatin1String("N")) {
        if (fmt.isEmpty())
            return dec(a[0]).ToText();
        return FormatDecimal(dec(a[0]), fmt);
    }
    if (!fmt.isEmpty()) {
        // a text given a number format: convert first (ORA-01722 when it is no number)
        return FormatDecimal(dec(a[0]), fmt);
    }
    return text(a[0]);
}

// A text in stored form passes through when no format is given; otherwise the given format or the
// session's drives ParseDate. A number without a format is refused, as it fits no date format.
QVariant fToDate(XeFunctionContext *ctx, const Args &a)
{
    if (isNull(a[0]))
        return QVariant();
    if (isNumber(a[0]) && a.size() < 2)
        throw XeError(1861, QStringLiteral("literal does not match format string"));
    const QString s = text(a[0]);
    if (a.size() < 2 && LooksLikeDate(s))
        return DateToText(TextToDate(s)); // already a date value (a timestamp's fraction goes)
    const QString fmt = a.size() > 1 && !isNull(a[1]) ? text(a[1]) : ctx->NlsDateFormat();
    return DateToText(ParseDate(s, fmt, ctx->NlsDateLanguage()));
}

QVariant fToNumber(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]))
        return QVariant();
    if (isNumber(a[0]))
        return a[0];
    QString s = text(a[0]);
    if (a.size() > 1 && !isNull(a[1])) {
        const QString fmt = text(a[1]).toUpper();
        // The group separator is removed only when the model has one, so a comma under a plain
        // model still reaches ParseNumber.
        if (fmt.contains(u',') || fmt.contains(u'G'))
            s.remove(u',');
        s.remove(u'$');
    }
    return ParseNumber(s);
}

QVariant fDateLiteral(XeFunctionContext *, const Args &a)
{
    const QString s = a[0].toString().trimmed();
    QDateTime d = ZonelessDate(s);
    // The second try keeps the first 19 characters, so a literal with a fraction of a second is
    // accepted without the fraction. No session format takes part, which is why this one can be
    // registered as deterministic.
    if (!d.isValid())
        d = ZonelessDate(s.left(19));
    if (!d.isValid())
        throw XeError(1861, QStringLiteral("literal does not match format string"));
    return DateToText(d);
}

// ---- session -------------------------------------------------------------

QVariant fUser(XeFunctionContext *ctx, const Args &) { return ctx->SessionUser(); }
QVariant fUid(XeFunctionContext *ctx, const Args &) { return qlonglong(ctx->SessionUid()); }
QVariant fSysContext(XeFunctionContext *ctx, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    return ctx->SysContext(text(a[0]).toUpper(), text(a[1]).toUpper());
}
QVariant fUserenv(XeFunctionContext *ctx, const Args &a)
{
    const QString what = text(a[0]).toUpper();
    if (what == QLatin1String("SESSIONID"))
        return ctx->SysContext(QStringLiteral("USERENV"), QStringLiteral("SESSIONID")).toLongLong();
    if (what == QLatin1String("LANGUAGE"))
        return ctx->NlsDateLanguage() + QStringLiteral("_AMERICA.AL32UTF8");
    if (what == QLatin1String("TERMINAL"))
        return ctx->SysContext(QStringLiteral("USERENV"), QStringLiteral("TERMINAL"));
    if (what == QLatin1String("ISDBA"))
        return QStringLiteral("FALSE");
    if (what == QLatin1String("LANG"))
        return QStringLiteral("US");
    throw XeError(2003, QStringLiteral("invalid USERENV parameter"));
}
// Registered as not deterministic, so that SQLite does not fold the call into one value for the
// whole statement.
QVariant fNextVal(XeFunctionContext *ctx, const Args &a) { return qlonglong(ctx->SequenceNextVal(a[0].toString())); }
QVariant fCurrVal(XeFunctionContext *ctx, const Args &a) { return qlonglong(ctx->SequenceCurrVal(a[0].toString())); }
QVariant fFkImmediate(XeFunctionContext *ctx, const Args &a)
{
    return qlonglong(ctx->ConstraintImmediate(a[0].toString()) ? 1 : 0);
}

QVariant fCharPad(XeFunctionContext *, const Args &a)
{
    // xe_charpad(value, n): a CHAR(n) value is stored blank-padded to n.
    if (isNull(a[0]))
        return QVariant();
    const QString t = text(a[0]);
    const qint64 n = a[1].toLongLong();
    return t.size() < n ? t + QString(n - t.size(), u' ') : t;
}

// A check and not a conversion: it throws when the value is too long and otherwise returns NULL,
// so the value itself has to be stored by another expression.
QVariant fCheckLength(XeFunctionContext *, const Args &a)
{
    // xe_check_length(value, max, '"OWNER"."TABLE"."COLUMN"', bytes?)
    if (isNull(a[0]))
        return QVariant();
    const qint64 max = a[1].toLongLong();
    // Bytes are counted for a byte array and characters for the rest; text() would make two
    // characters of each byte.
    const qint64 actual = a[0].typeId() == QMetaType::QByteArray ? a[0].toByteArray().size() : text(a[0]).size();
    if (actual > max)
        throw XeError(12899, QStringLiteral("value too large for column %1 (actual: %2, maximum: %3)")
                                 .arg(a[2].toString())
                                 .arg(actual)
                                 .arg(max));
    return QVariant();
}

QVariant fCheckNumber(XeFunctionContext *, const Args &a)
{
    // A text stored into a NUMBER column must be a number.
    if (isNull(a[0]) || isNumber(a[0]))
        return QVariant();
    // Called for its exception alone; the parsed number is thrown away.
    ParseNumber(a[0].toString());
    return QVariant();
}

QVariant fSimpleSqlName(XeFunctionContext *, const Args &a)
{
    const QString s = text(a[0]);
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$#]{0,29}$"));
    static const QRegularExpression quoted(QStringLiteral("^\"[^\"]{1,30}\"$"));
    if (!plain.match(s).hasMatch() && !quoted.match(s).hasMatch())
        throw XeError(44003, QStringLiteral("invalid SQL name"));
    return s;
}

// Without two arguments the range is 0 to 1. generateDouble gives at least 0 and less than 1, so
// low can occur and the result is spread evenly up to high.
QVariant fRandom(XeFunctionContext *, const Args &a)
{
    double low = 0;
    double high = 1;
    if (a.size() == 2) {
        low = number(a[0]);
        high = number(a[1]);
    }
    return QVariant(low + QRandomGenerator::global()->generateDouble() * (high - low));
}

// DBMS_RANDOM.STRING(opt, len): U upper, L lower, A mixed letters, X upper
// letters and digits, P any printable character (anything else counts as U).
QVariant fRandomString(XeFunctionContext *, const Args &a)
{
    const QString opt = a.value(0).toString().left(1).toUpper();
    // Held between 0 and 4000: a negative length becomes 0, whose empty result is returned as
    // NULL.
    const qlonglong len = qBound(qlonglong(0), qlonglong(number(a.value(1))), qlonglong(4000));
    QString chars;
    if (opt == QLatin1String("L"))
        chars = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    else if (opt == QLatin1String("A"))
        chars = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    else if (opt == QLatin1String("X"))
        chars = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    else if (opt == QLatin1String("P"))
        for (char c = ' '; c <= '~'; ++c)
            chars += QLatin1Char(c);
    else
        chars = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QString out;
    for (qlonglong i = 0; i < len; ++i)
        out += chars[int(QRandomGenerator::global()->bounded(quint32(chars.size())))];
    return out.isEmpty() ? QVariant() : QVariant(out);
}

// Lets generated SQL raise an Oracle error from inside an expression: the XeError travels through
// the trampoline and fails the statement.
QVariant fRaise(XeFunctionContext *, const Args &a)
{
    throw XeError(int(a[0].toLongLong()), a[1].toString());
}

// ---- regular expressions -------------------------------------------------

QRegularExpression regex(const QVariant &pattern, const QVariant &flags)
{
    QRegularExpression::PatternOptions o = QRegularExpression::NoPatternOption;
    const QString f = text(flags);
    if (f.contains(u'i'))
        o |= QRegularExpression::CaseInsensitiveOption;
    if (f.contains(u'm'))
        o |= QRegularExpression::MultilineOption;
    if (f.contains(u'n'))
        o |= QRegularExpression::DotMatchesEverythingOption;
    if (f.contains(u'x'))
        o |= QRegularExpression::ExtendedPatternSyntaxOption;
    // Built anew on each call with the caller's flags. A pattern that Qt cannot compile is
    // reported with one Oracle error, whatever the cause.
    QRegularExpression re(text(pattern), o);
    if (!re.isValid())
        throw XeError(12726, QStringLiteral("unmatched bracket in regular expression"));
    return re;
}

QVariant fRegexpLike(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    return qlonglong(regex(a[1], a.size() > 2 ? a[2] : QVariant()).match(text(a[0])).hasMatch() ? 1 : 0);
}

QVariant fRegexpReplace(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]))
        return QVariant();
    if (isNull(a[1]))
        return text(a[0]);
    QString rep = a.size() > 2 ? text(a[2]) : QString();
    rep.replace(QRegularExpression(QStringLiteral("\\\\(\\d)")), QStringLiteral("\\\\1"));
    QString s = text(a[0]);
    return s.replace(regex(a[1], a.size() > 5 ? a[5] : QVariant()), rep);
}

QVariant fRegexpSubstr(XeFunctionContext *, const Args &a)
{
    if (isNull(a[0]) || isNull(a[1]))
        return QVariant();
    const QString s = text(a[0]);
    const int pos = a.size() > 2 ? int(integer(a[2])) : 1;
    const int occ = a.size() > 3 ? int(integer(a[3])) : 1;
    // Oracle's position counts from 1, Qt's offset from 0. The matches are then counted one by one
    // until the wanted occurrence; running out of them gives NULL.
    auto it = regex(a[1], a.size() > 4 ? a[4] : QVariant()).globalMatch(s, pos - 1);
    int n = 0;
    while (it.hasNext()) {
        const auto m = it.next();
        if (++n == occ)
            return m.captured(0);
    }
    return QVariant();
}

// A stored function: xe_call(key, kinds, inDml, args...). The _d form is the
// one function-based indexes use: SQLite allows only deterministic functions
// in index expressions, and the index's own DDL checked the function is one.
QVariant fCall(XeFunctionContext *ctx, const Args &a)
{
    // The key, the kinds and the DML flag have to be there before they are read; what follows them
    // are the stored function's own arguments.
    if (a.size() < 3)
        throw XeError(909, QStringLiteral("invalid number of arguments"));
    return ctx->CallStoredFunction(a[0].toString(), a[1].toString(), a[2].toLongLong() != 0, a.mid(3));
}

// The functions that go through the trampoline. Registering "like" with 2 and 3 arguments replaces
// SQLite's LIKE operator itself, which calls like(pattern, text), hence the argument order in
// fLike. A name may appear more than once if the argument counts differ.
const FnDef kFunctions[] = {
    {"xe_call", -1, false, fCall},
    {"xe_call_d", -1, true, fCall},
    {"xe_upper", 1, true, fUpper},
    {"xe_lower", 1, true, fLower},
    {"xe_initcap", 1, true, fInitcap},
    {"xe_trim", -1, true, fTrim},
    {"xe_ltrim", -1, true, fLtrim},
    {"xe_rtrim", -1, true, fRtrim},
    {"xe_substr", -1, true, fSubstr},
    {"xe_instr", -1, true, fInstr},
    {"xe_length", 1, true, fLength},
    {"xe_lob_length", 1, true, fLobLength},
    {"xe_replace", -1, true, fReplace},
    {"xe_lpad", -1, true, fLpad},
    {"xe_rpad", -1, true, fRpad},
    {"xe_chr", 1, true, fChr},
    {"xe_ascii", 1, true, fAscii},
    {"xe_translate", 3, true, fTranslate},
    {"xe_concat", -1, true, fConcat},
    {"xe_text", 1, true, fCharText},
    {"like", 2, true, fLike},
    {"like", 3, true, fLike},
    {"xe_div", 2, true, fDiv},
    {"xe_mod", 2, true, fMod},
    {"xe_floor", 1, true, fFloor},
    {"xe_ceil", 1, true, fCeil},
    {"xe_abs", 1, true, fAbs},
    {"xe_sign", 1, true, fSign},
    {"xe_sqrt", 1, true, fSqrt},
    {"xe_exp", 1, true, fExp},
    {"xe_ln", 1, true, fLn},
    {"xe_log", 2, true, fLog},
    {"xe_power", 2, true, fPower},
    {"xe_sin", 1, true, fTrig<XeDecimal::Trig::Sin>},
    {"xe_cos", 1, true, fTrig<XeDecimal::Trig::Cos>},
    {"xe_tan", 1, true, fTrig<XeDecimal::Trig::Tan>},
    {"xe_asin", 1, true, fTrig<XeDecimal::Trig::Asin>},
    {"xe_acos", 1, true, fTrig<XeDecimal::Trig::Acos>},
    {"xe_atan", 1, true, fTrig<XeDecimal::Trig::Atan>},
    {"xe_sinh", 1, true, fTrig<XeDecimal::Trig::Sinh>},
    {"xe_cosh", 1, true, fTrig<XeDecimal::Trig::Cosh>},
    {"xe_tanh", 1, true, fTrig<XeDecimal::Trig::Tanh>},
    {"xe_atan2", 2, true, fAtan2},
    {"xe_bitand", 2, true, fBitAnd},
    {"xe_remainder", 2, true, fRemainder},
    {"xe_trunc", -1, false, fTrunc},
    {"xe_round", -1, false, fRound},
    {"xe_sysdate", 0, false, fSysdate},
    {"xe_date_add", 2, false, fDateAdd},
    {"xe_date_diff", 2, false, fDateDiff},
    {"xe_add_months", 2, false, fAddMonths},
    {"xe_last_day", 1, false, fLastDay},
    {"xe_months_between", 2, false, fMonthsBetween},
    {"xe_extract", 2, false, fExtract},
    {"xe_to_char", -1, false, fToChar},
    {"xe_to_date", -1, false, fToDate},
    {"xe_to_number", -1, true, fToNumber},
    {"xe_date_literal", 1, true, fDateLiteral},
    {"xe_user", 0, false, fUser},
    {"xe_uid", 0, false, fUid},
    {"xe_sys_context", -1, false, fSysContext},
    {"xe_userenv", 1, false, fUserenv},
    {"xe_nextval", 1, false, fNextVal},
    {"xe_currval", 1, false, fCurrVal},
    {"xe_fk_immediate", 1, false, fFkImmediate},
    {"xe_check_length", 3, true, fCheckLength},
    {"xe_charpad", 2, true, fCharPad},
    {"xe_check_number", 1, true, fCheckNumber},
    {"xe_simple_sql_name", 1, true, fSimpleSqlName},
    {"xe_random", -1, false, fRandom},
    {"xe_random_string", 2, false, fRandomString},
    {"xe_raise", 2, false, fRaise},
    {"xe_regexp_like", -1, true, fRegexpLike},
    {"xe_regexp_replace", -1, true, fRegexpReplace},
    {"xe_regexp_substr", -1, true, fRegexpSubstr},
};

// A language that begins with UKR gets the Ukrainian names, another one the English. The order is
// part of the contract: FormatDate indexes with month - 1, and ParseDate takes the index found
// plus 1 as the month.
const QStringList &monthNames(const QString &language)
{
    static const QStringList en = {QStringLiteral("JANUARY"), QStringLiteral("FEBRUARY"), QStringLiteral("MARCH"),
                                   QStringLiteral("APRIL"),   QStringLiteral("MAY"),      QStringLiteral("JUNE"),
                                   QStringLiteral("JULY"),    QStringLiteral("AUGUST"),   QStringLiteral("SEPTEMBER"),
                                   QStringLiteral("OCTOBER"), QStringLiteral("NOVEMBER"), QStringLiteral("DECEMBER")};
    static const QStringList uk = {QStringLiteral("СІЧЕНЬ"),   QStringLiteral("ЛЮТИЙ"),    QStringLiteral("БЕРЕЗЕНЬ"),
                                   QStringLiteral("КВІТЕНЬ"),  QStringLiteral("ТРАВЕНЬ"),  QStringLiteral("ЧЕРВЕНЬ"),
                                   QStringLiteral("ЛИПЕНЬ"),   QStringLiteral("СЕРПЕНЬ"),  QStringLiteral("ВЕРЕСЕНЬ"),
                                   QStringLiteral("ЖОВТЕНЬ"),  QStringLiteral("ЛИСТОПАД"), QStringLiteral("ГРУДЕНЬ")};
    return language.startsWith(QLatin1String("UKR")) ? uk : en;
}

const QStringList &monthAbbreviations(const QString &language)
{
    static const QStringList en = {QStringLiteral("JAN"), QStringLiteral("FEB"), QStringLiteral("MAR"),
                                   QStringLiteral("APR"), QStringLiteral("MAY"), QStringLiteral("JUN"),
                                   QStringLiteral("JUL"), QStringLiteral("AUG"), QStringLiteral("SEP"),
                                   QStringLiteral("OCT"), QStringLiteral("NOV"), QStringLiteral("DEC")};
    static const QStringList uk = {QStringLiteral("СІЧ"), QStringLiteral("ЛЮТ"), QStringLiteral("БЕР"),
                                   QStringLiteral("КВІ"), QStringLiteral("ТРА"), QStringLiteral("ЧЕР"),
                                   QStringLiteral("ЛИП"), QStringLiteral("СЕР"), QStringLiteral("ВЕР"),
                                   QStringLiteral("ЖОВ"), QStringLiteral("ЛИС"), QStringLiteral("ГРУ")};
    return language.startsWith(QLatin1String("UKR")) ? uk : en;
}

// Indexed with Qt's dayOfWeek() % 7, which turns Sunday's 7 into 0 and leaves Monday at 1. The
// abbreviations below keep the same order.
const QStringList &dayNames(const QString &language)
{
    // Sunday first, as Oracle's D counts in America.
    static const QStringList en = {QStringLiteral("SUNDAY"),   QStringLiteral("MONDAY"), QStringLiteral("TUESDAY"),
                                   QStringLiteral("WEDNESDAY"), QStringLiteral("THURSDAY"), QStringLiteral("FRIDAY"),
                                   QStringLiteral("SATURDAY")};
    static const QStringList uk = {QStringLiteral("НЕДІЛЯ"), QStringLiteral("ПОНЕДІЛОК"), QStringLiteral("ВІВТОРОК"),
                                   QStringLiteral("СЕРЕДА"), QStringLiteral("ЧЕТВЕР"),    QStringLiteral("П'ЯТНИЦЯ"),
                                   QStringLiteral("СУБОТА")};
    return language.startsWith(QLatin1String("UKR")) ? uk : en;
}

const QStringList &dayAbbreviations(const QString &language)
{
    static const QStringList en = {QStringLiteral("SUN"), QStringLiteral("MON"), QStringLiteral("TUE"),
                                   QStringLiteral("WED"), QStringLiteral("THU"), QStringLiteral("FRI"),
                                   QStringLiteral("SAT")};
    static const QStringList uk = {QStringLiteral("НД"), QStringLiteral("ПН"), QStringLiteral("ВТ"),
                                   QStringLiteral("СР"), QStringLiteral("ЧТ"), QStringLiteral("ПТ"),
                                   QStringLiteral("СБ")};
    return language.startsWith(QLatin1String("UKR")) ? uk : en;
}

// One element of a date format: its upper-case code or a literal.
struct FormatElement {
    // Spelled as in the codes list of splitFormat, so users can compare it without regard to how
    // the format was written.
    QString Code;    // "" for a literal
    QString Literal; // punctuation or "quoted text"
    QString Case;    // the spelling as written (for MON/Month/month)
};

// Cuts a date format into codes and literals, for writing and reading alike, so both directions
// know the same codes. "DD.MM.YYYY" gives DD, ".", MM, "." and YYYY.
QList<FormatElement> splitFormat(const QString &format)
{
    // The first match wins, so a code has to stand before any shorter code that it begins with:
    // DDD before DD before D, MONTH before MON, HH24 before HH, FF1 before FF. Otherwise "HH24"
    // would be read as HH and leave "24" over.
    static const QStringList codes = {
        QStringLiteral("SYYYY"), QStringLiteral("YYYY"), QStringLiteral("RRRR"), QStringLiteral("SSSSS"),
        QStringLiteral("MONTH"), QStringLiteral("HH24"), QStringLiteral("HH12"), QStringLiteral("YYY"),
        QStringLiteral("MON"),   QStringLiteral("DAY"),  QStringLiteral("DDD"),  QStringLiteral("YY"),
        QStringLiteral("RR"),    QStringLiteral("MM"),   QStringLiteral("DD"),   QStringLiteral("DY"),
        QStringLiteral("HH"),    QStringLiteral("MI"),   QStringLiteral("SS"),   QStringLiteral("AM"),
        QStringLiteral("PM"),    QStringLiteral("A.M."), QStringLiteral("P.M."), QStringLiteral("FM"),
        QStringLiteral("FX"),    QStringLiteral("Q"),    QStringLiteral("J"),    QStringLiteral("D"),
        QStringLiteral("Y"),     QStringLiteral("IW"),   QStringLiteral("WW"),   QStringLiteral("W"),
        QStringLiteral("FF1"),   QStringLiteral("FF2"),  QStringLiteral("FF3"),  QStringLiteral("FF4"),
        QStringLiteral("FF5"),   QStringLiteral("FF6"),  QStringLiteral("FF7"),  QStringLiteral("FF8"),
        QStringLiteral("FF9"),   QStringLiteral("FF"),   QStringLiteral("X"),    QStringLiteral("TZH"),
        QStringLiteral("TZM"),   QStringLiteral("TZR"),  QStringLiteral("TZD"),
    };
    QList<FormatElement> out;
    int i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        if (c == u'"') {
            const int close = format.indexOf(u'"', i + 1);
            // A quote that is not closed takes the rest of the format as its literal.
            const int end = close < 0 ? int(format.size()) : close;
            out.append({QString(), format.mid(i + 1, end - i - 1), QString()});
            i = end + 1;
            continue;
        }
        bool matched = false;
        for (const QString &code : codes) {
            if (format.mid(i, code.size()).compare(code, Qt::CaseInsensitive) == 0) {
                out.append({code, QString(), format.mid(i, code.size())});
                i += int(code.size());
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        // A letter or digit that begins no code is an error, while punctuation and blanks stand
        // for themselves.
        if (c.isLetterOrNumber())
            throw XeError(1821, QStringLiteral("date format not recognized"));
        out.append({QString(), QString(c), QString()});
        ++i;
    }
    return out;
}

// The first two letters of the code as written decide: "Mon" gives "Jan", "mon" gives "jan", and
// "MON" leaves the upper-case name as it is.
QString applyCase(const QString &name, const QString &spelling)
{
    if (spelling.size() >= 2 && spelling[0].isUpper() && spelling[1].isLower()) {
        QString s = name.toLower();
        if (!s.isEmpty())
            s[0] = s[0].toUpper();
        return s;
    }
    if (!spelling.isEmpty() && spelling[0].isLower())
        return name.toLower();
    return name;
}

// ---- NUMBER arithmetic on SQLite values -----------------------------------
//
// These run for every row of arithmetic and every value written to a NUMBER
// column, so they read SQLite's values directly and keep 64-bit integers on
// a path of their own; anything else is an exact XeDecimal.

XeDecimal decimalOf(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return XeDecimal(qint64(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: return XeDecimal::FromDouble(sqlite3_value_double(v));
    // Text is read exactly, and FromText throws when it is no number. That is why the calls of
    // this function sit inside guarded.
    default: {
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        return XeDecimal::FromText(QString::fromUtf8(p, sqlite3_value_bytes(v)));
    }
    }
}

// The same rule as isNull, on the raw value. The type is tested first, since asking a number for
// its bytes would make SQLite convert it to text.
bool isNullValue(sqlite3_value *v)
{
    const int t = sqlite3_value_type(v);
    return t == SQLITE_NULL || (t == SQLITE_TEXT && sqlite3_value_bytes(v) == 0);
}

// Writes a decimal in the form its variant has: integer or double, or else as text. The other
// number functions can read back each of the three.
void resultDecimal(sqlite3_context *c, const XeDecimal &d)
{
    const QVariant v = d.ToVariant();
    switch (v.typeId()) {
    case QMetaType::LongLong: sqlite3_result_int64(c, v.toLongLong()); return;
    case QMetaType::Double: sqlite3_result_double(c, v.toDouble()); return;
    default: {
        const QByteArray u = v.toString().toUtf8();
        sqlite3_result_text64(c, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

// Runs f and turns an exception into a statement error, for the callbacks that SQLite enters
// without the trampoline. The integer paths stay outside it, as they cannot throw.
template <typename F> void guarded(sqlite3_context *c, F f)
{
    try {
        f();
    } catch (const XeError &e) {
        const QByteArray m = e.Message().toUtf8();
        sqlite3_result_error(c, m.constData(), int(m.size()));
    } catch (const std::exception &e) {
        sqlite3_result_error(c, e.what(), -1);
    }
}

// Folds the arguments with op: in 64-bit integers while every argument is one
// and nothing overflows, else exactly in decimal; NULL when any is NULL.
template <typename IntOp, typename DecOp>
void numFold(sqlite3_context *c, int argc, sqlite3_value **argv, qint64 start, IntOp intOp, DecOp decOp)
{
    // Holds a usable sum or product only while integers is true; after an overflow it contains the
    // wrapped value and is not read as a result again.
    qint64 acc = start;
    bool integers = true;
    for (int i = 0; i < argc; ++i) {
        const int type = sqlite3_value_type(argv[i]);
        if (type == SQLITE_INTEGER) {
            // intOp returns true on overflow. The loop still goes on afterwards, because a NULL
            // further along has to win over a number.
            if (integers && intOp(acc, qint64(sqlite3_value_int64(argv[i])), &acc))
                integers = false;
            continue;
        }
        // NULL ends the fold at once, even when earlier arguments did not fit an integer.
        if (isNullValue(argv[i])) {
            sqlite3_result_null(c);
            return;
        }
        integers = false;
    }
    if (integers) {
        sqlite3_result_int64(c, acc);
        return;
    }
    // Starts over from the first argument and does not continue from acc, which may have wrapped.
    // The largest 64-bit integer plus 1 thus comes out exactly.
    guarded(c, [&] {
        XeDecimal total(start);
        for (int i = 0; i < argc; ++i)
            total = decOp(total, decimalOf(argv[i]));
        resultDecimal(c, total);
    });
}

// xe_add(a, b, ...): the sum; NULL when any is NULL.
void numAdd(sqlite3_context *c, int argc, sqlite3_value **argv)
{
    numFold(
        c, argc, argv, 0, [](qint64 x, qint64 y, qint64 *r) { return __builtin_add_overflow(x, y, r); },
        [](const XeDecimal &x, const XeDecimal &y) { return x + y; });
}

// Has two arguments and an order that matters, so it does not use numFold. An overflow fails the
// test below and falls through to the decimal path.
void numSub(sqlite3_context *c, int, sqlite3_value **argv)
{
    if (isNullValue(argv[0]) || isNullValue(argv[1])) {
        sqlite3_result_null(c);
        return;
    }
    qint64 r = 0;
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER && sqlite3_value_type(argv[1]) == SQLITE_INTEGER &&
        !__builtin_sub_overflow(qint64(sqlite3_value_int64(argv[0])), qint64(sqlite3_value_int64(argv[1])), &r)) {
        sqlite3_result_int64(c, r);
        return;
    }
    guarded(c, [&] { resultDecimal(c, decimalOf(argv[0]) - decimalOf(argv[1])); });
}

// The fold starts from 1, the neutral value of a product, where numAdd starts from 0.
void numMul(sqlite3_context *c, int argc, sqlite3_value **argv)
{
    numFold(
        c, argc, argv, 1, [](qint64 x, qint64 y, qint64 *r) { return __builtin_mul_overflow(x, y, r); },
        [](const XeDecimal &x, const XeDecimal &y) { return x * y; });
}

void numNeg(sqlite3_context *c, int, sqlite3_value **argv)
{
    if (isNullValue(argv[0])) {
        sqlite3_result_null(c);
        return;
    }
    const qint64 i = sqlite3_value_int64(argv[0]);
    // The smallest 64-bit integer has no positive counterpart of that size, so its negation goes
    // through decimal.
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER && i != std::numeric_limits<qint64>::min()) {
        sqlite3_result_int64(c, -i);
        return;
    }
    guarded(c, [&] { resultDecimal(c, -decimalOf(argv[0])); });
}

// xe_number(v): v as a NUMBER (ORA-01722 for a text that is none);
// xe_number(v, precision, scale): for a column NUMBER(p,s) (precision -1
// for *), rounded to scale, ORA-01438 when too large.
void numNumber(sqlite3_context *c, int argc, sqlite3_value **argv)
{
    // The type is read once, before the text below is fetched: SQLite does not promise a value's
    // type after a conversion.
    const int type = sqlite3_value_type(argv[0]);
    if (type != SQLITE_INTEGER && isNullValue(argv[0])) {
        sqlite3_result_null(c);
        return;
    }
    // Short texts and doubles already in NUMBER's exact form skip the
    // exact reading (XeDecimal's fast path, same results).
    bool whole = false;
    qint64 integer = 0;
    double real = 0;
    const bool shortText =
        type == SQLITE_TEXT && XeDecimal::ReadShort(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])),
                                                    sqlite3_value_bytes(argv[0]), whole, integer, real);
    // The form without a column: an integer passes through untouched, a short text takes its
    // integer or double reading, and the rest is read exactly.
    if (argc == 1) {
        if (type == SQLITE_INTEGER) {
            sqlite3_result_value(c, argv[0]);
            return;
        }
        if (shortText) {
            if (whole)
                sqlite3_result_int64(c, integer);
            else
                sqlite3_result_double(c, real);
            return;
        }
        guarded(c, [&] { resultDecimal(c, decimalOf(argv[0])); });
        return;
    }
    const int precision = sqlite3_value_int(argv[1]);
    const int scale = sqlite3_value_int(argv[2]);
    // A value with a fraction that already fits the column can be stored without the decimal
    // detour. When KeepsInColumn says no, nothing has been written and the exact path below
    // decides.
    if (type == SQLITE_FLOAT || (shortText && !whole)) {
        const double value = type == SQLITE_FLOAT ? sqlite3_value_double(argv[0]) : real;
        bool kept = false;
        if (XeDecimal::KeepsInColumn(value, precision, scale, kept)) {
            // kept tells that the value goes out as an integer; otherwise the double itself is
            // stored.
            if (kept)
                sqlite3_result_int64(c, qint64(value));
            else
                sqlite3_result_double(c, value);
            return;
        }
    }
    if ((type == SQLITE_INTEGER || (shortText && whole)) && scale >= 0) {
        // A whole number only has to fit the digits before the point.
        static constexpr qint64 kPowers[19] = {1LL, 10LL, 100LL, 1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL,
                                               100000000LL, 1000000000LL, 10000000000LL, 100000000000LL,
                                               1000000000000LL, 10000000000000LL, 100000000000000LL,
                                               1000000000000000LL, 10000000000000000LL, 100000000000000000LL,
                                               1000000000000000000LL};
        // Digits allowed before the point. For NUMBER(5,2) that is 3, so 999 is stored at once and
        // 1000 goes on to ForColumn. Precision -1, the *, counts as 38.
        const int room = (precision < 0 ? 38 : precision) - scale;
        const qint64 i = type == SQLITE_INTEGER ? sqlite3_value_int64(argv[0]) : integer;
        // room >= 19 is tested first: each 64-bit integer has at most 19 digits, and the table
        // ends at index 18. Zero fits whatever the room is. A negative scale does not come here at
        // all, since it rounds digits before the point.
        if (room >= 19 || i == 0 || (room > 0 && i > -kPowers[room] && i < kPowers[room])) {
            sqlite3_result_int64(c, i);
            return;
        }
    }
    // The full rule for a column: rounding to the scale and the test against the precision, for
    // whatever the shortcuts above did not settle.
    guarded(c, [&] { resultDecimal(c, decimalOf(argv[0]).ForColumn(precision, scale)); });
}

// xe_float(v, digits): for a column FLOAT, rounded to its decimal digits.
void numFloat(sqlite3_context *c, int, sqlite3_value **argv)
{
    if (isNullValue(argv[0])) {
        sqlite3_result_null(c);
        return;
    }
    // Rounds to a number of significant digits and not to decimal places, because a FLOAT column
    // limits precision but has no scale.
    guarded(c, [&] { resultDecimal(c, decimalOf(argv[0]).RoundSignificant(sqlite3_value_int(argv[1]))); });
}

// -1, 0 or 1 by exact value of two NUMBER values, neither null.
int compareNumbers(sqlite3_value *va, sqlite3_value *vb)
{
    const int ta = sqlite3_value_type(va);
    const int tb = sqlite3_value_type(vb);
    // Two integers are compared as such; as doubles, neighbours above 2^53 would look equal.
    if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) {
        const qint64 a = sqlite3_value_int64(va);
        const qint64 b = sqlite3_value_int64(vb);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    if ((ta == SQLITE_INTEGER || ta == SQLITE_FLOAT) && (tb == SQLITE_INTEGER || tb == SQLITE_FLOAT)) {
        // Doubles of NUMBER values keep their order; only a tie between an
        // integer and a double needs the exact values.
        const double a = sqlite3_value_double(va);
        const double b = sqlite3_value_double(vb);
        // Example of a tie: 9007199254740993 as an integer turns into the double 9007199254740992,
        // so against that double both look equal and the exact comparison below has to tell them
        // apart.
        if (a != b)
            return a < b ? -1 : 1;
        // Here both are doubles, as a pair of integers has already returned, so equal means equal.
        if (ta == tb)
            return 0;
    }
    return decimalOf(va).Compare(decimalOf(vb));
}

// xe_num_cmp(a, b): -1, 0 or 1 by exact value; NULL when either is NULL.
void numCompare(sqlite3_context *c, int, sqlite3_value **argv)
{
    if (isNullValue(argv[0]) || isNullValue(argv[1])) {
        sqlite3_result_null(c);
        return;
    }
    guarded(c, [&] { sqlite3_result_int(c, compareNumbers(argv[0], argv[1])); });
}

// xe_greatest(a, ...) / xe_least(a, ...) (user data 1 / -1): the argument
// of the highest / lowest exact value, itself; NULL when any is NULL.
void numExtreme(sqlite3_context *c, int argc, sqlite3_value **argv)
{
    // Multiplying the comparison by this turns "greater" into "less", so one loop serves both
    // functions.
    const int direction = int(intptr_t(sqlite3_user_data(c)));
    // NULLs are looked for before any comparison, since compareNumbers expects values that are not
    // null.
    for (int i = 0; i < argc; ++i)
        if (isNullValue(argv[i])) {
            sqlite3_result_null(c);
            return;
        }
    guarded(c, [&] {
        int best = 0;
        // Only a strictly better value replaces the best one, so among equals the first argument
        // is returned, in its own storage form.
        for (int i = 1; i < argc; ++i)
            if (compareNumbers(argv[i], argv[best]) * direction > 0)
                best = i;
        sqlite3_result_value(c, argv[best]);
    });
}

// The sort key of a NUMBER value: bytes whose memcmp order is the order of
// the exact values (as Oracle's own NUMBER bytes are). A sign byte (1
// negative, 2 zero, 3 positive), the power of ten of the first significant
// digit in two bytes, then the significant digits without trailing zeros
// and an end byte below every digit; a negative value has its exponent and
// digits inverted and an end byte above them, so that -0.12 > -0.123.
std::string numberKey(int sign, int magnitude, const char *digits, size_t n)
{
    std::string k;
    if (sign == 0) {
        k.push_back(char(2));
        return k;
    }
    // Makes the key independent of how the value was written: 12 and 12.0 get the same bytes. At
    // least one digit stays.
    while (n > 1 && digits[n - 1] == '0')
        --n;
    const bool negative = sign < 0;
    k.reserve(n + 4);
    k.push_back(char(negative ? 1 : 3));
    // Shifted by 0x8000 so that negative powers of ten sort below positive ones as unsigned bytes.
    // For 120 the magnitude is 2 and the digits are "12" after trimming: the key is 03 80 02 02 03
    // 00.
    unsigned e = unsigned(magnitude + 0x8000);
    if (negative)
        e = 0xFFFFu - e;
    k.push_back(char((e >> 8) & 0xFF));
    k.push_back(char(e & 0xFF));
    for (size_t i = 0; i < n; ++i) {
        const int d = digits[i] - '0';
        // Positive digits become 1 to 10, above the end byte 0; negative ones 10 down to 1, below
        // the end byte FF. For -0.12 the tail is 09 08 FF and for -0.123 it is 09 08 07 FF, so
        // -0.12 sorts higher.
        k.push_back(char(negative ? 10 - d : d + 1));
    }
    k.push_back(char(negative ? 0xFF : 0));
    return k;
}

std::string numberKey(sqlite3_value *v)
{
    if (sqlite3_value_type(v) == SQLITE_INTEGER) {
        // The common case, without a decimal.
        const qint64 i = sqlite3_value_int64(v);
        if (i == 0)
            return numberKey(0, 0, nullptr, 0);
        // The sign is removed in unsigned arithmetic, where the smallest 64-bit integer has a
        // positive counterpart; a plain -i would overflow for it.
        const unsigned long long u = i < 0 ? 0ULL - static_cast<unsigned long long>(i) : static_cast<unsigned long long>(i);
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, u);
        const size_t n = size_t(r.ptr - buf);
        // The first of n digits stands for ten to the power n - 1, so 120 passes 2. This has to
        // agree with XeDecimal's Magnitude below, or an integer and a decimal of equal value would
        // get different keys.
        return numberKey(i < 0 ? -1 : 1, int(n) - 1, buf, n);
    }
    const XeDecimal d = decimalOf(v);
    if (d.Sign() == 0)
        return numberKey(0, 0, nullptr, 0);
    const std::string digits = d.CoefficientDigits().toStdString();
    return numberKey(d.Sign(), d.Magnitude(), digits.data(), digits.size());
}

// xe_num_key(v): the sort key above; NULL for NULL.
void numKey(sqlite3_context *c, int, sqlite3_value **argv)
{
    if (isNullValue(argv[0])) {
        sqlite3_result_null(c);
        return;
    }
    guarded(c, [&] {
        const std::string k = numberKey(argv[0]);
        // Returned as a blob because SQLite orders blobs byte by byte, which is the order the key
        // is built for, and no collation interferes.
        sqlite3_result_blob(c, k.data(), int(k.size()), SQLITE_TRANSIENT);
    });
}

// MIN and MAX over NUMBER values by exact value, returning the value itself
// (user data: -1 for MIN, 1 for MAX).
struct ExtremeState {
    // Owned copy of the best value so far. SQLite zeroes this memory when it is first handed out,
    // so null means that no value has been seen.
    sqlite3_value *Best;
};

void extremeStep(sqlite3_context *c, int, sqlite3_value **argv)
{
    if (isNullValue(argv[0]))
        return;
    // Asked for after the NULL test, so a group of NULLs gets no state and extremeFinal then
    // returns NULL.
    auto *s = static_cast<ExtremeState *>(sqlite3_aggregate_context(c, int(sizeof(ExtremeState))));
    if (!s) {
        sqlite3_result_error_nomem(c);
        return;
    }
    const int direction = int(reinterpret_cast<intptr_t>(sqlite3_user_data(c)));
    guarded(c, [&] {
        // An equal value does not replace the held one, so the first of several equal values is
        // returned.
        if (s->Best && compareNumbers(argv[0], s->Best) * direction <= 0)
            return;
        // The argument itself is valid only during this call, hence the copy. It is made before
        // the old value is freed, so that a failed copy leaves the state intact.
        sqlite3_value *copy = sqlite3_value_dup(argv[0]);
        if (!copy) {
            sqlite3_result_error_nomem(c);
            return;
        }
        sqlite3_value_free(s->Best);
        s->Best = copy;
    });
}

void extremeFinal(sqlite3_context *c)
{
    // Size 0 asks for existing memory without allocating any, so the result is null when no step
    // stored something.
    auto *s = static_cast<ExtremeState *>(sqlite3_aggregate_context(c, 0));
    if (!s || !s->Best) {
        sqlite3_result_null(c);
        return;
    }
    // SQLite copies the value into the result, so the held one can be freed right after.
    sqlite3_result_value(c, s->Best);
    sqlite3_value_free(s->Best);
    s->Best = nullptr;
}

// The same as analytic functions, whose frames also drop rows: the frame's
// values by sort key.
struct ExtremeWindow {
    // Owns the copies. Equal values are kept side by side, because the frame drops them one at a
    // time: after two 10s came in and one left, 10 is still the extreme.
    std::multimap<std::string, sqlite3_value *> *Values;
};

// With create, allocates the state and the map on first use; without it, may return null or a
// state with no map, and callers have to test for both.
ExtremeWindow *extremeWindow(sqlite3_context *c, bool create)
{
    auto *s = static_cast<ExtremeWindow *>(sqlite3_aggregate_context(c, create ? int(sizeof(ExtremeWindow)) : 0));
    if (s && !s->Values && create)
        s->Values = new std::multimap<std::string, sqlite3_value *>;
    return s;
}

void extremeWindowStep(sqlite3_context *c, int, sqlite3_value **argv)
{
    if (isNullValue(argv[0]))
        return;
    ExtremeWindow *s = extremeWindow(c, true);
    if (!s) {
        sqlite3_result_error_nomem(c);
        return;
    }
    guarded(c, [&] {
        sqlite3_value *copy = sqlite3_value_dup(argv[0]);
        if (!copy) {
            sqlite3_result_error_nomem(c);
            return;
        }
        // The key gives the map numeric order although it compares plain strings, and the value
        // under it keeps its original form for the result.
        s->Values->emplace(numberKey(argv[0]), copy);
    });
}

void extremeWindowInverse(sqlite3_context *c, int, sqlite3_value **argv)
{
    if (isNullValue(argv[0]))
        return;
    ExtremeWindow *s = extremeWindow(c, false);
    if (!s || !s->Values)
        return;
    guarded(c, [&] {
        // Finds a value by its key, not by identity, so one of several equals goes, whichever
        // comes first. Their numeric value is the same, so the remaining extreme is right.
        const auto it = s->Values->find(numberKey(argv[0]));
        if (it == s->Values->end())
            return;
        sqlite3_value_free(it->second);
        s->Values->erase(it);
    });
}

// Called for each row of the window while the frame lives on, so it only reads the state and frees
// nothing.
void extremeWindowValue(sqlite3_context *c)
{
    ExtremeWindow *s = extremeWindow(c, false);
    if (!s || !s->Values || s->Values->empty()) {
        sqlite3_result_null(c);
        return;
    }
    const int direction = int(reinterpret_cast<intptr_t>(sqlite3_user_data(c)));
    // The map is sorted upward: the maximum is its last entry and the minimum its first, with no
    // search.
    sqlite3_result_value(c, direction > 0 ? s->Values->rbegin()->second : s->Values->begin()->second);
}

void extremeWindowFinal(sqlite3_context *c)
{
    // The result is set first, while the values still exist; SQLite has its own copy when they are
    // freed below.
    extremeWindowValue(c);
    ExtremeWindow *s = extremeWindow(c, false);
    if (!s || !s->Values)
        return;
    for (auto &v : *s->Values)
        sqlite3_value_free(v.second);
    delete s->Values;
    s->Values = nullptr;
}

// SUM and AVG over exact decimals (also as window functions).
struct SumState {
    // Tells fresh, zeroed memory from a state already set up; sumState fills the other fields when
    // it is false.
    bool Started;
    // The running sum as long as Wide is false.
    qint64 IntSum;
    // Goes from false to true once and not back, even if a window frame later contains integers
    // alone: from then on Exact is the sum.
    bool Wide;
    // Owned, null until Wide is set, and deleted by sumFinal or avgFinal.
    XeDecimal *Exact;
    // The values that are not null in the current group or frame: the divisor of AVG and the test
    // for an empty result.
    qint64 Count;
};

// Without create it returns null when no value has been added, which sumResult reads as an empty
// group.
SumState *sumState(sqlite3_context *c, bool create)
{
    auto *s = static_cast<SumState *>(sqlite3_aggregate_context(c, create ? int(sizeof(SumState)) : 0));
    if (s && !s->Started) {
        s->Started = true;
        s->IntSum = 0;
        s->Wide = false;
        s->Exact = nullptr;
        s->Count = 0;
    }
    return s;
}

// Serves both the step and its inverse. NULLs are skipped in the two directions alike, or Count
// would drift as the window moves.
void sumAdd(sqlite3_context *c, sqlite3_value *v, bool inverse)
{
    if (isNullValue(v))
        return;
    SumState *s = sumState(c, true);
    if (!s) {
        sqlite3_result_error_nomem(c);
        return;
    }
    guarded(c, [&] {
        s->Count += inverse ? -1 : 1;
        if (!s->Wide && sqlite3_value_type(v) == SQLITE_INTEGER) {
            const qint64 i = sqlite3_value_int64(v);
            if (inverse ? !__builtin_sub_overflow(s->IntSum, i, &s->IntSum) : !__builtin_add_overflow(s->IntSum, i, &s->IntSum))
                return;
        }
        if (!s->Wide) {
            s->Wide = true;
            s->Exact = new XeDecimal(s->IntSum);
        }
        // A value that leaves the frame is subtracted from the exact total. In decimal this does
        // not pile up the rounding errors that a double would gather over a long window.
        const XeDecimal d = decimalOf(v);
        *s->Exact = inverse ? *s->Exact - d : *s->Exact + d;
    });
}

void sumStep(sqlite3_context *c, int, sqlite3_value **argv) { sumAdd(c, argv[0], false); }
void sumInverse(sqlite3_context *c, int, sqlite3_value **argv) { sumAdd(c, argv[0], true); }

void sumResult(sqlite3_context *c, bool average)
{
    SumState *s = sumState(c, false);
    // Null state means that no value came in, and Count 0 that the window has dropped those that
    // did. Both give NULL, not 0.
    if (!s || s->Count == 0) {
        sqlite3_result_null(c);
        return;
    }
    guarded(c, [&] {
        const XeDecimal total = s->Wide ? *s->Exact : XeDecimal(s->IntSum);
        if (!average) {
            resultDecimal(c, total);
            return;
        }
        // The sum is divided once, at the end, by the count of values that are not null, so NULL
        // rows do not lower the average.
        resultDecimal(c, total / XeDecimal(s->Count));
    });
}

void sumValue(sqlite3_context *c) { sumResult(c, false); }
void avgValue(sqlite3_context *c) { sumResult(c, true); }
// The result is written before the exact sum is deleted, since sumResult still reads it. The state
// memory itself belongs to SQLite.
void sumFinal(sqlite3_context *c)
{
    sumResult(c, false);
    if (SumState *s = sumState(c, false))
        delete s->Exact;
}
void avgFinal(sqlite3_context *c)
{
    sumResult(c, true);
    if (SumState *s = sumState(c, false))
        delete s->Exact;
}

// VARIANCE, VAR_SAMP, VAR_POP, STDDEV, STDDEV_SAMP, STDDEV_POP (user data
// 0 to 5) over exact sums, also as window functions.
enum Moment { kVariance, kVarSamp, kVarPop, kStddev, kStddevSamp, kStddevPop };

// The state is a pointer and not the object, because XeMoments has to be constructed and SQLite
// gives only zeroed bytes. A null slot therefore means "not made yet".
XeMoments *moments(sqlite3_context *c, bool create)
{
    auto **slot = static_cast<XeMoments **>(sqlite3_aggregate_context(c, create ? int(sizeof(XeMoments *)) : 0));
    if (!slot)
        return nullptr;
    if (!*slot && create)
        *slot = new XeMoments;
    return *slot;
}

// One body for adding (direction 1) and removing (-1), so a moving window can update its sums
// without reading the frame again.
void momentStep(sqlite3_context *c, sqlite3_value *v, int direction)
{
    if (isNullValue(v))
        return;
    guarded(c, [&] {
        XeMoments *m = moments(c, true);
        if (!m) {
            sqlite3_result_error_nomem(c);
            return;
        }
        m->Add(decimalOf(v), direction);
    });
}

void momentAdd(sqlite3_context *c, int, sqlite3_value **argv) { momentStep(c, argv[0], 1); }
void momentRemove(sqlite3_context *c, int, sqlite3_value **argv) { momentStep(c, argv[0], -1); }

// Also runs between the rows of a window, so it changes nothing in the state.
void momentValue(sqlite3_context *c)
{
    const int kind = int(intptr_t(sqlite3_user_data(c)));
    const XeMoments *m = moments(c, false);
    guarded(c, [&] {
        XeDecimal v;
        // VARIANCE and STDDEV are 0 for a single value, where the sample
        // forms have none.
        const bool plain = kind == kVariance || kind == kStddev;
        // For a single value, VARIANCE gives 0 where VAR_SAMP goes on to the test below.
        if (plain && m && m->Count() == 1) {
            sqlite3_result_int64(c, 0);
            return;
        }
        // The first argument asks for the sample form; the two _POP kinds ask for the population
        // form. False means that there is no variance for this many values, which becomes NULL.
        if (!m || !m->Variance(kind != kVarPop && kind != kStddevPop, v)) {
            sqlite3_result_null(c);
            return;
        }
        // Relies on the order of Moment: the three variances stand before the three deviations,
        // and a deviation is the square root of its variance.
        resultDecimal(c, kind >= kStddev ? v.Sqrt() : v);
    });
}

void momentFinal(sqlite3_context *c)
{
    // momentValue has to come first, as it reads the object that is deleted here. The slot is
    // reached directly because moments returns the object and not its place.
    momentValue(c);
    auto **slot = static_cast<XeMoments **>(sqlite3_aggregate_context(c, 0));
    if (slot) {
        delete *slot;
        *slot = nullptr;
    }
}

// Functions that take SQLite's values without the trampoline. The user data, where present, is a
// small number packed into the pointer, so there is nothing to free.
void registerNumberFunctions(sqlite3 *db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(db, "xe_add", -1, flags, nullptr, numAdd, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "xe_sub", 2, flags, nullptr, numSub, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "xe_mul", -1, flags, nullptr, numMul, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "xe_neg", 1, flags, nullptr, numNeg, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "xe_number", 1, flags, nullptr, numNumber, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "xe_number", 3, flags, nullptr, numNumber, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "xe_float", 2, flags, nullptr, numFloat, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "xe_num_cmp", 2, flags, nullptr, numCompare, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "xe_num_key", 1, flags, nullptr, numKey, nullptr, nullptr, nullptr);
    // The position is the Moment value passed as user data, so this list and the enum have to keep
    // the same order.
    static const char *const momentNames[] = {"xe_variance", "xe_var_samp",    "xe_var_pop",
                                              "xe_stddev",   "xe_stddev_samp", "xe_stddev_pop"};
    for (int k = 0; k < 6; ++k)
        sqlite3_create_window_function(db, momentNames[k], 1, SQLITE_UTF8, reinterpret_cast<void *>(intptr_t(k)), momentAdd,
                                       momentFinal, momentValue, momentRemove, nullptr);
    sqlite3_create_function_v2(db, "xe_greatest", -1, flags, reinterpret_cast<void *>(intptr_t(1)), numExtreme, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "xe_least", -1, flags, reinterpret_cast<void *>(intptr_t(-1)), numExtreme, nullptr,
                               nullptr, nullptr);
    // Plain aggregates, which hold only the best value. They cannot take a value back, so moving
    // frames need the _w pair below, which keeps the whole frame.
    sqlite3_create_function_v2(db, "xe_min", 1, flags, reinterpret_cast<void *>(intptr_t(-1)), nullptr, extremeStep,
                               extremeFinal, nullptr);
    sqlite3_create_function_v2(db, "xe_max", 1, flags, reinterpret_cast<void *>(intptr_t(1)), nullptr, extremeStep,
                               extremeFinal, nullptr);
    sqlite3_create_window_function(db, "xe_min_w", 1, SQLITE_UTF8, reinterpret_cast<void *>(intptr_t(-1)),
                                   extremeWindowStep, extremeWindowFinal, extremeWindowValue, extremeWindowInverse, nullptr);
    sqlite3_create_window_function(db, "xe_max_w", 1, SQLITE_UTF8, reinterpret_cast<void *>(intptr_t(1)),
                                   extremeWindowStep, extremeWindowFinal, extremeWindowValue, extremeWindowInverse, nullptr);
    // SUM and AVG share the step and inverse callbacks and the state; they differ only in how the
    // value and the final result are computed.
    sqlite3_create_window_function(db, "xe_sum", 1, SQLITE_UTF8, nullptr, sumStep, sumFinal, sumValue, sumInverse, nullptr);
    sqlite3_create_window_function(db, "xe_avg", 1, SQLITE_UTF8, nullptr, sumStep, avgFinal, avgValue, sumInverse, nullptr);
}

} // namespace

// Called with an open connection. The context is stored as a bare pointer in each registration, so
// the caller has to keep it alive until the connection is closed.
void RegisterFunctions(sqlite3 *db, XeFunctionContext *context)
{
    registerNumberFunctions(db);
    QList<FnDef> defs(std::begin(kFunctions), std::end(kFunctions));
    // The time functions come from their own module in the same shape and go through the same
    // trampoline.
    for (const XeSqlFunction &f : TimeFunctions())
        defs.append({f.Name, f.Arity, f.Deterministic, f.Impl});
    for (const FnDef &def : defs) {
        // Ownership passes to SQLite, which calls the deleter at the end of the registration: when
        // the connection closes or the function is replaced.
        auto *reg = new Registration{def, context};
        const int flags = SQLITE_UTF8 | (def.Deterministic ? SQLITE_DETERMINISTIC : 0);
        sqlite3_create_function_v2(db, def.Name, def.Arity, flags, reg, trampoline, nullptr, nullptr,
                                   [](void *p) { delete static_cast<Registration *>(p); });
    }
}

// A DATE has no time zone: it is read and reckoned in UTC, so that a night
// when this machine's clocks change has no missing or doubled hour (local
// time would refuse 02:30 on the night clocks skip it, and make that day 23
// hours long). "yyyy-MM-dd" or "yyyy-MM-dd HH:mm:ss".
QDateTime ZonelessDate(const QString &text)
{
    const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return QDateTime();
    if (text.size() == 10)
        return QDateTime(day, QTime(0, 0), QTimeZone::utc());
    // Only the two lengths are accepted. A text of 19 characters needs a blank between date and
    // time, so the form with a T gives an invalid date.
    if (text.size() != 19 || text[10] != u' ')
        return QDateTime();
    const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    return time.isValid() ? QDateTime(day, time, QTimeZone::utc()) : QDateTime();
}

// Keeps the clock reading and drops the UTC mark: 14:00 in UTC becomes 14:00 local time and is not
// converted, so a client shows what the database holds. An invalid date passes through.
QDateTime DateForClient(const QDateTime &d)
{
    return d.isValid() ? QDateTime(d.date(), d.time()) : d;
}

// The stored form of a DATE. An invalid date gives an empty text, which becomes NULL on its way to
// SQLite. The fixed width makes text order the same as time order for four-digit years.
QString DateToText(const QDateTime &d)
{
    if (!d.isValid())
        return QString();
    return d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool LooksLikeDate(const QString &text)
{
    // A DATE's text, or a TIMESTAMP's (with the fraction of its second).
    if (text.size() != 19 && (text.size() < 21 || text.size() > 29 || text[19] != u'.'))
        return false;
    // Checks the shape alone: month 13 passes here and is refused later by ZonelessDate. The
    // length test above lets in 1 to 9 digits of fraction and spares most texts the regular
    // expression.
    static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}(\\.\\d+)?$"));
    return re.match(text).hasMatch();
}

QDateTime TextToDate(const QString &text)
{
    // Stricter than ZonelessDate: a date without a time is refused. The fraction of a TIMESTAMP is
    // cut off, not rounded.
    if (!LooksLikeDate(text))
        return QDateTime();
    return ZonelessDate(text.left(19));
}

// A number in Oracle's default text form. A value of another type that is no number is returned as
// it stands, where ParseNumber would throw.
QString NumberToText(const QVariant &number)
{
    XeDecimal d;
    switch (number.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return XeDecimal::FromVariant(number).ToText();
    default:
        if (XeDecimal::Parse(number.toString(), d))
            return d.ToText();
        return number.toString();
    }
}

// Writes a date by walking the format's elements in order. nanos below 0 means that the value has
// no fraction, and kNoTimeZone that it has no zone; a format asking for one of them then fails.
QString FormatDate(const QDateTime &d, const QString &format, const QString &language, int nanos, int fractionDigits,
                   int zoneMinutes)
{
    if (!d.isValid())
        return QString();
    bool fm = false;
    QString out;
    const QDate day = d.date();
    const QTime t = d.time();
    // Pads with zeros to the code's width unless FM is on: day 5 is "05", and "5" under FM.
    auto num = [&](int v, int width) {
        return fm ? QString::number(v) : QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
    };
    for (const FormatElement &e : splitFormat(format)) {
        if (e.Code.isEmpty()) {
            out += e.Literal;
            continue;
        }
        const QString &c = e.Code;
        if (c == QLatin1String("FM")) {
            // A switch for the elements that follow, not for the whole format: a second FM turns
            // the padding on again.
            fm = !fm;
        } else if (c == QLatin1String("FX")) {
        } else if (c == QLatin1String("YYYY") || c == QLatin1String("RRRR") || c == QLatin1String("SYYYY")) {
            out += num(day.year(), 4);
        } else if (c == QLatin1String("YYY")) {
            out += num(day.year() % 1000, 3);
        } else if (c == QLatin1String("YY") || c == QLatin1String("RR")) {
            out += num(day.year() % 100, 2);
        } else if (c == QLatin1String("Y")) {
            out += QString::number(day.year() % 10);
        } else if (c == QLatin1String("MM")) {
            out += num(day.month(), 2);
        } else if (c == QLatin1String("MONTH")) {
            QString n = monthNames(language).at(day.month() - 1);
            // Names are filled with blanks to nine characters, the length of SEPTEMBER and
            // WEDNESDAY, so that columns line up. FM leaves the blanks out.
            if (!fm)
                n = n.leftJustified(9);
            out += applyCase(n, e.Case);
        } else if (c == QLatin1String("MON")) {
            out += applyCase(monthAbbreviations(language).at(day.month() - 1), e.Case);
        } else if (c == QLatin1String("DD")) {
            out += num(day.day(), 2);
        } else if (c == QLatin1String("DDD")) {
            out += num(day.dayOfYear(), 3);
        } else if (c == QLatin1String("D")) {
            // Sunday is 1 and Saturday 7: Qt's 7 for Sunday gives 7 % 7 + 1 = 1, and its 6 for
            // Saturday gives 7.
            out += QString::number(day.dayOfWeek() % 7 + 1);
        } else if (c == QLatin1String("DAY")) {
            QString n = dayNames(language).at(day.dayOfWeek() % 7);
            if (!fm)
                n = n.leftJustified(9);
            out += applyCase(n, e.Case);
        } else if (c == QLatin1String("DY")) {
            out += applyCase(dayAbbreviations(language).at(day.dayOfWeek() % 7), e.Case);
        } else if (c == QLatin1String("HH24")) {
            out += num(t.hour(), 2);
        } else if (c == QLatin1String("HH") || c == QLatin1String("HH12")) {
            // The 12-hour clock has no 0: both midnight and noon show 12, and 13 shows 1.
            const int h = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
            out += num(h, 2);
        } else if (c == QLatin1String("MI")) {
            out += num(t.minute(), 2);
        } else if (c == QLatin1String("SS")) {
            out += num(t.second(), 2);
        } else if (c == QLatin1String("SSSSS")) {
            out += num(QTime(0, 0).secsTo(t), 5);
        } else if (c == QLatin1String("AM") || c == QLatin1String("PM")) {
            out += applyCase(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"), e.Case);
        } else if (c == QLatin1String("A.M.") || c == QLatin1String("P.M.")) {
            out += t.hour() < 12 ? QStringLiteral("A.M.") : QStringLiteral("P.M.");
        } else if (c == QLatin1String("Q")) {
            out += QString::number((day.month() - 1) / 3 + 1);
        } else if (c == QLatin1String("J")) {
            out += QString::number(day.toJulianDay());
        } else if (c == QLatin1String("IW")) {
            // ISO weeks, beginning on Monday; the first days of January can belong to the last
            // week of the year before.
            out += num(day.weekNumber(), 2);
        } else if (c == QLatin1String("WW")) {
            // Weeks counted from 1 January whatever its weekday: days 1 to 7 are week 1, day 8
            // begins week 2. W below does the same from the first of the month.
            out += num((day.dayOfYear() - 1) / 7 + 1, 2);
        } else if (c == QLatin1String("W")) {
            out += QString::number((day.day() - 1) / 7 + 1);
        } else if (c.startsWith(QLatin1String("FF"))) {
            if (nanos < 0)
                throw XeError(1821, QStringLiteral("date format not recognized")); // a DATE has no fraction
            // FF shows the digits of the value's type, FFn n digits (cut, not rounded).
            const int digits = c.size() == 3 ? c.at(2).digitValue() : qBound(0, fractionDigits, 9);
            // Padded to nine digits before the cut, so that leading zeros count: 5000000
            // nanoseconds is "005000000", and FF3 shows "005".
            out += QStringLiteral("%1").arg(nanos, 9, 10, QLatin1Char('0')).left(digits);
        } else if (c == QLatin1String("X")) {
            out += QLatin1Char('.');
        } else if (c.startsWith(QLatin1String("TZ"))) {
            if (zoneMinutes == kNoTimeZone)
                throw XeError(1821, QStringLiteral("date format not recognized")); // no time zone in the value
            // The cuts below rely on the offset starting with a sign and two digits of hours and
            // ending with two digits of minutes.
            const QString offset = OffsetText(zoneMinutes);
            if (c == QLatin1String("TZH"))
                out += offset.left(3);
            else if (c == QLatin1String("TZM"))
                out += offset.right(2);
            else if (c == QLatin1String("TZR"))
                out += offset; // a zone given by its offset is named by it; TZD has no abbreviation then
        }
    }
    return out;
}

// Reads a text by walking the format's elements and moving pos through the text. The codes only
// fill in the parts; the date is put together and checked at the end, so their order in the format
// is free.
QDateTime ParseDate(const QString &textIn, const QString &format, const QString &language, int *nanos)
{
    // Set at the start, so a format without a fraction leaves 0 in it. A null pointer means that
    // the caller takes no fraction.
    if (nanos)
        *nanos = 0;
    const QString text = textIn.trimmed();
    int year = 0;
    int month = 1;
    int dayOfMonth = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool pm = false;
    bool hasAmPm = false;
    bool hasYear = false;
    bool hasMonth = false;
    int pos = 0;
    const QDate today = QDate::currentDate();

    auto skipSpaces = [&]() {
        while (pos < text.size() && text[pos].isSpace())
            ++pos;
    };
    // Reads at most maxDigits digits, which is what lets "20240131" be read by YYYYMMDD without
    // separators: 4, then 2, then 2. Fewer digits are fine, but none at all is an error.
    auto readNumber = [&](int maxDigits) -> int {
        skipSpaces();
        int start = pos;
        bool neg = false;
        if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+')) {
            neg = text[pos] == u'-';
            ++pos;
            // The sign is left out of the digit count.
            start = pos;
        }
        while (pos < text.size() && pos - start < maxDigits && text[pos].isDigit())
            ++pos;
        if (pos == start) {
            // No digits because the text has ended is a different Oracle error from no digits
            // because something else stands there.
            if (pos >= text.size())
                throw XeError(1840, QStringLiteral("input value not long enough for date format"));
            throw XeError(1858, QStringLiteral("a non-numeric character was found where a numeric was expected"));
        }
        const int v = text.mid(start, pos - start).toInt();
        return neg ? -v : v;
    };
    // Returns the index of the name at pos and moves past it. Without a match it returns -1 and
    // has skipped only blanks, so another list can be tried at the same place.
    auto readName = [&](const QStringList &names) -> int {
        skipSpaces();
        for (int k = 0; k < names.size(); ++k) {
            if (text.mid(pos, names[k].size()).compare(names[k], Qt::CaseInsensitive) == 0) {
                pos += int(names[k].size());
                return k;
            }
        }
        return -1;
    };

    for (const FormatElement &e : splitFormat(format)) {
        if (e.Code.isEmpty()) {
            // Punctuation matches any punctuation or blanks (Oracle is lenient).
            skipSpaces();
            // Takes at most one character, and none if a letter or digit is next, so the format
            // "DD.MM" also reads "3112".
            if (pos < text.size() && !text[pos].isLetterOrNumber())
                ++pos;
            continue;
        }
        const QString &c = e.Code;
        if (c == QLatin1String("FM") || c == QLatin1String("FX")) {
            continue;
        } else if (c == QLatin1String("YYYY") || c == QLatin1String("SYYYY") || c == QLatin1String("RRRR")) {
            // With RRRR a short year gets its century: 24 becomes 2024 and 98 becomes 1998.
            year = readNumber(4);
            if (c == QLatin1String("RRRR") && year < 100)
                year += year < 50 ? 2000 : 1900;
            hasYear = true;
        } else if (c == QLatin1String("YY")) {
            // YY takes the current century, unlike RR below: in a year of the 2000s, 98 is 2098
            // here and 1998 there.
            year = today.year() / 100 * 100 + readNumber(2);
            hasYear = true;
        } else if (c == QLatin1String("RR")) {
            // Reads up to four digits, so a full year under RR is accepted as it is; 49 becomes
            // 2049 and 50 becomes 1950.
            const int yy = readNumber(4);
            year = yy >= 100 ? yy : (yy < 50 ? 2000 + yy : 1900 + yy);
            hasYear = true;
        } else if (c == QLatin1String("YYY")) {
            year = today.year() / 1000 * 1000 + readNumber(3);
            hasYear = true;
        } else if (c == QLatin1String("Y")) {
            year = today.year() / 10 * 10 + readNumber(1);
            hasYear = true;
        } else if (c == QLatin1String("MM")) {
            month = readNumber(2);
            hasMonth = true;
        } else if (c == QLatin1String("MON") || c == QLatin1String("MONTH")) {
            // Full names are tried before abbreviations, else "JANUARY" would match JAN and leave
            // "UARY" over. English names come last, so they work in a Ukrainian session too.
            int k = readName(monthNames(language));
            if (k < 0)
                k = readName(monthAbbreviations(language));
            if (k < 0)
                k = readName(monthNames(QStringLiteral("AMERICAN")));
            if (k < 0)
                k = readName(monthAbbreviations(QStringLiteral("AMERICAN")));
            if (k < 0)
                throw XeError(1843, QStringLiteral("not a valid month"));
            month = k + 1;
            hasMonth = true;
        } else if (c == QLatin1String("DD")) {
            dayOfMonth = readNumber(2);
        } else if (c == QLatin1String("DY") || c == QLatin1String("DAY")) {
            if (readName(dayNames(language)) < 0 && readName(dayAbbreviations(language)) < 0)
                throw XeError(1846, QStringLiteral("not a valid day of the week"));
        } else if (c == QLatin1String("HH24")) {
            hour = readNumber(2);
            if (hour > 23)
                throw XeError(1850, QStringLiteral("hour must be between 0 and 23"));
        } else if (c == QLatin1String("HH") || c == QLatin1String("HH12")) {
            hour = readNumber(2);
            if (hour < 1 || hour > 12)
                throw XeError(1849, QStringLiteral("hour must be between 1 and 12"));
        } else if (c == QLatin1String("MI")) {
            minute = readNumber(2);
            if (minute > 59)
                throw XeError(1851, QStringLiteral("minutes must be between 0 and 59"));
        } else if (c == QLatin1String("SS")) {
            second = readNumber(2);
            if (second > 59)
                throw XeError(1852, QStringLiteral("seconds must be between 0 and 59"));
        } else if (c == QLatin1String("SSSSS")) {
            // Seconds since midnight, split up: 3661 is 01:01:01.
            const int s = readNumber(5);
            hour = s / 3600;
            minute = s / 60 % 60;
            second = s % 60;
        } else if (c == QLatin1String("AM") || c == QLatin1String("PM") || c == QLatin1String("A.M.") ||
                   c == QLatin1String("P.M.")) {
            skipSpaces();
            const QString w = text.mid(pos, 2).toUpper();
            if (w == QLatin1String("PM"))
                pm = true;
            else if (w != QLatin1String("AM"))
                throw XeError(1855, QStringLiteral("AM/A.M. or PM/P.M. required"));
            hasAmPm = true;
            pos += 2;
        } else if (c.startsWith(QLatin1String("FF")) && nanos) {
            skipSpaces();
            // FFn reads at most n digits, and a bare FF up to nine. The digits are filled with
            // zeros on the right, as they stand after the point: "5" is 500000000 nanoseconds.
            const int maxDigits = c.size() == 3 ? c.at(2).digitValue() : 9;
            const int start = pos;
            while (pos < text.size() && pos - start < maxDigits && text[pos].isDigit())
                ++pos;
            // A fraction may be missing at the end of the text and then counts as 0; only some
            // other character in its place is an error.
            if (pos == start && pos < text.size())
                throw XeError(1858, QStringLiteral("a non-numeric character was found where a numeric was expected"));
            *nanos = text.mid(start, pos - start).leftJustified(9, u'0').toInt();
        } else if (c.startsWith(QLatin1String("FF"))) {
            // Reached when the caller passed no place for a fraction, as for a DATE, which has
            // none.
            throw XeError(1821, QStringLiteral("date format not recognized"));
        } else if (c == QLatin1String("X")) {
            // the radix character: read like punctuation
            skipSpaces();
            if (pos < text.size() && !text[pos].isLetterOrNumber())
                ++pos;
        } else if (c == QLatin1String("J")) {
            // A Julian day number fixes the whole date, so it sets year, month and day together.
            const QDate j = QDate::fromJulianDay(readNumber(7));
            year = j.year();
            month = j.month();
            dayOfMonth = j.day();
            hasYear = hasMonth = true;
        } else {
            // The remaining codes, such as Q or WW, can be written but do not fix a date, so they
            // are refused on input.
            throw XeError(1820, QStringLiteral("format code cannot appear in date input format"));
        }
    }
    skipSpaces();
    // Text left over after the last element is an error, so a time behind a date is not dropped
    // unseen.
    if (pos < text.size())
        throw XeError(1830, QStringLiteral("date format picture ends before converting entire input string"));
    if (!hasYear)
        year = today.year();
    // A format with neither year nor month, such as HH24:MI, gives the first day of the current
    // month in the current year, since dayOfMonth starts at 1.
    if (!hasMonth && !hasYear)
        month = today.month();
    // Applied after the loop because the marker may stand before the hour in the format. 1 PM
    // becomes 13, 12 PM stays 12 and 12 AM becomes 0.
    if (hasAmPm) {
        if (pm && hour < 12)
            hour += 12;
        if (!pm && hour == 12)
            hour = 0;
    }
    if (month < 1 || month > 12)
        throw XeError(1843, QStringLiteral("not a valid month"));
    if (year == 0 || year < -4712 || year > 9999)
        throw XeError(1841, QStringLiteral("(full) year must be between -4713 and +9999, and not be 0"));
    // Month and year are checked before this, because an invalid first would have no days and the
    // day would be blamed for their error.
    const QDate first(year, month, 1);
    if (dayOfMonth < 1 || dayOfMonth > first.daysInMonth())
        throw XeError(1847, QStringLiteral("day of month must be between 1 and last day of month"));
    return QDateTime(QDate(year, month, dayOfMonth), QTime(hour, minute, second), QTimeZone::utc());
}

// A number as SQL*Plus shows it in a column of the given width: the full text if it fits, then
// with fewer decimals, then in scientific form. A text that is no number comes back unchanged.
QString SqlPlusNumber(const QVariant &number, int width)
{
    XeDecimal d;
    if (number.typeId() == QMetaType::QString) {
        if (!XeDecimal::Parse(number.toString(), d))
            return number.toString();
    } else {
        d = XeDecimal::FromVariant(number);
    }
    const QString text = d.ToText();
    if (text.size() <= width)
        return text;
    const int sign = d.Sign() < 0 ? 1 : 0;
    const int mag = d.Magnitude();
    if (mag < width - sign && mag >= -(width - sign - 2)) {
        // Fewer decimals, as many as the width holds.
        const int whole = mag >= 0 ? mag + 1 : 0;
        // The point takes one place and the whole part its digits. For 3.14159265358979 in width
        // 10, whole is 1, so 8 decimals are left: 3.14159265.
        const XeDecimal r = d.Round(width - sign - whole - 1);
        const QString t = r.ToText();
        if (t.size() <= width)
            return t;
    }
    // Scientific: 1.2346E+10
    const QString expPart = QStringLiteral("E+00");
    // What the width leaves after the sign, the first digit, the point and the exponent. For
    // 1234567890123 in width 10 that is 10 - 2 - 4 = 4, which gives 1.2346E+12. An exponent of 100
    // or more needs one place more.
    const int decimals = std::max(0, width - sign - 2 - int(expPart.size()) - (std::abs(mag) >= 100 ? 1 : 0));
    return FormatDecimal(d, QStringLiteral("FM9.%1EEEE").arg(QString(decimals, u'9')));
}

QString FormatNumber(double value, const QString &formatIn) { return FormatDecimal(XeDecimal::FromDouble(value), formatIn); }

// Writes a number by a TO_CHAR model in steps: strip the prefixes, split the model at its point,
// round to its decimals, then lay the digits into its places. Rounding and layout work on the
// absolute value, and the sign is added at the end.
QString FormatDecimal(const XeDecimal &value, const QString &formatIn)
{
    QString format = formatIn.toUpper();
    bool fm = false;
    if (format.startsWith(QLatin1String("FM"))) {
        fm = true;
        format = format.mid(2);
    }
    bool dollar = false;
    if (format.startsWith(u'$')) {
        dollar = true;
        format = format.mid(1);
    }
    const bool scientific = format.endsWith(QLatin1String("EEEE"));
    if (scientific)
        format.chop(4);
    // D and G are the letter forms of the point and the group separator; after this the code has
    // one spelling to deal with.
    format.replace(u'D', u'.').replace(u'G', u',');
    const int dot = format.indexOf(u'.');
    const QString intPart = dot < 0 ? format : format.left(dot);
    const QString fracPart = dot < 0 ? QString() : format.mid(dot + 1);
    // A second point or an unknown letter is caught here, since the split above removed only the
    // first point.
    for (QChar c : intPart + fracPart)
        if (c != u'9' && c != u'0' && c != u',')
            throw XeError(1481, QStringLiteral("invalid number format model"));
    const int decimals = int(fracPart.size());
    // The model's length without FM, plus one place for the sign. The result is filled to this
    // width on the left unless FM is given.
    const int width = int(formatIn.size()) + (formatIn.toUpper().startsWith(QLatin1String("FM")) ? -2 : 0) + 1;
    if (scientific) {
        // d.ddE+nn: one digit before the point.
        if (intPart.isEmpty() || intPart.contains(u','))
            throw XeError(1481, QStringLiteral("invalid number format model"));
        int exponent = value.Sign() == 0 ? 0 : value.Magnitude();
        // Places are counted from the value's own point: 123456 has exponent 5, so two decimals
        // mean rounding to 2 - 5 = -3 places, which gives 123000 and then 1.23E+05.
        XeDecimal mantissa = value.Abs().Round(decimals - exponent);
        // Rounding can carry into a new digit: 99999 with two decimals becomes 100000, so the
        // exponent rises from 4 to 5 and the result is 1.00E+05.
        if (mantissa.Sign() != 0 && mantissa.Magnitude() != exponent)
            exponent = mantissa.Magnitude();
        QString digits = mantissa.Sign() == 0 ? QStringLiteral("0") : mantissa.CoefficientDigits();
        // The coefficient may have fewer digits than the model asks for; the missing ones are
        // zeros.
        while (digits.size() < decimals + 1)
            digits += u'0';
        QString out = digits.left(1);
        if (decimals > 0)
            out += u'.' + digits.mid(1, decimals);
        out += QStringLiteral("E%1%2").arg(QLatin1Char(exponent < 0 ? '-' : '+')).arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
        if (dollar)
            out.prepend(u'$');
        out.prepend(value.Sign() < 0 ? QStringLiteral("-") : (fm ? QString() : QStringLiteral(" ")));
        return fm ? out : out.rightJustified(width);
    }
    const XeDecimal rounded = value.Abs().Round(decimals);
    // The rounded value's digits: whole part and exactly `decimals` places.
    QString whole;
    QString frac;
    {
        QString digits = rounded.Sign() == 0 ? QStringLiteral("0") : rounded.CoefficientDigits();
        int exp = rounded.Sign() == 0 ? 0 : rounded.Exponent();
        // A positive exponent stands for zeros that the coefficient leaves out: 15 with exponent 2
        // is written out as 1500.
        if (exp > 0) {
            digits += QString(exp, u'0');
            exp = 0;
        }
        const int places = -exp;
        // Makes sure that a digit is left for the whole part: 5 with three places becomes "0005",
        // which splits into "0" and "005".
        if (digits.size() <= places)
            digits = QString(places - int(digits.size()) + 1, u'0') + digits;
        whole = digits.left(digits.size() - places);
        // Fills up to the model's decimals: 1.5 under 9.99 has "5" and shows "50".
        frac = (digits.right(places) + QString(decimals, u'0')).left(decimals);
    }
    const int digitSlots = int(intPart.count(u'9') + intPart.count(u'0'));
    // A zero before the point shows only if the model has a 0 there: 0.5 is ".50" under 9.99 and
    // "0.50" under 0.99. Without decimals the zero stays, or nothing would be left to show.
    if (whole == QLatin1String("0") && !intPart.contains(u'0') && decimals > 0)
        whole.clear();
    if (whole.size() > digitSlots) {
        return QString(digitSlots + decimals + (decimals ? 2 : 1) + 1, u'#');
    }
    // Leading zeros from the first 0 of the model on.
    int minDigits = 0;
    // From the first 0 on, 9s count as well: in 9099 three places are forced, so 5 shows as 005.
    const int zeroAt = int(intPart.indexOf(u'0'));
    if (zeroAt >= 0)
        for (int k = zeroAt; k < intPart.size(); ++k)
            if (intPart[k] == u'9' || intPart[k] == u'0')
                ++minDigits;
    while (whole.size() < minDigits)
        whole.prepend(u'0');
    // Group separators counted from the right of the model.
    QString grouped;
    // Walks the model and the digits together from the right and stops when the digits run out, so
    // 1234 under 9,999,999 gives 1,234 without separators in front.
    int di = int(whole.size()) - 1;
    for (int k = int(intPart.size()) - 1; k >= 0 && di >= 0; --k) {
        if (intPart[k] == u',') {
            grouped.prepend(u',');
        } else {
            grouped.prepend(whole[di--]);
        }
    }
    while (di >= 0)
        grouped.prepend(whole[di--]);
    if (grouped.startsWith(u','))
        grouped = grouped.mid(1);
    QString out = grouped;
    if (decimals > 0)
        out += u'.' + frac;
    if (dollar)
        out.prepend(u'$');
    // A negative value that rounds to zero gets no minus: -0.004 under 9.99 shows .00. Without FM,
    // a blank holds the place of the sign.
    if (value.Sign() < 0 && rounded.Sign() != 0)
        out.prepend(u'-');
    else if (!fm)
        out.prepend(u' ');
    if (!fm)
        out = out.rightJustified(width);
    return out;
}

// Reads a text as a NUMBER and throws when it is none, which the callers above use as their check.
QVariant ParseNumber(const QString &textIn) { return XeDecimal::FromText(textIn).ToVariant(); }

} // namespace xe
