/*
 * Runs a MERGE by rewriting it as ordinary statements, since each part can be expressed as a
 * SELECT, UPDATE, INSERT or DELETE with subqueries on the source. Small helpers build the
 * expression trees, and RunMerge passes each finished statement to the session's RunStatement with
 * the same binds and variables. The order is fixed: pick the rows for DELETE WHERE, update,
 * insert, then delete. The new trees point at the parsed MERGE's own nodes instead of copying
 * them, so one ON condition serves several statements.
 */
#include "XeStandin/XeMerge.h"

#include "XeStandin/XeServerSession.h"

#include <functional>

namespace xe {

using namespace xe::sql;

namespace {

ExprP make(Expr::Kind k)
{
    auto e = std::make_shared<Expr>();
    e->K = k;
    return e;
}

// Only b may be null, for an optional WHERE; the result is then a itself, not a new node.
ExprP both(const ExprP &a, const ExprP &b)
{
    if (!b)
        return a;
    auto e = make(Expr::And);
    e->A = a;
    e->B = b;
    return e;
}

// SELECT 1 FROM from WHERE where
ExprP exists(const FromItemP &from, const ExprP &where)
{
    auto q = std::make_shared<Select>();
    SelectItem one;
    one.E = make(Expr::Number);
    one.E->Text = QStringLiteral("1");
    q->Items << one;
    q->From << from;
    q->Where = where;
    auto e = make(Expr::Exists);
    e->Query = q;
    return e;
}

// The columns of the target (alias or unqualified) that cond names.
void targetColumns(const ExprP &e, const QString &alias, QStringList &out)
{
    if (!e)
        return;
    // A one-part name counts as the target's, whichever table it belongs to. With alias T, the
    // condition T.ID = S.KEY yields only ID.
    if (e->K == Expr::Name) {
        if (e->Parts.size() == 1)
            out << e->Parts[0];
        else if (e->Parts.size() == 2 && e->Parts[0] == alias)
            out << e->Parts[1];
    }
    for (const ExprP &x : {e->A, e->B, e->C})
        targetColumns(x, alias, out);
    for (const ExprP &x : e->Args)
        targetColumns(x, alias, out);
}

} // namespace

XeResult RunMerge(XeServerSession &s, const Stmt &m, const QString &source, QList<XeBind> *binds, const XeVariables *vars)
{
    // Without an alias the last part of the table name stands in, so HR.EMP is addressed as EMP.
    const QString alias = m.Alias.isEmpty() ? m.Table.last() : m.Alias;
    QStringList onColumns;
    targetColumns(m.MergeOn, alias, onColumns);
    // This runs before the first statement, so error 38104 leaves the tables as they were.
    for (const auto &set : m.Sets)
        for (const QString &c : set.first)
            if (onColumns.contains(c))
                throw XeError(38104, QStringLiteral("Columns referenced in the ON Clause cannot be updated: \"%1\".\"%2\"")
                                         .arg(alias, c));
    auto targetTable = [&] {
        auto target = std::make_shared<FromItem>();
        target->K = FromItem::Table;
        target->Name = m.Table;
        target->Alias = alias;
        return target;
    };
    // DELETE WHERE reads only the rows this MERGE updates, with their new
    // values: the rows the update picks are taken before it changes what
    // it would pick, and they are deleted after the insert, which must
    // still see them as matched.
    QList<ExprP> updatedRows;
    if (m.MergeDeleteWhere) {
        auto q = std::make_shared<Select>();
        SelectItem item;
        item.E = make(Expr::Name);
        item.E->Parts = QStringList{alias, QStringLiteral("ROWID")};
        q->Items << item;
        q->From << targetTable();
        // Must stay the same condition as the UPDATE's below, or the rows picked would differ from
        // the rows updated.
        q->Where = exists(m.MergeSource, both(m.MergeOn, m.MergeUpdateWhere));
        auto pick = std::make_shared<Stmt>();
        pick->K = Stmt::Query;
        pick->Text = m.Text;
        pick->Sel = q;
        for (const QVariantList &row : s.RunStatement(pick, source, binds, vars).Rows) {
            auto id = make(Expr::Number);
            id->Text = row.value(0).toString();
            updatedRows << id;
        }
    }
    qint64 rows = 0;
    if (!m.Sets.isEmpty()) {
        auto up = std::make_shared<Stmt>();
        up->K = Stmt::Update;
        up->Text = m.Text;
        up->Table = m.Table;
        up->Alias = alias;
        for (const auto &set : m.Sets) {
            ExprP value = set.second;
            // A bare DEFAULT is passed through as it is; inside a subquery it would read as a
            // column name.
            if (!(value->K == Expr::Name && value->Parts == QStringList{QStringLiteral("DEFAULT")})) {
                // SET QTY = S.QTY becomes QTY = (SELECT S.QTY FROM S WHERE the ON condition
                // holds), evaluated for each target row.
                auto q = std::make_shared<Select>();
                SelectItem item;
                item.E = set.second;
                q->Items << item;
                q->From << m.MergeSource;
                q->Where = m.MergeOn;
                value = make(Expr::Subquery);
                value->Query = q;
                value->Pos = set.second->Pos;
                value->End = set.second->End;
            }
            up->Sets.append({set.first, value});
        }
        // Without this filter, unmatched target rows would be updated too, and their empty
        // subqueries would set the columns to NULL.
        up->Where = exists(m.MergeSource, both(m.MergeOn, m.MergeUpdateWhere));
        try {
            rows += s.RunStatement(up, source, binds, vars).RowsProcessed;
        } catch (const XeError &e) {
            // 1427 is a single-row subquery returning several rows: here, two source rows matching
            // one target row. MERGE has its own error for that; other codes pass on unchanged.
            if (e.Code() != 1427)
                throw;
            throw XeError(30926, QStringLiteral("unable to get a stable set of rows in the source tables"));
        }
    }
    if (m.MergeInsert) {
        auto target = targetTable();
        auto q = std::make_shared<Select>();
        for (const ExprP &v : m.Values.value(0)) {
            SelectItem item;
            item.E = v;
            item.Pos = v->Pos;
            item.End = v->End;
            q->Items << item;
        }
        q->From << m.MergeSource;
        // This looks at the target after the update. The 38104 check keeps SET off the ON columns
        // it collected, so updated rows still count as matched.
        auto notMatched = make(Expr::Not);
        notMatched->A = exists(target, m.MergeOn);
        q->Where = both(notMatched, m.MergeInsertWhere);
        auto ins = std::make_shared<Stmt>();
        ins->K = Stmt::Insert;
        ins->Text = m.Text;
        ins->Table = m.Table;
        ins->Columns = m.Columns;
        ins->Sel = q;
        rows += s.RunStatement(ins, source, binds, vars).RowsProcessed;
    }
    if (!updatedRows.isEmpty()) {
        // The deleted rows were updated first: they count among the merged.
        auto picked = make(Expr::InList);
        picked->A = make(Expr::Name);
        picked->A->Parts = QStringList{alias, QStringLiteral("ROWID")};
        picked->Args = updatedRows;
        auto del = std::make_shared<Stmt>();
        del->K = Stmt::Delete;
        del->Text = m.Text;
        del->Table = m.Table;
        del->Alias = alias;
        // If the update took QTY from 5 to 0, DELETE WHERE QTY = 0 removes that row, while a row
        // that already held 0 and was not picked stays.
        del->Where = both(picked, exists(m.MergeSource, both(m.MergeOn, m.MergeDeleteWhere)));
        s.RunStatement(del, source, binds, vars);
    }
    XeResult r;
    // Three rows updated, two inserted and one of the updated deleted gives 5.
    r.RowsProcessed = rows;
    return r;
}

} // namespace xe
