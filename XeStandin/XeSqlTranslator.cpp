/*
 * Turns parsed Oracle SQL into SQLite text with numbered parameters, together with the column
 * names, kinds and dictionary views that its caller reads. Query(), Scalar() and the INSERT,
 * UPDATE and DELETE entries reset the parameters; query() and block() then build SELECTs over a
 * stack of scopes, to which fromItem() and tableRef() add the relations that names are looked up
 * in. A translated expression travels as an Out, SQL text plus kind, CHAR length, time scale and
 * digit bound, from which the enclosing node chooses between a native SQLite operator and an xe_
 * function. FROM has to be translated before anything that names its columns. Members that
 * describe the block at hand (hierarchy, grouping, row mode) are saved and put back around nested
 * work.
 */
#include "XeStandin/XeSqlTranslator.h"

#include "XeStandin/XeDecimal.h"
#include "XeStandin/XeFunctions.h"
#include "XeStandin/XeSqlParser.h"
#include "XeStandin/XeSqlite.h"
#include "XeStandin/XeStatementCache.h"
#include "XeStandin/XeTime.h"
#include "XeStandin/XeTrigger.h"

#include <QHash>
#include <QSet>
#include <cmath>
#include <functional>

namespace xe {

using namespace xe::sql;

namespace {

// Integer is the stronger promise of the two: the value is whole. convert() rounds a Number that
// goes into an Integer column, and binary() keeps the Integer kind when both operands have it.
bool isNumeric(XeKind k) { return k == XeKind::Number || k == XeKind::Integer; }

// Whether a number must be ordered by its exact value: SQLite orders a
// NUMBER kept as text (more digits than a double holds, or a whole number
// beyond 64 bits) after every other number. Whole numbers that are always
// 64-bit integers keep SQLite's own order (and its indexes).
bool exactOrder(XeKind k, bool narrow) { return k == XeKind::Number || (k == XeKind::Integer && !narrow); }

// NUMBER(18) is narrow, because eighteen nines fit 64 bits. NUMBER(19) is not: nineteen nines
// exceed 9223372036854775807. A column without a precision fails the lower bound and is not narrow
// either.
bool narrowColumn(const XeColumnDef &c) { return c.Kind() == XeKind::Integer && c.Precision >= 1 && c.Precision <= 18; }

// Every value of a narrow NUMBER(p) column has at most p digits (its check
// on writing sees to that).
int columnDigits(const XeColumnDef &c) { return narrowColumn(c) ? c.Precision : 0; }

// Whole numbers of at most 18 digits and their sums, differences and
// products within 18 digits stay inside 64 bits, where SQLite's own integer
// arithmetic is exact and much cheaper than a call of xe_add or xe_mul.
constexpr int IntegerDigits = 18;

// Counts decimal digits without the sign: 0 gives 1, 9 gives 1, 10 gives 2 and -120 gives 3.
// node() uses the count as the digit bound of a literal.
int digitsOf(qint64 i)
{
    int n = 1;
    // The sign is dropped in unsigned arithmetic, because negating the smallest qint64 as a signed
    // number would overflow. Subtracting it from 0 as a quint64 gives its magnitude,
    // 9223372036854775808.
    for (quint64 u = i < 0 ? 0 - quint64(i) : quint64(i); u >= 10; u /= 10)
        ++n;
    return n;
}

QString q(const QString &name) { return XeQuote(name); }

// Brings a bind value into the form that values of its declared type have in the SQL built here:
// dates as text, numbers as numbers, empty strings as null, since Oracle treats '' as NULL. The
// declared type picks the branch and the variant's own type the conversion within it.
QVariant bindValue(const XeBind &b)
{
    const QVariant &v = b.Value;
    // A missing value is null whatever type the bind declares, so the branches below can rely on
    // having something to convert.
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (b.Type) {
    case XeType::Integer:
        // Text declared as a number is parsed and not sent through toLongLong(), which gives 0 for
        // a text such as '1.5'. An empty text is null, as for the other types that treat it so.
        if (v.typeId() == QMetaType::QString)
            return v.toString().isEmpty() ? QVariant() : ParseNumber(v.toString());
        // A double stays a double although the bind is declared Integer; toLongLong() would lose
        // its fraction.
        if (v.typeId() == QMetaType::Double)
            return v;
        return QVariant(v.toLongLong());
    case XeType::Float:
        if (v.typeId() == QMetaType::QString)
            return v.toString().isEmpty() ? QVariant() : ParseNumber(v.toString());
        return QVariant(v.toDouble());
    case XeType::Date:
        if (v.typeId() == QMetaType::QDateTime)
            return DateToText(v.toDateTime());
        // A QDate has no time of day. It becomes midnight, which is what an Oracle DATE holds when
        // no time is given.
        if (v.typeId() == QMetaType::QDate)
            return DateToText(QDateTime(v.toDate(), QTime(0, 0)));
        if (v.toString().isEmpty())
            return QVariant();
        return v.toString();
    // An empty CLOB is a value of its own in Oracle and not NULL, so this branch keeps the empty
    // text that the String and Date branches turn into null.
    case XeType::Clob:
        return v.toString();
    case XeType::Blob:
        return v.toByteArray();
    case XeType::String:
    default:
        if (v.typeId() == QMetaType::QDateTime)
            return DateToText(v.toDateTime());
        if (v.typeId() == QMetaType::QByteArray)
            return v;
        // A number declared as a string is written as text. SQLite treats the integer 5 and the
        // text '5' as different values when no column affinity applies, so leaving the number here
        // could make a comparison with text fail.
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            return NumberToText(v);
        if (v.toString().isEmpty())
            return QVariant();
        return v.toString();
    }
}

// Splits a condition into its conjuncts from left to right: a AND (b AND c) gives a, b, c. An OR
// stays whole as one item, and a null expression adds nothing. The nodes are shared with the tree,
// not copied, which matters to the tables keyed by node address.
void flattenAnd(const ExprP &e, QList<ExprP> &out)
{
    if (e && e->K == Expr::And) {
        flattenAnd(e->A, out);
        flattenAnd(e->B, out);
    } else if (e) {
        out.append(e);
    }
}

// Matches the bare name alone. A qualified name such as t.ROWNUM has two parts and is left to the
// ordinary column lookup.
bool isRownum(const ExprP &e) { return e && e->K == Expr::Name && e->Parts.size() == 1 && e->Parts[0] == QLatin1String("ROWNUM"); }

// Looks through the operands and arguments of e. It does not follow a node's Query, so a ROWNUM
// inside a subquery counts for that subquery's own block and not for this one.
bool mentionsRownum(const ExprP &e)
{
    if (!e)
        return false;
    if (isRownum(e))
        return true;
    if (mentionsRownum(e->A) || mentionsRownum(e->B) || mentionsRownum(e->C))
        return true;
    for (const ExprP &a : e->Args)
        if (mentionsRownum(a))
            return true;
    return false;
}

// A single (+) anywhere in a conjunct makes the whole conjunct a join condition; outerJoins() uses
// this test to separate those from the conditions that stay in WHERE. Subqueries are not entered.
bool mentionsOuterJoin(const ExprP &e)
{
    if (!e)
        return false;
    if (e->OuterJoin)
        return true;
    if (mentionsOuterJoin(e->A) || mentionsOuterJoin(e->B) || mentionsOuterJoin(e->C))
        return true;
    for (const ExprP &a : e->Args)
        if (mentionsOuterJoin(a))
            return true;
    return false;
}

// Whether e reads the rows as a whole: an aggregate or analytic function
// (a subquery's own are its business).
bool readsAllRows(const ExprP &e)
{
    if (!e)
        return false;
    if (e->K == Expr::XmlAggText)
        return true;
    // With OVER even a function that is no aggregate, such as ROW_NUMBER(), depends on the whole
    // row set. A ROWNUM limit must therefore be applied before it.
    if (e->K == Expr::Func && (e->Over || e->StarArg))
        return true;
    // The name is looked up only when it stands alone. A call such as pkg.count(x) has two parts
    // and does not count as an aggregate here.
    if (e->K == Expr::Func && e->Parts.size() == 1) {
        static const QSet<QString> aggregates = {
            QStringLiteral("COUNT"),  QStringLiteral("SUM"),      QStringLiteral("AVG"),    QStringLiteral("MIN"),
            QStringLiteral("MAX"),    QStringLiteral("STDDEV"),   QStringLiteral("VARIANCE"), QStringLiteral("MEDIAN"),
            QStringLiteral("LISTAGG"), QStringLiteral("WM_CONCAT"), QStringLiteral("COLLECT"), QStringLiteral("GROUPING"),
            QStringLiteral("GROUPING_ID"), QStringLiteral("GROUP_ID")};
        if (aggregates.contains(e->Parts[0]))
            return true;
    }
    if (readsAllRows(e->A) || readsAllRows(e->B) || readsAllRows(e->C))
        return true;
    for (const ExprP &a : e->Args)
        if (readsAllRows(a))
            return true;
    return false;
}

// An analytic function in e (outside subqueries).
bool mentionsWindow(const ExprP &e)
{
    if (!e)
        return false;
    if (e->K == Expr::Func && e->Over)
        return true;
    if (mentionsWindow(e->A) || mentionsWindow(e->B) || mentionsWindow(e->C))
        return true;
    for (const ExprP &a : e->Args)
        if (mentionsWindow(a))
            return true;
    return false;
}

// GROUPING(), GROUPING_ID() or GROUP_ID() in e (outside subqueries).
bool mentionsGrouping(const ExprP &e)
{
    if (!e)
        return false;
    // A call with OVER is left out, because it is handled as an analytic function and does not ask
    // for a grouping set.
    if (e->K == Expr::Func && e->Parts.size() == 1 && !e->Over &&
        (e->Parts[0] == QLatin1String("GROUPING") || e->Parts[0] == QLatin1String("GROUPING_ID") ||
         e->Parts[0] == QLatin1String("GROUP_ID")))
        return true;
    if (mentionsGrouping(e->A) || mentionsGrouping(e->B) || mentionsGrouping(e->C))
        return true;
    for (const ExprP &a : e->Args)
        if (mentionsGrouping(a))
            return true;
    return false;
}

// The reverse of flattenAnd(): a, b, c become ((a AND b) AND c). One item comes back as it is, and
// an empty list gives a null pointer, which callers read as "no WHERE at all". The new And nodes
// have no source position.
ExprP andAll(const QList<ExprP> &items)
{
    ExprP out;
    for (const ExprP &e : items) {
        if (!out) {
            out = e;
        } else {
            auto a = std::make_shared<Expr>();
            a->K = Expr::And;
            a->A = out;
            a->B = e;
            out = a;
        }
    }
    return out;
}

} // namespace

// Offers the conversion that bind() applies to code outside the translator, so that a value bound
// separately takes the same SQLite form.
QVariant XeBindSqlValue(const XeBind &bind) { return bindValue(bind); }

// Both pointers are kept, not copied, so what they point to must live as long as the translator.
// Either may be null: without binds any bind variable raises ORA-01008, and without variables
// names are not looked up as PL/SQL variables.
XeTranslator::XeTranslator(XeTranslatorHost &host, const QString &source, QList<XeBind> *binds,
                           const XeVariables *variables)
    : m_host(host), m_source(source), m_binds(binds), m_vars(variables)
{
}

// Throws in every case. name() and function() end with this call and return no value after it, so
// it must not be changed into something that can come back. The parts are quoted separately: T and
// X give "T"."X": invalid identifier.
void XeTranslator::invalidIdentifier(const QStringList &parts) const
{
    QStringList quoted;
    for (const QString &p : parts)
        quoted << QLatin1Char('"') + p + QLatin1Char('"');
    throw XeError(904, QStringLiteral("%1: invalid identifier").arg(quoted.join(QLatin1Char('.'))));
}

// Numbers start at 1, so the first value becomes ?1. Since the marker names its slot, a translated
// text may be repeated or moved within the statement without binding the value twice. For the same
// reason a value must not be taken out of the middle of m_params, which would shift the later
// ones.
QString XeTranslator::param(const QVariant &value)
{
    m_params.append(value);
    return QStringLiteral("?%1").arg(m_params.size());
}

// ---- statements ----------------------------------------------------------

XeSqlText XeTranslator::Query(const Select &sel)
{
    // Parameters and views are collected in members while the tree is walked, so a new statement
    // has to start with both empty.
    m_params.clear();
    m_views.clear();
    m_statementText = m_source;
    m_statementFrom = sel.Pos;
    // A length of -1 means "up to the end of the text". statementTakesNextval() searches this
    // slice, so a query that is part of a longer source does not take a NEXTVAL of its
    // surroundings for its own.
    m_statementLength = sel.End > sel.Pos ? sel.End - sel.Pos : -1;
    // This call fills m_params and m_views as a side effect; the result copies them afterwards and
    // would lack values if it were built earlier.
    const QueryOut out = query(sel);
    XeSqlText t;
    t.Sql = out.Sql;
    t.Params = m_params;
    t.Views = m_views;
    t.ForUpdate = sel.ForUpdate;
    for (const XeRelColumn &c : out.Columns) {
        t.Columns.append({c.Name, XeTypeOf(c.Kind)});
        t.Kinds.append(c.Kind);
        t.Scales.append(c.Scale);
    }
    return t;
}

// Translates one expression that stands outside any query into a one-column SELECT without FROM.
// The column is named VALUE. For a condition the result is 1, 0 or NULL and its kind is Bool.
XeSqlText XeTranslator::Scalar(const ExprP &e, bool condition)
{
    m_params.clear();
    m_views.clear();
    // With no statement text, statementTakesNextval() finds nothing here, so a CURRVAL in a lone
    // expression reads the current value unless a NEXTVAL was translated before it.
    m_statementText.clear();
    // An empty scope gives name() a block without relations. Names are then found as PL/SQL
    // variables or stored functions, or raise ORA-00904.
    m_scopes.append(Scope());
    Out o = expr(e);
    m_scopes.removeLast();
    XeSqlText t;
    // A condition that is neither true nor false matches no branch, so NULL > 1 yields NULL and
    // not 0. The translated text stands in the statement twice, which numbered parameters allow.
    if (condition)
        t.Sql = QStringLiteral("SELECT CASE WHEN %1 THEN 1 WHEN NOT (%1) THEN 0 END").arg(o.Sql);
    else
        t.Sql = QStringLiteral("SELECT ") + o.Sql;
    t.Params = m_params;
    t.Views = m_views;
    t.Columns.append({QStringLiteral("VALUE"), XeTypeOf(condition ? XeKind::Integer : o.Kind)});
    t.Kinds.append(condition ? XeKind::Bool : o.Kind);
    t.Scales.append(o.Scale);
    return t;
}

// Tells apart three outcomes with two values. A base table is returned; null with *isView set
// means a view or a server dictionary view; null with *isView clear means nothing of that name
// exists. isView may be null when the caller does not care.
const XeTableDef *XeTranslator::ResolveTable(const QStringList &name, bool *isView)
{
    if (isView)
        *isView = false;
    const XeCatalog &cat = m_host.Catalog();
    QString owner = m_host.CurrentSchema();
    QString object = name.last();
    if (name.size() == 2)
        owner = name[0];
    else if (name.size() > 2)
        throw XeError(942, QStringLiteral("table or view does not exist"));
    // ResolveSynonym() changes owner and object in place, so the lookups after this line see the
    // synonym's target and not the name as written.
    const bool viaSynonym = cat.ResolveSynonym(owner, object, name.size() == 2, &XeDictionary::IsServerView);
    if (const XeTableDef *t = cat.Table(owner, object))
        return t;
    // Dictionary views answer to their bare name or to the owner SYS. A name prefixed with some
    // other schema, or a synonym that leads to another schema, does not reach them.
    if (cat.View(owner, object) ||
        ((name.size() == 1 || owner == QLatin1String("SYS")) && (!viaSynonym || owner == QLatin1String("SYS")) &&
         XeDictionary::Find(object))) {
        if (isView)
            *isView = true;
        return nullptr;
    }
    return nullptr;
}

// Resolves the table that a statement changes and turns the failures into Oracle's errors:
// ORA-00942 when nothing has the name, ORA-01031 for a dictionary view and ORA-03001 for a user's
// view. The returned pointer is never null.
const XeTableDef *XeTranslator::dmlTarget(const QStringList &name)
{
    bool isView = false;
    const XeTableDef *t = ResolveTable(name, &isView);
    if (t) {
        CheckNotMutating(*t);
        return t;
    }
    if (isView) {
        // A view in the schema may have the same name as a dictionary view. The catalog is asked
        // again so that such a view gets the error for views and not the one about privileges.
        const QString object = name.last();
        if (XeDictionary::Find(object) && !m_host.Catalog().View(name.size() == 2 ? name[0] : m_host.CurrentSchema(), object))
            throw XeError(1031, QStringLiteral("insufficient privileges"));
        throw XeError(3001, QStringLiteral("unimplemented feature: changing rows through a view (the XE stand-in "
                                           "cannot run it)"));
    }
    throw XeError(942, QStringLiteral("table or view does not exist"));
}

// Starts translating INSERT, UPDATE or DELETE: the table it changes.
const XeTableDef *XeTranslator::dmlBegin(const Stmt &s)
{
    m_params.clear();
    m_views.clear();
    // The whole statement counts for the NEXTVAL search, from position 0 to the end, in contrast
    // to Query(), which narrows it to the SELECT.
    m_statementText = s.Text;
    m_statementFrom = 0;
    m_statementLength = -1;
    // storedCall() passes this on as the third argument of xe_call, which tells the called
    // function's runner that it works inside a data change.
    m_inDml = true;
    return dmlTarget(s.Table);
}

// The changed table's columns (and rowid) for the statement's expressions.
void XeTranslator::pushDmlScope(const XeTableDef &t, const QString &alias)
{
    // The caller takes this scope off again when its expressions are translated. With an empty
    // alias findColumn() writes bare column names, which is what dmlReturning() needs.
    Scope scope;
    Relation rel;
    rel.Alias = alias;
    rel.HasRowid = true;
    for (const XeColumnDef &c : t.Columns)
        rel.Columns.append({c.Name, c.Kind(), c.CharLength(), narrowColumn(c), TimeScaleOfType(c.DataType), columnDigits(c)});
    scope.Relations.append(rel);
    m_scopes.append(scope);
}

// RETURNING goes to SQLite's own RETURNING clause; its columns are those of
// the changed row, unqualified as SQLite wants them there.
XeSqlText XeTranslator::dmlReturning(const Stmt &s, const XeTableDef *t, const QString &sql)
{
    // The checks below compare the number of RETURNING expressions with the number of INTO targets
    // before anything is translated, so a mismatch leaves the parameters untouched.
    if (s.ReturningExprs.isEmpty())
        return dmlText(t, sql);
    if (s.ReturningInto.size() < s.ReturningExprs.size())
        throw XeError(947, QStringLiteral("not enough values"));
    if (s.ReturningInto.size() > s.ReturningExprs.size())
        throw XeError(913, QStringLiteral("too many values"));
    pushDmlScope(*t, QString());
    QStringList items;
    QList<XeColumn> columns;
    QList<XeKind> kinds;
    // Whatever is appended to m_params from here on belongs to the RETURNING items. In row mode
    // that tail is cut off again and handed over separately.
    const qsizetype paramsBefore = m_params.size();
    for (const ExprP &e : s.ReturningExprs) {
        const Out o = expr(e);
        items << o.Sql;
        kinds << o.Kind;
        columns << XeColumn{derivedName(*e), XeTypeOf(o.Kind)};
    }
    m_scopes.removeLast();
    if (m_rowColumns) {
        // The rows are changed one by one; the values are read afterwards.
        const QVariantList returningParams = m_params.mid(paramsBefore);
        // The row query must not carry parameters that its text does not mention. The markers
        // inside ReturningItems keep the numbers they were given here: after two parameters of the
        // row query the first item's marker is ?3, while its value is the first entry of
        // ReturningParams.
        m_params.resize(paramsBefore);
        XeSqlText out = dmlText(t, sql);
        out.Columns = columns;
        out.Kinds = kinds;
        out.ReturningInto = s.ReturningInto;
    out.ReturningBulk = s.ReturningBulk;
        out.ReturningItems = items.join(QStringLiteral(", "));
        out.ReturningParams = returningParams;
        return out;
    }
    // Here the items stay in the same statement, so their parameters simply follow the others in
    // m_params and need no separating.
    XeSqlText out = dmlText(t, sql + QStringLiteral(" RETURNING ") + items.join(QStringLiteral(", ")));
    out.Columns = columns;
    out.Kinds = kinds;
    out.ReturningInto = s.ReturningInto;
    out.ReturningBulk = s.ReturningBulk;
    return out;
}

// Copies the parameters and views as they are at this moment. It therefore has to run after the
// last expression has been translated, and in row mode after the RETURNING parameters have been
// cut off.
XeSqlText XeTranslator::dmlText(const XeTableDef *t, const QString &sql) const
{
    XeSqlText out;
    out.Target = t;
    out.Sql = sql;
    out.Params = m_params;
    out.Views = m_views;
    return out;
}

// A value given for a column: DEFAULT stands for the column's default.
QString XeTranslator::columnValue(const XeColumnDef &c, const ExprP &v)
{
    // The keyword DEFAULT reaches this place as an ordinary one-part name. It has to be caught
    // before expr(), which would look it up as a column or variable.
    if (v->K == Expr::Name && v->Parts == QStringList{QStringLiteral("DEFAULT")})
        return c.Default.isEmpty() ? QStringLiteral("NULL") : charValue(c, storeTime(c, DefaultExpression(c.Default, c.Kind())));
    // The value passes convert(), storeNumber(), storeTime() and charValue() from the inside out.
    // A step that does not concern the column's type hands its text on unchanged, so a text column
    // gets the conversion alone.
    const Out o = expr(v);
    // A literal given as a value may become a parameter of a cached
    // statement, bound later to another literal of its class: it keeps the
    // full check.
    const bool literal = v->K == Expr::Number || (v->K == Expr::Unary && v->A && v->A->K == Expr::Number);
    // 0 stands for "no bound known" and makes storeNumber() use the full check. A bound is passed
    // on just for a narrow whole number, where the digits are sure.
    const int digits = !literal && o.Kind == XeKind::Integer && o.Narrow ? o.Digits : 0;
    return charValue(c, storeTime(c, storeNumber(c, convert(o, c.Kind()), digits)));
}

// A value written to a NUMBER or FLOAT column takes the column's precision
// and scale (rounded, ORA-01438 when too large) and NUMBER's exact form.
QString XeTranslator::storeNumber(const XeColumnDef &c, const QString &sql, int digits)
{
    // Text NULL and columns of other kinds pass through untouched, so callers may wrap any value
    // in this step without testing the type first.
    const XeKind kind = c.Kind();
    if ((kind != XeKind::Number && kind != XeKind::Integer) || sql == QLatin1String("NULL"))
        return sql;
    if (c.DataType == QLatin1String("FLOAT")) {
        // FLOAT(b) keeps b binary digits: about 0.30103 b decimal ones.
        const int bits = c.Precision < 0 ? 126 : c.Precision;
        return QStringLiteral("xe_float(%1, %2)").arg(sql).arg(int(std::ceil(bits * 0.30103)));
    }
    // NUMBER(p) has scale 0 and NUMBER(*, s) no precision; a scale of -1
    // without a precision is plain NUMBER.
    if (c.DataType != QLatin1String("NUMBER") || (c.Precision < 0 && c.Scale < 0))
        return digits > 0 && c.DataType == QLatin1String("NUMBER") ? sql : QStringLiteral("xe_number(%1)").arg(sql);
    // A whole number of at most `digits` digits is already a 64-bit integer
    // in NUMBER's exact form: only its size needs a check, and none when the
    // column holds that many digits. Out of range, the full check raises
    // ORA-01438.
    if (digits > 0 && c.Scale == 0 && c.Precision >= 1) {
        // A value of at most 5 digits going into NUMBER(10) cannot be too large, so it is stored
        // without any call.
        if (digits <= c.Precision)
            return sql;
        if (c.Precision <= IntegerDigits) {
            // Tells Insert() that the value's text now stands in the statement more than once, so
            // that it keeps an expensive source expression from being computed again.
            m_rangeChecked = true;
            // For six digits going into NUMBER(4) the bound is 9999 and the result reads CASE WHEN
            // x BETWEEN -9999 AND 9999 THEN x ELSE xe_number(x, 4, 0) END. The common case then
            // costs two comparisons and no function call.
            const QString largest(c.Precision, QLatin1Char('9'));
            return QStringLiteral("CASE WHEN %1 BETWEEN -%2 AND %2 THEN %1 ELSE xe_number(%1, %3, 0) END")
                .arg(sql, largest)
                .arg(c.Precision);
        }
    }
    return QStringLiteral("xe_number(%1, %2, %3)").arg(sql).arg(c.Precision).arg(c.Scale);
}

// A value written to a TIMESTAMP(p) column is rounded to p digits of the
// second; one written to an INTERVAL column is rounded to its fraction and
// must fit its leading digits (ORA-01873).
QString XeTranslator::storeTime(const XeColumnDef &c, const QString &sql)
{
    const XeKind kind = c.Kind();
    if (!IsTimeKind(kind) || sql == QLatin1String("NULL"))
        return sql;
    // For a type without digits the scale is negative; a TIMESTAMP then takes 6 fraction digits,
    // Oracle's default.
    const int scale = TimeScaleOfType(c.DataType);
    if (kind == XeKind::Timestamp)
        return QStringLiteral("xe_ts_round(%1, %2)").arg(sql).arg(scale < 0 ? 6 : scale);
    // The scale of an interval packs two numbers, the digits of its leading field and those of its
    // fraction, which ScaleLead() and ScaleFraction() take apart.
    if (kind == XeKind::IntervalDS)
        return QStringLiteral("xe_ds_store(%1, %2, %3)").arg(sql).arg(ScaleLead(scale)).arg(ScaleFraction(scale));
    return QStringLiteral("xe_ym_store(%1, %2)").arg(sql).arg(ScaleLead(scale));
}

// A value stored into a CHAR(n) column is blank-padded to n (a longer one
// is left for the length check to refuse).
QString XeTranslator::charValue(const XeColumnDef &c, const QString &sql)
{
    // A length of 0 means that the column is not of type CHAR(n). The text NULL is left alone
    // because padding must not turn a missing value into blanks.
    if (!c.CharLength() || sql == QLatin1String("NULL"))
        return sql;
    return QStringLiteral("xe_charpad(%1, %2)").arg(sql).arg(c.CharLength());
}

// Shared by the VALUES list, INSERT ... SELECT and the UPDATE of several columns, so that the
// three report a mismatch with the same two errors: ORA-00947 for too few values and ORA-00913 for
// too many.
static void checkValueCount(qsizetype given, qsizetype columns)
{
    if (given < columns)
        throw XeError(947, QStringLiteral("not enough values"));
    if (given > columns)
        throw XeError(913, QStringLiteral("too many values"));
}

// Builds INSERT from either a VALUES list or a query. Columns the statement leaves out are added
// when they have a default, translated here from Oracle's text. In row mode the same values come
// back as a SELECT, with the column names in *m_rowColumns.
XeSqlText XeTranslator::Insert(const Stmt &s)
{
    const XeTableDef *t = dmlBegin(s);
    QStringList cols = s.Columns;
    if (cols.isEmpty())
        for (const XeColumnDef &c : t->Columns)
            cols << c.Name;
    // Collects the columns the statement names, first to refuse a repeated one and then to know
    // which columns still need their default.
    QSet<QString> seen;
    for (const QString &c : cols) {
        if (!t->Column(c))
            invalidIdentifier({c});
        if (seen.contains(c))
            throw XeError(957, QStringLiteral("duplicate column name"));
        seen.insert(c);
    }
    QStringList extraCols;
    QStringList extraValues;
    // A column that is neither given nor has a default is left out of the list and so left to
    // SQLite.
    for (const XeColumnDef &c : t->Columns) {
        if (!seen.contains(c.Name) && !c.Default.isEmpty()) {
            extraCols << c.Name;
            extraValues << charValue(c, storeTime(c, DefaultExpression(c.Default, c.Kind())));
        }
    }
    QStringList quotedCols;
    for (const QString &c : cols + extraCols)
        quotedCols << q(c);

    // The names must stand in the order of the values selected below: the given columns first,
    // then those filled from defaults.
    if (m_rowColumns)
        *m_rowColumns = cols + extraCols;
    // This beginning serves the VALUES form. The query form further down builds its text anew,
    // because there a WITH clause comes before INSERT.
    QString sql = m_rowColumns ? QStringLiteral("SELECT ")
                               : QStringLiteral("INSERT INTO %1 (%2) ").arg(q(t->Physical()), quotedCols.join(QStringLiteral(", ")));
    if (!s.Values.isEmpty()) {
        const QList<ExprP> &row = s.Values.first();
        checkValueCount(row.size(), cols.size());
        // The VALUES list has no row to read from. The empty scope keeps the table's columns out
        // of reach, so a name in it must be a variable, a function or a sequence.
        m_scopes.append(Scope());
        QStringList values;
        for (int i = 0; i < row.size(); ++i) {
            const XeColumnDef *c = t->Column(cols[i]);
            const ExprP &v = row[i];
            values << columnValue(*c, v);
        }
        m_scopes.removeLast();
        if (m_rowColumns)
            sql += (values + extraValues).join(QStringLiteral(", "));
        else
            sql += QStringLiteral("VALUES (%1)").arg((values + extraValues).join(QStringLiteral(", ")));
    } else {
        // The query's own columns decide how many values there are; a star has been written out by
        // then, so it counts with its real width.
        const QueryOut sub = query(*s.Sel);
        checkValueCount(sub.Columns.size(), cols.size());
        // Positional names keep duplicate source names apart.
        QStringList names;
        QStringList items;
        // storeNumber() sets this flag as a side effect. Clearing it here makes the test after the
        // loop speak of this statement's items alone.
        m_rangeChecked = false;
        for (int i = 0; i < sub.Columns.size(); ++i) {
            names << QStringLiteral("c%1").arg(i + 1);
            const XeColumnDef *c = t->Column(cols[i]);
            const XeRelColumn &from = sub.Columns[i];
            // The bound comes from the source column. Copying a NUMBER(5) column into a NUMBER(10)
            // one then needs no function call per row.
            const int digits = from.Kind == XeKind::Integer && from.Narrow ? from.Digits : 0;
            items << charValue(*c, storeTime(*c, storeNumber(*c, convert({QStringLiteral("\"XE$SRC\".c%1").arg(i + 1),
                                                                          from.Kind, 0, false, from.Scale},
                                                                         c->Kind()),
                                                             digits)));
        }
        const QString target = m_rowColumns ? QString()
                                            : QStringLiteral("INSERT INTO %1 (%2) ").arg(q(t->Physical()), quotedCols.join(QStringLiteral(", ")));
        // A range test reads its source column twice: SQLite would compute
        // the expression behind it twice unless the source stays a query of
        // its own (an OFFSET keeps it from being merged into this one).
        const QString source =
            m_rangeChecked ? QStringLiteral("SELECT * FROM (%1) LIMIT -1 OFFSET 0").arg(sub.Sql) : sub.Sql;
        // With two columns this reads WITH "XE$SRC"(c1, c2) AS (query) INSERT INTO t (a, b) SELECT
        // ... FROM "XE$SRC". In row mode the target is empty and the very same text is a plain
        // SELECT.
        sql = QStringLiteral("WITH \"XE$SRC\"(%1) AS (%2) %3SELECT %4 FROM \"XE$SRC\"")
                  .arg(names.join(QStringLiteral(", ")), source, target, (items + extraValues).join(QStringLiteral(", ")));
    }
    return dmlReturning(s, t, sql);
}

// Translates the assignments and WHERE in the scope of the changed table. In row mode the result
// is a SELECT of the rowid, the old column values and the new values for the rows that WHERE
// picks, and nothing is changed by it.
XeSqlText XeTranslator::Update(const Stmt &s)
{
    const XeTableDef *t = dmlBegin(s);
    // Without an alias the table's logical name takes its place, because the physical table may be
    // called something else and expressions qualify columns by the logical name.
    const QString alias = s.Alias.isEmpty() ? t->Name : s.Alias;
    pushDmlScope(*t, alias);
    QStringList sets;
    QStringList setValues; // single-column sets, for the row query
    for (const auto &set : s.Sets) {
        for (const QString &c : set.first)
            if (!t->Column(c))
                invalidIdentifier({c});
        // One column may take any expression, DEFAULT included, and goes through the storing
        // checks of columnValue(). A list of columns is set from a subquery in the other branch.
        if (set.first.size() == 1) {
            const XeColumnDef *c = t->Column(set.first.first());
            const ExprP &v = set.second;
            setValues << columnValue(*c, v);
            sets << QStringLiteral("%1 = %2").arg(q(c->Name), setValues.last());
            if (m_rowColumns)
                *m_rowColumns << c->Name;
        } else {
            // The row query lists one new value per column, and a subquery that fills several
            // columns at once has no such single expressions to list.
            if (m_rowColumns)
                throw XeError(3001, QStringLiteral("unimplemented feature: UPDATE of several columns from one subquery "
                                                   "on a table with triggers (the XE stand-in cannot run it)"));
            QStringList names;
            for (const QString &c : set.first)
                names << q(c);
            const QueryOut sub = query(*set.second->Query);
            checkValueCount(sub.Columns.size(), set.first.size());
            sets << QStringLiteral("(%1) = (%2)").arg(names.join(QStringLiteral(", ")), sub.Sql);
        }
    }
    QString sql = QStringLiteral("UPDATE %1 AS %2 SET %3").arg(q(t->Physical()), q(alias), sets.join(QStringLiteral(", ")));
    // Replaces the UPDATE text. The new values follow the old columns in the order in which the
    // loop above added their names to *m_rowColumns, so both lists have to grow together.
    if (m_rowColumns)
        sql = QStringLiteral("SELECT %1, %2 FROM %3 AS %4").arg(rowColumns(*t, alias), setValues.join(QStringLiteral(", ")), q(t->Physical()), q(alias));
    if (s.Where) {
        // A (+) turns into a LEFT JOIN between items of a FROM list, and an UPDATE has no such
        // list.
        if (mentionsOuterJoin(s.Where))
            throw XeError(3001, QStringLiteral("unimplemented feature: outer join operator (+) (the XE stand-in cannot run it)"));
        sql += QStringLiteral(" WHERE ") + expr(s.Where).Sql;
    }
    // The scope with the alias has to go before dmlReturning(), which pushes one without an alias
    // so that its columns come out unqualified.
    m_scopes.removeLast();
    return dmlReturning(s, t, sql);
}

// Works as Update() does without assignments: one scope for WHERE, taken off before RETURNING. In
// row mode it selects the rowid and the old values of the rows to be deleted.
XeSqlText XeTranslator::Delete(const Stmt &s)
{
    const XeTableDef *t = dmlBegin(s);
    const QString alias = s.Alias.isEmpty() ? t->Name : s.Alias;
    pushDmlScope(*t, alias);
    QString sql = QStringLiteral("DELETE FROM %1 AS %2").arg(q(t->Physical()), q(alias));
    if (m_rowColumns)
        sql = QStringLiteral("SELECT %1 FROM %2 AS %3").arg(rowColumns(*t, alias), q(t->Physical()), q(alias));
    if (s.Where)
        sql += QStringLiteral(" WHERE ") + expr(s.Where).Sql;
    m_scopes.removeLast();
    return dmlReturning(s, t, sql);
}

// rowid and every column of the changed row, for the row queries.
QString XeTranslator::rowColumns(const XeTableDef &t, const QString &alias)
{
    // The order matters to readers by position: the rowid first, then the columns as the table
    // defines them. The columns are named one by one instead of by a star, so the order does not
    // depend on the physical table.
    QStringList items{q(alias) + QStringLiteral(".rowid")};
    for (const XeColumnDef &c : t.Columns)
        items << q(alias) + QLatin1Char('.') + q(c.Name);
    return items.join(QStringLiteral(", "));
}

// Runs Insert() in row mode: a non-null m_rowColumns makes it return a SELECT of the values. The
// guard clears the pointer even when Insert() throws; a later plain INSERT would otherwise come
// back as a SELECT and write into a list that may be gone.
XeSqlText XeTranslator::InsertRows(const Stmt &s, QStringList &columns)
{
    m_rowColumns = &columns;
    struct Reset {
        QStringList *&p;
        ~Reset() { p = nullptr; }
    } reset{m_rowColumns};
    return Insert(s);
}

// As InsertRows(), but Update() appends to the list instead of replacing it, so the caller has to
// pass an empty one. The names match the new values that follow the old columns in the row query.
XeSqlText XeTranslator::UpdateRows(const Stmt &s, QStringList &setColumns)
{
    m_rowColumns = &setColumns;
    struct Reset {
        QStringList *&p;
        ~Reset() { p = nullptr; }
    } reset{m_rowColumns};
    return Update(s);
}

// The list merely switches row mode on. Delete() has no new values and writes nothing into it.
XeSqlText XeTranslator::DeleteRows(const Stmt &s)
{
    QStringList unused;
    m_rowColumns = &unused;
    struct Reset {
        QStringList *&p;
        ~Reset() { p = nullptr; }
    } reset{m_rowColumns};
    return Delete(s);
}

// Translates an expression over the columns of one row of a table, such as a CHECK condition, for
// a place that takes SQL text without parameters. With the row alias NEW a column X comes out as
// NEW."X", with an empty one as "X". The kind is reported when the caller asks for it.
QString XeTranslator::RowExpression(const ExprP &e, const XeTableDef &table, const QString &rowAlias, XeKind *kind)
{
    m_params.clear();
    m_rowAlias = rowAlias;
    m_rowTable = &table;
    Scope scope;
    Relation rel;
    // A marker with a control character, which an ordinary alias does not contain. findColumn()
    // recognises it and writes rowAlias, or nothing, in front of the column.
    rel.Alias = QStringLiteral("\x01ROW");
    for (const XeColumnDef &c : table.Columns)
        rel.Columns.append({c.Name, c.Kind(), c.CharLength(), narrowColumn(c), TimeScaleOfType(c.DataType), columnDigits(c)});
    scope.Relations.append(rel);
    m_scopes.append(scope);
    Out o;
    // The scope and the row members are undone on an error as well, since storedCall() and
    // findColumn() would otherwise go on treating later names as those of this row.
    try {
        o = expr(e);
    } catch (...) {
        m_scopes.removeLast();
        m_rowAlias.clear();
        m_rowTable = nullptr;
        throw;
    }
    m_scopes.removeLast();
    m_rowAlias.clear();
    m_rowTable = nullptr;
    // The text is used where no values can be bound, so an expression that produced a parameter,
    // for instance from a bind variable, is refused.
    if (!m_params.isEmpty())
        throw XeError(1748, QStringLiteral("only simple column names allowed here"));
    if (kind)
        *kind = o.Kind;
    return o.Sql;
}

// Parses and translates the text of a column's default on its own and converts the result to the
// wanted kind. It may run in the middle of another statement, so it has to leave the source text,
// the scopes and the parameters as they were.
QString XeTranslator::DefaultExpression(const QString &defaultText, XeKind target)
{
    Parser p(defaultText);
    const ExprP e = p.ParseStandaloneExpression();
    const QString saved = m_source;
    // Node positions count within the text they were parsed from. While this expression is
    // translated, m_source has to be the default's text, or names derived from positions would be
    // cut from the wrong string.
    m_source = defaultText;
    m_scopes.append(Scope());
    // The surrounding statement may have parameters already, so the count before and after is
    // compared instead of asking for an empty list.
    const int before = int(m_params.size());
    Out o = expr(e);
    m_scopes.removeLast();
    m_source = saved;
    if (m_params.size() != before)
        throw XeError(1748, QStringLiteral("only simple column names allowed here"));
    return convert(o, target);
}

// Adds the implicit conversion Oracle would make from the value's kind to the target's. Pairs that
// need none return the text as it is, so calling it twice with the same target does no harm once
// the kinds agree.
QString XeTranslator::convert(const Out &value, XeKind target)
{
    // The bare word NULL fits any kind. Leaving it unwrapped also lets the storing steps after
    // this one recognise it and skip their work.
    if (value.Sql == QLatin1String("NULL"))
        return value.Sql;
    switch (target) {
    case XeKind::Date:
        if (value.Kind == XeKind::String || value.Kind == XeKind::Unknown || value.Kind == XeKind::Clob)
            return QStringLiteral("xe_to_date(%1)").arg(value.Sql);
        // A timestamp becomes a DATE through a call, while the opposite way further down needs
        // none: the text of a date can stand as a timestamp as it is.
        if (value.Kind == XeKind::Timestamp)
            return QStringLiteral("xe_ts_date(%1)").arg(value.Sql);
        return value.Sql;
    case XeKind::Timestamp:
        if (value.Kind == XeKind::String || value.Kind == XeKind::Unknown || value.Kind == XeKind::Clob)
            return QStringLiteral("xe_to_timestamp(%1)").arg(value.Sql);
        return value.Sql;
    case XeKind::IntervalDS:
        if (value.Kind == XeKind::String || value.Kind == XeKind::Clob)
            return QStringLiteral("xe_to_dsinterval(%1)").arg(value.Sql);
        return value.Sql;
    case XeKind::IntervalYM:
        if (value.Kind == XeKind::String || value.Kind == XeKind::Clob)
            return QStringLiteral("xe_to_yminterval(%1)").arg(value.Sql);
        return value.Sql;
    case XeKind::Number:
        if (value.Kind == XeKind::String || value.Kind == XeKind::Clob)
            return QStringLiteral("xe_to_number(%1)").arg(value.Sql);
        return value.Sql;
    case XeKind::Integer:
        // A text goes through two steps, so '2.6' becomes the number 2.6 and then 3. A Number
        // needs the rounding alone, and an Integer neither.
        if (value.Kind == XeKind::String || value.Kind == XeKind::Clob)
            return QStringLiteral("xe_round(xe_to_number(%1))").arg(value.Sql);
        if (value.Kind == XeKind::Number || value.Kind == XeKind::Unknown)
            return QStringLiteral("xe_round(%1)").arg(value.Sql);
        return value.Sql;
    case XeKind::String:
    case XeKind::Clob:
        // SQLite's stored text of a date is not what Oracle shows, so dates, timestamps and
        // intervals go through timeText() and not through xe_text.
        if (value.Kind == XeKind::Date || IsTimeKind(value.Kind))
            return timeText(value);
        if (isNumeric(value.Kind) || value.Kind == XeKind::Unknown)
            return QStringLiteral("xe_text(%1)").arg(value.Sql);
        return value.Sql;
    default:
        return value.Sql;
    }
}

// ---- queries -------------------------------------------------------------

XeTranslator::QueryOut XeTranslator::query(const Select &sel, bool isolated)
{
    // Handles what may surround a single SELECT: WITH, set operators, parentheses and the ORDER BY
    // of the whole. The SELECT itself is left to block(). The returned columns describe the result
    // for the block or statement that uses it.
    if (!sel.With.isEmpty()) {
        // The named queries are read where they are used, as subqueries.
        const qsizetype before = m_with.size();
        for (const auto &w : sel.With)
            m_with.append(w);
        // The copy without its WITH list is what ends the recursion: the second call goes past
        // this branch. The nodes are shared with the original, so their addresses stay valid as
        // keys.
        Select rest = sel;
        rest.With.clear();
        // Cuts the list back to its former length when the query is done or has failed, so the
        // names are visible inside this query and not in its neighbours.
        struct Restore {
            QList<std::pair<QString, SelectP>> &list;
            qsizetype size;
            ~Restore() { list.resize(size); }
        } restore{m_with, before};
        return query(rest, isolated);
    }
    // Views and named queries are translated in isolation. The barrier stops findColumn() from
    // searching the scopes of the query that uses them, so a misspelt column in a view raises an
    // error and does not silently match a column outside.
    if (isolated) {
        Scope barrier;
        barrier.Barrier = true;
        m_scopes.append(barrier);
    }
    QueryOut out;
    const bool compound = !sel.Compound.isEmpty();
    // Translates one member of a set operation. A member in parentheses with its own ORDER BY or
    // set operators is wrapped as a subquery, because SQLite does not accept parentheses around
    // the members of a compound.
    auto member = [&](const Select &m, bool ownsOrder) -> QueryOut {
        if (m.Inner) {
            QueryOut inner = query(*m.Inner);
            inner.Sql = QStringLiteral("SELECT * FROM (%1)").arg(inner.Sql);
            return inner;
        }
        return block(m, ownsOrder);
    };
    // The block sorts itself only when it is the whole query. In a compound ORDER BY belongs to
    // the combined rows and is added further down.
    out = member(sel, !compound && !sel.Inner);
    if (compound) {
        for (const auto &c : sel.Compound) {
            // The result keeps the names and kinds of the first member, as the rows of the later
            // ones come under its columns. The members only have to agree in number.
            const QueryOut m = member(*c.second, false);
            if (m.Columns.size() != out.Columns.size())
                throw XeError(1789, QStringLiteral("query block has incorrect number of result columns"));
            // A column is a narrow whole number only when it is one in every member.
            for (qsizetype i = 0; i < m.Columns.size(); ++i) {
                if (m.Columns[i].Kind != XeKind::Integer || !m.Columns[i].Narrow)
                    out.Columns[i].Narrow = false;
                const int digits = m.Columns[i].Digits;
                // The bound must hold for rows of any member: 3 and 5 digits give 5, and one
                // member without a known bound gives 0.
                out.Columns[i].Digits =
                    out.Columns[i].Narrow && digits > 0 && out.Columns[i].Digits > 0 ? std::max(out.Columns[i].Digits, digits) : 0;
            }
            QString op = c.first;
            // SQLite's name for MINUS. The members are appended in source order, and SQLite works
            // a compound off from left to right.
            if (op == QLatin1String("MINUS"))
                op = QStringLiteral("EXCEPT");
            out.Sql += QLatin1Char(' ') + op + QLatin1Char(' ') + m.Sql;
        }
    }
    // Reached by set operations and by a query in parentheses, whose ORDER BY has not been applied
    // by block(). There are three forms, chosen by whether the column names are unique and whether
    // the sort uses a repeated one.
    if ((compound || sel.Inner) && !sel.OrderBy.isEmpty()) {
        const bool uniqueNames = std::all_of(out.Columns.cbegin(), out.Columns.cend(),
                                             [&](const XeRelColumn &c) { return namedTimes(out.Columns, c.Name) == 1; });
        if (compound && uniqueNames) {
            // SQLite sorts a compound only by its columns as they stand: sort
            // its rows as a subquery, where NUMBER keys are exact values.
            // (With two columns of one name the subquery would rename one.)
            out.Sql = QStringLiteral("SELECT * FROM (%1)").arg(out.Sql) + orderBy(sel.OrderBy, &out.Columns, nullptr, true);
        } else if (compound && !ordersByRepeatedName(sel.OrderBy, out.Columns)) {
            // Two columns of one name, sorted by position or by other names: a
            // common table expression's column list names the repeated ones
            // by position, so the rows can still be sorted by exact keys.
            QList<XeRelColumn> named = out.Columns;
            QStringList list;
            QStringList outer;
            // With the columns A, A, B the inner names are XE$C1, XE$C2 and B, and the outer
            // SELECT gives them back their names A, A and B. The sort runs outside and refers to
            // the unique names.
            for (qsizetype i = 0; i < named.size(); ++i) {
                const QString &name = out.Columns[i].Name;
                if (namedTimes(out.Columns, name) > 1)
                    named[i].Name = QStringLiteral("XE$C%1").arg(i + 1);
                list << q(named[i].Name);
                outer << q(named[i].Name) + QStringLiteral(" AS ") + q(name);
            }
            out.Sql = QStringLiteral("SELECT %1 FROM (WITH \"XE$CMP\"(%2) AS (%3) SELECT * FROM \"XE$CMP\")")
                          .arg(outer.join(QStringLiteral(", ")), list.join(QStringLiteral(", ")), out.Sql) +
                      orderBy(sel.OrderBy, &named, nullptr, true);
        } else {
            // For a compound this leaves the sort terms unwrapped, because SQLite accepts only the
            // output columns there and no function over them. A query in parentheses has no such
            // limit and keeps the exact keys.
            out.Sql += orderBy(sel.OrderBy, &out.Columns, nullptr, !compound);
        }
    }
    if (isolated)
        m_scopes.removeLast();
    return out;
}

// Sorting by a name that two columns share cannot be moved onto the renamed columns, since it
// would not be clear which one is meant. query() then falls back to the plain sort.
bool XeTranslator::ordersByRepeatedName(const QList<OrderItem> &items, const QList<XeRelColumn> &columns)
{
    return std::any_of(items.cbegin(), items.cend(), [&](const OrderItem &o) {
        return o.E->K == Expr::Name && o.E->Parts.size() == 1 && namedTimes(columns, o.E->Parts[0]) > 1;
    });
}

// Compares the names exactly. A count of 1 means that the name is enough to point at one column of
// a subquery.
qsizetype XeTranslator::namedTimes(const QList<XeRelColumn> &columns, const QString &name)
{
    return std::count_if(columns.cbegin(), columns.cend(), [&](const XeRelColumn &c) { return c.Name == name; });
}

// Writes ORDER BY for three situations. Without outputOnly (windows, siblings) items are plain
// expressions; with outputOnly and selectItems they belong to a block that sorts its own output;
// with outputOnly alone they sort the rows of a subquery or compound. keyed permits wrapping
// NUMBER terms in xe_num_key. The result starts with a blank.
QString XeTranslator::orderBy(const QList<OrderItem> &items, const QList<XeRelColumn> *outputOnly,
                              const QList<SelectItem> *selectItems, bool keyed)
{
    // SQLite sorts every number before every text, and a NUMBER of more
    // digits than a double holds is text to it: NUMBER keys sort by
    // xe_num_key, a blob in the order of the exact values (nulls stay null).
    auto key = [](const QString &sql) { return QStringLiteral("xe_num_key(%1)").arg(sql); };
    // Leaves the term as it is when the item's kind sorts correctly in SQLite, so the position or
    // name given by the caller stays in place.
    auto itemKey = [&](const SelectItem &it, QString &term) {
        const Out o = expr(it.E);
        if (exactOrder(o.Kind, o.Narrow))
            term = key(o.Sql);
    };
    auto exactColumn = [](const XeRelColumn &c) { return exactOrder(c.Kind, c.Narrow); };
    QStringList terms;
    for (const OrderItem &o : items) {
        QString term;
        const ExprP &e = o.E;
        // A number is a position in the output, counted from 1. When it needs no exact key, or is
        // out of range, it goes to SQLite as written.
        if (e->K == Expr::Number) {
            term = e->Text;
            const int k = e->Text.toInt();
            if (keyed && outputOnly && k >= 1 && k <= outputOnly->size() && exactColumn((*outputOnly)[k - 1])) {
                if (selectItems) {
                    // The k-th item, unless a star came before it.
                    if (k <= selectItems->size() && std::none_of(selectItems->begin(), selectItems->begin() + k,
                                                                 [](const SelectItem &it) { return it.Star; }))
                        itemKey((*selectItems)[k - 1], term);
                } else {
                    // A key needs the column by name, since a position inside a function call
                    // would be a constant. With a repeated name the bare position is kept.
                    const QString &name = (*outputOnly)[k - 1].Name;
                    if (namedTimes(*outputOnly, name) == 1)
                        term = key(q(name));
                }
            }
        } else if (e->K == Expr::Name && e->Parts.size() == 1 && outputOnly) {
            // A single name is tried as an output column first, as Oracle does, and as a column of
            // the tables after that.
            bool found = false;
            bool number = false;
            for (const XeRelColumn &c : *outputOnly)
                if (c.Name == e->Parts[0]) {
                    found = true;
                    number = exactColumn(c);
                }
            if (!found && !m_scopes.isEmpty() && m_scopes.last().Relations.isEmpty())
                throw XeError(904, QStringLiteral("\"%1\": invalid identifier").arg(e->Parts[0]));
            // The name is not in the output, so it is an ordinary expression over the relations in
            // scope, and its own kind decides about the key.
            if (!found) {
                const Out x = expr(e);
                term = exactOrder(x.Kind, x.Narrow) && keyed ? key(x.Sql) : x.Sql;
            } else {
                term = q(e->Parts[0]);
            }
            if (found && number && keyed) {
                if (!selectItems) {
                    term = key(term); // over a subquery: the name is its column
                } else {
                    // Inside an expression SQLite reads a name as the table's
                    // column before the alias: sort by the aliased item itself.
                    const SelectItem *aliased = nullptr;
                    for (const SelectItem &it : *selectItems)
                        if (!it.Star && it.Alias == e->Parts[0])
                            aliased = &it;
                    if (aliased) {
                        itemKey(*aliased, term);
                    } else {
                        // The output column has this name without an alias, as in SELECT n FROM t
                        // ORDER BY n. The table's column of that name is then what the item shows,
                        // and it can be wrapped safely in terms of meaning only if it needs exact
                        // order.
                        Out column;
                        if (findColumn(e->Parts[0], QString(), column) && exactOrder(column.Kind, column.Narrow))
                            term = key(column.Sql);
                    }
                }
            }
        } else {
            if (outputOnly && m_scopes.isEmpty())
                throw XeError(1785, QStringLiteral("ORDER BY item must be the number of a SELECT-list expression"));
            const Out x = expr(e);
            term = exactOrder(x.Kind, x.Narrow) && keyed ? key(x.Sql) : x.Sql;
        }
        term += o.Desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
        // 1 means nulls first and 2 nulls last. Unless the statement says otherwise, ASC puts
        // nulls last and DESC first, since Oracle ranks null above all values. SQLite ranks it
        // lowest, so the place is written out in both cases.
        const int nulls = o.Nulls ? o.Nulls : (o.Desc ? 1 : 2);
        term += nulls == 1 ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST");
        terms << term;
    }
    return QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
}

// Translates one SELECT without set operators. The steps depend on each other: FROM fills the
// scope, ROWNUM conditions are taken out of WHERE, grouping sets branch off, and then the items,
// WHERE, GROUP BY, HAVING and ORDER BY follow. ownsOrder is false for a member of a compound,
// whose sort belongs to the whole.
XeTranslator::QueryOut XeTranslator::block(const Select &sel, bool ownsOrder)
{
    m_scopes.append(Scope());
    // Guards are used in this method because expr() can throw at nearly any step, and a scope left
    // behind would make later names resolve against this block.
    struct Pop {
        QList<Scope> &s;
        ~Pop() { s.removeLast(); }
    } pop{m_scopes};

    // A block may be nested in a hierarchical one or be hierarchical itself. The whole description
    // of the outer hierarchy is therefore saved by value here and put back when this block ends.
    struct RestoreConnect {
        XeTranslator &t;
        QString alias, level, prior;
        QHash<const Expr *, QString> paths;
        QHash<const Expr *, XeKind> kinds;
        bool flags;
        ~RestoreConnect()
        {
            t.m_connectAlias = alias;
            t.m_connectLevel = level;
            t.m_priorAlias = prior;
            t.m_connectPaths = paths;
            t.m_connectKinds = kinds;
            t.m_connectFlags = flags;
        }
    } restoreConnect{*this, m_connectAlias, m_connectLevel, m_priorAlias, m_connectPaths, m_connectKinds, m_connectFlags};
    // A query block inside a grouped one groups on its own.
    struct RestoreGrouping {
        const Grouping *&g;
        int &depth;
        const Grouping *saved;
        int savedDepth;
        ~RestoreGrouping()
        {
            g = saved;
            depth = savedDepth;
        }
    } restoreGrouping{m_grouping, m_aggregateDepth, m_grouping, m_aggregateDepth};
    // Starts the block ungrouped. If the outer block's grouping stayed active, expr() would
    // replace matching expressions of this subquery by NULL.
    m_grouping = nullptr;
    m_aggregateDepth = 0;
    QStringList from;
    QString fromSql;
    ExprP where = sel.Where;
    // connectBy() takes WHERE by reference and may shorten it, as conditions that join two
    // relations are applied before the hierarchy is built.
    if (sel.ConnectBy) {
        from << connectBy(sel, where);
    } else {
        // Cleared so that LEVEL in a plain subquery of a hierarchical block does not resolve to
        // the outer block's level column.
        m_connectLevel.clear();
        m_connectAlias.clear();
        m_connectFlags = false;
        // Translating an item also adds its relations to the scope on top, so from this point on
        // the columns can be found.
        for (const FromItemP &f : sel.From)
            from << fromItem(*f);
    }

    // ROWNUM conditions become a LIMIT.
    QString limit;
    if (where) {
        // outerJoins() returns the conditions without (+) and writes the complete FROM text into
        // fromSql. When fromSql is filled, it takes the place of the from list below.
        if (mentionsOuterJoin(where))
            where = outerJoins(sel, where, from, fromSql);
        QList<ExprP> conj;
        flattenAnd(where, conj);
        QList<ExprP> rest;
        // Conjuncts that compare ROWNUM directly are consumed here and the others are kept. ROWNUM
        // compared with itself, or buried in a larger expression, ends in ORA-03001.
        for (const ExprP &c : conj) {
            if (c->K == Expr::Compare && (isRownum(c->A) || isRownum(c->B)) &&
                !(isRownum(c->A) && isRownum(c->B))) {
                QString op = c->Text;
                ExprP other = isRownum(c->A) ? c->B : c->A;
                if (isRownum(c->B)) {
                    // n >= rownum  ->  rownum <= n
                    if (op == QLatin1String("<"))
                        op = QStringLiteral(">");
                    else if (op == QLatin1String(">"))
                        op = QStringLiteral("<");
                    else if (op == QLatin1String("<="))
                        op = QStringLiteral(">=");
                    else if (op == QLatin1String(">="))
                        op = QStringLiteral("<=");
                }
                const QString n = expr(other).Sql;
                // ROWNUM <= 5 gives the limit 5, and ROWNUM < 11 gives (11) - 1, which is ten
                // rows. Equality is accepted for the literal 1 alone, since it is the same as
                // asking for the first row.
                if (op == QLatin1String("<="))
                    limit = n;
                else if (op == QLatin1String("<"))
                    limit = QStringLiteral("(%1) - 1").arg(n);
                else if (op == QLatin1String("=") && other->K == Expr::Number && other->Text == QLatin1String("1"))
                    limit = QStringLiteral("1");
                else
                    throw XeError(3001, QStringLiteral("unimplemented feature: ROWNUM %1 (the XE stand-in cannot run it)").arg(op));
                continue;
            }
            // Reached by conjuncts that were not consumed above. Raising here keeps a ROWNUM from
            // reaching the plain WHERE, where SQLite has nothing like it.
            if (mentionsRownum(c))
                throw XeError(3001, QStringLiteral("unimplemented feature: ROWNUM in this place (the XE stand-in cannot run it)"));
            rest << c;
        }
        where = andAll(rest);
    }
    // ROWNUM numbers the rows of FROM and WHERE as they come: what groups,
    // aggregates, removes duplicates or sorts by more than the output does
    // so over those rows alone, taken first.
    if (!limit.isEmpty()) {
        // SQLite applies LIMIT after grouping, DISTINCT and sorting, and Oracle counts ROWNUM
        // before them. SELECT COUNT(*) FROM t WHERE ROWNUM <= 5 has to count five rows, while a
        // LIMIT 5 at the end would leave the one row with the full count.
        bool whole = sel.Distinct || !sel.GroupBy.isEmpty() || !sel.GroupingSets.isEmpty() || sel.Having;
        for (const SelectItem &it : sel.Items)
            whole = whole || readsAllRows(it.E);
        if (sel.ConnectBy && (whole || (!sel.OrderBy.isEmpty() && !sel.OrderSiblings))) {
            // A hierarchy's rows are numbered depth first: the first of them,
            // made once, are then grouped, counted or sorted.
            const QString rows = q(QStringLiteral("XE$ROWS%1").arg(++m_rowsFirstCount));
            // The wrapped rows take the alias of the hierarchy again, so column references
            // translated later still fit.
            const QString a = q(m_connectAlias);
            // WHERE and the limit move inside the wrapped rows and are cleared afterwards, or they
            // would be applied a second time outside. connectBy() gave a single FROM item, which
            // is why from[0] is the whole of it.
            from[0] = QStringLiteral("(WITH %1 AS MATERIALIZED (SELECT * FROM %2%3 ORDER BY %4.\"XE$ORD\" LIMIT %5) SELECT * "
                                     "FROM %1) AS %4")
                          .arg(rows, from[0], where ? QStringLiteral(" WHERE ") + expr(where).Sql : QString(), a, limit);
            where.reset();
            limit.clear();
        }
        if (!sel.ConnectBy && (whole || !sel.OrderBy.isEmpty())) {
            // rowsFirst() also rewrites the relations in scope, so expressions translated after
            // this point read the columns of the new subquery without further care here.
            const QString alias = QStringLiteral("XE$ROWS%1").arg(++m_rowsFirstCount);
            QList<XeRelColumn> unused;
            // Made once (SQLite would otherwise merge the subquery into the
            // block and cut its rows after the sort).
            fromSql = QStringLiteral("(WITH %2 AS MATERIALIZED (%1) SELECT * FROM %2) AS %2")
                          .arg(rowsFirst(fromSql.isEmpty() ? from.join(QStringLiteral(", ")) : fromSql, where, limit, alias, unused),
                               q(alias));
            where.reset();
            limit.clear();
        }
    }
    // Both ways into groupingSets() come after the ROWNUM handling, because it takes FROM and
    // WHERE as they are and has no place for a limit.
    if (!sel.GroupingSets.isEmpty())
        return groupingSets(sel, where, fromSql.isEmpty() ? from.join(QStringLiteral(", ")) : fromSql, limit, ownsOrder);
    if (!sel.GroupBy.isEmpty()) {
        // GROUPING, GROUPING_ID and GROUP_ID with a plain GROUP BY: its one
        // grouping set.
        bool grouping = mentionsGrouping(sel.Having);
        for (const SelectItem &it : sel.Items)
            grouping = grouping || mentionsGrouping(it.E);
        for (const OrderItem &o : sel.OrderBy)
            grouping = grouping || mentionsGrouping(o.E);
        if (grouping) {
            // A copy with one grouping set made of the plain GROUP BY list. As nothing is left out
            // of that set, GROUPING(x) gives 0 for its expressions.
            Select one = sel;
            one.GroupingSets = {sel.GroupBy};
            return groupingSets(one, where, fromSql.isEmpty() ? from.join(QStringLiteral(", ")) : fromSql, limit, ownsOrder);
        }
    }

    QueryOut out;
    QStringList items;
    for (const SelectItem &it : sel.Items) {
        // A star is written out column by column. The blocks around this one need each column's
        // name and kind, which a star in the SQL text would not give them.
        if (it.Star) {
            QStringList sqlItems;
            out.Columns += starColumns(it.StarQualifier, sqlItems);
            items += sqlItems;
            continue;
        }
        // name() turns ROWNUM into row_number() OVER () while this flag is set, which holds for
        // the select items of a block.
        m_rownumAsRowNumber = true; // ROWNUM of the rows as they come, before any sort
        const Out o = expr(it.E);
        m_rownumAsRowNumber = false;
        QString name = it.Alias;
        if (name.isEmpty())
            name = derivedName(*it.E);
        items << QStringLiteral("%1 AS %2").arg(o.Sql, q(name));
        // An item of unknown kind, such as a bare NULL, is reported as a string, so that the
        // result's columns have a usable type.
        out.Columns.append({name, o.Kind == XeKind::Unknown ? XeKind::String : o.Kind, o.Char, o.Narrow, o.Scale, o.Digits});
    }
    QString sql = QStringLiteral("SELECT ");
    if (sel.Distinct)
        sql += QStringLiteral("DISTINCT ");
    sql += items.join(QStringLiteral(", "));
    sql += QStringLiteral(" FROM ") + (fromSql.isEmpty() ? from.join(QStringLiteral(", ")) : fromSql);
    // WHERE is translated after the select items although it stands behind them in neither
    // Oracle's nor SQLite's evaluation. The numbered markers make the order of translation
    // irrelevant for binding.
    if (where)
        sql += QStringLiteral(" WHERE ") + expr(where).Sql;
    if (!sel.GroupBy.isEmpty()) {
        QStringList g;
        for (const ExprP &e : sel.GroupBy)
            g << expr(e).Sql;
        sql += QStringLiteral(" GROUP BY ") + g.join(QStringLiteral(", "));
    }
    if (sel.Having)
        sql += QStringLiteral(" HAVING ") + expr(sel.Having).Sql;
    if (ownsOrder && !sel.OrderBy.isEmpty() && !sel.OrderSiblings) {
        Q_ASSERT(limit.isEmpty()); // ROWNUM has taken its rows first
        sql += orderBy(sel.OrderBy, &out.Columns, &sel.Items);
    }
    // Without another sort a hierarchy comes out depth first, as CONNECT BY promises. Grouped and
    // distinct rows no longer have the key column and so are left alone.
    if (sel.ConnectBy && ownsOrder && (sel.OrderBy.isEmpty() || sel.OrderSiblings) && sel.GroupBy.isEmpty() && !sel.Distinct)
        sql += QStringLiteral(" ORDER BY %1.\"XE$ORD\"").arg(q(m_connectAlias)); // the hierarchy, depth first
    // What is left here is a limit over rows that are neither grouped nor sorted, where cutting at
    // the end gives the rows ROWNUM would have numbered first.
    if (!limit.isEmpty())
        sql += QStringLiteral(" LIMIT ") + limit;
    out.Sql = sql;
    return out;
}

// GROUP BY ROLLUP / CUBE / GROUPING SETS: one grouped SELECT per grouping
// set, each leaving out (as nulls) the expressions its set does not hold,
// all of them together (UNION ALL), then sorted.
XeTranslator::QueryOut XeTranslator::groupingSets(const Select &sel, const ExprP &where, const QString &from,
                                                  const QString &limit, bool ownsOrder)
{
    Q_ASSERT(limit.isEmpty()); // ROWNUM has taken its rows first (block)
    // An analytic function reads the rows of every grouping set at once:
    // each set computes the values it is applied to (its arguments, PARTITION
    // BY and ORDER BY, and the rest of its select item) as hidden columns,
    // and the window runs over all of them.
    QList<bool> windowed;
    // The pieces that the windows of the outer query need from each member. Piece i becomes the
    // hidden column XE$W followed by i + 1, so the order of this list fixes the names.
    QList<ExprP> setValues;
    // Collects the largest parts that contain no analytic function. For SUM(SUM(x)) OVER (ORDER BY
    // a) + COUNT(*) these are SUM(x), a and COUNT(*). Constants are skipped, since the outer query
    // can write them itself.
    std::function<void(const ExprP &)> valuesOf = [&](const ExprP &e) {
        if (!e || e->K == Expr::Null || e->K == Expr::Number || e->K == Expr::String)
            return;
        if (!mentionsWindow(e)) {
            setValues << e;
            return;
        }
        if (e->K == Expr::Func && e->Over) {
            for (const ExprP &a : e->Args)
                valuesOf(a);
            for (const ExprP &p : e->Over->PartitionBy)
                valuesOf(p);
            for (const OrderItem &o : e->Over->OrderBy)
                valuesOf(o.E);
            return;
        }
        for (const ExprP &x : {e->A, e->B, e->C})
            valuesOf(x);
        for (const ExprP &a : e->Args)
            valuesOf(a);
    };
    for (const SelectItem &it : sel.Items) {
        // With a single grouping set the window can run directly in the one grouped SELECT, so
        // nothing has to be lifted out.
        windowed << (sel.GroupingSets.size() > 1 && it.E && mentionsWindow(it.E));
        if (windowed.last())
            valuesOf(it.E);
    }
    QList<Out> setValueOuts; // as the outer query reads them
    // Holds the distinct grouping expressions as SQL text, with one flag for each that says
    // whether the current set contains it. Both lists have to stay of equal length.
    Grouping g;
    for (const ExprP &e : sel.GroupBy) {
        // Grouping expressions are recognised by comparing their SQL text. A bind variable gets a
        // new number at each translation, ?1 the first time and ?2 the next, so its text would not
        // match itself.
        const qsizetype params = m_params.size();
        const QString text = node(e).Sql;
        if (m_params.size() != params)
            throw XeError(3001, QStringLiteral("unimplemented feature: ROLLUP, CUBE or GROUPING SETS over bind variables "
                                               "(the XE stand-in cannot run it)"));
        if (!g.Sql.contains(text)) {
            g.Sql << text;
            g.Grouped << false;
        }
    }
    // The sort reads an output column (by position, by name or alias, or by
    // an expression that is one of the select items) or, for any other
    // expression, a hidden column each grouping set computes for its rows.
    struct Key {
        int Column = -1; // 0-based output column, or -1: hidden
        ExprP E;
        bool Number = false; // a hidden key sorted by exact value

    };
    QList<Key> keys;
    // Two expressions count as the same when their source text agrees after blanks are collapsed
    // and letters raised, so sum( x ) in ORDER BY needs the same spacing as in the select list but
    // not the same case.
    auto textOf = [&](const Expr &e) { return m_source.mid(e.Pos, e.End - e.Pos).simplified().toUpper(); };
    if (ownsOrder) {
        for (const OrderItem &o : sel.OrderBy) {
            Key k;
            k.E = o.E;
            // ORDER BY 2 becomes column 1, as columns are counted from 0 here.
            if (o.E->K == Expr::Number) {
                k.Column = o.E->Text.toInt() - 1;
                if (k.Column < 0 || k.Column >= sel.Items.size())
                    throw XeError(1785, QStringLiteral("ORDER BY item must be the number of a SELECT-list expression"));
            } else {
                // Names and aliases are tried over all items first, and the source text only after
                // that. The loops stop at the first match, so the leftmost item wins.
                for (int i = 0; i < sel.Items.size() && k.Column < 0; ++i) {
                    const SelectItem &it = sel.Items[i];
                    if (it.Star)
                        continue;
                    const QString name = it.Alias.isEmpty() ? derivedName(*it.E) : it.Alias;
                    if (o.E->K == Expr::Name && o.E->Parts.size() == 1 && o.E->Parts[0] == name)
                        k.Column = i;
                }
                const QString text = textOf(*o.E);
                for (int i = 0; i < sel.Items.size() && k.Column < 0; ++i)
                    if (sel.Items[i].E && textOf(*sel.Items[i].E) == text)
                        k.Column = i;
                // A hidden sort column would take part in DISTINCT and bring back rows that look
                // the same, so Oracle refuses such a sort and so does this.
                if (k.Column < 0 && sel.Distinct)
                    throw XeError(1791, QStringLiteral("not a SELECTed expression"));
                if (k.Column < 0 && sel.GroupingSets.size() > 1 && mentionsWindow(o.E))
                    throw XeError(3001, QStringLiteral("unimplemented feature: ORDER BY an analytic function that is not "
                                                       "selected, with ROLLUP, CUBE or GROUPING SETS (the XE stand-in "
                                                       "cannot run it)"));
            }
            keys << k;
        }
    }
    QueryOut out;
    QStringList members;
    QList<QList<bool>> setsBefore;
    for (const QList<ExprP> &set : sel.GroupingSets) {
        // The flags describe one set at a time and are reused by the next, so they start cleared.
        for (bool &b : g.Grouped)
            b = false;
        QStringList groupBy;
        for (const ExprP &e : set) {
            // node() is used instead of expr(), as the text must be the plain one stored in g.Sql.
            // The search relies on sel.GroupBy holding every expression that the sets name. An
            // expression repeated within a set is grouped once.
            const qsizetype k = g.Sql.indexOf(node(e).Sql);
            if (!g.Grouped[k])
                groupBy << g.Sql[k];
            g.Grouped[k] = true;
        }
        // GROUP_ID(): the sets before this one that group the same expressions.
        g.GroupId = int(setsBefore.count(g.Grouped));
        // Recorded after the count, so a set does not count itself. GROUPING SETS ((a), (b), (a))
        // gives GROUP_ID 0, 0 and 1.
        setsBefore << g.Grouped;
        // From here until it is cleared again, expr() writes NULL for grouping expressions that
        // the current set leaves out. The items, hidden columns, sort keys and HAVING have to be
        // translated within this stretch.
        m_grouping = &g;
        QStringList items;
        QList<XeRelColumn> columns;
        for (int i = 0; i < sel.Items.size(); ++i) {
            const SelectItem &it = sel.Items[i];
            if (it.Star)
                throw XeError(979, QStringLiteral("not a GROUP BY expression"));
            QString name = it.Alias.isEmpty() ? derivedName(*it.E) : it.Alias;
            // The placeholder keeps the number of columns and their positions equal in the
            // members, which UNION ALL needs.
            if (windowed[i]) {
                items << QStringLiteral("NULL AS \"XE$C%1\"").arg(i + 1); // the outer query computes it
                columns.append({name, XeKind::String});
                continue;
            }
            const Out o = expr(it.E);
            items << QStringLiteral("%1 AS \"XE$C%2\"").arg(o.Sql).arg(i + 1);
            columns.append({name, o.Kind == XeKind::Unknown ? XeKind::String : o.Kind, o.Char, o.Narrow});
        }
        for (int i = 0; i < setValues.size(); ++i) {
            // The same pieces are translated once per set, because what is left out as NULL
            // differs from set to set.
            Out o = expr(setValues[i]);
            o.Digits = 0; // the sets may differ: no bound
            items << QStringLiteral("%1 AS \"XE$W%2\"").arg(o.Sql).arg(i + 1);
            // The item has been written into the member, so the Out can now be turned into a
            // reference to its hidden column, which is how the outer query sees the value.
            o.Sql = QStringLiteral("\"XE$W%1\"").arg(i + 1);
            if (setValueOuts.size() <= i) {
                setValueOuts << o;
            } else {
                Out &known = setValueOuts[i];
                if ((known.Kind == XeKind::String || known.Kind == XeKind::Unknown) && o.Kind != XeKind::Unknown)
                    known.Kind = o.Kind; // left out (NULL) in the first set
                known.Narrow = known.Narrow && o.Narrow;
                // 0 means no CHAR value here. CHAR(3) in one set and NULL in another stay 3, while
                // lengths 3 and 5 give -1, a CHAR value of no single length.
                known.Char = known.Char == 0 || known.Char == o.Char ? o.Char : o.Char == 0 ? known.Char : -1;
            }
        }
        QList<bool> keyExact;
        for (int i = 0; i < keys.size(); ++i) {
            if (keys[i].Column >= 0)
                continue;
            // Hidden keys are numbered by their place in ORDER BY, not by a count of their own, so
            // XE$O3 belongs to the third sort item even when the first two are output columns.
            const Out o = expr(keys[i].E);
            items << QStringLiteral("%1 AS \"XE$O%2\"").arg(o.Sql).arg(i + 1);
            keyExact << exactOrder(o.Kind, o.Narrow);
        }
        QString having;
        if (sel.Having)
            having = QStringLiteral(" HAVING ") + expr(sel.Having).Sql;
        // WHERE reads single rows before any grouping, so it is translated with grouping switched
        // off. HAVING had to come before this line.
        m_grouping = nullptr;
        QString member = QStringLiteral("SELECT %1 FROM %2").arg(items.join(QStringLiteral(", ")), from);
        if (where)
            member += QStringLiteral(" WHERE ") + expr(where).Sql;
        // A grand total is a group too: over no rows there is none (SQLite
        // would give one row for an aggregate without GROUP BY).
        member += QStringLiteral(" GROUP BY ") + (groupBy.isEmpty() ? QStringLiteral("''") : groupBy.join(QStringLiteral(", ")));
        member += having;
        // Each member is a complete grouped SELECT with generated column names; the final names
        // are given once by the outer query.
        members << member;
        if (out.Columns.isEmpty()) {
            out.Columns = columns;
        } else {
            for (int i = 0; i < columns.size(); ++i) {
                if (out.Columns[i].Kind == XeKind::String && columns[i].Kind != XeKind::String)
                    out.Columns[i].Kind = columns[i].Kind; // a column left out in the first set
                out.Columns[i].Narrow = out.Columns[i].Narrow && columns[i].Narrow;
                // CHAR in the sets that hold it (the others give NULL)
                int &n = out.Columns[i].CharLength;
                const int m = columns[i].CharLength;
                n = n == 0 || n == m ? m : m == 0 ? n : -1;
            }
        }
        // keyExact has entries for hidden keys alone, so it is walked with its own index in step
        // with them. A key needs exact order as soon as one set says so, because the outer query
        // sorts the rows of all sets together.
        int hidden = 0;
        for (Key &k : keys)
            if (k.Column < 0)
                k.Number = k.Number || keyExact[hidden++];
    }
    // SQLite runs each member as its own query (a compound of them would
    // take its column names and affinities from the first member alone).
    QStringList outputs;
    QStringList windowSql; // the outer query's analytic items
    // From now on expr() answers for these nodes with the hidden column instead of translating
    // them. SUM(SUM(x)) OVER (...) is thereby written over XE$W1 and not over a nested aggregate.
    for (int i = 0; i < setValues.size(); ++i)
        m_setValues.insert(setValues[i].get(), setValueOuts[i]);
    struct Clear {
        QHash<const Expr *, Out> &values;
        ~Clear() { values.clear(); }
    } clear{m_setValues};
    for (int i = 0; i < out.Columns.size(); ++i) {
        if (windowed[i]) {
            // The kind of the item is known only now, as the members had a NULL placeholder in its
            // place. The column description made then is corrected here.
            const Out o = expr(sel.Items[i].E);
            out.Columns[i].Kind = o.Kind == XeKind::Unknown ? XeKind::String : o.Kind;
            out.Columns[i].CharLength = o.Char;
            out.Columns[i].Narrow = o.Narrow;
            windowSql << o.Sql;
            outputs << QStringLiteral("%1 AS %2").arg(o.Sql, q(out.Columns[i].Name));
        } else {
            windowSql << QString();
            outputs << QStringLiteral("\"XE$C%1\" AS %2").arg(i + 1).arg(q(out.Columns[i].Name));
        }
    }
    // For ROLLUP(a) over one sum this gives SELECT "XE$C1" AS "A", "XE$C2" AS "S" FROM (SELECT ...
    // GROUP BY a UNION ALL SELECT ... GROUP BY ''), followed by the sort.
    QString sql = QStringLiteral("SELECT %1%2 FROM (%3)")
                      .arg(sel.Distinct ? QStringLiteral("DISTINCT ") : QString(), outputs.join(QStringLiteral(", ")),
                           members.join(QStringLiteral(" UNION ALL ")));
    if (!keys.isEmpty()) {
        QStringList terms;
        for (int i = 0; i < keys.size(); ++i) {
            const OrderItem &o = sel.OrderBy[i];
            const bool number = keys[i].Column >= 0 ? exactOrder(out.Columns[keys[i].Column].Kind, out.Columns[keys[i].Column].Narrow)
                                                : keys[i].Number;
            // A hidden key is read from its own column and a plain one from the member's. A
            // windowed item is just NULL in the members, so its sort term repeats the window
            // expression.
            QString term = keys[i].Column < 0                ? QStringLiteral("\"XE$O%1\"").arg(i + 1)
                           : windowed[keys[i].Column] ? windowSql[keys[i].Column]
                                                      : QStringLiteral("\"XE$C%1\"").arg(keys[i].Column + 1);
            if (number)
                term = QStringLiteral("xe_num_key(%1)").arg(term);
            term += o.Desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
            // The same rule as in orderBy(): nulls first for DESC, last for ASC, unless the
            // statement says where they go.
            const int nulls = o.Nulls ? o.Nulls : (o.Desc ? 1 : 2);
            term += nulls == 1 ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST");
            terms << term;
        }
        sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
    }
    out.Sql = sql;
    return out;
}

// Turns FROM and WHERE into a subquery whose columns have generated names, and redirects the
// scope's relations to it. Two tables that both have an ID column then no longer clash. columns
// receives the new names with their kinds. With a limit the first rows are kept; without one the
// rows get a running number, XE$RID.
QString XeTranslator::rowsFirst(const QString &fromSql, const ExprP &where, const QString &limit, const QString &alias,
                               QList<XeRelColumn> &columns)
{
    QList<Relation> &relations = m_scopes.last().Relations;
    QStringList items;
    // One counter serves rowids and columns of all relations, so the names cannot repeat: a table
    // with a rowid and two columns gives XE$ROWID1, XE$2 and XE$3.
    int n = 0;
    for (Relation &r : relations) {
        r.SqlNames.clear();
        if (r.HasRowid) {
            const QString name = QStringLiteral("XE$ROWID%1").arg(++n);
            items << QStringLiteral("%1.rowid AS %2").arg(q(r.Alias), q(name));
            r.RowidSql = q(alias) + QLatin1Char('.') + q(name);
        }
        for (const XeRelColumn &c : r.Columns) {
            const QString name = QStringLiteral("XE$%1").arg(++n);
            items << QStringLiteral("%1 AS %2").arg(r.Alias.isEmpty() ? q(c.Name) : q(r.Alias) + QLatin1Char('.') + q(c.Name),
                                                    q(name));
            // Has to stay parallel to r.Columns, since findColumn() and starColumns() pick the
            // generated name by the column's index.
            r.SqlNames << name;
            columns.append({name, c.Kind, c.CharLength, c.Narrow});
        }
    }
    // connectBy() calls without a limit and uses this number in place of a rowid to identify the
    // joined rows.
    if (limit.isEmpty())
        items << QStringLiteral("row_number() OVER () AS \"XE$RID\"");
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(items.join(QStringLiteral(", ")), fromSql);
    if (where)
        sql += QStringLiteral(" WHERE ") + expr(where).Sql;
    if (!limit.isEmpty())
        sql += QStringLiteral(" LIMIT ") + limit;
    // Set last. As soon as a relation has a SqlAlias, findColumn() writes the generated column
    // names, and the WHERE inside the subquery still has to name the original columns.
    for (Relation &r : relations)
        r.SqlAlias = alias;
    return sql;
}

// A hierarchical query block's FROM: a recursive SQLite query over its one
// table, or over the numbered rows of its join, view or subquery. The rows of START WITH are level 1; a row is the child of a row
// of the level above when the CONNECT BY condition holds with PRIOR naming
// the parent's columns. Hidden columns carry LEVEL, the rowids of the
// ancestors (a row that is its own ancestor is a loop: ORA-01436, or left
// out under NOCYCLE), a key that sorts the rows depth first (siblings by
// rowid, or by ORDER SIBLINGS BY through a rank of every source row), the
// parent's key, the paths of SYS_CONNECT_BY_PATH and the values of
// CONNECT_BY_ROOT and of PRIOR outside the CONNECT BY condition (the
// parent's values, null at the roots). CONNECT_BY_ISLEAF and CONNECT_BY_ISCYCLE are read from
// the whole hierarchy, the rows of loops included, before they are dropped.
QString XeTranslator::connectBy(const Select &sel, ExprP &where)
{
    // Translates the FROM items just as a plain block does. Their relations stay in scope
    // afterwards, so the rest of the block resolves names in the usual way while the text behind
    // them is the hierarchy.
    QStringList from;
    for (const FromItemP &f : sel.From)
        from << fromItem(*f);
    const QList<Relation> &relations = m_scopes.last().Relations;
    // A lone table with a rowid can be read directly in the recursion. Anything else is first
    // turned into numbered rows, which provides both an identity per row and one alias for the
    // columns.
    const bool oneTable = from.size() == 1 && sel.From[0]->K != FromItem::Join && relations.size() == 1 &&
                          relations[0].HasRowid && !relations[0].Alias.isEmpty();
    Relation rel;
    QString src;
    QString joined; // the rows of a join, a view or a subquery, made once and numbered
    if (oneTable) {
        rel = relations[0];
        src = from[0];
    } else {
        // Oracle joins first (FROM, and the conditions of WHERE that name
        // columns of two relations), builds the hierarchy over the joined
        // rows, and then filters it with the rest of WHERE.
        auto joinsRelations = [&](const ExprP &c) {
            // Decides whether a WHERE conjunct is a join condition: it names columns of at least
            // two relations and nothing that exists only once the hierarchy is built, such as
            // LEVEL, PRIOR or a path.
            QSet<int> named;
            bool hierarchy = false;
            std::function<void(const ExprP &)> walk = [&](const ExprP &e) {
                if (!e)
                    return;
                if (e->K == Expr::Name && !e->Parts.isEmpty()) {
                    const QString &column = e->Parts.last();
                    if (e->Parts.size() == 1 && (column == QLatin1String("LEVEL") || column == QLatin1String("ROWNUM") ||
                                                 column.startsWith(QLatin1String("CONNECT_BY_"))))
                        hierarchy = true;
                    // A qualified name is matched against the relation's alias. An unqualified one
                    // counts for the first relation that has such a column.
                    for (int k = 0; k < relations.size(); ++k) {
                        if (e->Parts.size() >= 2 && relations[k].Alias != e->Parts[e->Parts.size() - 2])
                            continue;
                        if (std::any_of(relations[k].Columns.begin(), relations[k].Columns.end(),
                                        [&](const XeRelColumn &rc) { return rc.Name == column; })) {
                            named.insert(k);
                            break;
                        }
                    }
                }
                if (e->K == Expr::Func && e->Parts == QStringList{QStringLiteral("SYS_CONNECT_BY_PATH")})
                    hierarchy = true;
                if (e->K == Expr::Unary && (e->Text == QLatin1String("PRIOR") || e->Text == QLatin1String("CONNECT_BY_ROOT")))
                    hierarchy = true;
                for (const ExprP &x : {e->A, e->B, e->C})
                    walk(x);
                for (const ExprP &x : e->Args)
                    walk(x);
            };
            walk(c);
            return !hierarchy && named.size() >= 2;
        };
        QString fromSql;
        if (where && mentionsOuterJoin(where))
            where = outerJoins(sel, where, from, fromSql);
        if (fromSql.isEmpty())
            fromSql = from.join(QStringLiteral(", "));
        QList<ExprP> conj;
        flattenAnd(where, conj);
        QList<ExprP> joins;
        QList<ExprP> rest;
        // For FROM a, b WHERE a.id = b.id AND a.x = 1 the first conjunct goes into the join and
        // the second stays to filter the finished hierarchy. A child whose parent fails a.x = 1 is
        // thereby still reached.
        for (const ExprP &c : conj)
            (joinsRelations(c) ? joins : rest) << c;
        where = andAll(rest);
        // The counter is shared with the ROWNUM rewriting in block(), so the generated aliases of
        // nested blocks differ.
        rel.Alias = QStringLiteral("XE$J%1").arg(++m_rowsFirstCount);
        rel.HasRowid = true; // "XE$RID"
        joined = rowsFirst(fromSql, andAll(joins), QString(), rel.Alias, rel.Columns);
        src = q(rel.Alias);
    }
    const QString a = q(rel.Alias);
    const QString prior = q(QStringLiteral("XE$PRIOR"));

    QList<ExprP> paths;
    QList<ExprP> roots;
    QList<ExprP> priors; // outside the CONNECT BY condition
    bool collectPriors = false;
    bool usesPrior = false;
    bool usesLeaf = false;
    bool usesCycle = false;
    bool usesLevel = false;
    // Gathers the nodes whose values must travel down the recursion and notes which pseudocolumns
    // appear. The lists hold the nodes themselves, as their addresses are the keys under which
    // node() and function() find the carried columns later.
    std::function<void(const ExprP &)> walk = [&](const ExprP &e) {
        if (!e)
            return;
        if (e->K == Expr::Func && e->Parts == QStringList{QStringLiteral("SYS_CONNECT_BY_PATH")})
            paths << e;
        // PRIOR in the CONNECT BY condition just joins to the parent row. Elsewhere it needs a
        // column of its own, so those uses are collected, and their operands are not searched any
        // further.
        if (e->K == Expr::Unary && e->Text == QLatin1String("PRIOR")) {
            usesPrior = true;
            if (collectPriors) {
                priors << e;
                return;
            }
        }
        if (e->K == Expr::Unary && e->Text == QLatin1String("CONNECT_BY_ROOT")) {
            roots << e;
            return; // its operand is read at the root
        }
        if (e->K == Expr::Name && e->Parts.size() == 1) {
            usesLeaf = usesLeaf || e->Parts[0] == QLatin1String("CONNECT_BY_ISLEAF");
            usesCycle = usesCycle || e->Parts[0] == QLatin1String("CONNECT_BY_ISCYCLE");
            usesLevel = usesLevel || e->Parts[0] == QLatin1String("LEVEL");
        }
        for (const ExprP &x : {e->A, e->B, e->C})
            walk(x);
        for (const ExprP &x : e->Args)
            walk(x);
    };
    auto pseudo = [&] {
        return !paths.isEmpty() || !roots.isEmpty() || usesLeaf || usesCycle;
    };
    // None of the hierarchy's own values in its conditions.
    walk(sel.ConnectByCond);
    walk(sel.StartWith);
    if (!roots.isEmpty())
        throw XeError(30007, QStringLiteral("CONNECT BY ROOT operator is not supported in the START WITH or in the CONNECT BY condition"));
    if (pseudo())
        throw XeError(976, QStringLiteral("Specified pseudocolumn or operator not allowed here."));
    // Remembered before the other clauses are walked, since they set usesPrior as well.
    const bool priorInCondition = usesPrior;
    if (sel.OrderSiblings) {
        for (const OrderItem &o : sel.OrderBy)
            walk(o.E);
        // Siblings are ranked over the source rows before the hierarchy exists, so a sort item
        // cannot depend on a value of the hierarchy.
        if (pseudo() || usesLevel || usesPrior != priorInCondition)
            throw XeError(3001, QStringLiteral("unimplemented feature: ORDER SIBLINGS BY a pseudocolumn (the XE stand-in "
                                               "cannot run it)"));
    }
    // The condition, START WITH and the sibling order have been walked by now; a PRIOR found from
    // here on is a value to carry.
    collectPriors = true;
    for (const SelectItem &it : sel.Items)
        walk(it.E);
    walk(sel.Where);
    if (!sel.OrderSiblings)
        for (const OrderItem &o : sel.OrderBy)
            walk(o.E);
    walk(sel.Having);
    for (const ExprP &g : sel.GroupBy)
        walk(g);
    if (usesCycle && !sel.NoCycle)
        throw XeError(30930, QStringLiteral("NOCYCLE keyword is required with CONNECT_BY_ISCYCLE pseudocolumn"));
    // Without PRIOR in the condition a row may be its own descendant, and Oracle raises no loop
    // for it. The row generator SELECT LEVEL FROM dual CONNECT BY LEVEL <= 10 depends on this.
    const bool loopCheck = priorInCondition && rel.HasRowid;

    QString rowid = oneTable ? a + QStringLiteral(".rowid") : a + QStringLiteral(".\"XE$RID\"");
    QString siblingKey;
    if (sel.OrderSiblings) {
        // Siblings compare as the source rows do in one sort of them all.
        QList<OrderItem> order;
        for (OrderItem o : sel.OrderBy) {
            // A position stands for its select item. A single name is the table's column if there
            // is one, and otherwise an alias is replaced by the expression behind it, because the
            // ranking query does not see the aliases.
            if (o.E->K == Expr::Number) {
                const int k = o.E->Text.toInt();
                if (k < 1 || k > sel.Items.size() || sel.Items[k - 1].Star)
                    throw XeError(1785, QStringLiteral("ORDER BY item must be the number of a SELECT-list expression"));
                o.E = sel.Items[k - 1].E;
            } else if (o.E->K == Expr::Name && o.E->Parts.size() == 1) {
                Out unused;
                if (!findColumn(o.E->Parts[0], QString(), unused))
                    for (const SelectItem &it : sel.Items)
                        if (!it.Star && it.Alias == o.E->Parts[0])
                            o.E = it.E;
            }
            order << o;
        }
        const QString terms = orderBy(order, nullptr);
        // The source gains XE$SIB, the row's place in one sort of all rows, with the rowid
        // deciding ties. It keeps its alias, so the column references stay right, and a table's
        // rowid is passed on as XE$RID because a subquery has none. mid(1) drops the blank that
        // orderBy() puts first.
        src = QStringLiteral("(SELECT %1.*%2, row_number() OVER (%3, %4) AS \"XE$SIB\" FROM %5) AS %1")
                  .arg(a, oneTable ? QStringLiteral(", %1.rowid AS \"XE$RID\"").arg(a) : QString(), terms.mid(1), rowid, src);
        rowid = a + QStringLiteral(".\"XE$RID\"");
        siblingKey = QStringLiteral("printf('%016x', ") + a + QStringLiteral(".\"XE$SIB\")"); // no arg(): %01 is a marker
    }

    // names, anchor and step run in parallel: entry i is a column's name, its value in a root row
    // and its value in a child row. Whatever is added to one must be added to the other two.
    QStringList names;
    QStringList anchor;
    QStringList step;
    QStringList keyParts;
    for (const XeRelColumn &c : rel.Columns) {
        names << q(c.Name);
        anchor << a + QLatin1Char('.') + q(c.Name);
        keyParts << QStringLiteral("quote(%1.%2)").arg(a, q(c.Name));
    }
    step = anchor;
    // Sixteen hexadecimal digits give keys of one width, so that comparing them as text agrees
    // with comparing the numbers. Row 10 becomes 000000000000000a and sorts after row 9; without
    // the padding 10 would sort before 9.
    const QString key = !siblingKey.isEmpty() ? siblingKey
                        : rel.HasRowid        ? QStringLiteral("printf('%016x', ") + rowid + QStringLiteral(")")
                                              : keyParts.join(QStringLiteral(" || char(2) || "));
    names << QStringLiteral("\"LEVEL\", \"XE$RIDS\", \"XE$ORD\", \"XE$CYCLE\", \"XE$PARENT\"");
    // A root starts at level 1 with its own rowid between slashes, its own key, no loop and no
    // parent.
    anchor << QStringLiteral("1") << (rel.HasRowid ? QStringLiteral("'/' || %1 || '/'").arg(rowid) : QStringLiteral("''"))
           << key << QStringLiteral("0") << QStringLiteral("NULL");
    const QString level = QStringLiteral("(%1.\"LEVEL\" + 1)").arg(prior);
    // Under root 1 the child 4 gets XE$RIDS /1/4/ and a key made of both keys with char(1) between
    // them. The slashes keep row 1 from being found in /11/. char(1) sorts below the hexadecimal
    // digits, so a parent precedes its children and a whole branch precedes the next sibling.
    step << level << (rel.HasRowid ? QStringLiteral("%1.\"XE$RIDS\" || %2 || '/'").arg(prior, rowid) : QStringLiteral("''"))
         << QStringLiteral("%1.\"XE$ORD\" || char(1) || %2").arg(prior, key)
         << (loopCheck ? QStringLiteral("(instr(%1.\"XE$RIDS\", '/' || %2 || '/') > 0)").arg(prior, rowid) : QStringLiteral("0"))
         << QStringLiteral("%1.\"XE$ORD\"").arg(prior);

    // Paths: the separator and the value of each level, from the root down.
    QStringList pathValues;
    QStringList pathSeparators;
    m_connectLevel = QStringLiteral("1");
    for (int i = 0; i < paths.size(); ++i) {
        const ExprP &p = paths[i];
        if (p->Args.size() != 2)
            throw XeError(909, QStringLiteral("invalid number of arguments"));
        // A missing name or separator counts as empty text. Otherwise one NULL would make the path
        // of that row and of all its descendants NULL, as || does in SQLite.
        pathValues << QStringLiteral("coalesce(%1, '')").arg(convert(expr(p->Args[0]), XeKind::String));
        pathSeparators << QStringLiteral("coalesce(%1, '')").arg(convert(expr(p->Args[1]), XeKind::String));
        names << q(QStringLiteral("XE$PATH%1").arg(i + 1));
        // With the separator '/' and the names A and B the root's path is /A and its child's /A/B.
        anchor << pathSeparators[i] + QStringLiteral(" || ") + pathValues[i];
        step << QStringLiteral("%1.%2 || %3 || %4").arg(prior, q(QStringLiteral("XE$PATH%1").arg(i + 1)), pathSeparators[i], pathValues[i]);
    }
    // Roots: the value at level 1, handed down.
    QList<XeKind> rootKinds;
    for (int i = 0; i < roots.size(); ++i) {
        // The operand is computed in the anchor, where the row is the root itself. The step copies
        // the parent's column, so the value reaches any depth unchanged.
        const Out v = expr(roots[i]->A);
        rootKinds << (v.Kind == XeKind::Unknown ? XeKind::String : v.Kind);
        names << q(QStringLiteral("XE$ROOT%1").arg(i + 1));
        anchor << v.Sql;
        step << QStringLiteral("%1.%2").arg(prior, q(QStringLiteral("XE$ROOT%1").arg(i + 1)));
    }
    // PRIOR elsewhere: the parent's value, handed down one level.
    QList<XeKind> priorKinds;
    // While this alias is set, node() writes PRIOR x as a column of "XE$PRIOR". The roots have no
    // parent, which is why the anchor gives NULL for these columns.
    m_priorAlias = QStringLiteral("XE$PRIOR");
    for (int i = 0; i < priors.size(); ++i) {
        const Out v = expr(priors[i]);
        priorKinds << (v.Kind == XeKind::Unknown ? XeKind::String : v.Kind);
        names << q(QStringLiteral("XE$PRI%1").arg(i + 1));
        anchor << QStringLiteral("NULL");
        step << v.Sql;
    }
    // Cleared before START WITH is translated. The anchor has no "XE$PRIOR" to read from, so a
    // PRIOR there must raise ORA-00976.
    m_priorAlias.clear();

    QString anchorSql = QStringLiteral("SELECT %1 FROM %2").arg(anchor.join(QStringLiteral(", ")), src);
    if (sel.StartWith)
        anchorSql += QStringLiteral(" WHERE ") + expr(sel.StartWith).Sql;
    m_priorAlias = QStringLiteral("XE$PRIOR");
    // In the condition LEVEL means the level of the row about to be added, the parent's plus one.
    // CONNECT BY LEVEL <= 3 over a single row gives three rows: the fourth would have level 4 and
    // fails.
    m_connectLevel = level;
    const QString condition = expr(sel.ConnectByCond).Sql;
    m_priorAlias.clear();
    // A row marked as a loop is not expanded further, and that is what ends the recursion on
    // cyclic data. For conditions that hold without end the level test raises ORA-30009 at a
    // million levels instead of running on.
    const QString stepSql =
        QStringLiteral("SELECT %1 FROM %2 JOIN \"XE$H\" AS %3 ON %4 WHERE %3.\"XE$CYCLE\" = 0 AND (CASE WHEN %3.\"LEVEL\" >= 1000000 "
                       "THEN xe_raise(30009, 'Not enough memory for CONNECT BY operation') ELSE 1 END) = 1")
            .arg(step.join(QStringLiteral(", ")), src, prior, condition);
    // The rows that close a loop are kept by the recursion and dealt with here: left out under
    // NOCYCLE, otherwise turned into ORA-01436. CONNECT_BY_ISCYCLE needs them to be there until
    // then.
    QString loops;
    if (loopCheck)
        loops = sel.NoCycle ? QStringLiteral(" WHERE \"XE$CYCLE\" = 0")
                            : QStringLiteral(" WHERE (CASE WHEN \"XE$CYCLE\" = 1 THEN xe_raise(1436, 'CONNECT BY loop in user data') "
                                             "ELSE 0 END) = 0");
    // A row is a leaf when the next row depth first is not its child; it
    // closes a loop when one of its children (left out) is its ancestor.
    QString flags;
    // For the levels 1, 2, 3, 2 in depth-first order the flags are 0, 0, 1, 1: the third row is
    // followed by a smaller level and the last by nothing, where lead() is NULL and ELSE applies.
    if (usesLeaf || usesCycle)
        flags = QStringLiteral(", \"XE$F\" AS (SELECT \"XE$H\".*, CASE WHEN lead(\"LEVEL\") OVER (ORDER BY \"XE$ORD\") > \"LEVEL\" "
                               "THEN 0 ELSE 1 END AS \"XE$ISLEAF\", CASE WHEN EXISTS (SELECT 1 FROM \"XE$H\" AS \"XE$C\" WHERE "
                               "\"XE$C\".\"XE$CYCLE\" = 1 AND \"XE$C\".\"XE$PARENT\" = \"XE$H\".\"XE$ORD\") THEN 1 ELSE 0 END "
                               "AS \"XE$ISCYCLE\" FROM \"XE$H\")");

    // The rest of the block reads the hierarchy under the relation's name.
    m_connectAlias = rel.Alias;
    // LEVEL is from now on a column of the finished hierarchy and no longer the expression used
    // during the recursion.
    m_connectLevel = a + QStringLiteral(".\"LEVEL\"");
    m_connectFlags = usesLeaf || usesCycle;
    // The keys are node addresses, so the rest of the block has to translate these same nodes and
    // not copies of them. block() puts the former table back when it ends.
    for (int i = 0; i < paths.size(); ++i)
        m_connectPaths.insert(paths[i].get(), QStringLiteral("%1.%2").arg(a, q(QStringLiteral("XE$PATH%1").arg(i + 1))));
    for (int i = 0; i < roots.size(); ++i) {
        m_connectPaths.insert(roots[i].get(), QStringLiteral("%1.%2").arg(a, q(QStringLiteral("XE$ROOT%1").arg(i + 1))));
        m_connectKinds.insert(roots[i].get(), rootKinds[i]);
    }
    for (int i = 0; i < priors.size(); ++i) {
        m_connectPaths.insert(priors[i].get(), QStringLiteral("%1.%2").arg(a, q(QStringLiteral("XE$PRI%1").arg(i + 1))));
        m_connectKinds.insert(priors[i].get(), priorKinds[i]);
    }
    for (Relation &r : m_scopes.last().Relations)
        r.HasRowid = false; // the hierarchy's rows have none
    // The result is one FROM item under the relation's own alias. When the source was joined
    // first, its rows precede the recursion as a materialized table, because anchor and step both
    // read XE$RID and must see the same numbers.
    return QStringLiteral("(WITH RECURSIVE %8\"XE$H\"(%1) AS (%2 UNION ALL %3)%4 SELECT * FROM %5%6) AS %7")
        .arg(names.join(QStringLiteral(", ")), anchorSql, stepSql, flags,
             flags.isEmpty() ? QStringLiteral("\"XE$H\"") : QStringLiteral("\"XE$F\""), loops, a,
             joined.isEmpty() ? QString() : QStringLiteral("%1 AS MATERIALIZED (%2), ").arg(a, joined));
}

// Oracle's (+) joins: the conditions on the columns marked (+) of a
// relation become the ON clause of a LEFT JOIN of that relation.
ExprP XeTranslator::outerJoins(const Select &sel, const ExprP &where, const QStringList &from, QString &fromSql)
{
    // Rewrites the (+) conditions into LEFT JOINs. fromSql receives the complete FROM text, and
    // the conditions without (+) are returned for WHERE. Uses that do not fit this shape raise
    // ORA-03001.
    auto unimplemented = [] {
        throw XeError(3001, QStringLiteral("unimplemented feature: this use of the outer join operator (+) (the XE "
                                           "stand-in cannot run it); use LEFT JOIN"));
    };
    // The relation (FROM index) of each plain FROM item.
    QStringList aliases;
    // The list is parallel to from, so a relation is known by its index in FROM. An explicit JOIN
    // gets an empty name, and a (+) on one of its tables is refused.
    for (const FromItemP &f : sel.From) {
        if (f->K == FromItem::Join)
            aliases << QString();
        else
            aliases << (f->Alias.isEmpty() && f->K == FromItem::Table ? f->Name.last() : f->Alias);
    }
    // Finds the FROM item a column belongs to: by its qualifier, or for a bare name by the
    // relation that has such a column. The result is an index into from.
    auto relationOf = [&](const Expr &name) -> int {
        QString qualifier;
        if (name.Parts.size() >= 2) {
            qualifier = name.Parts[name.Parts.size() - 2];
        } else {
            for (const Relation &r : m_scopes.last().Relations)
                for (const XeRelColumn &c : r.Columns)
                    if (c.Name == name.Parts[0])
                        qualifier = r.Alias;
        }
        const int k = int(aliases.indexOf(qualifier));
        if (qualifier.isEmpty() || k < 0)
            unimplemented();
        return k;
    };
    // Collects which FROM items a condition names and which of them carry a (+). Names that are no
    // column of this block, such as variables or columns of an outer query, are passed over.
    std::function<void(const ExprP &, QSet<int> &, QSet<int> &)> walk = [&](const ExprP &e, QSet<int> &marked, QSet<int> &all) {
        if (!e)
            return;
        if (e->K == Expr::Name && !e->Parts.isEmpty()) {
            bool known = false;
            for (const Relation &r : m_scopes.last().Relations)
                for (const XeRelColumn &c : r.Columns)
                    if (c.Name == e->Parts.last() && (e->Parts.size() == 1 || r.Alias == e->Parts[e->Parts.size() - 2]))
                        known = true;
            if (known) {
                const int k = relationOf(*e);
                all.insert(k);
                if (e->OuterJoin)
                    marked.insert(k);
            }
        }
        if (e->K == Expr::Subquery || e->K == Expr::Exists || e->K == Expr::InQuery) {
            walk(e->A, marked, all);
            return; // a subquery's own columns are its business
        }
        walk(e->A, marked, all);
        walk(e->B, marked, all);
        walk(e->C, marked, all);
        for (const ExprP &a : e->Args)
            walk(a, marked, all);
    };
    QList<ExprP> conj;
    flattenAnd(where, conj);
    // A QMap is ordered by its key, so the joins below come out in the order of FROM.
    QMap<int, QList<ExprP>> onOf;
    QList<ExprP> rest;
    for (const ExprP &c : conj) {
        if (!mentionsOuterJoin(c)) {
            rest << c;
            continue;
        }
        if (c->K == Expr::Or)
            unimplemented();
        QSet<int> marked;
        QSet<int> all;
        walk(c, marked, all);
        // A condition has to mark one relation, the one that may be missing. With two marked it
        // would not be clear which side is kept.
        if (marked.size() != 1)
            unimplemented();
        onOf[*marked.begin()] << c;
    }
    // Conditions of a joined relation may name the plain ones and the
    // relations joined before it.
    QSet<int> before;
    for (int k = 0; k < from.size(); ++k)
        if (!onOf.contains(k))
            before.insert(k);
    QStringList plain;
    for (int k = 0; k < from.size(); ++k)
        if (!onOf.contains(k))
            plain << from[k];
    // When each relation is optional there is nothing left to start the chain of joins from.
    if (plain.isEmpty())
        unimplemented();
    fromSql = plain.join(QStringLiteral(", "));
    for (auto it = onOf.constBegin(); it != onOf.constEnd(); ++it) {
        QStringList conds;
        for (const ExprP &c : it.value()) {
            QSet<int> marked;
            QSet<int> all;
            walk(c, marked, all);
            // The ON clause may name the joined relation itself and what stands to its left. A
            // relation that depends on one further right in FROM is refused instead of being
            // reordered.
            for (int k : all)
                if (k != it.key() && !before.contains(k))
                    unimplemented();
            conds << expr(c).Sql;
        }
        // FROM a, b WHERE a.id = b.id(+) AND b.x(+) = 1 becomes a LEFT JOIN b ON a.id = b.id AND
        // b.x = 1. Kept in WHERE, the second condition would drop the rows of a that have no
        // partner.
        fromSql += QStringLiteral(" LEFT JOIN %1 ON %2").arg(from[it.key()], conds.join(QStringLiteral(" AND ")));
        before.insert(it.key());
    }
    // These stay in WHERE and see the rows after the joins, so b.id IS NULL finds the rows of a
    // without a match.
    return andAll(rest);
}

// Expands * or t.* into the columns of the innermost scope, in FROM order. The descriptions go to
// the caller and the SQL to sqlItems, one entry for each column in both.
QList<XeRelColumn> XeTranslator::starColumns(const QString &qualifier, QStringList &sqlItems)
{
    QList<XeRelColumn> cols;
    const Scope &scope = m_scopes.last();
    // A bare star needs no relation to match, whereas a qualified one must find its alias or raise
    // ORA-00904.
    bool found = qualifier.isEmpty();
    for (const Relation &r : scope.Relations) {
        if (!qualifier.isEmpty() && r.Alias != qualifier)
            continue;
        found = true;
        for (qsizetype i = 0; i < r.Columns.size(); ++i) {
            const XeRelColumn &c = r.Columns[i];
            cols.append(c);
            // After rowsFirst() the column has a generated name such as XE$2, which AS turns back
            // into the name the query's users expect.
            const QString sql = !r.SqlAlias.isEmpty() ? q(r.SqlAlias) + QLatin1Char('.') + q(r.SqlNames[i])
                                : r.Alias.isEmpty()   ? q(c.Name)
                                                      : q(r.Alias) + QLatin1Char('.') + q(c.Name);
            sqlItems << sql + QStringLiteral(" AS ") + q(c.Name);
        }
    }
    if (!found)
        invalidIdentifier({qualifier});
    return cols;
}

// Translates a FROM item and, for a join, both sides recursively.
QString XeTranslator::fromItem(const FromItem &f)
{
    if (f.K != FromItem::Join)
        return tableRef(f);
    // The two sides are translated before ON, since doing so adds their relations to the scope
    // that ON reads.
    const QString left = fromItem(*f.Left);
    const QString right = fromItem(*f.Right);
    QString join;
    if (f.JoinType == QLatin1String("INNER"))
        join = QStringLiteral(" JOIN ");
    else if (f.JoinType == QLatin1String("CROSS"))
        join = QStringLiteral(" CROSS JOIN ");
    else
        join = QLatin1Char(' ') + f.JoinType + QStringLiteral(" JOIN ");
    QString sql = left + join + right;
    if (f.On) {
        sql += QStringLiteral(" ON ") + expr(f.On).Sql;
    } else if (!f.Using.isEmpty()) {
        QStringList cols;
        for (const QString &c : f.Using)
            cols << q(c);
        sql += QStringLiteral(" USING (%1)").arg(cols.join(QStringLiteral(", ")));
    }
    return sql;
}

// Resolves one table reference and adds its relation to the scope on top. The order of the search
// matters: subquery, names of WITH, tables, views, dictionary views, and ORA-00942 when none fits.
// A named query therefore hides a table of the same name.
QString XeTranslator::tableRef(const FromItem &f)
{
    Relation rel;
    QString sql;
    // The relation is added after the subquery has been translated, so the subquery cannot refer
    // to itself by its alias.
    if (f.K == FromItem::Subquery) {
        const QueryOut sub = query(*f.Query);
        rel.Alias = f.Alias;
        rel.Columns = sub.Columns;
        sql = QStringLiteral("(%1)").arg(sub.Sql);
        if (!f.Alias.isEmpty())
            sql += QStringLiteral(" AS ") + q(f.Alias);
        m_scopes.last().Relations.append(rel);
        return sql;
    }
    if (f.Name.size() == 1) {
        // Searched from the end, so the name of an inner WITH hides the same name of an outer one.
        // Only a name without a schema can mean a named query.
        for (qsizetype i = m_with.size() - 1; i >= 0; --i) {
            if (m_with[i].first != f.Name[0])
                continue;
            // A named query sees the ones named before it, not the query using it.
            const SelectP named = m_with[i].second;
            QList<std::pair<QString, SelectP>> saved = m_with;
            // Besides hiding later names this hides the query itself, so a query that reads a
            // table of its own name finds the table and does not recurse.
            m_with.resize(i);
            QueryOut sub;
            try {
                sub = query(*named, true);
            } catch (...) {
                m_with = saved;
                throw;
            }
            m_with = saved;
            rel.Alias = f.Alias.isEmpty() ? f.Name[0] : f.Alias;
            rel.Columns = sub.Columns;
            m_scopes.last().Relations.append(rel);
            return QStringLiteral("(%1) AS %2").arg(sub.Sql, q(rel.Alias));
        }
    }
    const XeCatalog &cat = m_host.Catalog();
    QString owner = m_host.CurrentSchema();
    QString object = f.Name.last();
    bool qualified = false;
    if (f.Name.size() == 2) {
        owner = f.Name[0];
        qualified = true;
    } else if (f.Name.size() > 2) {
        throw XeError(942, QStringLiteral("table or view does not exist"));
    }
    rel.Alias = f.Alias.isEmpty() ? object : f.Alias;
    // A synonym gives the object a definite owner, so from here on it counts as qualified and
    // reaches a dictionary view only through SYS or PUBLIC.
    if (cat.ResolveSynonym(owner, object, qualified, &XeDictionary::IsServerView))
        qualified = true;
    // Tables and views of the catalog come before the dictionary, so a user's own object hides a
    // server view with the same name.
    if (const XeTableDef *t = cat.Table(owner, object)) {
        CheckNotMutating(*t);
        rel.HasRowid = true;
        for (const XeColumnDef &c : t->Columns)
            rel.Columns.append({c.Name, c.Kind(), c.CharLength(), narrowColumn(c), TimeScaleOfType(c.DataType), columnDigits(c)});
        sql = q(t->Physical()) + QStringLiteral(" AS ") + q(rel.Alias);
    } else if (const XeViewDef *v = cat.View(owner, object)) {
        // The depth counter ends the recursion for views that refer to each other. The levels
        // further out catch the error and report ORA-04063 for their own view.
        if (m_viewDepth > 20)
            throw XeError(1731, QStringLiteral("circular view definition encountered"));
        Parser p(v->Text);
        const SelectP vq = p.ParseQuery();
        const QString saved = m_source;
        // The view's nodes carry positions within the view's text, so m_source has to be that text
        // while derivedName() reads them.
        m_source = v->Text;
        ++m_viewDepth;
        QueryOut sub;
        try {
            sub = query(*vq, true);
        } catch (const XeError &) {
            --m_viewDepth;
            m_source = saved;
            throw XeError(4063, QStringLiteral("view \"%1.%2\" has errors").arg(owner, object));
        }
        --m_viewDepth;
        m_source = saved;
        // A view with a column list renames its query's columns. The text does it through the list
        // of a common table expression, and the descriptions are renamed along with it so that
        // findColumn() knows the new names.
        if (!v->Columns.isEmpty()) {
            if (v->Columns.size() != sub.Columns.size())
                throw XeError(4063, QStringLiteral("view \"%1.%2\" has errors").arg(owner, object));
            QStringList names;
            for (int i = 0; i < sub.Columns.size(); ++i) {
                names << q(v->Columns[i]);
                sub.Columns[i].Name = v->Columns[i];
            }
            sql = QStringLiteral("(WITH \"XE$VIEW\"(%1) AS (%2) SELECT * FROM \"XE$VIEW\")")
                      .arg(names.join(QStringLiteral(", ")), sub.Sql);
        } else {
            sql = QStringLiteral("(%1)").arg(sub.Sql);
        }
        rel.Columns = sub.Columns;
        sql += QStringLiteral(" AS ") + q(rel.Alias);
    } else if (const XeDictView *d = (!qualified || owner == QLatin1String("SYS") || owner == QLatin1String("PUBLIC"))
                                         ? XeDictionary::Find(object)
                                         : nullptr) {
        // The statement hands this list on to its caller, since the SQL reads a temporary table
        // for a dictionary view. A view used twice is listed once.
        if (!m_views.contains(d))
            m_views.append(d);
        rel.Columns = d->Columns;
        rel.HasRowid = true;
        sql = XeDictionary::TempTable(*d) + QStringLiteral(" AS ") + q(rel.Alias);
    } else {
        throw XeError(942, QStringLiteral("table or view does not exist"));
    }
    // The last step for tables and views alike: what is added here is what findColumn() and
    // starColumns() search.
    m_scopes.last().Relations.append(rel);
    return sql;
}

// ---- expressions ---------------------------------------------------------

QString XeTranslator::derivedName(const Expr &e) const
{
    // A column keeps its own name without the qualifier: t.name gives NAME.
    if (e.K == Expr::Name)
        return e.Parts.last();
    // Any other item is named by its source text, as Oracle does, with blanks removed outside
    // quotes: max( salary ) gives MAX(SALARY). The positions refer to m_source, which must be the
    // text that e was parsed from.
    const QString text = m_source.mid(e.Pos, e.End - e.Pos);
    QString out;
    bool inQuote = false;
    for (QChar c : text) {
        if (c == u'\'') {
            inQuote = !inQuote;
            out += c;
            continue;
        }
        if (inQuote) {
            out += c.toUpper();
            continue;
        }
        if (c.isSpace())
            continue;
        out += c.toUpper();
    }
    // Thirty characters is Oracle's classic limit for a name.
    return out.left(30);
}

// Looks a column up from the innermost scope outwards, which is what makes correlated subqueries
// work. The nearest scope with one match wins; two matches in a scope end the search and set
// *ambiguous. When the result is false, out may be partly filled and must not be read. sqlColumn
// receives the bare name as the SQL spells it.
bool XeTranslator::findColumn(const QString &column, const QString &qualifier, Out &out, bool *ambiguous,
                              QString *sqlColumn)
{
    for (int s = int(m_scopes.size()) - 1; s >= 0; --s) {
        const Scope &scope = m_scopes[s];
        int hits = 0;
        for (const Relation &r : scope.Relations) {
            if (!qualifier.isEmpty() && r.Alias != qualifier)
                continue;
            bool matched = false;
            // Only the qualified form is answered here. A bare ROWID is decided in name(), which
            // checks that the block has a single relation.
            if (column == QLatin1String("ROWID") && r.HasRowid && !qualifier.isEmpty()) {
                out.Sql = r.RowidSql.isEmpty() ? q(r.Alias) + QStringLiteral(".rowid") : r.RowidSql;
                out.Kind = XeKind::RowId;
                return true;
            }
            for (qsizetype i = 0; i < r.Columns.size(); ++i) {
                const XeRelColumn &c = r.Columns[i];
                if (c.Name == column) {
                    if (sqlColumn)
                        *sqlColumn = r.SqlAlias.isEmpty() ? c.Name : r.SqlNames[i];
                    // The index is set while the operand of PRIOR is translated. Columns of that
                    // scope are then read from the parent row, and those of other scopes as usual.
                    if (s == m_priorScope) // under PRIOR: the parent row's
                        out.Sql = q(m_priorAlias) + QLatin1Char('.') + q(r.SqlAlias.isEmpty() ? c.Name : r.SqlNames[i]);
                    else if (!r.SqlAlias.isEmpty())
                        out.Sql = q(r.SqlAlias) + QLatin1Char('.') + q(r.SqlNames[i]);
                    else if (r.Alias == QLatin1String("\x01ROW"))
                        out.Sql = m_rowAlias.isEmpty() ? q(c.Name) : m_rowAlias + QLatin1Char('.') + q(c.Name);
                    else if (r.Alias.isEmpty())
                        out.Sql = q(c.Name);
                    else
                        out.Sql = q(r.Alias) + QLatin1Char('.') + q(c.Name);
                    out.Kind = c.Kind;
                    out.Char = c.CharLength;
                    out.Narrow = c.Narrow;
                    out.Scale = c.Scale;
                    // A bound is passed on for narrow whole columns alone, so the arithmetic in
                    // binary() can trust any value above 0.
                    out.Digits = c.Narrow && c.Kind == XeKind::Integer ? c.Digits : 0;
                    matched = true;
                    break;
                }
            }
            if (matched)
                ++hits;
            // The alias exists in this scope, so the search stops. Going on could match an outer
            // relation with the same alias and hide a misspelt column.
            if (!qualifier.isEmpty() && r.Alias == qualifier && !matched)
                return false; // the relation is there, the column is not
        }
        if (hits > 1) {
            if (ambiguous)
                *ambiguous = true;
            return false;
        }
        if (hits == 1)
            return true;
        // The scope with the barrier has been searched like the others; those outside it belong to
        // a query that must not be visible.
        if (scope.Barrier)
            break;
    }
    return false;
}

// Replaces a bind variable by a parameter. Names are compared without regard to case. A variable
// used twice is appended twice and gets two markers.
XeTranslator::Out XeTranslator::bind(const Expr &e)
{
    if (!m_binds)
        throw XeError(1008, QStringLiteral("not all variables bound"));
    for (const XeBind &b : *m_binds) {
        if (b.Name.compare(e.Text, Qt::CaseInsensitive) == 0) {
            return {param(bindValue(b)), KindOfXeType(b.Type)};
        }
    }
    throw XeError(1008, QStringLiteral("not all variables bound"));
}

// Resolves a name in a fixed order: pseudocolumns and built-in names, columns, PL/SQL variables,
// stored functions called without parentheses, and for two or three parts sequences before the
// variables. The order decides what hides what, and a name that fits nothing ends in ORA-00904.
XeTranslator::Out XeTranslator::name(const Expr &e)
{
    const QStringList &p = e.Parts;
    const XeCatalog &cat = m_host.Catalog();
    Out out;
    if (p.size() == 1) {
        const QString &n = p[0];
        // Outside a hierarchy LEVEL goes on to the checks below. Within one it is the level
        // column, or during the recursion the expression for it.
        if (n == QLatin1String("LEVEL") && !m_connectLevel.isEmpty())
            return {m_connectLevel, XeKind::Integer, 0, true};
        if (n == QLatin1String("CONNECT_BY_ISLEAF") || n == QLatin1String("CONNECT_BY_ISCYCLE")) {
            if (m_connectAlias.isEmpty() || !m_connectFlags)
                throw XeError(976, QStringLiteral("Specified pseudocolumn or operator not allowed here."));
            // mid(11) cuts off CONNECT_BY_, which leaves ISLEAF or ISCYCLE and so the column
            // XE$ISLEAF or XE$ISCYCLE that connectBy() added.
            return {q(m_connectAlias) + QStringLiteral(".\"XE$%1\"").arg(n.mid(11)), XeKind::Integer, 0, true};
        }
        if (n == QLatin1String("SYSDATE") || n == QLatin1String("CURRENT_DATE"))
            return {QStringLiteral("xe_sysdate()"), XeKind::Date};
        // SYSTIMESTAMP and CURRENT_TIMESTAMP carry the time zone of this
        // machine (the session's); LOCALTIMESTAMP none.
        if (n == QLatin1String("SYSTIMESTAMP") || n == QLatin1String("CURRENT_TIMESTAMP") ||
            n == QLatin1String("LOCALTIMESTAMP"))
            return {QStringLiteral("xe_systimestamp()"), XeKind::Timestamp, 0, false,
                    n == QLatin1String("LOCALTIMESTAMP") ? 6 : kZonedScale + 6};
        if (n == QLatin1String("SESSIONTIMEZONE"))
            return {QStringLiteral("xe_session_tz()"), XeKind::String};
        if (n == QLatin1String("DBTIMEZONE"))
            throw XeError(3001, QStringLiteral("unimplemented feature: time zones (%1) (the XE stand-in cannot run it)").arg(n));
        if (n == QLatin1String("USER"))
            return {QStringLiteral("xe_user()"), XeKind::String};
        if (n == QLatin1String("UID"))
            return {QStringLiteral("xe_uid()"), XeKind::Integer, 0, true};
        if (n == QLatin1String("ROWNUM") && m_rownumAsRowNumber)
            return {QStringLiteral("row_number() OVER ()"), XeKind::Integer};
        if (n == QLatin1String("ROWNUM"))
            throw XeError(3001, QStringLiteral("unimplemented feature: ROWNUM in this place (the XE stand-in cannot run it)"));
        if (n == QLatin1String("LEVEL"))
            throw XeError(3001, QStringLiteral("unimplemented feature: LEVEL (the XE stand-in cannot run it)"));
        if (n == QLatin1String("ROWID")) {
            // The rowid of the only relation in scope.
            if (!m_scopes.isEmpty() && m_scopes.last().Relations.size() == 1 && m_scopes.last().Relations[0].HasRowid) {
                const Relation &r = m_scopes.last().Relations[0];
                // After rowsFirst() the rowid is an ordinary column of the subquery and has to be
                // read under its generated name.
                if (!r.RowidSql.isEmpty())
                    return {r.RowidSql, XeKind::RowId};
                return {(r.Alias.isEmpty() ? QString() : q(r.Alias) + QLatin1Char('.')) + QStringLiteral("rowid"),
                        XeKind::RowId};
            }
            if (!m_scopes.isEmpty() && m_scopes.last().Relations.size() > 1)
                throw XeError(918, QStringLiteral("column ambiguously defined"));
            throw XeError(1446, QStringLiteral("cannot select ROWID from, or sample, a view with DISTINCT, GROUP BY, etc."));
        }
        bool ambiguous = false;
        // Columns come before variables, as in Oracle: in WHERE id = id both sides mean the
        // column, even if a PL/SQL variable is called id.
        if (findColumn(n, QString(), out, &ambiguous))
            return out;
        if (ambiguous)
            throw XeError(918, QStringLiteral("column ambiguously defined"));
        QVariant value;
        XeKind kind = XeKind::Unknown;
        if (m_vars && m_vars->Lookup(p, value, kind))
            return {param(value), kind, m_vars->CharLength(p)};
        // Oracle lets a function without arguments be called by its bare name, so a name may still
        // turn out to be a call.
        if (storedCall(p, {}, out))
            return out;
        invalidIdentifier(p);
    }
    const QString &last = p.last();
    if (p.size() == 2 || p.size() == 3) {
        const QString qualifier = p[p.size() - 2];
        // Only the last two parts take part in the lookup; the schema of owner.table.column is not
        // compared.
        if (findColumn(last, qualifier, out))
            return out;
        // A relation of that name exists but has no such column.
        for (int s = int(m_scopes.size()) - 1; s >= 0; --s) {
            for (const Relation &r : m_scopes[s].Relations)
                if (r.Alias == qualifier)
                    invalidIdentifier(p.mid(p.size() - 2));
            if (m_scopes[s].Barrier)
                break;
        }
        if (last == QLatin1String("NEXTVAL") || last == QLatin1String("CURRVAL")) {
            QString owner = p.size() == 3 ? p[0] : m_host.CurrentSchema();
            QString sequence = qualifier;
            // Changes owner and sequence to the target when the name is a synonym, and the check
            // below then asks for the real sequence.
            cat.ResolveSynonym(owner, sequence, p.size() == 3);
            if (!cat.Sequence(owner, sequence))
                throw XeError(2289, QStringLiteral("sequence does not exist"));
            const QString seq = owner + QLatin1Char('.') + sequence;
            // One statement advances a sequence once per row: its further
            // NEXTVAL references read the value the first one took.
            // Oracle gives CURRVAL the row's new value when the statement
            // also takes NEXTVAL, wherever the two stand in it.
            const bool advance = !m_advancedSequences.contains(seq) &&
                                 (last == QLatin1String("NEXTVAL") ||
                                  statementTakesNextval(p.size() == 3 ? p[0] : m_host.CurrentSchema(), qualifier));
            // Remembered under the resolved owner and name, so a synonym and the sequence itself
            // count as one within the statement.
            if (advance)
                m_advancedSequences.insert(seq);
            return {QStringLiteral("%1(%2)").arg(advance ? QStringLiteral("xe_nextval") : QStringLiteral("xe_currval"),
                                                 XeLiteral(seq)),
                    XeKind::Integer};
        }
        QVariant value;
        XeKind kind = XeKind::Unknown;
        if (m_vars && m_vars->Lookup(p, value, kind))
            return {param(value), kind};
        if (storedCall(p, {}, out))
            return out;
    }
    invalidIdentifier(p);
}

// Translates a call of a stored function into xe_call, with its key, the kinds of the arguments,
// the flag for a data change and then the arguments. False means that no such function exists, and
// the caller goes on with its own error.
bool XeTranslator::storedCall(const QStringList &parts, const QList<ExprP> &args, Out &out)
{
    // A CHECK condition or a trigger's WHEN may not call them; Oracle does not
    // know the name there.
    if (m_rowTable && !m_storedInRow)
        return false;
    XeStoredFunction f;
    bool found = false;
    // Only a bare name can mean a function of the package being run, and only PL/SQL code has a
    // package.
    const QString package = m_vars && parts.size() == 1 ? m_vars->Package() : QString();
    if (!package.isEmpty()) {
        // SQL of a package's own code: its public functions come first (a
        // private one stays unknown to SQL, as elsewhere).
        try {
            // ORA-00904 from this first try just means that the package has no such public
            // function, and the ordinary lookup follows. Other errors are passed on.
            found = m_host.StoredFunction(package.split(u'.') << parts[0], int(args.size()), f);
        } catch (const XeError &e) {
            if (e.Code() != 904)
                throw;
        }
    }
    if (!found && !m_host.StoredFunction(parts, int(args.size()), f))
        return false;
    if (m_rowTable && !f.Deterministic)
        throw XeError(30553, QStringLiteral("The function is not deterministic"));
    QStringList kinds;
    // The second entry is a placeholder. The kinds are known only after the arguments have been
    // translated, and they have to stand in front of them.
    QStringList sql{XeLiteral(f.Key), QString(), m_inDml ? QStringLiteral("1") : QStringLiteral("0")};
    for (const ExprP &a : args) {
        const Out o = expr(a);
        // Dates and timestamps are plain text to SQLite, so the kinds travel along to tell the
        // called function what each value is.
        kinds << QString::number(int(o.Kind));
        sql << o.Sql;
    }
    sql[1] = XeLiteral(kinds.join(u','));
    // An index needs a function SQLite may take as deterministic.
    out = {QStringLiteral("%1(%2)").arg(m_rowTable ? QStringLiteral("xe_call_d") : QStringLiteral("xe_call"),
                                        sql.join(QStringLiteral(", "))),
           f.Kind};
    // The key's parts are joined by the character 0x1f; the list of called functions shows them
    // with dots instead.
    m_storedCalls << f.Key.split(QChar(0x1f), Qt::SkipEmptyParts).join(u'.');
    return true;
}

// Translates a literal with the replacement by parameters switched off. node() calls this for a
// literal it is about to replace, and without clearing m_valueLiterals the two would call each
// other without end.
QString XeTranslator::LiteralSql(const ExprP &e, XeKind &kind)
{
    const QSet<const Expr *> *saved = m_valueLiterals;
    m_valueLiterals = nullptr;
    const Out o = expr(e);
    m_valueLiterals = saved;
    kind = o.Kind;
    return o.Sql;
}

// Tells whether the statement takes NEXTVAL of this sequence anywhere, also after the place being
// translated. The names are compared as written, which is why name() passes the unresolved owner
// and qualifier.
bool XeTranslator::statementTakesNextval(const QString &owner, const QString &sequence) const
{
    const QStringView text = QStringView(m_statementText).mid(m_statementFrom, m_statementLength);
    // Spares the tokenizer for the great majority of statements, which do not contain the word at
    // all.
    if (!text.contains(QLatin1String("NEXTVAL"), Qt::CaseInsensitive))
        return false;
    // Tokens are used instead of a text search, so a NEXTVAL inside a string does not count. A
    // text that cannot be split into tokens counts as having none.
    QList<Token> toks;
    try {
        toks = Tokenize(text.toString());
    } catch (const XeError &) {
        return false;
    }
    for (int i = 2; i < toks.size(); ++i) {
        if (!toks[i].IsWord("NEXTVAL") || !toks[i - 1].IsOp(".") || toks[i - 2].Text != sequence)
            continue;
        // For owner.seq.NEXTVAL the tokens from i - 4 to i are owner, dot, seq, dot and NEXTVAL.
        // Without an owner the sequence belongs to the current schema.
        const bool qualified = i >= 4 && toks[i - 3].IsOp(".");
        if ((qualified ? toks[i - 4].Text : m_host.CurrentSchema()) == owner)
            return true;
    }
    return false;
}

// The entry for subexpressions. It puts two substitutions in front of node(): values already
// computed by grouping sets, and NULL for expressions that the current set leaves out. As operands
// come through here as well, a left-out column also becomes NULL deep inside a larger expression.
XeTranslator::Out XeTranslator::expr(const ExprP &ep)
{
    if (!m_setValues.isEmpty()) {
        const auto found = m_setValues.constFind(ep.get());
        if (found != m_setValues.constEnd())
            return found.value();
    }
    // Inside an aggregate the argument reads the single rows, where a left-out column still has
    // its value: SUM(a) is not a sum of nulls in a set without a. Constants are passed by, as a
    // literal must not be mistaken for a grouping expression.
    if (!m_grouping || m_aggregateDepth > 0 || ep->K == Expr::Null || ep->K == Expr::Number || ep->K == Expr::String)
        return node(ep);
    // In a row of a grouping set, the expressions it leaves out are null.
    const Out o = node(ep);
    // Compared by SQL text, which works because the same expression in the same scope is
    // translated to the same text. The kind is kept, so the column's type does not change from set
    // to set.
    const qsizetype k = m_grouping->Sql.indexOf(o.Sql);
    if (k >= 0 && !m_grouping->Grouped[k])
        return {QStringLiteral("NULL"), o.Kind};
    return o;
}

// GROUPING(e): 1 in the rows where a grouping set leaves e out;
// GROUPING_ID(a, b, ...): those bits as one number, a's the highest.
XeTranslator::Out XeTranslator::grouping(const Expr &e, const QString &n)
{
    if (n == QLatin1String("GROUP_ID") ? !e.Args.isEmpty() : e.Args.isEmpty() || (n == QLatin1String("GROUPING") && e.Args.size() != 1))
        throw XeError(909, QStringLiteral("invalid number of arguments"));
    if (!m_grouping)
        throw XeError(3001, QStringLiteral("unimplemented feature: %1 without ROLLUP, CUBE or GROUPING SETS (the XE "
                                           "stand-in cannot run it)").arg(n));
    if (n == QLatin1String("GROUP_ID"))
        return {QString::number(m_grouping->GroupId), XeKind::Integer};
    qint64 bits = 0;
    // Keeps expr() from replacing operands by NULL while the argument is translated. For
    // GROUPING(a + 1) the text has to be that of a + 1 to be found in the list.
    ++m_aggregateDepth;
    struct Leave {
        int &depth;
        ~Leave() { --depth; }
    } leave{m_aggregateDepth};
    for (const ExprP &a : e.Args) {
        const qsizetype k = m_grouping->Sql.indexOf(node(a).Sql);
        if (k < 0)
            throw XeError(979, QStringLiteral("not a GROUP BY expression"));
        // In the set (a) GROUPING_ID(a, b) gives 0 for a and 1 for b, so 1. In the empty set both
        // bits are 1 and the result is 3.
        bits = bits * 2 + (m_grouping->Grouped[k] ? 0 : 1);
    }
    return {QString::number(bits), XeKind::Integer, 0, true};
}

// Translates one node by its type, with its operands through expr(). The text it returns can be
// placed inside a larger expression: operators come in parentheses, calls and literals stand for
// themselves.
XeTranslator::Out XeTranslator::node(const ExprP &ep)
{
    const Expr &e = *ep;
    if (m_valueLiterals && m_valueLiterals->contains(&e)) {
        XeKind kind = XeKind::Unknown;
        const QString sql = LiteralSql(ep, kind);
        const bool narrow = kind == XeKind::Integer; // a whole literal within 64 bits
        XeLiteralForm form;
        if (!XeSplitLiteral(sql, form))
            return {sql, kind, 0, narrow};
        const QString p = param(form.Value);
        // Notes the 0-based place in m_params of the parameter that stands for this literal. A
        // literal translated several times has several places, and a new value has to go into all
        // of them.
        m_literalParams[&e].append(int(m_params.size()) - 1);
        return {form.Prefix + p + form.Suffix, kind, 0, narrow};
    }
    switch (e.K) {
    case Expr::Null:
        return {QStringLiteral("NULL"), XeKind::Unknown};
    case Expr::Number: {
        // The literal in NUMBER's exact form; whole numbers within 64 bits
        // stay plain SQLite integers.
        const XeDecimal d = XeDecimal::FromText(e.Text);
        qint64 i = 0;
        const bool whole = d.ToInt64(i);
        const int digits = whole ? digitsOf(i) : 0;
        // 123 is an Integer with the bound 3. A whole number of 19 digits within 64 bits is still
        // narrow but has the bound 0, so sums with it go through xe_add. 1.5 is a Number without
        // either.
        return {d.ToSqlLiteral(), whole ? XeKind::Integer : XeKind::Number, 0, whole, -1, digits <= IntegerDigits ? digits : 0};
    }
    case Expr::String:
        // In Oracle the empty string is NULL, so '' = '' is not true. The kind stays String,
        // unlike that of the word NULL.
        if (e.Text.isEmpty())
            return {QStringLiteral("NULL"), XeKind::String};
        return {XeLiteral(e.Text), XeKind::String};
    case Expr::Boolean:
        return {e.Text == QLatin1String("TRUE") ? QStringLiteral("1") : QStringLiteral("0"), XeKind::Bool};
    case Expr::DateLiteral:
        if (e.Parts.value(0) == QLatin1String("TIMESTAMP"))
            return {QStringLiteral("xe_ts(%1)").arg(XeLiteral(e.Text)), XeKind::Timestamp, 0, false, 9};
        return {QStringLiteral("xe_date_literal(%1)").arg(XeLiteral(e.Text)), XeKind::Date};
    case Expr::IntervalLiteral:
        // e.Text goes into the SQL as it is, as the parser has already reduced the literal to its
        // value. Parts holds YM or DS, the digits of the leading field and those of the fraction.
        return {e.Text, e.Parts.value(0) == QLatin1String("YM") ? XeKind::IntervalYM : XeKind::IntervalDS, 0, false,
                TimeScaleOf(e.Parts.value(1).toInt(), e.Parts.value(2).toInt())};
    case Expr::Bind:
        return bind(e);
    case Expr::Name:
        return name(e);
    case Expr::Star:
        throw XeError(936, QStringLiteral("missing expression"));
    case Expr::Func: {
        Out f = function(e);
        // function() does not report a CHAR length itself in most cases. charOf() supplies it for
        // functions that keep their argument's CHAR type, such as UPPER.
        if (!f.Char)
            f.Char = charOf(ep);
        return f;
    }
    case Expr::Unary: {
        if (e.Text == QLatin1String("PRIOR")) {
            // The parent row's column: in a CONNECT BY condition, or
            // elsewhere in a hierarchical block as handed down.
            if (m_priorAlias.isEmpty()) {
                // No parent alias is active, so this PRIOR stands outside the CONNECT BY
                // condition, and its value comes from the column that connectBy() carried down for
                // this very node.
                const auto found = m_connectPaths.constFind(&e);
                if (found != m_connectPaths.constEnd())
                    return {found.value(), m_connectKinds.value(&e, XeKind::String)};
            }
            if (m_priorAlias.isEmpty())
                throw XeError(976, QStringLiteral("Specified pseudocolumn or operator not allowed here."));
            if (e.A->K != Expr::Name) {
                // An expression over the parent row's columns.
                const int saved = m_priorScope;
                // findColumn() writes the columns of this scope with the parent's alias while the
                // index is set. Scopes that a nested subquery adds have higher indexes, so their
                // columns keep their own names.
                m_priorScope = int(m_scopes.size()) - 1;
                struct Restore {
                    int &scope;
                    int saved;
                    ~Restore() { scope = saved; }
                } restore{m_priorScope, saved};
                return expr(e.A);
            }
            Out column;
            QString c;
            bool ambiguous = false;
            // sqlColumn returns the name without a relation, because the column is read from the
            // parent row and not from the relation that findColumn() would put in front.
            if (!findColumn(e.A->Parts.last(), e.A->Parts.size() > 1 ? e.A->Parts[e.A->Parts.size() - 2] : QString(),
                            column, &ambiguous, &c)) {
                if (ambiguous)
                    throw XeError(918, QStringLiteral("column ambiguously defined"));
                invalidIdentifier(e.A->Parts);
            }
            return {q(m_priorAlias) + QLatin1Char('.') + q(c), column.Kind, column.Char};
        }
        if (e.Text == QLatin1String("CONNECT_BY_ROOT")) {
            // The value of the root row, carried down the hierarchy.
            const auto found = m_connectPaths.constFind(&e);
            if (found == m_connectPaths.constEnd())
                throw XeError(976, QStringLiteral("Specified pseudocolumn or operator not allowed here."));
            return {found.value(), m_connectKinds.value(&e, XeKind::String)};
        }
        Out a = expr(e.A);
        // Negating an interval keeps its digits, and a unary plus leaves it unchanged.
        if (IsIntervalKind(a.Kind))
            return {e.Text == QLatin1String("-") ? QStringLiteral("xe_neg(%1)").arg(a.Sql) : a.Sql, a.Kind, 0, false, a.Scale};
        if (a.Kind == XeKind::String)
            a.Sql = QStringLiteral("xe_to_number(%1)").arg(a.Sql);
        const XeKind kind = isNumeric(a.Kind) ? a.Kind : XeKind::Number;
        // A narrow value is never the smallest 64-bit integer: its negation
        // stays narrow.
        const int digits = kind == XeKind::Integer && a.Narrow ? a.Digits : 0;
        // With a known digit bound SQLite's own minus is exact; otherwise xe_neg does the work.
        // The blank after the minus keeps it from meeting another at the start of the operand, as
        // two of them begin a comment in SQL.
        if (e.Text == QLatin1String("-"))
            return {digits > 0 ? QStringLiteral("(- %1)").arg(a.Sql) : QStringLiteral("xe_neg(%1)").arg(a.Sql), kind, 0, a.Narrow, -1,
                    digits};
        return {QStringLiteral("(%1%2)").arg(e.Text, a.Sql), kind, 0, a.Narrow, -1, digits};
    }
    case Expr::Binary:
        return binary(e);
    case Expr::Compare:
        return compare(e.Text, e.A, e.B);
    case Expr::And:
        return {QStringLiteral("(%1 AND %2)").arg(expr(e.A).Sql, expr(e.B).Sql), XeKind::Bool};
    case Expr::Or:
        return {QStringLiteral("(%1 OR %2)").arg(expr(e.A).Sql, expr(e.B).Sql), XeKind::Bool};
    case Expr::Not:
        return {QStringLiteral("(NOT %1)").arg(expr(e.A).Sql), XeKind::Bool};
    case Expr::Like: {
        const Out a = expr(e.A);
        const Out b = expr(e.B);
        QString sql = QStringLiteral("(%1 %2LIKE %3").arg(a.Sql, e.Negated ? QStringLiteral("NOT ") : QString(), b.Sql);
        if (e.C)
            sql += QStringLiteral(" ESCAPE ") + expr(e.C).Sql;
        return {sql + QLatin1Char(')'), XeKind::Bool};
    }
    case Expr::IsNull:
        return {QStringLiteral("(%1 IS %2NULL)").arg(expr(e.A).Sql, e.Negated ? QStringLiteral("NOT ") : QString()),
                XeKind::Bool};
    case Expr::Between: {
        // Conversions follow the first operand when it is a date: the bounds are turned into
        // dates, so that BETWEEN compares the same kind of text on both sides.
        Out a = expr(e.A);
        Out b = expr(e.B);
        Out c = expr(e.C);
        if (a.Kind == XeKind::Date) {
            if (b.Kind == XeKind::String)
                b.Sql = QStringLiteral("xe_to_date(%1)").arg(b.Sql);
            if (c.Kind == XeKind::String)
                c.Sql = QStringLiteral("xe_to_date(%1)").arg(c.Sql);
        }
        if ((exactOrder(a.Kind, a.Narrow) || exactOrder(b.Kind, b.Narrow) || exactOrder(c.Kind, c.Narrow)) &&
            a.Kind != XeKind::Date &&
            b.Kind != XeKind::Date && c.Kind != XeKind::Date && a.Kind != XeKind::String) {
            // By exact value, as in compare().
            if (b.Kind == XeKind::String)
                b.Sql = QStringLiteral("xe_to_number(%1)").arg(b.Sql);
            if (c.Kind == XeKind::String)
                c.Sql = QStringLiteral("xe_to_number(%1)").arg(c.Sql);
            // The first operand stands in the text twice, once for each bound. NOT is put around
            // the whole test, not around the single comparisons.
            return {QStringLiteral("(%1(xe_num_cmp(%2, %3) >= 0 AND xe_num_cmp(%2, %4) <= 0))")
                        .arg(e.Negated ? QStringLiteral("NOT ") : QString(), a.Sql, b.Sql, c.Sql),
                    XeKind::Bool};
        }
        return {QStringLiteral("(%1 %2BETWEEN %3 AND %4)")
                    .arg(a.Sql, e.Negated ? QStringLiteral("NOT ") : QString(), b.Sql, c.Sql),
                XeKind::Bool};
    }
    case Expr::InList: {
        Out a = expr(e.A);
        // A CHAR value of unknown length is trimmed on the left, and charLiteral() trims the items
        // to match. With a known length the left side stays as it is and the items are padded, so
        // an index on the column can serve.
        if (a.Char < 0)
            a.Sql = QStringLiteral("rtrim(%1, ' ')").arg(a.Sql);
        QStringList items;
        for (const ExprP &x : e.Args) {
            Out o = expr(x);
            charLiteral(x, a.Char, o.Sql);
            if (a.Kind == XeKind::Date && o.Kind == XeKind::String)
                o.Sql = QStringLiteral("xe_to_date(%1)").arg(o.Sql);
            else if (isNumeric(a.Kind) && o.Kind == XeKind::String)
                o.Sql = QStringLiteral("xe_to_number(%1)").arg(o.Sql);
            items << o.Sql;
        }
        QString left = a.Sql;
        // A text compared with numbers is compared as a number in Oracle, so '007' is in (7). This
        // applies when the list consists of number literals alone.
        if (a.Kind == XeKind::String) {
            bool numbers = true;
            for (const ExprP &x : e.Args)
                if (x->K != Expr::Number)
                    numbers = false;
            if (numbers)
                left = QStringLiteral("xe_to_number(%1)").arg(a.Sql);
        }
        return {QStringLiteral("(%1 %2IN (%3))")
                    .arg(left, e.Negated ? QStringLiteral("NOT ") : QString(), items.join(QStringLiteral(", "))),
                XeKind::Bool};
    }
    case Expr::InQuery: {
        const Out a = expr(e.A);
        const QueryOut sub = query(*e.Query);
        // (a, b) IN (SELECT ...) needs two columns, a single expression one.
        const int width = e.A->K == Expr::RowValue ? int(e.A->Args.size()) : 1;
        if (sub.Columns.size() > width)
            throw XeError(913, QStringLiteral("too many values"));
        if (sub.Columns.size() < width)
            throw XeError(947, QStringLiteral("not enough values"));
        return {QStringLiteral("(%1 %2IN (%3))").arg(a.Sql, e.Negated ? QStringLiteral("NOT ") : QString(), sub.Sql),
                XeKind::Bool};
    }
    case Expr::Exists:
        return {QStringLiteral("(EXISTS (%1))").arg(query(*e.Query).Sql), XeKind::Bool};
    case Expr::Case: {
        QString sql = QStringLiteral("CASE");
        XeKind kind = XeKind::Unknown;
        QList<std::pair<ExprP, int>> results; // each result and its CHAR length
        Out operand;
        // With an operand this is the simple form, CASE x WHEN 1, and the WHEN values are adapted
        // to its kind. Without one the WHEN parts are conditions and stay as they are.
        if (e.A) {
            operand = expr(e.A);
            if (operand.Char < 0)
                operand.Sql = QStringLiteral("rtrim(%1, ' ')").arg(operand.Sql);
            sql += QLatin1Char(' ') + operand.Sql;
        }
        // Args holds WHEN and THEN in turns, and ELSE stands apart in e.B.
        for (int i = 0; i + 1 < e.Args.size(); i += 2) {
            Out w = expr(e.Args[i]);
            if (e.A)
                charLiteral(e.Args[i], operand.Char, w.Sql);
            if (e.A && operand.Kind == XeKind::Date && w.Kind == XeKind::String)
                w.Sql = QStringLiteral("xe_to_date(%1)").arg(w.Sql);
            const Out t = expr(e.Args[i + 1]);
            // The first result of known kind decides. In CASE WHEN p THEN NULL ELSE 1 END the NULL
            // says nothing and the kind comes from the 1.
            if (kind == XeKind::Unknown)
                kind = t.Kind;
            results.append({e.Args[i + 1], t.Char});
            sql += QStringLiteral(" WHEN %1 THEN %2").arg(w.Sql, t.Sql);
        }
        if (e.B) {
            const Out b = expr(e.B);
            if (kind == XeKind::Unknown)
                kind = b.Kind;
            results.append({e.B, b.Char});
            sql += QStringLiteral(" ELSE ") + b.Sql;
        }
        // The result is a CHAR value when every result is CHAR (a CHAR
        // value, a text literal or NULL), one of them a CHAR value: of
        // one length if they all have it, else blank-padded to no known one.
        int n = 0;
        bool allChar = true;
        // With a CHAR(3) result first, a second one of 'abc' keeps the length 3, 'ab' makes it -1,
        // and NULL or '' changes nothing. A VARCHAR2 column among the results means that the whole
        // is no CHAR value.
        for (const auto &[r, c] : results) {
            if (c) {
                n = n == 0 || n == c ? c : -1;
                continue;
            }
            if (r->K != Expr::String && r->K != Expr::Null)
                allChar = false;
            else if (r->K == Expr::String && !r->Text.isEmpty())
                n = n > 0 && r->Text.size() == n ? n : -1; // a shorter literal is not padded
        }
        Out out{sql + QStringLiteral(" END"), kind};
        if (allChar && std::any_of(results.begin(), results.end(), [](const auto &r) { return r.second != 0; }))
            out.Char = n;
        return out;
    }
    case Expr::Subquery: {
        // LIMIT 2 below is enough to tell one row from several. min() over the single row is that
        // row's value, and over no rows it is the NULL that Oracle gives.
        const QueryOut sub = query(*e.Query);
        if (sub.Columns.size() > 1)
            throw XeError(913, QStringLiteral("too many values"));
        if (sub.Columns.isEmpty())
            throw XeError(913, QStringLiteral("too many values"));
        // A scalar subquery gives one row at most (SQLite would take the
        // first). Its text appears once, so nested subqueries stay linear.
        return {QStringLiteral("(SELECT CASE WHEN count(*) > 1 THEN xe_raise(1427, %2) ELSE min(xe_sq.%3) END FROM (%1 LIMIT 2) AS xe_sq)")
                    .arg(sub.Sql, XeLiteral(QStringLiteral("single-row subquery returns more than one row")),
                         XeQuote(sub.Columns[0].Name)),
                sub.Columns[0].Kind};
    }
    case Expr::CursorAttr: {
        // The cursor's state is read now, during translation, and bound as a value. ROWCOUNT is a
        // number, the other attributes are conditions.
        QVariant value;
        const QString cursor = e.Parts.join(QLatin1Char('.'));
        if (m_vars && m_vars->CursorAttribute(cursor, e.Text, value)) {
            const bool boolean = e.Text != QLatin1String("ROWCOUNT");
            return {param(value), boolean ? XeKind::Bool : XeKind::Integer};
        }
        throw XeError(904, QStringLiteral("\"%1\": invalid identifier").arg(cursor));
    }
    case Expr::XmlAggText: {
        const Out a = expr(e.A);
        return {QStringLiteral("group_concat(xe_concat(%1), '')").arg(a.Kind == XeKind::Date
                                                                          ? QStringLiteral("xe_to_char(%1, NULL, 'D')").arg(a.Sql)
                                                                          : a.Sql),
                XeKind::String};
    }
    case Expr::RowValue: {
        QStringList items;
        // The parenthesised list serves as the left side of IN with a subquery. It has no kind of
        // its own, so no conversion is applied to the row as a whole.
        for (const ExprP &x : e.Args)
            items << expr(x).Sql;
        return {QStringLiteral("(%1)").arg(items.join(QStringLiteral(", "))), XeKind::Unknown};
    }
    }
    throw XeError(936, QStringLiteral("missing expression"));
}

// A date, timestamp or interval as the text Oracle converts it to.
QString XeTranslator::timeText(const Out &o)
{
    // A negative timestamp scale means that no digits are known, and 6 are shown as for TIMESTAMP
    // without a precision. A plain date and anything else fall to the default branch, where 'D'
    // tells xe_to_char to read the value as a date.
    switch (o.Kind) {
    case XeKind::Timestamp:
        return QStringLiteral("xe_ts_char(%1, NULL, %2)").arg(o.Sql).arg(o.Scale < 0 ? 6 : o.Scale);
    case XeKind::IntervalDS:
        return QStringLiteral("xe_ds_char(%1, %2, %3)").arg(o.Sql).arg(ScaleLead(o.Scale)).arg(ScaleFraction(o.Scale));
    case XeKind::IntervalYM:
        return QStringLiteral("xe_ym_char(%1, %2)").arg(o.Sql).arg(ScaleLead(o.Scale));
    default:
        return QStringLiteral("xe_to_char(%1, NULL, 'D')").arg(o.Sql);
    }
}

// Arithmetic with a TIMESTAMP or an INTERVAL on either side: a date or
// timestamp moved by an interval (a DATE stays a DATE, a TIMESTAMP keeps its
// fraction), two timestamps' difference (INTERVAL DAY TO SECOND), intervals
// added or scaled, a timestamp moved by days (a DATE). False when neither
// side is one of these.
bool XeTranslator::timeArithmetic(const QString &op, Out a, Out b, Out &out)
{
    // The result is either a filled out and true, or false when the operands are none of its
    // business, or ORA-30081 for a combination Oracle refuses. The operands are taken by value,
    // because text operands are rewritten to numbers on the way.
    const bool add = op == QLatin1String("+");
    const bool subtract = op == QLatin1String("-");
    const bool ia = IsIntervalKind(a.Kind);
    const bool ib = IsIntervalKind(b.Kind);
    const bool da = IsDateLikeKind(a.Kind);
    const bool db = IsDateLikeKind(b.Kind);
    // Two plain dates, or a date and a number, are left to binary(), which handles them after this
    // returns false.
    if (!ia && !ib && a.Kind != XeKind::Timestamp && b.Kind != XeKind::Timestamp)
        return false;
    auto fraction = [](const Out &o) { return o.Kind == XeKind::Date ? 0 : ScaleFraction(o.Scale); };
    auto invalid = []() -> bool {
        throw XeError(30081, QStringLiteral("invalid data type for datetime/interval arithmetic"));
    };
    // Date plus or minus interval works in this order, interval plus date as well. Interval minus
    // date has no meaning and ends in the error at the bottom.
    if ((add || subtract) && ((ib && da) || (add && ia && db))) {
        const Out &d = ib ? a : b;
        const Out &iv = ib ? b : a;
        const bool keep = d.Kind == XeKind::Timestamp;
        // Subtracting is adding the negated amount, so one SQLite function covers both directions.
        const QString amount = subtract ? QStringLiteral("xe_neg(%1)").arg(iv.Sql) : iv.Sql;
        // Months have no fixed length, so a year-to-month interval needs calendar arithmetic and a
        // function of its own.
        const QString fn = iv.Kind == XeKind::IntervalYM ? QStringLiteral("xe_ts_add_months") : QStringLiteral("xe_ts_add");
        // A TIMESTAMP(3) plus an interval with 6 fraction digits shows 6. Months add no fraction,
        // and the mark of a time zone is carried over to the result.
        const int digits = qMax(fraction(d), iv.Kind == XeKind::IntervalDS ? fraction(iv) : 0) +
                           (ScaleZoned(d.Scale) ? kZonedScale : 0);
        out = {QStringLiteral("%1(%2, %3, %4)").arg(fn, d.Sql, amount).arg(keep ? 1 : 0), d.Kind, 0, false, keep ? digits : -1};
        return true;
    }
    if ((add || subtract) && ia && ib) {
        if (a.Kind != b.Kind)
            return invalid();
        // Intervals are plain numbers in SQLite, so two of the same kind are added by its own
        // operator. The result takes the larger digits of both sides. A year-to-month and a
        // day-to-second interval do not mix.
        out = {QStringLiteral("(%1 %2 %3)").arg(a.Sql, op, b.Sql), a.Kind, 0, false,
               TimeScaleOf(qMax(ScaleLead(a.Scale), ScaleLead(b.Scale)), qMax(fraction(a), fraction(b)))};
        return true;
    }
    if (subtract && da && db) {
        // The number of days between two timestamps is not known in advance, so the leading field
        // gets 9 digits, the most Oracle allows.
        out = {QStringLiteral("xe_ts_diff(%1, %2)").arg(a.Sql, b.Sql), XeKind::IntervalDS, 0, false,
               TimeScaleOf(9, qMax(fraction(a), fraction(b)))};
        return true;
    }
    // Makes the other operand a number, converting text and refusing what can never be one, such
    // as a date, a blob or a condition.
    auto numeric = [&](Out &o) {
        if (IsTimeKind(o.Kind) || o.Kind == XeKind::Date || o.Kind == XeKind::Blob || o.Kind == XeKind::Bool)
            invalid();
        if (o.Kind == XeKind::String || o.Kind == XeKind::Clob || o.Kind == XeKind::Unknown)
            o.Sql = QStringLiteral("xe_to_number(%1)").arg(o.Sql);
    };
    if ((op == QLatin1String("*") || op == QLatin1String("/")) && ia) {
        numeric(b);
        out = {QStringLiteral("xe_ival_scale(%1, %2, '%3', '%4')")
                   .arg(a.Sql, b.Sql, op, a.Kind == XeKind::IntervalYM ? QStringLiteral("YM") : QStringLiteral("DS")),
               a.Kind, 0, false, a.Scale};
        return true;
    }
    // Number times interval is accepted in this order too. Number divided by interval has no
    // branch and reaches the error at the end.
    if (op == QLatin1String("*") && ib) {
        numeric(a);
        out = {QStringLiteral("xe_ival_scale(%1, %2, '*', '%3')")
                   .arg(b.Sql, a.Sql, b.Kind == XeKind::IntervalYM ? QStringLiteral("YM") : QStringLiteral("DS")),
               b.Kind, 0, false, b.Scale};
        return true;
    }
    if ((add || subtract) && a.Kind == XeKind::Timestamp && !ib && !db) {
        numeric(b);
        // As in Oracle, a timestamp moved by a number of days turns into a DATE.
        out = {QStringLiteral("xe_date_add(%1, %2%3)").arg(a.Sql, subtract ? QStringLiteral("-") : QString(), b.Sql),
               XeKind::Date};
        return true;
    }
    if (add && b.Kind == XeKind::Timestamp && !ia && !da) {
        numeric(a);
        out = {QStringLiteral("xe_date_add(%1, %2)").arg(b.Sql, a.Sql), XeKind::Date};
        return true;
    }
    return invalid();
}

// Translates ||, + - * / and whatever else the parser makes a Binary node. The cases are tried
// from the most special to the general one: text, timestamps and intervals, dates, narrow
// integers, exact NUMBER arithmetic.
XeTranslator::Out XeTranslator::binary(const Expr &e)
{
    if (e.Text == QLatin1String("||")) {
        // Flatten a || b || c into one call: NULL counts as ''.
        QList<const Expr *> parts;
        std::function<void(const Expr &)> walk = [&](const Expr &x) {
            if (x.K == Expr::Binary && x.Text == QLatin1String("||")) {
                walk(*x.A);
                walk(*x.B);
            } else {
                parts << &x;
            }
        };
        walk(e);
        QStringList args;
        for (const Expr *x : parts) {
            // Rebuild a shared pointer to the node for expr()
            ExprP alias(std::shared_ptr<Expr>(), const_cast<Expr *>(x));
            const Out o = expr(alias);
            args << (o.Kind == XeKind::Date || IsTimeKind(o.Kind) ? timeText(o) : o.Sql);
        }
        return {QStringLiteral("xe_concat(%1)").arg(args.join(QStringLiteral(", "))), XeKind::String};
    }
    const QString &op = e.Text;
    Out a = expr(e.A);
    Out b = expr(e.B);
    Out timed;
    // Has to come before the DATE rules below, which would treat an interval on the right as a
    // number of days.
    if (timeArithmetic(op, a, b, timed))
        return timed;
    if (op == QLatin1String("+") || op == QLatin1String("-")) {
        // The difference of two dates is a number of days, with the time of day as a fraction.
        if (a.Kind == XeKind::Date && b.Kind == XeKind::Date && op == QLatin1String("-"))
            return {QStringLiteral("xe_date_diff(%1, %2)").arg(a.Sql, b.Sql), XeKind::Number};
        if (a.Kind == XeKind::Date && b.Kind != XeKind::Date)
            return {QStringLiteral("xe_date_add(%1, %2%3)").arg(a.Sql, op == QLatin1String("-") ? QStringLiteral("-") : QString(),
                                                                 b.Sql),
                    XeKind::Date};
        if (b.Kind == XeKind::Date && op == QLatin1String("+"))
            return {QStringLiteral("xe_date_add(%1, %2)").arg(b.Sql, a.Sql), XeKind::Date};
    }
    // Text takes part in arithmetic as a number: '2' + 3 is 5.
    if (a.Kind == XeKind::String || a.Kind == XeKind::Clob)
        a.Sql = QStringLiteral("xe_to_number(%1)").arg(a.Sql);
    if (b.Kind == XeKind::String || b.Kind == XeKind::Clob)
        b.Sql = QStringLiteral("xe_to_number(%1)").arg(b.Sql);
    if (op == QLatin1String("/"))
        return {QStringLiteral("xe_div(%1, %2)").arg(a.Sql, b.Sql), XeKind::Number};
    const XeKind kind = (a.Kind == XeKind::Integer && b.Kind == XeKind::Integer) ? XeKind::Integer : XeKind::Number;
    if (kind == XeKind::Integer && a.Narrow && b.Narrow && a.Digits > 0 && b.Digits > 0 &&
        (op == QLatin1String("+") || op == QLatin1String("-") || op == QLatin1String("*"))) {
        // A sum can be one digit longer than its longer operand: 99999 + 999 = 100998 has 6
        // digits. A product has at most the digits of both: 99999 * 999 = 99899001 has 8. Beyond
        // 18 digits the exact functions take over.
        const int digits = op == QLatin1String("*") ? a.Digits + b.Digits : std::max(a.Digits, b.Digits) + 1;
        if (digits <= IntegerDigits)
            return {QStringLiteral("(%1 %2 %3)").arg(a.Sql, op, b.Sql), kind, 0, true, -1, digits};
    }
    // Exact NUMBER arithmetic. A chain a + b - c or a * b * c becomes one
    // call (a long chain then stays flat, which SQLite's parser stack needs).
    const bool additive = op == QLatin1String("+") || op == QLatin1String("-");
    const QString fn = additive ? QStringLiteral("xe_add(") : QStringLiteral("xe_mul(");
    // SQLite takes at most 127 arguments: a longer chain nests a new call.
    auto arguments = [](const QString &call) {
        // Counts the arguments of the outermost call: commas at depth 1, outside quotes. A doubled
        // quote inside a text switches the flag twice and so does no harm.
        int depth = 0;
        int commas = 0;
        bool quoted = false;
        for (QChar ch : call) {
            if (ch == u'\'')
                quoted = !quoted;
            else if (quoted)
                continue;
            else if (ch == u'(')
                ++depth;
            else if (ch == u')')
                --depth;
            else if (ch == u',' && depth == 1)
                ++commas;
        }
        return commas + 1;
    };
    // Only a left operand of the same family can be extended. a * b + c must not be put into the
    // argument list of xe_mul.
    const bool sameChain =
        e.A->K == Expr::Binary &&
        (additive ? (e.A->Text == QLatin1String("+") || e.A->Text == QLatin1String("-")) : e.A->Text == QLatin1String("*"));
    auto exact = [&](const QString &left, const QString &right) {
        const QString t = op == QLatin1String("-") ? QStringLiteral("xe_neg(%1)").arg(right) : right;
        // For a + b - c the left side is xe_add(a, b) and the result xe_add(a, b, xe_neg(c)). The
        // check of the text is needed, because a left side of narrow integers may have become a
        // native (a + b). Stopping at 100 stays well below SQLite's limit.
        if (sameChain && left.startsWith(fn) && left.endsWith(QLatin1Char(')')) && arguments(left) < 100)
            return left.left(left.size() - 1) + QStringLiteral(", ") + t + QLatin1Char(')');
        return fn + left + QStringLiteral(", ") + t + QLatin1Char(')');
    };
    if (op != QLatin1String("*") && !additive)
        return {QStringLiteral("(%1 %2 %3)").arg(a.Sql, op, b.Sql), kind};
    return {exact(a.Sql, b.Sql), kind};
}

// Translates a comparison. First the kinds are brought together, then the choice falls between
// ordering by exact value, the CHAR rules and SQLite's own operator, which is kept wherever
// possible because it can use an index.
XeTranslator::Out XeTranslator::compare(const QString &op, const ExprP &ea, const ExprP &eb)
{
    Out a = expr(ea);
    Out b = expr(eb);
    // Oracle converts the text side: to a date against a date, to a number against a number.
    // SQLite would compare across types without converting, where the number 9 is less than the
    // text '10' but also less than the text '1'.
    if (IsTimeKind(a.Kind) && b.Kind == XeKind::String)
        b.Sql = convert(b, a.Kind);
    else if (IsTimeKind(b.Kind) && a.Kind == XeKind::String)
        a.Sql = convert(a, b.Kind);
    else if (a.Kind == XeKind::Date && (b.Kind == XeKind::String))
        b.Sql = QStringLiteral("xe_to_date(%1)").arg(b.Sql);
    else if (b.Kind == XeKind::Date && (a.Kind == XeKind::String))
        a.Sql = QStringLiteral("xe_to_date(%1)").arg(a.Sql);
    else if (isNumeric(a.Kind) && b.Kind == XeKind::String)
        b.Sql = QStringLiteral("xe_to_number(%1)").arg(b.Sql);
    else if (isNumeric(b.Kind) && a.Kind == XeKind::String)
        a.Sql = QStringLiteral("xe_to_number(%1)").arg(a.Sql);
    // A NUMBER of more digits than a double holds is text to SQLite, which
    // orders texts after numbers: order by the exact value. (Equality needs
    // nothing: each value has one SQLite form.)
    const bool ordering = op == QLatin1String("<") || op == QLatin1String("<=") || op == QLatin1String(">") ||
                          op == QLatin1String(">=");
    // Needed as soon as one side is not narrow. Two narrow whole numbers skip this and keep the
    // plain comparison.
    if (ordering && (exactOrder(a.Kind, a.Narrow) || exactOrder(b.Kind, b.Narrow)) && a.Kind != XeKind::Date &&
        b.Kind != XeKind::Date)
        return {QStringLiteral("(xe_num_cmp(%1, %2) %3 0)").arg(a.Sql, b.Sql, op), XeKind::Bool};
    if ((a.Char || b.Char) && !isNumeric(a.Kind) && !isNumeric(b.Kind) && a.Kind != XeKind::Date && b.Kind != XeKind::Date)
        return charCompare(op, a, b, ea, eb);
    return {QStringLiteral("(%1 %2 %3)").arg(a.Sql, op, b.Sql), XeKind::Bool};
}

// Whether e is a CHAR value: a CHAR(n) column (n), or a function that keeps
// its argument's CHAR type (-1: blank-padded to no known length).
int XeTranslator::charOf(const ExprP &e)
{
    // A column is looked for first and a PL/SQL variable after it, the same order as in name().
    // More than three parts cannot be a column here.
    if (e->K == Expr::Name && !e->Parts.isEmpty() && e->Parts.size() <= 3) {
        Out column;
        const QString qualifier = e->Parts.size() > 1 ? e->Parts[e->Parts.size() - 2] : QString();
        if (findColumn(e->Parts.last(), qualifier, column))
            return column.Char;
        return m_vars ? m_vars->CharLength(e->Parts) : 0;
    }
    if (e->K != Expr::Func || e->Args.isEmpty() || e->Over)
        return 0;
    // (NVL and DECODE return VARCHAR2.)
    static const QStringList keeping{QStringLiteral("UPPER"), QStringLiteral("LOWER"), QStringLiteral("INITCAP"),
                                     QStringLiteral("NLS_UPPER"), QStringLiteral("NLS_LOWER"), QStringLiteral("MIN"),
                                     QStringLiteral("MAX")};
    if (e->Parts.size() != 1 || !keeping.contains(e->Parts[0]))
        return 0;
    // The function's result is blank-padded like its argument, but its length is not traced, so
    // any CHAR argument gives -1.
    return charOf(e->Args[0]) ? -1 : 0;
}

// A text literal compared with a CHAR(n) value (n > 0): sql, the literal's
// translation (a parameter when the statement cache binds it), becomes the
// literal without trailing blanks padded to n; one longer than n stays
// longer and matches no CHAR(n) value.
bool XeTranslator::charLiteral(const ExprP &e, int n, QString &sql)
{
    // Returns false and leaves sql alone when there is nothing to adapt, so callers with mixed
    // operands can call it without testing them first.
    if (!n || e->K != Expr::String || e->Text.isEmpty())
        return false;
    // No known length (n < 0): both sides are compared without trailing
    // blanks (the caller trims the CHAR side).
    sql = n < 0 ? QStringLiteral("rtrim(%1, ' ')").arg(sql) : QStringLiteral("xe_charpad(rtrim(%1, ' '), %2)").arg(sql).arg(n);
    return true;
}

// Oracle compares a CHAR value with another CHAR value or a text literal
// blank-padded: trailing blanks do not count. Against anything else (a
// VARCHAR2 column, a variable, a function's result) the padded value is
// compared as it stands.
XeTranslator::Out XeTranslator::charCompare(const QString &op, const Out &a, const Out &b, const ExprP &ea, const ExprP &eb)
{
    auto literal = [](const ExprP &e) { return e->K == Expr::String && !e->Text.isEmpty(); };
    // For a CHAR(5) column c the test c = 'ab' counts as padded on both sides, while c = v with a
    // VARCHAR2 column v does not.
    const bool padded = (a.Char || literal(ea)) && (b.Char || literal(eb));
    // Two columns of one length are stored with the same padding, so they compare correctly as
    // they are.
    if (!padded || (a.Char > 0 && a.Char == b.Char))
        return {QStringLiteral("(%1 %2 %3)").arg(a.Sql, op, b.Sql), XeKind::Bool};
    // A literal: padded to the column's length as the statement runs (an
    // index on the column still serves).
    QString lit = b.Sql;
    // c = 'ab' for a CHAR(5) column compares c with 'ab' followed by three blanks, which is how
    // the column stores it.
    if (a.Char > 0 && charLiteral(eb, a.Char, lit))
        return {QStringLiteral("(%1 %2 %3)").arg(a.Sql, op, lit), XeKind::Bool};
    lit = a.Sql;
    if (b.Char > 0 && charLiteral(ea, b.Char, lit))
        return {QStringLiteral("(%1 %2 %3)").arg(lit, op, b.Sql), XeKind::Bool};
    // Left are two CHAR values of different or unknown length, where trimming both sides is the
    // way to ignore the padding.
    return {QStringLiteral("(rtrim(%1, ' ') %2 rtrim(%3, ' '))").arg(a.Sql, op, b.Sql), XeKind::Bool};
}

// An analytic function: SQLite's window functions, with Oracle's NULLS LAST
// ordering spelled out.
XeTranslator::Out XeTranslator::window(const Expr &e)
{
    // The method first translates the function itself, then adds the OVER clause. f.Sql holds the
    // bare call until the end, except for PERCENT_RANK and CUME_DIST, whose text is replaced
    // altogether.
    const QString n = e.Parts.join(QLatin1Char('.'));
    const int argc = int(e.Args.size());
    auto need = [&](int lo, int hi) {
        if (argc < lo || argc > hi)
            throw XeError(909, QStringLiteral("invalid number of arguments"));
    };
    Out f;
    if (n == QLatin1String("ROW_NUMBER") || n == QLatin1String("RANK") || n == QLatin1String("DENSE_RANK") ||
        n == QLatin1String("PERCENT_RANK") || n == QLatin1String("CUME_DIST")) {
        need(0, 0);
        const bool fraction = n == QLatin1String("PERCENT_RANK") || n == QLatin1String("CUME_DIST");
        f = {n.toLower() + QStringLiteral("()"), fraction ? XeKind::Number : XeKind::Integer, 0, !fraction};
    } else if (n == QLatin1String("NTILE")) {
        need(1, 1);
        f = {QStringLiteral("ntile(%1)").arg(expr(e.Args[0]).Sql), XeKind::Integer, 0, true};
    } else if (n == QLatin1String("LAG") || n == QLatin1String("LEAD")) {
        need(1, 3);
        const Out a = expr(e.Args[0]);
        QStringList items{a.Sql};
        if (argc > 1)
            items << expr(e.Args[1]).Sql;
        // The default value of LAG and LEAD is returned in place of the column, so it is converted
        // to the column's kind.
        if (argc > 2)
            items << convert(expr(e.Args[2]), a.Kind);
        f = {QStringLiteral("%1(%2)").arg(n.toLower(), items.join(QStringLiteral(", "))), a.Kind};
    } else if (n == QLatin1String("FIRST_VALUE") || n == QLatin1String("LAST_VALUE")) {
        need(1, 1);
        const Out a = expr(e.Args[0]);
        f = {QStringLiteral("%1(%2)").arg(n.toLower(), a.Sql), a.Kind};
    } else if (n == QLatin1String("COUNT") || n == QLatin1String("SUM") || n == QLatin1String("AVG") ||
               n == QLatin1String("MIN") || n == QLatin1String("MAX") || n == QLatin1String("VARIANCE") ||
               n == QLatin1String("VAR_SAMP") || n == QLatin1String("VAR_POP") || n == QLatin1String("STDDEV") ||
               n == QLatin1String("STDDEV_SAMP") || n == QLatin1String("STDDEV_POP")) {
        if (e.Distinct && (!e.Over->OrderBy.isEmpty() || !e.Over->Frame.isEmpty()))
            throw XeError(30487, QStringLiteral("ORDER BY not allowed here"));
        // The copy without OVER makes function() translate the plain aggregate. With OVER still
        // there function() would call straight back into this method.
        Expr plain = e;
        plain.Over.reset();
        f = function(plain);
        // Position 6 is just behind xe_min or xe_max, so xe_min(x) becomes xe_min_w(x).
        if (f.Sql.startsWith(QLatin1String("xe_min(")) || f.Sql.startsWith(QLatin1String("xe_max(")))
            f.Sql.insert(6, QStringLiteral("_w")); // the form whose frame can drop rows
    } else {
        throw XeError(3001, QStringLiteral("unimplemented feature: analytic function %1 (the XE stand-in cannot run it)").arg(n));
    }
    QStringList clauses;
    if (!e.Over->PartitionBy.isEmpty()) {
        QStringList items;
        for (const ExprP &p : e.Over->PartitionBy)
            items << expr(p).Sql;
        clauses << QStringLiteral("PARTITION BY ") + items.join(QStringLiteral(", "));
    }
    if (!e.Over->OrderBy.isEmpty()) {
        // A RANGE frame of n PRECEDING/FOLLOWING measures on the sort key
        // itself: SQLite needs it numeric there.
        const bool valueRange = e.Over->Frame.startsWith(QLatin1String("RANGE")) &&
                                std::any_of(e.Over->Frame.cbegin(), e.Over->Frame.cend(), [](QChar c) { return c.isDigit(); });
        // RANGE BETWEEN 3 PRECEDING AND CURRENT ROW contains a digit and so gets the plain key,
        // since SQLite cannot subtract 3 from the blob that xe_num_key returns.
        clauses << orderBy(e.Over->OrderBy, nullptr, nullptr, !valueRange).trimmed();
    }
    else if (n == QLatin1String("ROW_NUMBER") || n == QLatin1String("RANK") || n == QLatin1String("DENSE_RANK") ||
             n == QLatin1String("LAG") || n == QLatin1String("LEAD") || n == QLatin1String("NTILE"))
        throw XeError(30485, QStringLiteral("missing ORDER BY expression in the window specification"));
    if (!e.Over->Frame.isEmpty())
        clauses << e.Over->Frame;
    if (n == QLatin1String("PERCENT_RANK") || n == QLatin1String("CUME_DIST")) {
        // As exact quotients (SQLite's own give doubles of 15 digits):
        // (RANK - 1) / (rows - 1), 0 for a single row; rows up to the
        // current one and its peers / rows.
        const QString rows = QStringLiteral("count(*) OVER (%1)")
                                 .arg(e.Over->PartitionBy.isEmpty() ? QString() : clauses.first());
        const QString window = QStringLiteral(" OVER (%1)").arg(clauses.join(u' '));
        // In five rows the one with rank 3 gets (3 - 1) / (5 - 1) = 0.5 as PERCENT_RANK. If three
        // rows stand up to and including its peers, CUME_DIST is 3 / 5 = 0.6. With ORDER BY and no
        // frame, SQLite's default frame reaches to the last peer.
        f.Sql = n == QLatin1String("PERCENT_RANK")
                    ? QStringLiteral("CASE WHEN %1 = 1 THEN 0 ELSE xe_div(rank()%2 - 1, %1 - 1) END").arg(rows, window)
                    : QStringLiteral("xe_div(count(*)%1, %2)").arg(window, rows);
        return f;
    }
    f.Sql += QStringLiteral(" OVER (%1)").arg(clauses.join(u' '));
    return f;
}

// Tries the meanings of a call in turn: analytic function, value from PL/SQL, hierarchy and
// grouping functions, aggregates, the table of direct mappings, functions with rules of their own
// and stored functions last. A built-in name therefore wins over a schema's function of the same
// name.
XeTranslator::Out XeTranslator::function(const Expr &e)
{
    if (e.Over)
        return window(e);
    if (m_vars) {
        QVariant value;
        XeKind kind = XeKind::Unknown;
        int failedCode = 0;
        QString failedText;
        // PL/SQL may compute the call itself, and the value is then bound. If the computation
        // failed, the error is put into the SQL as xe_raise, so it appears when the statement runs
        // and not while it is translated.
        if (m_vars->Evaluate(e, value, kind, &failedCode, &failedText)) {
            if (failedCode)
                return {QStringLiteral("xe_raise(%1, %2)").arg(param(qlonglong(failedCode)), param(failedText)), kind};
            return {param(value), kind};
        }
    }
    for (int k = 1; k < e.Member.size(); ++k)
        if (e.Member[k].isEmpty() && !e.Member[k - 1].isEmpty())
            throw XeError(3001, QStringLiteral("unimplemented feature: object methods (.%1) (the XE stand-in cannot run it)")
                                    .arg(e.Member[k - 1]));
    if (!e.Member.isEmpty())
        invalidIdentifier(e.Parts + e.Member);
    // Multiset conditions and operators (parsed as "%..." functions),
    // CARDINALITY and SET work on PL/SQL's nested tables only: SQL has no
    // collection types here.
    if (e.Parts.size() == 1 && (e.Parts[0].startsWith(u'%') || e.Parts[0] == QLatin1String("CARDINALITY")))
        throw XeError(3001, QStringLiteral("unimplemented feature: %1 on SQL collection types (the XE stand-in cannot run it)")
                                .arg(e.Parts[0].startsWith(u'%') ? e.Parts[0].mid(1) : e.Parts[0]));
    if (e.Parts == QStringList{QStringLiteral("SYS_CONNECT_BY_PATH")}) {
        // Found by the node's address. The entry exists only in a block whose connectBy() has
        // carried this path along.
        const auto found = m_connectPaths.constFind(&e);
        if (found == m_connectPaths.constEnd())
            throw XeError(976, QStringLiteral("Specified pseudocolumn or operator not allowed here."));
        return {*found, XeKind::String};
    }
    // SYS.UPPER and STANDARD.UPPER mean the built-in function. The shortened name is used for the
    // built-in ones, while the lookup of stored functions at the end gets the full one.
    QStringList parts = e.Parts;
    if (parts.size() > 1 && (parts[0] == QLatin1String("SYS") || parts[0] == QLatin1String("STANDARD")))
        parts.removeFirst();
    const QString n = parts.join(QLatin1Char('.'));
    const int argc = int(e.Args.size());
    if (n == QLatin1String("GROUPING") || n == QLatin1String("GROUPING_ID") || n == QLatin1String("GROUP_ID"))
        return grouping(e, n);
    for (const QString &an : e.ArgNames)
        if (!an.isEmpty())
            throw XeError(907, QStringLiteral("missing right parenthesis"));
    // Checks the number of arguments before any of them is translated, so the code after it can
    // index e.Args freely.
    auto need = [&](int lo, int hi) {
        if (argc < lo || argc > hi)
            throw XeError(909, QStringLiteral("invalid number of arguments"));
    };
    // Each call translates the arguments anew, and a bind variable among them is then appended to
    // the parameters again. A branch should therefore fetch an argument either through this or
    // through expr().
    auto args = [&](int from = 0) {
        QStringList out;
        for (int i = from; i < argc; ++i)
            out << expr(e.Args[i]).Sql;
        return out;
    };
    auto call = [&](const char *fn, XeKind kind) -> Out {
        return {QStringLiteral("%1(%2)").arg(QLatin1String(fn), args().join(QStringLiteral(", "))), kind};
    };
    if (e.StarArg) {
        if (n != QLatin1String("COUNT"))
            throw XeError(936, QStringLiteral("missing expression"));
        return {QStringLiteral("count(*)"), XeKind::Number};
    }

    // Aggregates
    if (n == QLatin1String("COUNT") || n == QLatin1String("SUM") || n == QLatin1String("AVG") ||
        n == QLatin1String("MIN") || n == QLatin1String("MAX")) {
        need(1, 1);
        // While the depth is above 0, expr() does not replace expressions that the grouping set
        // leaves out. The guard lowers it again even when the argument raises an error.
        ++m_aggregateDepth; // an aggregate reads the rows, not the grouped value
        struct Leave {
            int &depth;
            ~Leave() { --depth; }
        } leave{m_aggregateDepth};
        const Out a = expr(e.Args[0]);
        QString inner = a.Sql;
        // A text column is added up as numbers, as Oracle does. COUNT, MIN and MAX keep the text
        // as it is.
        if ((n == QLatin1String("SUM") || n == QLatin1String("AVG")) && a.Kind == XeKind::String)
            inner = QStringLiteral("xe_to_number(%1)").arg(inner);
        if ((n == QLatin1String("SUM") || n == QLatin1String("AVG")) && (IsTimeKind(a.Kind) || a.Kind == XeKind::Date)) {
            static const QHash<XeKind, QString> names{{XeKind::Date, QStringLiteral("DATE")},
                                                      {XeKind::Timestamp, QStringLiteral("TIMESTAMP")},
                                                      {XeKind::IntervalDS, QStringLiteral("INTERVAL DAY TO SECOND")},
                                                      {XeKind::IntervalYM, QStringLiteral("INTERVAL YEAR TO MONTH")}};
            throw XeError(932, QStringLiteral("inconsistent datatypes: expected NUMBER got %1").arg(names.value(a.Kind)));
        }
        // SUM and AVG add exactly, as NUMBER does.
        QString fn = n.toLower();
        if (n == QLatin1String("SUM") || n == QLatin1String("AVG"))
            fn = QStringLiteral("xe_") + fn;
        XeKind kind = XeKind::Number;
        bool narrow = false;
        if (n == QLatin1String("MIN") || n == QLatin1String("MAX")) {
            // The smallest or largest value is one of the input values, so kind and narrowness
            // carry over. A sum can outgrow the bounds of its items and starts as a plain Number.
            kind = a.Kind;
            narrow = a.Narrow;
            if (exactOrder(a.Kind, a.Narrow))
                fn = QStringLiteral("xe_") + fn; // by exact value (SQLite puts texts above numbers)
        }
        // The scale goes along only when the kind did, so MAX of a timestamp still knows its
        // fraction digits and COUNT of one has none.
        return {QStringLiteral("%1(%2%3)").arg(fn, e.Distinct ? QStringLiteral("DISTINCT ") : QString(), inner), kind, 0,
                narrow, kind == a.Kind ? a.Scale : -1};
    }
    static const QHash<QString, QString> momentFunctions = {
        {QStringLiteral("VARIANCE"), QStringLiteral("xe_variance")},
        {QStringLiteral("VAR_SAMP"), QStringLiteral("xe_var_samp")},
        {QStringLiteral("VAR_POP"), QStringLiteral("xe_var_pop")},
        {QStringLiteral("STDDEV"), QStringLiteral("xe_stddev")},
        {QStringLiteral("STDDEV_SAMP"), QStringLiteral("xe_stddev_samp")},
        {QStringLiteral("STDDEV_POP"), QStringLiteral("xe_stddev_pop")},
    };
    // Variance and standard deviation read the rows as the other aggregates do, and so need the
    // same protection from the grouping set's nulls.
    if (const auto it = momentFunctions.constFind(n); it != momentFunctions.constEnd()) {
        need(1, 1);
        ++m_aggregateDepth;
        struct Leave {
            int &depth;
            ~Leave() { --depth; }
        } leave{m_aggregateDepth};
        const Out a = expr(e.Args[0]);
        const QString inner = a.Kind == XeKind::String ? QStringLiteral("xe_to_number(%1)").arg(a.Sql) : a.Sql;
        return {QStringLiteral("%1(%2%3)").arg(*it, e.Distinct ? QStringLiteral("DISTINCT ") : QString(), inner),
                XeKind::Number};
    }
    if (n == QLatin1String("MEDIAN") || n == QLatin1String("LISTAGG") || n == QLatin1String("WM_CONCAT") || n == QLatin1String("COLLECT"))
        throw XeError(3001, QStringLiteral("unimplemented feature: %1 (the XE stand-in cannot run it)").arg(n));

    // Functions that map straight onto one of the stand-in's SQLite functions: their argument
    // counts, the function and the result's kind.
    struct Plain {
        int Lo;
        int Hi;
        const char *Fn;
        XeKind Kind;
    };
    // A function belongs in this table when its arguments go over in the same order and none of
    // their kinds makes a difference. Others need a branch of their own further down.
    static const QHash<QString, Plain> plain = {
        {QStringLiteral("INITCAP"), {1, 1, "xe_initcap", XeKind::String}},
        {QStringLiteral("LTRIM"), {1, 2, "xe_ltrim", XeKind::String}},
        {QStringLiteral("RTRIM"), {1, 2, "xe_rtrim", XeKind::String}},
        {QStringLiteral("INSTR"), {2, 4, "xe_instr", XeKind::Integer}},
        {QStringLiteral("INSTRB"), {2, 4, "xe_instr", XeKind::Integer}},
        {QStringLiteral("LENGTH"), {1, 1, "xe_length", XeKind::Integer}},
        {QStringLiteral("LENGTHB"), {1, 1, "xe_length", XeKind::Integer}},
        {QStringLiteral("VSIZE"), {1, 1, "xe_length", XeKind::Integer}},
        {QStringLiteral("REPLACE"), {2, 3, "xe_replace", XeKind::String}},
        {QStringLiteral("LPAD"), {2, 3, "xe_lpad", XeKind::String}},
        {QStringLiteral("RPAD"), {2, 3, "xe_rpad", XeKind::String}},
        {QStringLiteral("CHR"), {1, 1, "xe_chr", XeKind::String}},
        {QStringLiteral("ASCII"), {1, 1, "xe_ascii", XeKind::Integer}},
        {QStringLiteral("TRANSLATE"), {3, 3, "xe_translate", XeKind::String}},
        {QStringLiteral("CONCAT"), {2, 2, "xe_concat", XeKind::String}},
        {QStringLiteral("MOD"), {2, 2, "xe_mod", XeKind::Number}},
        {QStringLiteral("LOG"), {2, 2, "xe_log", XeKind::Number}},
        {QStringLiteral("POWER"), {2, 2, "xe_power", XeKind::Number}},
        {QStringLiteral("ADD_MONTHS"), {2, 2, "xe_add_months", XeKind::Date}},
        {QStringLiteral("LAST_DAY"), {1, 1, "xe_last_day", XeKind::Date}},
        {QStringLiteral("MONTHS_BETWEEN"), {2, 2, "xe_months_between", XeKind::Number}},
        {QStringLiteral("USERENV"), {1, 1, "xe_userenv", XeKind::String}},
        {QStringLiteral("REGEXP_REPLACE"), {2, 6, "xe_regexp_replace", XeKind::String}},
        {QStringLiteral("REGEXP_SUBSTR"), {2, 5, "xe_regexp_substr", XeKind::String}},
        {QStringLiteral("DBMS_LOB.GETLENGTH"), {1, 1, "xe_lob_length", XeKind::Integer}},
        {QStringLiteral("DBMS_ASSERT.SIMPLE_SQL_NAME"), {1, 1, "xe_simple_sql_name", XeKind::String}},
        {QStringLiteral("FLOOR"), {1, 1, "xe_floor", XeKind::Number}},
        {QStringLiteral("CEIL"), {1, 1, "xe_ceil", XeKind::Number}},
        {QStringLiteral("SIGN"), {1, 1, "xe_sign", XeKind::Number}},
        {QStringLiteral("SQRT"), {1, 1, "xe_sqrt", XeKind::Number}},
        {QStringLiteral("EXP"), {1, 1, "xe_exp", XeKind::Number}},
        {QStringLiteral("LN"), {1, 1, "xe_ln", XeKind::Number}},
        {QStringLiteral("SIN"), {1, 1, "xe_sin", XeKind::Number}},
        {QStringLiteral("COS"), {1, 1, "xe_cos", XeKind::Number}},
        {QStringLiteral("TAN"), {1, 1, "xe_tan", XeKind::Number}},
        {QStringLiteral("ASIN"), {1, 1, "xe_asin", XeKind::Number}},
        {QStringLiteral("ACOS"), {1, 1, "xe_acos", XeKind::Number}},
        {QStringLiteral("ATAN"), {1, 1, "xe_atan", XeKind::Number}},
        {QStringLiteral("SINH"), {1, 1, "xe_sinh", XeKind::Number}},
        {QStringLiteral("COSH"), {1, 1, "xe_cosh", XeKind::Number}},
        {QStringLiteral("TANH"), {1, 1, "xe_tanh", XeKind::Number}},
        {QStringLiteral("ATAN2"), {2, 2, "xe_atan2", XeKind::Number}},
        {QStringLiteral("BITAND"), {2, 2, "xe_bitand", XeKind::Number}},
        {QStringLiteral("REMAINDER"), {2, 2, "xe_remainder", XeKind::Number}},
    };
    if (const auto it = plain.constFind(n); it != plain.constEnd()) {
        need(it->Lo, it->Hi);
        Out o = call(it->Fn, it->Kind);
        // Narrow lets comparisons use SQLite's own order. Digits stays 0, so arithmetic with such
        // a result still goes through the exact functions.
        o.Narrow = it->Kind == XeKind::Integer; // lengths, positions, codes
        return o;
    }

    if (n == QLatin1String("UPPER") || n == QLatin1String("NLS_UPPER")) {
        // The second argument, an NLS setting, is accepted and has no effect.
        need(1, 2);
        return {QStringLiteral("xe_upper(%1)").arg(expr(e.Args[0]).Sql), XeKind::String};
    }
    if (n == QLatin1String("LOWER") || n == QLatin1String("NLS_LOWER")) {
        need(1, 2);
        return {QStringLiteral("xe_lower(%1)").arg(expr(e.Args[0]).Sql), XeKind::String};
    }
    if (n == QLatin1String("TRIM")) {
        need(1, 2);
        QStringList a = args();
        return {QStringLiteral("xe_trim(%1, %2)").arg(XeLiteral(e.Text), a.join(QStringLiteral(", "))), XeKind::String};
    }
    if (n == QLatin1String("SUBSTR") || n == QLatin1String("SUBSTRB")) {
        need(2, 3);
        const Out s = expr(e.Args[0]);
        QStringList rest = args(1);
        // The offset counts in the text Oracle would show for a date, so a date is converted
        // first. A CLOB stays a CLOB, while any other source gives a string.
        return {QStringLiteral("xe_substr(%1, %2)").arg(s.Kind == XeKind::Date ? QStringLiteral("xe_to_char(%1, NULL, 'D')").arg(s.Sql) : s.Sql,
                                                        rest.join(QStringLiteral(", "))),
                s.Kind == XeKind::Clob ? XeKind::Clob : XeKind::String};
    }
    if (n == QLatin1String("NVL")) {
        need(2, 2);
        const Out a = expr(e.Args[0]);
        Out b = expr(e.Args[1]);
        if (a.Kind == XeKind::Date && b.Kind == XeKind::String)
            b.Sql = QStringLiteral("xe_to_date(%1)").arg(b.Sql);
        // The replacement takes the kind of the first argument, since the result is described by
        // that kind for every row.
        if (IsTimeKind(a.Kind) && b.Kind != a.Kind)
            b.Sql = convert(b, a.Kind);
        return {QStringLiteral("coalesce(%1, %2)").arg(a.Sql, b.Sql), a.Kind != XeKind::Unknown ? a.Kind : b.Kind, 0, false,
                a.Kind != XeKind::Unknown ? a.Scale : b.Scale};
    }
    if (n == QLatin1String("NVL2")) {
        need(3, 3);
        const Out a = expr(e.Args[0]);
        const Out b = expr(e.Args[1]);
        const Out c = expr(e.Args[2]);
        return {QStringLiteral("CASE WHEN %1 IS NOT NULL THEN %2 ELSE %3 END").arg(a.Sql, b.Sql, c.Sql),
                b.Kind != XeKind::Unknown ? b.Kind : c.Kind};
    }
    if (n == QLatin1String("COALESCE")) {
        if (argc < 1)
            throw XeError(938, QStringLiteral("not enough arguments for function"));
        // As in CASE, the first argument whose kind is known gives the kind of the result.
        XeKind kind = XeKind::Unknown;
        QStringList a;
        for (const ExprP &x : e.Args) {
            const Out o = expr(x);
            if (kind == XeKind::Unknown)
                kind = o.Kind;
            a << o.Sql;
        }
        // SQLite's coalesce() needs at least two arguments, so a single one is returned as it
        // stands.
        if (a.size() == 1)
            return {a[0], kind};
        return {QStringLiteral("coalesce(%1)").arg(a.join(QStringLiteral(", "))), kind};
    }
    if (n == QLatin1String("NULLIF")) {
        need(2, 2);
        const Out a = expr(e.Args[0]);
        return {QStringLiteral("nullif(%1, %2)").arg(a.Sql, expr(e.Args[1]).Sql), a.Kind};
    }
    if (n == QLatin1String("DECODE")) {
        if (argc < 3)
            throw XeError(938, QStringLiteral("not enough arguments for function"));
        // Oracle compares expr with each search nonpadded, CHAR values as
        // they stand, and returns VARCHAR2 (not a CHAR value).
        Out x = expr(e.Args[0]);
        QString sql = QStringLiteral("CASE");
        XeKind kind = XeKind::Unknown;
        int i = 1;
        // Search and result come in pairs from index 1. For DECODE(x, 1, 'a', 'b') the loop takes
        // one pair and stops with i at 3, which is less than the 4 arguments, so the last one is
        // the default.
        for (; i + 1 < argc; i += 2) {
            Out s = expr(e.Args[i]);
            // The search value is brought to the kind of the first argument, because IS in SQLite
            // compares without any conversion and the number 1 would not match the text '1'.
            if (x.Kind == XeKind::Date && s.Kind == XeKind::String)
                s.Sql = QStringLiteral("xe_to_date(%1)").arg(s.Sql);
            else if (isNumeric(x.Kind) && s.Kind == XeKind::String)
                s.Sql = QStringLiteral("xe_to_number(%1)").arg(s.Sql);
            else if (x.Kind == XeKind::String && isNumeric(s.Kind))
                s.Sql = QStringLiteral("xe_text(%1)").arg(s.Sql);
            const Out r = expr(e.Args[i + 1]);
            if (kind == XeKind::Unknown)
                kind = r.Kind;
            // DECODE matches NULL with NULL
            sql += QStringLiteral(" WHEN %1 IS %2 THEN %3").arg(x.Sql, s.Sql, r.Sql);
        }
        if (i < argc) {
            const Out d = expr(e.Args[i]);
            if (kind == XeKind::Unknown)
                kind = d.Kind;
            sql += QStringLiteral(" ELSE ") + d.Sql;
        }
        return {sql + QStringLiteral(" END"), kind};
    }
    if (n == QLatin1String("GREATEST") || n == QLatin1String("LEAST")) {
        if (argc < 1)
            throw XeError(938, QStringLiteral("not enough arguments for function"));
        const Out first = expr(e.Args[0]);
        // SQLite's max() and min() with a single argument are aggregates and would fold the rows
        // into one, so the argument is returned itself.
        if (argc == 1)
            return first;
        QStringList a{first.Sql};
        bool exact = exactOrder(first.Kind, first.Narrow);
        bool narrow = first.Narrow;
        for (int i = 1; i < argc; ++i) {
            Out o = expr(e.Args[i]);
            if (isNumeric(first.Kind) && o.Kind == XeKind::String)
                o.Sql = QStringLiteral("xe_to_number(%1)").arg(o.Sql);
            if (isNumeric(first.Kind)) {
                // One argument outside the narrow integers is enough to require the exact
                // comparison, while the result is narrow only if all arguments are.
                exact = exact || exactOrder(o.Kind, o.Narrow);
                narrow = narrow && o.Kind == XeKind::Integer && o.Narrow;
            }
            a << o.Sql;
        }
        // Numbers by exact value; SQLite's scalar max/min, like these,
        // answer NULL when any argument is NULL, as Oracle does.
        const bool greatest = n == QLatin1String("GREATEST");
        const QString fn = exact ? (greatest ? QStringLiteral("xe_greatest") : QStringLiteral("xe_least"))
                                 : (greatest ? QStringLiteral("max") : QStringLiteral("min"));
        return {QStringLiteral("%1(%2)").arg(fn, a.join(QStringLiteral(", "))), first.Kind, 0,
                first.Kind == XeKind::Integer && narrow, first.Scale};
    }
    if (n == QLatin1String("ABS")) {
        need(1, 1);
        const Out a = expr(e.Args[0]);
        // A narrow value is not the smallest 64-bit integer, so its absolute value still fits and
        // the flag may be kept.
        return {QStringLiteral("xe_abs(%1)").arg(a.Sql), isNumeric(a.Kind) ? a.Kind : XeKind::Number, 0, a.Narrow};
    }
    if (n == QLatin1String("ROUND") || n == QLatin1String("TRUNC")) {
        need(1, 2);
        const Out a = expr(e.Args[0]);
        QString first = a.Sql;
        if (a.Kind == XeKind::String)
            first = QStringLiteral("xe_to_number(%1)").arg(first);
        QString sql = QStringLiteral("%1(%2").arg(n == QLatin1String("ROUND") ? QStringLiteral("xe_round") : QStringLiteral("xe_trunc"), first);
        if (argc > 1)
            sql += QStringLiteral(", ") + expr(e.Args[1]).Sql;
        // Without a second argument a whole number stays whole. With one the result is described
        // as a Number, and for dates ROUND and TRUNC give a date.
        const bool whole = argc == 1 && a.Kind == XeKind::Integer;
        return {sql + QLatin1Char(')'), IsDateLikeKind(a.Kind) ? XeKind::Date : (whole ? XeKind::Integer : XeKind::Number), 0,
                whole && a.Narrow};
    }
    if (n == QLatin1String("TO_CHAR") || n == QLatin1String("TO_NCHAR")) {
        need(1, 3);
        const Out a = expr(e.Args[0]);
        // The fraction digits are part of the value's description and not of its text, so the
        // scale has to be passed along.
        if (a.Kind == XeKind::Timestamp)
            return {QStringLiteral("xe_ts_char(%1, %2, %3)")
                        .arg(a.Sql, argc > 1 ? expr(e.Args[1]).Sql : QStringLiteral("NULL"))
                        .arg(a.Scale < 0 ? 6 : a.Scale),
                    XeKind::String};
        if (IsIntervalKind(a.Kind))
            return {timeText(a), XeKind::String}; // an interval shows one way, whatever the format
        const QString fmt = argc > 1 ? expr(e.Args[1]).Sql : QStringLiteral("NULL");
        // The letter tells xe_to_char how to read the value: 'D' for a date, 'N' for a number and
        // nothing for text. A date reaches SQLite as text and could not be told apart otherwise.
        const QString kind = a.Kind == XeKind::Date ? QStringLiteral("'D'") : (isNumeric(a.Kind) ? QStringLiteral("'N'") : QStringLiteral("''"));
        return {QStringLiteral("xe_to_char(%1, %2, %3)").arg(a.Sql, fmt, kind), XeKind::String};
    }
    if (n == QLatin1String("TO_TIMESTAMP")) {
        need(1, 3);
        const Out a = expr(e.Args[0]);
        // A date or timestamp without a format is used as it is, since a date's text is also a
        // valid timestamp.
        if (IsDateLikeKind(a.Kind) && argc == 1)
            return {a.Sql, XeKind::Timestamp, 0, false, 9};
        // With a format a DATE goes through the text Oracle would convert it to, which the format
        // is then applied to.
        QString sql = QStringLiteral("xe_to_timestamp(%1").arg(a.Kind == XeKind::Date ? timeText(a) : a.Sql);
        if (argc > 1)
            sql += QStringLiteral(", ") + expr(e.Args[1]).Sql;
        return {sql + QLatin1Char(')'), XeKind::Timestamp, 0, false, 9};
    }
    if (n == QLatin1String("FROM_TZ") || n == QLatin1String("TZ_OFFSET") || n == QLatin1String("SYS_EXTRACT_UTC") ||
        n == QLatin1String("NEW_TIME"))
        throw XeError(3001, QStringLiteral("unimplemented feature: time zones (%1) (the XE stand-in cannot run it)").arg(n));
    if (n == QLatin1String("TO_DSINTERVAL") || n == QLatin1String("TO_YMINTERVAL")) {
        need(1, 1);
        const bool ds = n == QLatin1String("TO_DSINTERVAL");
        // How many digits the text holds is not known yet, so the result is described with the
        // widest scale of 9 and 9.
        return {QStringLiteral("%1(%2)").arg(ds ? QStringLiteral("xe_to_dsinterval") : QStringLiteral("xe_to_yminterval"),
                                             expr(e.Args[0]).Sql),
                ds ? XeKind::IntervalDS : XeKind::IntervalYM, 0, false, TimeScaleOf(9, ds ? 9 : 0)};
    }
    if (n == QLatin1String("NUMTODSINTERVAL") || n == QLatin1String("NUMTOYMINTERVAL")) {
        need(2, 2);
        const bool ds = n == QLatin1String("NUMTODSINTERVAL");
        return {QStringLiteral("%1(%2, %3)")
                    .arg(ds ? QStringLiteral("xe_numtods") : QStringLiteral("xe_numtoym"),
                         convert(expr(e.Args[0]), XeKind::Number), expr(e.Args[1]).Sql),
                ds ? XeKind::IntervalDS : XeKind::IntervalYM, 0, false, TimeScaleOf(9, ds ? 9 : 0)};
    }
    if (n == QLatin1String("TO_DATE")) {
        need(1, 3);
        const Out a = expr(e.Args[0]);
        // Without a format a DATE needs no work. With one it is first turned into text, as Oracle
        // does, and then read again by the format.
        if (a.Kind == XeKind::Date && argc == 1)
            return a;
        QString sql = QStringLiteral("xe_to_date(%1").arg(a.Kind == XeKind::Date ? QStringLiteral("xe_to_char(%1, NULL, 'D')").arg(a.Sql) : a.Sql);
        if (argc > 1)
            sql += QStringLiteral(", ") + expr(e.Args[1]).Sql;
        return {sql + QLatin1Char(')'), XeKind::Date};
    }
    if (n == QLatin1String("TO_NUMBER")) {
        need(1, 3);
        QStringList a = args();
        // The third argument, an NLS setting, is dropped after translation, as xe_to_number takes
        // the value and the format.
        if (a.size() > 2)
            a = a.mid(0, 2);
        return {QStringLiteral("xe_to_number(%1)").arg(a.join(QStringLiteral(", "))), XeKind::Number};
    }
    if (n == QLatin1String("TO_CLOB") || n == QLatin1String("TO_NCLOB")) {
        need(1, 1);
        return {expr(e.Args[0]).Sql, XeKind::Clob};
    }
    if (n == QLatin1String("TO_BLOB")) {
        need(1, 1);
        return {expr(e.Args[0]).Sql, XeKind::Blob};
    }
    if (n == QLatin1String("ROWIDTOCHAR")) {
        need(1, 1);
        return {QStringLiteral("xe_text(%1)").arg(expr(e.Args[0]).Sql), XeKind::String};
    }
    if (n == QLatin1String("EXTRACT")) {
        need(1, 1);
        const Out a = expr(e.Args[0]);
        static const QHash<XeKind, QString> sources{{XeKind::Date, QStringLiteral("D")},
                                                    {XeKind::Timestamp, QStringLiteral("T")},
                                                    {XeKind::IntervalDS, QStringLiteral("DS")},
                                                    {XeKind::IntervalYM, QStringLiteral("YM")}};
        if (sources.contains(a.Kind)) {
            // Seconds of a timestamp or interval can have a fraction, so they are a Number. The
            // other fields, and the seconds of a DATE, are whole.
            const bool second = e.Text.toUpper() == QLatin1String("SECOND") && a.Kind != XeKind::Date;
            // TZ instead of T marks a timestamp that carries a time zone, as its scale shows.
            const QString source = a.Kind == XeKind::Timestamp && ScaleZoned(a.Scale) ? QStringLiteral("TZ") : sources.value(a.Kind);
            return {QStringLiteral("xe_time_extract(%1, %2, '%3')").arg(XeLiteral(e.Text), a.Sql, source),
                    second ? XeKind::Number : XeKind::Integer};
        }
        return {QStringLiteral("xe_extract(%1, %2)").arg(XeLiteral(e.Text), a.Sql), XeKind::Integer};
    }
    if (n == QLatin1String("CAST")) {
        need(1, 1);
        const Out a = expr(e.Args[0]);
        // The two -1 stand for "no precision or scale given"; the type comes from the text alone.
        const XeKind target = KindOfDataType(e.Text, -1, -1);
        if (IsTimeKind(target)) {
            // The value takes the type's digits, as a column of that type would.
            XeColumnDef type;
            // A temporary column of the target type lets storeTime() apply the same rounding and
            // range checks as a real one: CAST(x AS TIMESTAMP(3)) keeps three digits.
            type.DataType = e.Text;
            return {storeTime(type, convert(a, target)), target, 0, false, TimeScaleOfType(e.Text)};
        }
        return {convert(a, target), target};
    }
    if (n == QLatin1String("SYS_CONTEXT")) {
        need(2, 3);
        return {QStringLiteral("xe_sys_context(%1, %2)").arg(expr(e.Args[0]).Sql, expr(e.Args[1]).Sql), XeKind::String};
    }
    if (n == QLatin1String("EMPTY_BLOB")) {
        need(0, 0);
        return {QStringLiteral("X''"), XeKind::Blob};
    }
    if (n == QLatin1String("EMPTY_CLOB")) {
        need(0, 0);
        return {QStringLiteral("''"), XeKind::Clob};
    }
    if (n == QLatin1String("SYS_GUID")) {
        need(0, 0);
        // An Oracle GUID is a RAW of 16 bytes.
        return {QStringLiteral("randomblob(16)"), XeKind::Blob};
    }
    if (n == QLatin1String("RAWTOHEX")) {
        need(1, 1);
        return {QStringLiteral("upper(hex(%1))").arg(expr(e.Args[0]).Sql), XeKind::String};
    }
    if (n == QLatin1String("REGEXP_LIKE")) {
        need(2, 3);
        // The function answers with a number, and the comparison with 1 makes it a condition that
        // fits into AND, OR and NOT.
        return {QStringLiteral("(xe_regexp_like(%1) = 1)").arg(args().join(QStringLiteral(", "))), XeKind::Bool};
    }
    if (n == QLatin1String("DBMS_LOB.INSTR")) {
        // INSTR(lob, pattern, offset, nth) is INSTR's own order
        need(2, 4);
        // A copy under another name takes the table's entry for INSTR. The arguments are the same
        // shared nodes.
        Expr plain = e;
        plain.Parts = QStringList{QStringLiteral("INSTR")};
        return function(plain);
    }
    if (n == QLatin1String("DBMS_LOB.SUBSTR")) {
        need(1, 3);
        // dbms_lob.substr(lob, amount, offset)
        const QString lob = expr(e.Args[0]).Sql;
        const QString amount = argc > 1 ? expr(e.Args[1]).Sql : QStringLiteral("32767");
        const QString offset = argc > 2 ? expr(e.Args[2]).Sql : QStringLiteral("1");
        // The last two arguments change places: dbms_lob.substr(c, 10, 5) becomes xe_substr(c, 5,
        // 10), which is start before length. Left out, they default to 32767 characters from
        // position 1.
        return {QStringLiteral("xe_substr(%1, %2, %3)").arg(lob, offset, amount), XeKind::String};
    }
    if (n == QLatin1String("DBMS_RANDOM.VALUE")) {
        need(0, 2);
        // VALUE takes either no arguments or both limits, so a single one is an error although it
        // lies between the bounds checked above.
        if (argc == 1)
            throw XeError(909, QStringLiteral("invalid number of arguments"));
        return call("xe_random", XeKind::Number);
    }
    if (n == QLatin1String("DBMS_RANDOM.STRING")) {
        need(2, 2);
        return call("xe_random_string", XeKind::String);
    }
    if (n == QLatin1String("DBMS_RANDOM.RANDOM")) {
        need(0, 0);
        // random() gives a signed 64-bit number, and the remainder keeps its sign, so results run
        // from -2147483647 to 2147483647.
        return {QStringLiteral("(random() % 2147483648)"), XeKind::Integer};
    }
    if (n == QLatin1String("DBMS_ASSERT.NOOP")) {
        need(1, 1);
        // The argument goes through unchanged with its kind and CHAR length, as the function
        // itself does nothing to it.
        return expr(e.Args[0]);
    }
    if (n == QLatin1String("DBMS_UTILITY.GET_TIME")) {
        need(0, 0);
        // 2440587.5 is the Julian day of 1 January 1970 and 8640000 the number of hundredths of a
        // second in a day, so this counts hundredths since 1970. The remainder keeps it within 32
        // bits; differences between two readings are what callers use.
        return {QStringLiteral("CAST((julianday('now') - 2440587.5) * 8640000 AS INTEGER) % 2147483647"), XeKind::Integer};
    }
    // A stored function of a schema (standalone or in a package).
    Out stored;
    // Gets the name as written, with any SYS prefix. If no stored function fits either, the
    // shortened name is reported as an invalid identifier.
    if (storedCall(e.Parts, e.Args, stored))
        return stored;
    invalidIdentifier(parts);
}

} // namespace xe
