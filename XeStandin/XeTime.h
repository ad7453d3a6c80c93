// TIMESTAMP and INTERVAL values of the XE stand-in.
//
// How they travel through SQLite:
// - TIMESTAMP: the text "yyyy-MM-dd HH:mm:ss" of a DATE, followed by ".digits"
//   when the fraction of the second is not zero, without trailing zeros. Each
//   value has one text, the texts order as the values do, and a TIMESTAMP
//   at a whole second equals the DATE of that second.
// - INTERVAL DAY TO SECOND: an INTEGER of nanoseconds (up to about 106,751
//   days either way; more is refused with ORA-03001, never wrapped).
// - INTERVAL YEAR TO MONTH: an INTEGER of months.
// What a value shows (the digits of a TIMESTAMP's fraction, the leading
// digits of an interval) is its type's, carried beside the kind as a time
// scale (TimeScaleOfType). Values reach the client as texts in the session's
// NLS_TIMESTAMP_FORMAT and in Oracle's interval form (+01 02:03:04.500000,
// +01-02). Time zones are not kept: TIMESTAMP WITH [LOCAL] TIME ZONE columns,
// FROM_TZ and AT TIME ZONE are refused; SYSTIMESTAMP shows this machine's
// offset.
//
// The XE stand-in owns this module (the translator, XeFunctions and the
// session use it).
#pragma once

#include "XeStandin/XeCatalog.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace xe {

class XeFunctionContext;

// A TIMESTAMP value: seconds since the start of Julian day 0 and the
// nanoseconds of the second.
struct XeTimestamp {
    qint64 Seconds = 0;
    int Nanos = 0;
    QDateTime ToDateTime() const; // whole seconds
    static XeTimestamp FromDateTime(const QDateTime &d, int nanos = 0);
};

// The SQLite text of a TIMESTAMP, and its reading (also of a DATE text).
QString TimestampText(const XeTimestamp &t);
bool ParseTimestampText(const QString &text, XeTimestamp &t);
// The value rounded to digits of the fraction (0..9).
XeTimestamp RoundTimestamp(const XeTimestamp &t, int digits);

// The time scale of a type as the catalog names it ("TIMESTAMP(3)",
// "INTERVAL DAY(2) TO SECOND(6)", "INTERVAL YEAR(2) TO MONTH"):
// TIMESTAMP: the digits of the fraction; INTERVAL: the leading digits * 10
// plus the digits of the fraction. -1 for other types.
int TimeScaleOfType(const QString &dataType);
int TimeScaleOf(int lead, int fraction);
inline int ScaleLead(int scale) { return scale < 0 ? 2 : scale / 10; }
// A TIMESTAMP WITH TIME ZONE (SYSTIMESTAMP, CURRENT_TIMESTAMP) adds this to
// its scale: it is the local time of this machine, shown with its offset.
constexpr int kZonedScale = 100;
inline bool ScaleZoned(int scale) { return scale >= kZonedScale; }
// The offset from UTC of this machine's time zone at t, in minutes, and as
// Oracle writes an offset ("+02:00").
int LocalOffsetMinutes(const XeTimestamp &t);
QString OffsetText(int minutes);
inline int ScaleFraction(int scale) { return scale < 0 ? 6 : scale % 10; }
// A kind this module answers for.
inline bool IsTimeKind(XeKind k) { return k == XeKind::Timestamp || k == XeKind::IntervalDS || k == XeKind::IntervalYM; }
inline bool IsIntervalKind(XeKind k) { return k == XeKind::IntervalDS || k == XeKind::IntervalYM; }
inline bool IsDateLikeKind(XeKind k) { return k == XeKind::Date || k == XeKind::Timestamp; }

// Oracle's display of intervals: sign, the leading field padded to lead
// digits (more when the value needs them), then the rest.
QString FormatDsInterval(qint64 nanos, int lead, int fraction);
QString FormatYmInterval(qint64 months, int lead);
// TO_DSINTERVAL / TO_YMINTERVAL texts ("[+-]D HH:MI:SS[.F]", "[+-]Y-M").
qint64 ParseDsInterval(const QString &text);
qint64 ParseYmInterval(const QString &text);

// The text a value of a time kind shows to the client (SQLite form in).
QString TimeDisplay(const QVariant &value, XeKind kind, int scale, const XeFunctionContext &session);

// The SQLite functions of this module (xe_ts_*, xe_ds_*, xe_ym_*, ...),
// registered by RegisterFunctions with the others.
struct XeSqlFunction {
    const char *Name;
    int Arity;
    bool Deterministic;
    QVariant (*Impl)(XeFunctionContext *, const QVariantList &);
};
const QList<XeSqlFunction> &TimeFunctions();

} // namespace xe
