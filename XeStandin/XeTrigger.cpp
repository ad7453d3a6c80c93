/*
 * Reads CREATE TRIGGER texts and runs INSERT, UPDATE and DELETE statements on tables that have
 * triggers. ParseTriggerSource turns a text into a definition whose condition and body the PL/SQL
 * side can run. RunDmlWithTriggers then replaces the single SQL statement by a query for the
 * affected rows and one write per row, firing the matching triggers around them. Two thread-local
 * variables, the nesting depth and the list of mutating tables, link nested runs on one thread;
 * CheckNotMutating reads the list to refuse access to a table whose row triggers are running.
 */
#include "XeStandin/XeTrigger.h"

#include "XeStandin/XePlSql.h"
#include "XeStandin/XeServerSession.h"
#include "XeStandin/XeSqlLexer.h"
#include "XeStandin/XeSqlTranslator.h"
#include "XeStandin/XeSqlite.h"

#include <sqlite3.h>

namespace xe {

using namespace xe::sql;

namespace {

// Reports a malformed head as ORA-04079; what names the part that was expected. It does not
// return, so callers need no return of their own afterwards.
[[noreturn]] void badHead(const QString &what)
{
    throw XeError(4079, QStringLiteral("invalid trigger specification (%1)").arg(what));
}

[[noreturn]] void unsupported(const QString &what)
{
    throw XeError(3001, QStringLiteral("unimplemented feature: %1 (the XE stand-in cannot run it)").arg(what));
}

// The text with the colon of :NEW./:OLD. (or the REFERENCING names) blanked,
// so positions stay where they were.
QString withoutRowColons(const QString &text, const QList<Token> &toks, const QStringList &names)
{
    QString out = text;
    for (int i = 0; i + 1 < toks.size(); ++i) {
        // Only a bind whose name is in the list and which is followed by a dot is changed:
        // ":new.sal" becomes " new.sal", while an ordinary bind keeps its colon. Names are
        // compared in upper case, so the list must hold them that way.
        const Token &t = toks[i];
        if (t.Kind == Tok::Bind && names.contains(t.Text.toUpper()) && toks[i + 1].IsOp(".") && out[t.Pos] == u':')
            out[t.Pos] = u' ';
    }
    return out;
}

// Recursion through triggers (a trigger's DML firing triggers) ends where
// Oracle's does.
thread_local int g_triggerDepth = 0;

// owner.table of each statement whose row triggers are running.
thread_local QStringList g_mutating;

} // namespace

// Walks the tokens once from left to right, with i at the next unread one. schema is the owner for
// names written without one. Malformed texts and kinds of triggers that cannot be run end in an
// XeError, so a returned source is complete.
XeTriggerSource ParseTriggerSource(const QString &text, const QString &schema)
{
    const QList<Token> toks = Tokenize(text);
    XeTriggerSource src;
    XeTriggerDef &d = src.Def;
    int i = 0;
    // Moves on only when the word matches. That is why optional words can simply be tried and the
    // result ignored.
    auto word = [&](const char *w) {
        if (i < toks.size() && toks[i].IsWord(w)) {
            ++i;
            return true;
        }
        return false;
    };
    auto name = [&]() -> QString {
        if (i >= toks.size() || (toks[i].Kind != Tok::Ident && toks[i].Kind != Tok::QIdent))
            badHead(QStringLiteral("a name is missing"));
        return toks[i++].Text;
    };
    // Reads NAME or OWNER.NAME. The first name is taken as the object and becomes the owner only
    // if a dot follows: SCOTT.EMP gives owner SCOTT and object EMP, EMP alone gives the default
    // schema.
    auto qualified = [&](QString &owner, QString &object) {
        object = name();
        owner = schema;
        if (i < toks.size() && toks[i].IsOp(".")) {
            ++i;
            owner = object;
            object = name();
        }
    };
    // CREATE is optional, so a text that begins at the word TRIGGER is parsed too.
    word("CREATE");
    if (word("OR")) {
        if (!word("REPLACE"))
            badHead(QStringLiteral("OR REPLACE"));
        src.OrReplace = true;
    }
    if (!word("EDITIONABLE"))
        word("NONEDITIONABLE");
    if (i >= toks.size() || !toks[i].IsWord("TRIGGER"))
        badHead(QStringLiteral("TRIGGER"));
    // Position of the word TRIGGER in the text, behind CREATE and OR REPLACE.
    src.UnitOffset = toks[i].Pos;
    ++i;
    const int nameStart = i < toks.size() ? toks[i].Pos : text.size();
    qualified(d.Owner, d.Name);
    if (word("BEFORE"))
        d.Timing = QStringLiteral("BEFORE");
    else if (word("AFTER"))
        d.Timing = QStringLiteral("AFTER");
    else if (i < toks.size() && toks[i].IsWord("INSTEAD"))
        unsupported(QStringLiteral("INSTEAD OF triggers"));
    else if (i < toks.size() && toks[i].IsWord("COMPOUND"))
        unsupported(QStringLiteral("compound triggers"));
    else
        badHead(QStringLiteral("BEFORE or AFTER"));
    // One round per event, joined by OR. "INSERT OR UPDATE OF A, B" gives the events INSERT and
    // UPDATE and the update columns A and B; without OF the column list stays empty.
    while (true) {
        if (word("INSERT")) {
            d.Events << QStringLiteral("INSERT");
        } else if (word("DELETE")) {
            d.Events << QStringLiteral("DELETE");
        } else if (word("UPDATE")) {
            d.Events << QStringLiteral("UPDATE");
            if (word("OF")) {
                d.UpdateColumns << name();
                while (i < toks.size() && toks[i].IsOp(",")) {
                    ++i;
                    d.UpdateColumns << name();
                }
            }
        } else if (i < toks.size() && toks[i].Kind == Tok::Ident) {
            unsupported(QStringLiteral("triggers on %1 events").arg(toks[i].Text));
        } else {
            badHead(QStringLiteral("INSERT, UPDATE or DELETE"));
        }
        if (!word("OR"))
            break;
    }
    if (!word("ON"))
        throw XeError(969, QStringLiteral("missing ON keyword"));
    // SCHEMA or DATABASE followed by a dot is an owner's name and is read as a table name below;
    // only the bare word means an event on the whole schema or database.
    if (i < toks.size() && (toks[i].IsWord("SCHEMA") || toks[i].IsWord("DATABASE")) &&
        !(i + 1 < toks.size() && toks[i + 1].IsOp(".")))
        unsupported(QStringLiteral("triggers on schema or database events"));
    if (i < toks.size() && toks[i].IsWord("NESTED"))
        unsupported(QStringLiteral("triggers on nested tables"));
    qualified(d.TableOwner, d.Table);
    if (word("REFERENCING")) {
        bool any = false;
        // The names can come in either order, with or without AS. PARENT is read to get past it,
        // but its alias is not kept. The aliases matter below, where they decide which binds are
        // row references.
        while (i < toks.size() && (toks[i].IsWord("NEW") || toks[i].IsWord("OLD") || toks[i].IsWord("PARENT"))) {
            const QString which = toks[i++].Text;
            word("AS");
            const QString alias = name();
            if (which == QLatin1String("NEW"))
                d.NewName = alias;
            else if (which == QLatin1String("OLD"))
                d.OldName = alias;
            any = true;
        }
        if (!any)
            badHead(QStringLiteral("REFERENCING"));
    }
    if (word("FOR")) {
        if (!word("EACH") || !word("ROW"))
            badHead(QStringLiteral("FOR EACH ROW"));
        d.EachRow = true;
    }
    if (word("DISABLE"))
        d.Enabled = false;
    else
        word("ENABLE");
    // End of the head, here the start of the body or of WHEN. It is moved behind the condition
    // when there is one, so the description covers that too.
    int headEnd = i < toks.size() ? toks[i].Pos : text.size();
    if (word("WHEN")) {
        if (!d.EachRow)
            throw XeError(4077, QStringLiteral("WHEN clause cannot be used with table level triggers"));
        if (i >= toks.size() || !toks[i].IsOp("("))
            badHead(QStringLiteral("WHEN needs a parenthesised condition"));
        const int open = i++;
        int depth = 1;
        // Counts parentheses to find the one that closes the condition: in "(a > (b))" the depth
        // goes 1, 2, 1, 0. Afterwards i is just behind it, so toks[i - 1] is the closing
        // parenthesis.
        while (i < toks.size() && depth > 0) {
            if (toks[i].IsOp("("))
                ++depth;
            else if (toks[i].IsOp(")"))
                --depth;
            ++i;
        }
        if (depth != 0)
            throw XeError(907, QStringLiteral("missing right parenthesis"));
        // Two forms are kept: the user's wording without the outer parentheses, and a runnable one
        // with them and with the colons of row references blanked.
        src.WhenAsWritten = text.mid(toks[open + 1].Pos, toks[i - 1].Pos - toks[open + 1].Pos).trimmed();
        const QStringList rowNames{d.NewName, d.OldName};
        d.When = withoutRowColons(text, toks, rowNames).mid(toks[open].Pos, toks[i - 1].End - toks[open].Pos);
        headEnd = i < toks.size() ? toks[i].Pos : text.size();
    }
    if (i >= toks.size())
        badHead(QStringLiteral("the body is missing"));
    // A statement trigger has no current row, so a row reference in its body is refused while
    // parsing and not first when it fires.
    if (!d.EachRow)
        for (int k = i; k + 1 < toks.size(); ++k)
            if (toks[k].Kind == Tok::Bind && (toks[k].Text.toUpper() == d.NewName || toks[k].Text.toUpper() == d.OldName) &&
                toks[k + 1].IsOp("."))
                throw XeError(4082, QStringLiteral("NEW or OLD references not allowed in table level triggers"));
    const int bodyStart = toks[i].Pos;
    src.Description = text.mid(nameStart, headEnd - nameStart).trimmed();
    // A CALL body is wrapped into a block: "CALL p(1);" becomes "begin p(1); end;". Trailing
    // semicolons are removed first, since the wrapper adds its own.
    if (toks[i].IsWord("CALL")) {
        src.BodyAsWritten = text.mid(bodyStart).trimmed();
        QString call = text.mid(toks[i].End).trimmed();
        while (call.endsWith(u';'))
            call.chop(1);
        d.Body = QStringLiteral("begin %1; end;").arg(call);
    } else if (toks[i].IsWord("DECLARE") || toks[i].IsWord("BEGIN")) {
        src.BodyAsWritten = text.mid(bodyStart).trimmed();
        // Keep the body's own lines and columns for error positions.
        d.Body = withoutRowColons(text, toks, {d.NewName, d.OldName}).mid(bodyStart).trimmed();
    } else {
        badHead(QStringLiteral("the body must be a PL/SQL block or CALL"));
    }
    return src;
}

// Returns copies, so the list does not point into the catalog. The order is that of the catalog
// and is also the order of firing.
QList<XeTriggerDef> EnabledTriggersOn(const XeCatalog &catalog, const QString &owner, const QString &table)
{
    QList<XeTriggerDef> out;
    for (const XeTriggerDef *t : catalog.TriggersOn(owner, table))
        if (t->Enabled)
            out << *t;
    return out;
}

// Raises ORA-04091 if a row trigger now running on this thread was fired by a statement on the
// same table. Outside row triggers the list is empty and the check costs nothing.
void CheckNotMutating(const XeTableDef &table)
{
    if (g_mutating.isEmpty())
        return;
    const QString name = table.Physical();
    if (g_mutating.contains(name))
        throw XeError(4091, QStringLiteral("table %1 is mutating, trigger/function may not see it").arg(name));
}

XeResult RunDmlWithTriggers(XeServerSession &s, const Stmt &stmt, const QString &source, QList<XeBind> *binds,
                            const XeVariables *vars, const XeTableDef &table, const QList<XeTriggerDef> &triggers)
{
    if (g_triggerDepth >= 32)
        throw XeError(36, QStringLiteral("maximum number of recursive SQL levels (50) exceeded"));
    // The destructor lowers the depth again when an exception leaves the function too. Without
    // that, a failing trigger would leave the thread's count too high for later statements.
    struct Depth {
        Depth() { ++g_triggerDepth; }
        ~Depth() { --g_triggerDepth; }
    } depth;

    // The translator turns the statement into a query that only reads the affected rows, and for
    // INSERT and UPDATE also fills columns. Nothing is written yet.
    XeTranslator tr(s, source, binds, vars);
    QString event;
    QStringList columns; // INSERT: the columns given values; UPDATE: the columns set
    XeSqlText rowsQuery;
    switch (stmt.K) {
    case Stmt::Insert:
        event = QStringLiteral("INSERT");
        rowsQuery = tr.InsertRows(stmt, columns);
        break;
    case Stmt::Update:
        event = QStringLiteral("UPDATE");
        rowsQuery = tr.UpdateRows(stmt, columns);
        break;
    default:
        event = QStringLiteral("DELETE");
        rowsQuery = tr.DeleteRows(stmt);
        break;
    }
    // Chosen after the translation because UPDATE OF triggers need the list of columns being set.
    // The choice holds for the whole statement.
    QList<XeTriggerDef> fire;
    for (const XeTriggerDef &t : triggers)
        if (t.FiresOn(event, columns))
            fire << t;
    // A single-row INSERT ... VALUES does not make its table mutating.
    const bool mutates = !(stmt.K == Stmt::Insert && !stmt.Sel && stmt.Values.size() == 1);
    // Fires the triggers of one timing and level. The table is listed as mutating only while row
    // triggers run, so statement triggers may read it.
    auto fireAll = [&](const char *timing, bool eachRow, QHash<QString, QVariant> *newRow, const QHash<QString, QVariant> *oldRow) {
        if (eachRow && mutates)
            g_mutating.append(table.Physical());
        // Removes the entry on every way out, including an exception from a trigger. Nested
        // statements add and remove in pairs, so the last entry is the one added here.
        struct Pop {
            bool on;
            ~Pop()
            {
                if (on)
                    g_mutating.removeLast();
            }
        } pop{eachRow && mutates};
        for (const XeTriggerDef &t : fire)
            if (t.EachRow == eachRow && t.Timing == QLatin1String(timing))
                s.PlSql().FireTrigger(t, table, event, newRow, oldRow);
    };

    s.BeginWrite();
    // Runs before the rows are read, so the query sees what these triggers changed. They fire once
    // even if no row is affected.
    fireAll("BEFORE", false, nullptr, nullptr);
    // The rows are collected before the first write, so changes made by the loop or by row
    // triggers do not alter which rows are visited.
    const XeResult rows = s.RunTranslated(rowsQuery, true, true);
    // RETURNING ... INTO: read from the row as written (as it was, for DELETE).
    const bool returning = !rowsQuery.ReturningInto.isEmpty();
    // Checked before any row is written or row trigger fired; a plain INTO has room for one row
    // only.
    if (returning && !rowsQuery.ReturningBulk && rows.Rows.size() > 1)
        throw XeError(1422, QStringLiteral("exact fetch returns more than requested number of rows"));
    auto readReturning = [&](const QVariant &rowid) {
        XeSqlText r;
        r.Sql = QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(rowsQuery.ReturningItems, XeQuote(table.Physical()));
        // The parameters of the items come first because the items stand before the WHERE in the
        // SQL; the rowid fills the last mark.
        r.Params = rowsQuery.ReturningParams;
        r.Params << rowid;
        r.Columns = rowsQuery.Columns;
        r.Kinds = rowsQuery.Kinds;
        r.ReturningInto = rowsQuery.ReturningInto;
        r.ReturningBulk = rowsQuery.ReturningBulk;
        r.Target = &table;
        s.runDml(r, binds);
    };
    // A comparison with NULL matches no row, so this read takes the zero-row path for the INTO
    // targets.
    if (returning && rows.Rows.isEmpty())
        readReturning(QVariant());
    const int n = int(table.Columns.size());
    qint64 changed = 0;
    for (const QVariantList &row : rows.Rows) {
        s.CheckInterrupted();
        QHash<QString, QVariant> newRow;
        QHash<QString, QVariant> oldRow;
        QVariant rowid;
        if (event == QLatin1String("INSERT")) {
            for (int k = 0; k < columns.size(); ++k)
                newRow.insert(columns[k], row.value(k));
        } else {
            // Layout of a row: the rowid, the n old values, then for UPDATE the new values of the
            // set columns. With 3 columns and 2 of them set, position 0 is the rowid, 1 to 3 are
            // old and 4 to 5 new.
            rowid = row.value(0);
            for (int k = 0; k < n; ++k)
                oldRow.insert(table.Columns[k].Name, row.value(1 + k));
            if (event == QLatin1String("UPDATE")) {
                newRow = oldRow;
                for (int k = 0; k < columns.size(); ++k)
                    newRow.insert(columns[k], row.value(1 + n + k));
            }
        }
        // BEFORE row triggers may change newRow, so the write has to be built after them.
        fireAll("BEFORE", true, &newRow, &oldRow);

        XeSqlText write;
        write.Target = &table;
        const QString physical = XeQuote(table.Physical());
        if (event == QLatin1String("INSERT")) {
            QStringList names;
            QStringList marks;
            // All columns are written, not just those the statement names, because a trigger may
            // have filled others. One that has no value is bound as NULL.
            for (const XeColumnDef &c : table.Columns) {
                names << XeQuote(c.Name);
                marks << QStringLiteral("?");
                write.Params << newRow.value(c.Name);
            }
            write.Sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(physical, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        } else if (event == QLatin1String("UPDATE")) {
            QStringList sets;
            for (const XeColumnDef &c : table.Columns) {
                const QVariant v = newRow.value(c.Name);
                const QVariant o = oldRow.value(c.Name);
                // Leaves out columns that neither the statement nor a trigger changed. Nullness is
                // compared separately, so a change between NULL and a value that compares equal to
                // it is still written.
                if (!columns.contains(c.Name) && v == o && v.isNull() == o.isNull())
                    continue;
                sets << XeQuote(c.Name) + QStringLiteral(" = ?");
                write.Params << v;
            }
            write.Params << rowid;
            write.Sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(physical, sets.join(QStringLiteral(", ")));
        } else {
            write.Params << rowid;
            write.Sql = QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(physical);
        }
        // For DELETE the values must be read while the row still exists; for the other two they
        // are read after the write.
        if (returning && event == QLatin1String("DELETE"))
            readReturning(rowid);
        changed += s.RunTranslated(write, false).RowsProcessed;
        // The new rowid is fetched before the AFTER triggers run, since an insert made by one of
        // them would replace it.
        if (returning && event != QLatin1String("DELETE"))
            readReturning(event == QLatin1String("INSERT") ? QVariant(qlonglong(sqlite3_last_insert_rowid(s.Db()))) : rowid);

        // AFTER row triggers see the row as written; what they assign to NEW goes nowhere.
        QHash<QString, QVariant> written = newRow;
        fireAll("AFTER", true, &written, &oldRow);
    }
    // Fires once after the last row, also when there were none.
    fireAll("AFTER", false, nullptr, nullptr);
    XeResult r;
    r.RowsProcessed = changed;
    return r;
}

} // namespace xe
