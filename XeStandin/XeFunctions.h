// Oracle's SQL functions and conversions on SQLite.
//
// Registered on every session's connection as SQLite functions named xe_*
// (and an override of LIKE, which is case-sensitive in Oracle). They keep
// Oracle's rules where SQLite's own functions differ: an empty text is
// NULL, SUBSTR and INSTR count as Oracle does (negative positions from the
// end), TRIM/LTRIM/RTRIM take sets of characters, division by zero is
// ORA-01476, conversions fail with ORA-01722/ORA-01861 and friends, dates
// are texts "YYYY-MM-DD HH24:MI:SS" converted with the session's
// NLS_DATE_FORMAT. Errors reach SQLite as "ORA-nnnnn: text" messages.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

struct sqlite3;

namespace xe {

class XeDecimal;

// What the session-dependent functions ask of their session.
class XeFunctionContext {
public:
    virtual ~XeFunctionContext() = default;
    virtual QString NlsDateFormat() const = 0;
    virtual QString NlsTimestampFormat() const { return QStringLiteral("DD-MON-RR HH.MI.SSXFF AM"); }
    virtual QString NlsTimestampTzFormat() const { return QStringLiteral("DD-MON-RR HH.MI.SSXFF AM TZR"); }
    virtual QString NlsDateLanguage() const = 0;
    virtual QString SessionUser() const = 0;
    virtual int SessionUid() const = 0;
    virtual QString SysContext(const QString &ns, const QString &attribute) const = 0;
    virtual qint64 SequenceNextVal(const QString &qualifiedName) = 0;
    virtual qint64 SequenceCurrVal(const QString &qualifiedName) = 0;
    virtual bool ConstraintImmediate(const QString &qualifiedName) const = 0;
    // xe_call / xe_call_d: a stored PL/SQL function run for one row (key and
    // argument kinds as the translator wrote them; inDml: the statement
    // calling it is an INSERT, UPDATE or DELETE). Values in SQLite's form.
    virtual QVariant CallStoredFunction(const QString &key, const QString &kinds, bool inDml, const QVariantList &args)
    {
        Q_UNUSED(key) Q_UNUSED(kinds) Q_UNUSED(inDml) Q_UNUSED(args)
        return QVariant();
    }
};

void RegisterFunctions(sqlite3 *db, XeFunctionContext *context);

// Conversions shared with the rest of the stand-in.
QString DateToText(const QDateTime &d);        // "yyyy-MM-dd HH:mm:ss"
// Invalid when it is no such text; a TIMESTAMP's text gives its whole second.
// Dates are reckoned in UTC: a DATE has no time zone (see ZonelessDate).
QDateTime TextToDate(const QString &text);
// "yyyy-MM-dd" or "yyyy-MM-dd HH:mm:ss" as a UTC QDateTime; invalid otherwise.
QDateTime ZonelessDate(const QString &text);
// The same wall time in the client's local time, as a client expects a DATE.
QDateTime DateForClient(const QDateTime &d);
bool LooksLikeDate(const QString &text);
// A number as Oracle writes it without a format ("1", ".5", "-12.25").
QString NumberToText(const QVariant &number);
// TO_CHAR / TO_DATE with an Oracle format; raise XeError. A TIMESTAMP
// passes the nanoseconds of its second and the digits of the fraction its
// type shows (FF); a DATE (nanos -1) has no FF (ORA-01821). A value with a
// time zone passes its offset in minutes (TZH, TZM, TZR, TZD; ORA-01821
// without). ParseDate reads FF only when nanos is given.
constexpr int kNoTimeZone = -100000;
QString FormatDate(const QDateTime &d, const QString &format, const QString &language, int nanos = -1,
                   int fractionDigits = 9, int zoneMinutes = kNoTimeZone);
QDateTime ParseDate(const QString &text, const QString &format, const QString &language, int *nanos = nullptr);
QString FormatNumber(double value, const QString &format);
QString FormatDecimal(const XeDecimal &value, const QString &format);
// A number as SQL*Plus shows it in a column of width characters (NUMWIDTH):
// fewer decimals when it is too long, 1.2346E+10 when its digits before the
// point do not fit.
QString SqlPlusNumber(const QVariant &number, int width = 10);
// TO_NUMBER: raises XeError 1722; the value in its SQLite form (XeDecimal).
QVariant ParseNumber(const QString &text);

} // namespace xe
