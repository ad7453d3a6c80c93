/*
 * Carries out DDL statements on a SQLite database that stands in for an Oracle server. Run takes
 * one parsed statement, opens the DDL, rebuilds the catalog and passes the statement to its
 * handler. A handler checks rights and names against the catalog, then changes two things that
 * must stay in step: the dictionary rows in dict's XE$ tables, and the real SQLite tables, indexes
 * and triggers, named "OWNER.NAME". Keys are enforced by unique indexes and other constraints by
 * generated triggers, so a change to a table's shape ends with new triggers for it and its
 * foreign-key neighbours. Take catalog pointers as good only until the next reload().
 */
#include "XeStandin/XeDdl.h"

#include "XeStandin/XeCatalog.h"
#include "XeStandin/XeDictionary.h"
#include "XeStandin/XePasswordFile.h"
#include "XeStandin/XeServerSession.h"
#include "XeStandin/XeSqlParser.h"
#include "XeStandin/XeSqlTranslator.h"
#include "XeStandin/XeSqlite.h"
#include "XeStandin/XeTempTables.h"
#include "XeStandin/XeTime.h"
#include "XeStandin/XeTrigger.h"

#include "Platform/Win/WinFiles.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <sqlite3.h>

namespace xe {

using namespace xe::sql;

namespace {

QString now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString q(const QString &name) { return XeQuote(name); }

// Gives the declared type of a physical column. SQLite derives a column's affinity from this text,
// so two kinds with the same text here can share a column, while a change between different texts
// makes alterTable drop the column and add it again.
QString affinity(XeKind k)
{
    switch (k) {
    // SQLite looks for "BLOB" in a declared type and then converts nothing, so the name
    // DECIMAL_BLOB still says that the column holds numbers. A plain DECIMAL would get NUMERIC
    // affinity, and a long number stored as text would be turned into a double and lose digits.
    case XeKind::Number:
    case XeKind::Integer:
        // No affinity: SQLite keeps each NUMBER in the exact form it is
        // given (a number with more digits than a double holds is text).
        return QStringLiteral("DECIMAL_BLOB");
    case XeKind::Bool:
        return QStringLiteral("NUMERIC");
    case XeKind::IntervalDS:
    case XeKind::IntervalYM:
        return QStringLiteral("INTEGER"); // nanoseconds or months (XeTime.h)
    case XeKind::Blob:
        return QStringLiteral("BLOB");
    // Character data lands here, and so does each kind without a case of its own, dates among
    // them; their values are kept as text.
    default:
        return QStringLiteral("TEXT");
    }
}

// The types whose declared length is enforced on the stored value. addColumn takes the
// dictionary's DATA_LENGTH from it, generateTriggers adds a length check for it and MODIFY tests
// existing values with it, so a type added here changes all three.
bool lengthLimited(const QString &type)
{
    return type == QLatin1String("VARCHAR2") || type == QLatin1String("NVARCHAR2") || type == QLatin1String("CHAR") ||
           type == QLatin1String("NCHAR") || type == QLatin1String("RAW");
}

// Compares two column lists without regard to order: (A, B) equals (B, A). Both lists are sorted
// as copies and the sizes must agree, so a repeated name counts and (A, A) does not equal (A).
bool sameColumnSet(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    QStringList x = a;
    QStringList y = b;
    x.sort();
    y.sort();
    return x == y;
}

// The search condition with a renamed column (Oracle keeps conditions valid).
QString renameInCondition(const QString &text, const QString &from, const QString &to)
{
    // Works on tokens and not on the raw text, so a column A is replaced in "A > 1" but left alone
    // in "AB > 1" or inside a string literal. A text that cannot be split into tokens comes back
    // unchanged.
    QList<Token> toks;
    try {
        toks = Tokenize(text);
    } catch (const XeError &) {
        return text;
    }
    QString out = text;
    // Goes from the last token to the first: a replacement can change the text's length, which
    // shifts the positions behind it but not those still to be visited.
    for (int i = int(toks.size()) - 1; i >= 0; --i) {
        const Token &t = toks[i];
        if ((t.Kind == Tok::Ident || t.Kind == Tok::QIdent) && t.Text == from)
            out.replace(t.Pos, t.End - t.Pos, XeQuote(to));
    }
    return out;
}

} // namespace

XeDdl::XeDdl(XeServerSession &session) : m_s(session) {}

// The schema a name belongs to: the first part of "OWNER.NAME", or the session's current schema
// for a bare name. The object's own name is read with last() throughout, so callers need a list
// with at least one part.
QString XeDdl::ownerOf(const QStringList &name) const
{
    return name.size() >= 2 ? name[0] : m_s.CurrentSchema();
}

// Compares with the user who logged in and not with the current schema. A session that has
// switched its current schema to another user's therefore needs to be DBA to change objects
// through bare names.
void XeDdl::requireRights(const QString &owner) const
{
    if (owner != m_s.UserName() && !m_s.IsDba())
        throw XeError(1031, QStringLiteral("insufficient privileges"));
}

// Marks the catalog as out of date and fetches it at once, so that the next step sees the
// dictionary rows just written. Treat pointers to tables, columns, constraints and indexes
// obtained before the call as no longer usable; copy what is needed later, as MODIFY does with the
// old column.
void XeDdl::reload()
{
    m_s.CatalogChanged();
    m_s.Catalog();
}

// Registers an object under a fresh id with both of its time stamps set to now. Since an existing
// row would be replaced and lose its id and creation time, code that replaces an object calls
// touch() or updates the row instead. Temporary tables and their indexes get TEMPORARY = 'Y' by a
// second statement from the caller.
void XeDdl::insertObject(const QString &owner, const QString &name, const QString &type, const QString &status,
                         bool generated)
{
    const qint64 id = XeCatalog::NextObjectId(m_s.Db(), QStringLiteral("dict"));
    XeExec(m_s.Db(),
           QStringLiteral("INSERT OR REPLACE INTO dict.\"XE$OBJ\" VALUES (?, ?, ?, ?, ?, ?, ?, 'N', ?)"),
           {id, owner, name, type, now(), now(), status, generated ? QStringLiteral("Y") : QStringLiteral("N")});
}

// Removes just the XE$OBJ row. The rows in the object's own dictionary tables and the physical
// SQLite object are the caller's business.
void XeDdl::deleteObject(const QString &owner, const QString &name, const QString &type)
{
    XeExec(m_s.Db(), QStringLiteral("DELETE FROM dict.\"XE$OBJ\" WHERE OWNER = ? AND OBJECT_NAME = ? AND OBJECT_TYPE = ?"),
           {owner, name, type});
}

// Sets the time of the last DDL and leaves id, creation time and status alone. An object that has
// no row is passed over silently, because the UPDATE then matches nothing.
void XeDdl::touch(const QString &owner, const QString &name, const QString &type)
{
    XeExec(m_s.Db(),
           QStringLiteral("UPDATE dict.\"XE$OBJ\" SET LAST_DDL_TIME = ? WHERE OWNER = ? AND OBJECT_NAME = ? AND OBJECT_TYPE = ?"),
           {now(), owner, name, type});
}

bool XeDdl::tableHasRows(const XeTableDef &t)
{
    return XeScalar(m_s.Db(), QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(q(t.Physical()))).isValid();
}

// The temporary table a DDL statement changes, or null.
const XeTableDef *XeDdl::temporaryTarget(const Stmt &s)
{
    QStringList name;
    if (s.K == Stmt::AlterTable || s.K == Stmt::CreateIndex)
        name = s.Table;
    else if (s.K == Stmt::Drop && s.ObjectType == QLatin1String("TABLE"))
        name = s.Name;
    else if (s.K == Stmt::Drop && s.ObjectType == QLatin1String("INDEX")) {
        // DROP INDEX names the index and not its table, so the table is looked up through the
        // index. An unknown index leaves the name empty and the result null; drop() later reports
        // it as ORA-01418.
        const XeIndexDef *i = m_s.Catalog().Index(ownerOf(s.Name), s.Name.last());
        name = i ? QStringList{i->TableOwner, i->Table} : QStringList();
    }
    if (name.isEmpty())
        return nullptr;
    const XeTableDef *t = m_s.Catalog().Table(ownerOf(name), name.last());
    return t && t->Temporary ? t : nullptr;
}

// Frames each statement so that it takes effect as a whole or not at all. BeginDdl on the session
// and on the temporary tables are paired with EndDdl on every way out, and the flag given to the
// session's EndDdl tells success from failure. Handlers can therefore throw halfway, after
// dropping triggers or writing dictionary rows, without restoring anything themselves.
void XeDdl::Run(const Stmt &s, const QString &source)
{
    // Another session's open transaction on a temporary table holds the
    // write lock this DDL would wait for: refuse at once, as Oracle does
    // (checked again under the lock).
    if (const XeTableDef *t = temporaryTarget(s))
        m_s.TempTables().CheckNotUsedByOthers(*t);
    m_s.BeginDdl();
    m_s.TempTables().BeginDdl();
    try {
        // Read again after BeginDdl, since another session may have changed the dictionary between
        // the check above and the start of this DDL.
        reload();
        switch (s.K) {
        case Stmt::CreateSynonym: createSynonym(s); break;
        case Stmt::CreateTable: createTable(s, source); break;
        case Stmt::CreateIndex: createIndex(s); break;
        case Stmt::CreateSequence: createSequence(s); break;
        case Stmt::CreateView: createView(s, source); break;
        case Stmt::CreateUser: createUser(s); break;
        case Stmt::CreateRole: createRole(s); break;
        case Stmt::Drop: drop(s); break;
        case Stmt::AlterTable: alterTable(s); break;
        case Stmt::AlterIndex: alterIndex(s); break;
        case Stmt::AlterSequence: alterSequence(s); break;
        case Stmt::AlterUser: alterUser(s); break;
        case Stmt::Truncate: truncate(s); break;
        case Stmt::Comment: comment(s); break;
        case Stmt::Grant: grant(s, true); break;
        case Stmt::Revoke: grant(s, false); break;
        case Stmt::Analyze: analyze(s); break;
        case Stmt::Purge: break; // nothing goes to a recycle bin here
        case Stmt::CreatePlSql:
            throw XeError(900, QStringLiteral("invalid SQL statement"));
        default:
            throw XeError(900, QStringLiteral("invalid SQL statement"));
        }
        // Stands inside the try, so an error while ending the DDL successfully goes through the
        // same handlers and ends it as failed.
        m_s.EndDdl(true);
        m_s.TempTables().EndDdl();
    } catch (const XeSqliteError &e) {
        // A raw SQLite error is turned into the session's own error, but only after the DDL has
        // been ended. XeError and other exceptions take the branch below and pass through
        // unchanged.
        m_s.EndDdl(false);
        m_s.TempTables().EndDdl();
        throw m_s.MapError(e);
    } catch (...) {
        m_s.EndDdl(false);
        m_s.TempTables().EndDdl();
        throw;
    }
}

// ---- tables --------------------------------------------------------------

void XeDdl::addColumn(const QString &owner, const QString &table, const ColumnSpec &col, int id, bool tableIsNew,
                      const QString &tablespace)
{
    // Writes the dictionary row of one column and, for an existing table, the physical column too.
    // createTable passes tableIsNew = true because it creates the SQLite table afterwards from all
    // columns at once. The spec is copied, since the type may be normalized below.
    TypeSpec t = col.Type;
    if (!t.Given())
        throw XeError(902, QStringLiteral("invalid datatype"));
    // A length of -2 stands for a type that needs a length in parentheses and came without one; it
    // must be caught before the range tests, which would report it as a wrong length instead.
    if (t.Length == -2)
        throw XeError(906, QStringLiteral("missing left parenthesis"));
    // Types that exist in PL/SQL but not for table columns; they parse as types, so they have to
    // be refused here.
    static const QSet<QString> plsqlOnly = {QStringLiteral("BOOLEAN"), QStringLiteral("PLS_INTEGER"),
                                            QStringLiteral("BINARY_INTEGER"), QStringLiteral("NATURAL"),
                                            QStringLiteral("POSITIVE"), QStringLiteral("SIGNTYPE"), QStringLiteral("STRING")};
    if (plsqlOnly.contains(t.Name))
        throw XeError(902, QStringLiteral("invalid datatype"));
    // Both limits are inclusive: VARCHAR2(1) and VARCHAR2(4000) pass, while 0 and 4001 fail with
    // ORA-00910. CHAR, NCHAR and RAW stop at 2000 in the next test.
    if ((t.Name == QLatin1String("VARCHAR2") || t.Name == QLatin1String("NVARCHAR2")) && (t.Length < 1 || t.Length > 4000))
        throw XeError(910, QStringLiteral("specified length too long for its datatype"));
    if ((t.Name == QLatin1String("CHAR") || t.Name == QLatin1String("NCHAR") || t.Name == QLatin1String("RAW")) &&
        (t.Length < 1 || t.Length > 2000))
        throw XeError(910, QStringLiteral("specified length too long for its datatype"));
    // A precision of -1 means that none was given, so a bare NUMBER passes without a range test.
    if (t.Name == QLatin1String("NUMBER") && t.Precision != -1 && (t.Precision < 1 || t.Precision > 38))
        throw XeError(1727, QStringLiteral("numeric precision specifier is out of range (1 to 38)"));
    // The binary and REAL types are stored as FLOAT with precision 126, and it is this name and
    // precision that the dictionary shows and that the kind is derived from below.
    if (t.Name == QLatin1String("REAL") || t.Name == QLatin1String("BINARY_FLOAT") || t.Name == QLatin1String("BINARY_DOUBLE")) {
        t.Name = QStringLiteral("FLOAT");
        t.Precision = 126;
    }
    // The DATA_LENGTH shown in the dictionary. 22 stays for the numeric types, which reach none of
    // the branches; the character types and RAW show their declared length and the others a fixed
    // size.
    int dataLength = 22;
    if (lengthLimited(t.Name))
        dataLength = t.Length;
    else if (t.Name == QLatin1String("DATE"))
        dataLength = 7;
    else if (t.Name.startsWith(QLatin1String("TIMESTAMP")) || t.Name.startsWith(QLatin1String("INTERVAL DAY")))
        dataLength = 11;
    else if (t.Name.startsWith(QLatin1String("INTERVAL YEAR")))
        dataLength = 5;
    else if (t.Name == QLatin1String("CLOB") || t.Name == QLatin1String("NCLOB") || t.Name == QLatin1String("BLOB"))
        dataLength = 4000;
    else if (t.Name == QLatin1String("LONG") || t.Name == QLatin1String("LONG RAW"))
        dataLength = 0;
    bool nullable = true;
    // A disabled NOT NULL leaves the column nullable. Nullability is kept as a flag of the column,
    // and generateTriggers turns that flag into the check on inserts and updates.
    for (const ConstraintSpec &c : col.Constraints)
        if (c.Type == QLatin1String("NOTNULL") && !c.Disabled)
            nullable = false;
    const XeKind kind = KindOfDataType(t.Name, t.Precision, t.Scale);
    QString defaultSql;
    // The default is translated even for a new table, where the resulting SQL is not used: an
    // invalid expression then fails the DDL and not a later insert. The dictionary keeps the text
    // as written.
    if (col.HasDefault) {
        XeTranslator tr(m_s, col.DefaultText, nullptr);
        defaultSql = tr.DefaultExpression(col.DefaultText, kind);
    }
    // Precision and scale that were not given are stored as NULL. The tests differ: a negative
    // precision counts as not given, but for the scale it is exactly -1, so NUMBER(5,-2) keeps its
    // scale of -2.
    XeExec(m_s.Db(), QStringLiteral("INSERT INTO dict.\"XE$COL\" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {owner, table, id, col.Name, t.Name, dataLength, t.Precision < 0 ? QVariant() : QVariant(t.Precision),
            t.Scale == -1 ? QVariant() : QVariant(t.Scale), nullable ? QStringLiteral("Y") : QStringLiteral("N"),
            col.HasDefault ? QVariant(col.DefaultText) : QVariant()});
    if (kind == XeKind::Clob || kind == XeKind::Blob) {
        // LONG and LONG RAW share the kinds of CLOB and BLOB but get no LOB segment, so they have
        // no row in XE$LOB.
        if (t.Name != QLatin1String("LONG") && t.Name != QLatin1String("LONG RAW")) {
            const qint64 objId = XeCatalog::NextObjectId(m_s.Db(), QStringLiteral("dict"));
            // The object id is padded to ten digits and the column id to five. Object 123 and
            // column 4 give SYS_LOB0000000123C00004$$ and, for the index,
            // SYS_IL0000000123C00004$$.
            const QString segment = QStringLiteral("SYS_LOB%1C%2$$").arg(objId, 10, 10, QLatin1Char('0')).arg(id, 5, 10, QLatin1Char('0'));
            const QString index = QStringLiteral("SYS_IL%1C%2$$").arg(objId, 10, 10, QLatin1Char('0')).arg(id, 5, 10, QLatin1Char('0'));
            XeExec(m_s.Db(), QStringLiteral("INSERT OR REPLACE INTO dict.\"XE$LOB\" VALUES (?, ?, ?, ?, ?, ?)"),
                   {owner, table, col.Name, segment, index, col.LobTablespace.isEmpty() ? tablespace : col.LobTablespace});
        }
    }
    if (!tableIsNew) {
        XeExec(m_s.Db(), QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                             .arg(q(owner + QLatin1Char('.') + table), q(col.Name), affinity(kind)));
        // SQLite leaves the new column NULL in the rows already there, so the default is written
        // into them. This must come before the NULL test below: a mandatory column with a default
        // would otherwise be refused on a table with rows.
        if (col.HasDefault)
            XeExec(m_s.Db(), QStringLiteral("UPDATE %1 SET %2 = %3")
                                 .arg(q(owner + QLatin1Char('.') + table), q(col.Name), defaultSql));
        if (!nullable) {
            // One remaining NULL is enough to refuse the column. An empty table passes, and so
            // does a filled one whose default gave each row a value.
            const QVariant anyNull = XeScalar(m_s.Db(), QStringLiteral("SELECT 1 FROM %1 WHERE %2 IS NULL LIMIT 1")
                                                            .arg(q(owner + QLatin1Char('.') + table), q(col.Name)));
            if (anyNull.isValid())
                throw XeError(1758, QStringLiteral("table must be empty to add mandatory (NOT NULL) column"));
        }
    }
}

// Builds the table in a fixed order: settle the column list, write the dictionary rows, create the
// SQLite table, add the constraints, fill it from the query, and generate the triggers last. The
// source text is needed because the translator of CREATE TABLE AS SELECT works on the statement's
// own text.
void XeDdl::createTable(const Stmt &s, const QString &source)
{
    const QString owner = ownerOf(s.Name);
    const QString name = s.Name.last();
    requireRights(owner);
    const XeCatalog &cat = m_s.Catalog();
    if (!cat.UserExists(owner))
        throw XeError(1918, QStringLiteral("user '%1' does not exist").arg(owner));
    // Looks for an object of whatever type, as a table shares its names with views, sequences,
    // synonyms and the like.
    if (!cat.ObjectType(owner, name).isEmpty())
        throw XeError(955, QStringLiteral("name is already used by an existing object"));
    // The tablespace is the one in the statement, else the owner's default, else USERS. It also
    // serves as the default for the table's LOB columns.
    QString tablespace = s.Tablespace;
    if (tablespace.isEmpty())
        tablespace = XeScalar(m_s.Db(), QStringLiteral("SELECT DEFAULT_TABLESPACE FROM dict.\"XE$USER\" WHERE USERNAME = ?"),
                              {owner}).toString();
    if (tablespace.isEmpty())
        tablespace = QStringLiteral("USERS");

    QList<ColumnSpec> columns = s.ColumnSpecs;
    XeSqlText ctas;
    if (s.AsSelect) {
        XeTranslator tr(m_s, source, nullptr);
        ctas = tr.Query(*s.AsSelect);
        // A column list in front of AS SELECT must cover the whole query: three names for a query
        // of two columns fail here. Without a list, the columns are appended one by one in the
        // loop.
        if (!columns.isEmpty() && columns.size() != ctas.Columns.size())
            throw XeError(1730, QStringLiteral("invalid number of column names specified"));
        static const QRegularExpression ident(QStringLiteral("^[A-Z][A-Z0-9_$#]*$"));
        for (int i = 0; i < ctas.Columns.size(); ++i) {
            // A column that came with its own type is left as it is; the loop completes those that
            // have a name only, and those that have neither name nor type.
            if (i < columns.size() && columns[i].Type.Given())
                continue;
            ColumnSpec c = i < columns.size() ? columns[i] : ColumnSpec();
            if (c.Name.isEmpty()) {
                c.Name = ctas.Columns[i].Name;
                // Only a name taken over from the query has to look like an ordinary identifier.
                // COUNT(*) fails for its parentheses and needs an alias, while a name from the
                // statement's own column list is not tested here.
                if (!ident.match(c.Name).hasMatch())
                    throw XeError(998, QStringLiteral("must name this expression with a column alias"));
            }
            switch (ctas.Kinds[i]) {
            // An integer result becomes NUMBER(38,0), whereas the general number below gets
            // neither precision nor scale, so that it can hold fractions.
            case XeKind::Integer: c.Type.Name = QStringLiteral("NUMBER"); c.Type.Precision = 38; c.Type.Scale = 0; break;
            case XeKind::Number: c.Type.Name = QStringLiteral("NUMBER"); break;
            case XeKind::Date: c.Type.Name = QStringLiteral("DATE"); break;
            case XeKind::Timestamp:
            case XeKind::IntervalDS:
            case XeKind::IntervalYM: {
                // The type of the query's column, by its time scale.
                const int scale = ctas.Scales.value(i, -1);
                if (ctas.Kinds[i] == XeKind::Timestamp) {
                    // A negative scale means that the query knows no precision for the timestamp;
                    // six fraction digits are then used, giving TIMESTAMP(6). The digits are part
                    // of the type's name as well as its scale.
                    c.Type.Scale = scale < 0 ? 6 : ScaleFraction(scale);
                    c.Type.Name = QStringLiteral("TIMESTAMP(%1)").arg(c.Type.Scale);
                } else if (ctas.Kinds[i] == XeKind::IntervalDS) {
                    c.Type.Precision = ScaleLead(scale);
                    c.Type.Scale = ScaleFraction(scale);
                    c.Type.Name = QStringLiteral("INTERVAL DAY(%1) TO SECOND(%2)").arg(c.Type.Precision).arg(c.Type.Scale);
                } else {
                    c.Type.Precision = ScaleLead(scale);
                    c.Type.Scale = 0;
                    c.Type.Name = QStringLiteral("INTERVAL YEAR(%1) TO MONTH").arg(c.Type.Precision);
                }
                break;
            }
            case XeKind::Clob: c.Type.Name = QStringLiteral("CLOB"); break;
            case XeKind::Blob: c.Type.Name = QStringLiteral("BLOB"); break;
            // The query gives no length for text here, so such a column gets the longest VARCHAR2
            // that addColumn accepts.
            default: c.Type.Name = QStringLiteral("VARCHAR2"); c.Type.Length = 4000; break;
            }
            if (i < columns.size())
                columns[i] = c;
            else
                columns.append(c);
        }
    }
    // Runs after the query's columns have been merged in, so two query columns with the same name
    // are caught as well as a name written twice.
    QSet<QString> names;
    for (const ColumnSpec &c : columns) {
        if (names.contains(c.Name))
            throw XeError(957, QStringLiteral("duplicate column name"));
        names.insert(c.Name);
    }
    if (columns.size() > 1000)
        throw XeError(1792, QStringLiteral("maximum number of columns in a table or view is 1000"));

    insertObject(owner, name, QStringLiteral("TABLE"));
    // The SYS$TRANSACTION or SYS$SESSION entry records whether the rows last until commit or until
    // the session ends. The physical table made below still gets created for a temporary table, as
    // the definition the sessions' copies go by.
    if (s.Temporary) {
        // The rows live in each session's TEMP copy: no tablespace of its own.
        XeExec(m_s.Db(), QStringLiteral("INSERT INTO dict.\"XE$TAB\" VALUES (?, ?, NULL, 'Y', ?, 10, 1, 255, 'NO', NULL, NULL)"),
               {owner, name, s.OnCommitPreserve ? QStringLiteral("SYS$SESSION") : QStringLiteral("SYS$TRANSACTION")});
        XeExec(m_s.Db(), QStringLiteral("UPDATE dict.\"XE$OBJ\" SET TEMPORARY = 'Y' WHERE OWNER = ? AND OBJECT_NAME = ? "
                                        "AND OBJECT_TYPE = 'TABLE'"),
               {owner, name});
    } else {
        XeExec(m_s.Db(), QStringLiteral("INSERT INTO dict.\"XE$TAB\" VALUES (?, ?, ?, 'N', NULL, 10, 1, 255, 'YES', NULL, NULL)"),
               {owner, name, tablespace});
    }
    QStringList physCols;
    int id = 1;
    // Takes each column by value, because a LOB STORAGE clause of the statement may put another
    // tablespace into it. Ids start at 1 and follow the order of the columns.
    for (ColumnSpec c : columns) {
        for (const auto &lob : s.LobStorage)
            if (lob.first == c.Name)
                c.LobTablespace = lob.second;
        addColumn(owner, name, c, id++, true, tablespace);
        physCols << q(c.Name) + QLatin1Char(' ') + affinity(KindOfDataType(c.Type.Name, c.Type.Precision, c.Type.Scale));
    }
    // The physical table carries no NOT NULL, key, check or default clause. Unique indexes and
    // triggers enforce the rules, so that violations can be reported with Oracle's messages and
    // ALTER TABLE can change a rule without rebuilding the table.
    XeExec(m_s.Db(), QStringLiteral("CREATE TABLE %1 (%2)").arg(q(owner + QLatin1Char('.') + name), physCols.join(QStringLiteral(", "))));
    reload();

    // Keys first: foreign keys of the same table may point at them.
    QList<ConstraintSpec> keys;
    QList<ConstraintSpec> others;
    for (const ColumnSpec &c : columns) {
        for (const ConstraintSpec &k : c.Constraints) {
            // An unnamed NOT NULL needs nothing more, as addColumn has already set the column's
            // flag. A named one also gets a row in XE$CONS so that it can be found and dropped by
            // name.
            if (k.Type == QLatin1String("NOTNULL") && !k.Name.isEmpty() && !k.Disabled) {
                others.append(namedNotNull(k, c.Name));
                continue;
            }
            if (k.Type == QLatin1String("NOTNULL") || k.Type == QLatin1String("NULL"))
                continue;
            (k.Type == QLatin1String("P") || k.Type == QLatin1String("U") ? keys : others).append(k);
        }
    }
    for (const ConstraintSpec &k : s.ConstraintSpecs)
        (k.Type == QLatin1String("P") || k.Type == QLatin1String("U") ? keys : others).append(k);
    // The table is still empty at this point, so the constraints are added without validating
    // rows. Each addConstraint call reloads the catalog, which is how a foreign key finds a
    // primary key added just before it.
    for (const ConstraintSpec &k : keys)
        addConstraint(owner, name, k, false);
    for (const ConstraintSpec &k : others)
        addConstraint(owner, name, k, false);

    // Copies the query's rows with the columns named one by one. It is used in two places, because
    // a permanent table is filled here but a temporary one only after the session's copy exists.
    // The unique indexes are already there, so duplicate keys fail during the copying.
    auto fill = [&] {
        QStringList cols;
        for (const ColumnSpec &c : columns)
            cols << q(c.Name);
        XeStatement st(m_s.Db(), QStringLiteral("INSERT INTO %1 (%2) %3")
                                     .arg(q(owner + QLatin1Char('.') + name), cols.join(QStringLiteral(", ")), ctas.Sql));
        st.BindAll(ctas.Params);
        while (st.Step()) {
        }
    };
    if (s.AsSelect && !s.Temporary)
        fill();
    reload();
    // Neighbours are included because the parent side of a foreign key is guarded by triggers on
    // the parent table; a parent that existed before has none yet for this new child.
    generateTriggers(relatedTables(owner, name));
    // The rows of a temporary table go to this session's copy; ON COMMIT
    // DELETE ROWS would lose them at once when the DDL commits.
    if (s.AsSelect && s.Temporary && s.OnCommitPreserve) {
        reload();
        XeTempTables &temp = m_s.TempTables();
        // The temporary tables' DDL state is ended for a moment so that Ensure can provide the
        // copy, and then begun again for the EndDdl in Run. fill() names the table without a
        // schema, and SQLite looks in temp before main, so the rows reach the copy and not the
        // definition, whose insert trigger refuses them.
        temp.EndDdl();
        temp.Ensure(m_s.Catalog());
        fill();
        temp.BeginDdl();
    }
}

// Creates the SQLite index first and records it only when that has worked. It serves CREATE INDEX
// as well as the keys of addConstraint. The key passes a validationError so that duplicate rows
// are reported as a violated constraint instead of as a failed index.
void XeDdl::createIndexObject(const QString &owner, const QString &name, const QString &tableOwner, const QString &table,
                              const QStringList &columns, const QList<bool> &desc, bool unique, const QString &tablespace,
                              bool generated, const QString &validationError)
{
    const XeCatalog &cat = m_s.Catalog();
    if (cat.Index(owner, name))
        throw XeError(955, QStringLiteral("name is already used by an existing object"));
    QStringList cols;
    // value(i) gives false past the end of the list, so a caller without sort directions can pass
    // an empty one and gets an ascending index.
    for (int i = 0; i < columns.size(); ++i)
        cols << q(columns[i]) + (desc.value(i) ? QStringLiteral(" DESC") : QString());
    try {
        XeExec(m_s.Db(), QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                             .arg(unique ? QStringLiteral("UNIQUE ") : QString(), q(owner + QLatin1Char('.') + name),
                                  q(tableOwner + QLatin1Char('.') + table), cols.join(QStringLiteral(", "))));
    } catch (const XeSqliteError &e) {
        // Building a unique index is what finds duplicates among the rows already there. Other
        // SQLite errors, and a constraint error on a non-unique index, go on to the caller.
        if ((e.Code() == SQLITE_CONSTRAINT) && unique) {
            // The text starts with a five-digit code and a colon with a blank: "02437: cannot
            // validate ..." gives 2437 from the first five characters and the message from the
            // eighth on. A caller's text must keep to that layout.
            if (!validationError.isEmpty())
                throw XeError(validationError.left(5).toInt(), validationError.mid(7));
            throw XeError(1452, QStringLiteral("cannot CREATE UNIQUE INDEX; duplicate keys found"));
        }
        throw;
    }
    QStringList d;
    for (int i = 0; i < columns.size(); ++i)
        d << (desc.value(i) ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    // Without a tablespace of its own the index is recorded in that of its table. A name that is
    // not a table in the catalog falls back to USERS.
    const QString ts = tablespace.isEmpty()
                           ? (cat.Table(tableOwner, table) ? cat.Table(tableOwner, table)->Tablespace : QStringLiteral("USERS"))
                           : tablespace;
    XeExec(m_s.Db(), QStringLiteral("INSERT INTO dict.\"XE$IND\" VALUES (?, ?, 'NORMAL', ?, ?, ?, ?, ?, ?, 10, 2, 255, "
                                    "'YES', 'VALID', ?, NULL)"),
           {owner, name, tableOwner, table, unique ? QStringLiteral("UNIQUE") : QStringLiteral("NONUNIQUE"),
            columns.join(QLatin1Char(',')), d.join(QLatin1Char(',')), ts, generated ? QStringLiteral("Y") : QStringLiteral("N")});
    insertObject(owner, name, QStringLiteral("INDEX"), QStringLiteral("VALID"), generated);
    if (const XeTableDef *t = cat.Table(tableOwner, table); t && t->Temporary)
        XeExec(m_s.Db(), QStringLiteral("UPDATE dict.\"XE$OBJ\" SET TEMPORARY = 'Y' WHERE OWNER = ? AND OBJECT_NAME = ? "
                                        "AND OBJECT_TYPE = 'INDEX'"),
               {owner, name});
}

// Checks one constraint, creates what enforces it and writes its XE$CONS row. validate tells
// whether the rows already in the table must satisfy it: createTable passes false for its empty
// table, ALTER TABLE mostly true. The spec is taken by value because a missing name is filled in.
// Checks and foreign keys take effect only when the caller generates the triggers afterwards.
void XeDdl::addConstraint(const QString &owner, const QString &table, ConstraintSpec c, bool validate)
{
    // Callers add several constraints in a row, and each has to see the keys, indexes and names of
    // those before it.
    reload();
    const XeCatalog &cat = m_s.Catalog();
    const XeTableDef *t = cat.Table(owner, table);
    if (!t)
        throw XeError(942, QStringLiteral("table or view does not exist"));
    if (c.Type == QLatin1String("R")) {
        // Oracle keeps foreign keys between temporary tables only.
        const QString rOwner = c.RefTable.size() >= 2 ? c.RefTable[0] : owner;
        const XeTableDef *parent = c.RefTable.isEmpty() ? nullptr : cat.Table(rOwner, c.RefTable.last());
        if (parent && parent->Temporary != t->Temporary)
            throw XeError(14455, QStringLiteral("attempt to create referential integrity constraint on temporary table"));
    }
    // Remembered before the name is filled in, since it decides later whether the dictionary shows
    // a generated name or the user's.
    const bool generated = c.Name.isEmpty();
    if (generated)
        c.Name = XeCatalog::NextSystemName(m_s.Db(), QStringLiteral("dict"), QStringLiteral("SYS_C"));
    if (cat.Constraint(owner, c.Name))
        throw XeError(2264, QStringLiteral("name already used by an existing constraint"));
    for (const QString &col : c.Columns)
        if (!t->Column(col))
            throw XeError(904, QStringLiteral("\"%1\": invalid identifier").arg(col));
    QString rOwner;
    QString rConstraint;
    QString search;
    QString indexName;
    const QString qualified = owner + QLatin1Char('.') + c.Name;

    if (c.Type == QLatin1String("P") || c.Type == QLatin1String("U")) {
        // A second primary key is refused whether the first is enabled or not, as the type alone
        // is compared.
        if (c.Type == QLatin1String("P")) {
            for (const XeConstraintDef *k : cat.ConstraintsOf(owner, table))
                if (k->Type == QLatin1String("P"))
                    throw XeError(2260, QStringLiteral("table can have only one primary key"));
            for (const QString &col : c.Columns) {
                // Only the test on existing rows depends on validate. The update below marks each
                // key column as NOT NULL in either case, and generateTriggers builds the check for
                // new rows from that.
                if (validate &&
                    XeScalar(m_s.Db(), QStringLiteral("SELECT 1 FROM %1 WHERE %2 IS NULL LIMIT 1").arg(q(t->Physical()), q(col))).isValid())
                    throw XeError(1449, QStringLiteral("column contains NULL values; cannot alter to NOT NULL"));
                XeExec(m_s.Db(), QStringLiteral("UPDATE dict.\"XE$COL\" SET NULLABLE = 'N' WHERE OWNER = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"),
                       {owner, table, col});
            }
        }
        // Here the order of columns matters: a unique index on (A, B) serves a key on (A, B) but
        // not one on (B, A). A reused index keeps its own name, and by that dropConstraint can
        // tell that it must survive the constraint.
        for (const XeIndexDef *i : cat.IndexesOf(owner, table))
            if (i->Unique && i->Columns == c.Columns) {
                indexName = i->Name; // an existing unique index enforces it
                break;
            }
        // A disabled key gets no index, so duplicates may be stored while it is disabled. Enabling
        // it comes back here and builds the index, which then finds them.
        if (indexName.isEmpty() && !c.Disabled) {
            indexName = c.Name;
            const QString err = c.Type == QLatin1String("P")
                                    ? QStringLiteral("02437: cannot validate (%1) - primary key violated").arg(qualified)
                                    : QStringLiteral("02299: cannot validate (%1) - duplicate keys found").arg(qualified);
            createIndexObject(owner, indexName, owner, table, c.Columns, {}, true, c.IndexTablespace, generated, err);
        }
    } else if (c.Type == QLatin1String("R")) {
        const QString refOwner = c.RefTable.size() >= 2 ? c.RefTable[0] : owner;
        const QString refName = c.RefTable.last();
        const XeTableDef *parent = cat.Table(refOwner, refName);
        if (!parent)
            throw XeError(942, QStringLiteral("table or view does not exist"));
        const XeConstraintDef *key = nullptr;
        for (const XeConstraintDef *k : cat.ConstraintsOf(refOwner, refName)) {
            // Without a column list the foreign key refers to the parent's primary key. With one,
            // a primary or a unique key over just those columns is wanted. The two cases fail with
            // different errors below.
            if (c.RefColumns.isEmpty() ? k->Type == QLatin1String("P")
                                       : ((k->Type == QLatin1String("P") || k->Type == QLatin1String("U")) &&
                                          sameColumnSet(k->Columns, c.RefColumns))) {
                key = k;
                break;
            }
        }
        if (!key) {
            if (c.RefColumns.isEmpty())
                throw XeError(2268, QStringLiteral("referenced table does not have a primary key"));
            throw XeError(2270, QStringLiteral("no matching unique or primary key for this column-list"));
        }
        if (key->Columns.size() != c.Columns.size())
            throw XeError(2256, QStringLiteral("number of referencing columns must match referenced columns"));
        // The foreign key is stored by the owner and name of the key it refers to, not by table
        // and columns. Renaming the parent table therefore needs no change here, but renaming the
        // key does.
        rOwner = key->Owner;
        rConstraint = key->Name;
        if (validate && !c.Disabled) {
            QStringList notNull;
            QStringList match;
            for (int i = 0; i < c.Columns.size(); ++i) {
                // A child row counts only when all its key columns are filled. With a key (A, B),
                // a row holding (1, NULL) satisfies the constraint without a parent, while (1, 2)
                // needs one.
                notNull << QStringLiteral("c.%1 IS NOT NULL").arg(q(c.Columns[i]));
                match << QStringLiteral("p.%1 = c.%2").arg(q(key->Columns[i]), q(c.Columns[i]));
            }
            if (XeScalar(m_s.Db(), QStringLiteral("SELECT 1 FROM %1 AS c WHERE %2 AND NOT EXISTS (SELECT 1 FROM %3 AS p WHERE %4) LIMIT 1")
                                       .arg(q(t->Physical()), notNull.join(QStringLiteral(" AND ")), q(parent->Physical()),
                                            match.join(QStringLiteral(" AND "))))
                    .isValid())
                throw XeError(2298, QStringLiteral("cannot validate (%1) - parent keys not found").arg(qualified));
        }
    } else if (c.Type == QLatin1String("C")) {
        search = c.CheckText;
        // The condition is parsed and translated even when the rows are not tested or the
        // constraint is disabled, so that an unknown column or a syntax error fails the DDL and
        // not the later generation of triggers.
        XeTranslator tr(m_s, c.CheckText, nullptr);
        Parser p(c.CheckText);
        const ExprP e = p.ParseStandaloneExpression();
        const QString cond = tr.RowExpression(e, *t, QStringLiteral("r"));
        // Finds rows for which the condition is false. A condition that yields NULL gives NULL for
        // NOT too, so such a row is not selected and satisfies the check, as SQL wants it.
        if (validate && !c.Disabled &&
            XeScalar(m_s.Db(), QStringLiteral("SELECT 1 FROM %1 AS r WHERE NOT (%2) LIMIT 1").arg(q(t->Physical()), cond)).isValid())
            throw XeError(2293, QStringLiteral("cannot validate (%1) - check constraint violated").arg(qualified));
    } else {
        // Other types, such as a plain NOT NULL, have no row in XE$CONS; the column's flag is
        // their only trace.
        return;
    }
    // The delete rule is filled for foreign keys only, with NO ACTION when none was written.
    // ENABLED or DISABLED is stored together with VALIDATED or NOT VALIDATED, both taken from the
    // one Disabled flag.
    XeExec(m_s.Db(), QStringLiteral("INSERT INTO dict.\"XE$CONS\" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {owner, c.Name, c.Type, table, c.Columns.join(QLatin1Char(',')), search.isEmpty() ? QVariant() : QVariant(search),
            rOwner.isEmpty() ? QVariant() : QVariant(rOwner), rConstraint.isEmpty() ? QVariant() : QVariant(rConstraint),
            c.Type == QLatin1String("R") ? QVariant(c.DeleteRule.isEmpty() ? QStringLiteral("NO ACTION") : c.DeleteRule) : QVariant(),
            c.Disabled ? QStringLiteral("DISABLED") : QStringLiteral("ENABLED"),
            c.Deferrable ? QStringLiteral("DEFERRABLE") : QStringLiteral("NOT DEFERRABLE"),
            c.InitiallyDeferred ? QStringLiteral("DEFERRED") : QStringLiteral("IMMEDIATE"),
            c.Disabled ? QStringLiteral("NOT VALIDATED") : QStringLiteral("VALIDATED"),
            generated ? QStringLiteral("GENERATED NAME") : QStringLiteral("USER NAME"),
            indexName.isEmpty() ? QVariant() : QVariant(indexName), now()});
    reload();
}

// A named NOT NULL constraint is kept as Oracle shows it: a check
// constraint "COL" IS NOT NULL on the column (the column's NOT NULL is what
// enforces it, with ORA-01400), so that it can be dropped by its name.
ConstraintSpec XeDdl::namedNotNull(const ConstraintSpec &k, const QString &column)
{
    ConstraintSpec c = k;
    c.Type = QStringLiteral("C");
    c.Columns = QStringList{column};
    c.CheckText = QStringLiteral("\"%1\" IS NOT NULL").arg(column);
    return c;
}

// Recognizes the constraints made by namedNotNull by their exact text, quotes included, so the two
// must be changed together. A check that the user wrote as COL IS NOT NULL does not match and
// leaves the column's flag alone when it goes.
bool XeDdl::isNotNullOf(const XeConstraintDef &c, const QString &column)
{
    return c.Type == QLatin1String("C") && c.Search == QStringLiteral("\"%1\" IS NOT NULL").arg(column);
}

// Removes the constraint and what was made for it alone. An unknown name is ignored; callers that
// must report it have looked it up before. Foreign keys referring to the constraint and the
// generated triggers are left to the caller.
void XeDdl::dropConstraint(const QString &owner, const QString &name)
{
    const XeCatalog &cat = m_s.Catalog();
    const XeConstraintDef *c = cat.Constraint(owner, name);
    if (!c)
        return;
    const QString indexName = c->IndexName;
    // A key's own index bears the name of the constraint, as addConstraint made it so. An index
    // the user had created before, under another name, was only borrowed and stays.
    const bool ownsIndex = !indexName.isEmpty() && (c->Type == QLatin1String("P") || c->Type == QLatin1String("U")) &&
                           indexName == c->Name;
    // For a named NOT NULL, the column's flag is what refuses NULLs, so deleting the XE$CONS row
    // alone would change nothing for the data.
    if (c->Columns.size() == 1 && isNotNullOf(*c, c->Columns[0]))
        XeExec(m_s.Db(), QStringLiteral("UPDATE dict.\"XE$COL\" SET NULLABLE = 'Y' WHERE OWNER = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"),
               {owner, c->Table, c->Columns[0]});
    XeExec(m_s.Db(), QStringLiteral("DELETE FROM dict.\"XE$CONS\" WHERE OWNER = ? AND CONSTRAINT_NAME = ?"), {owner, name});
    if (ownsIndex && cat.Index(owner, indexName)) {
        XeExec(m_s.Db(), QStringLiteral("DROP INDEX IF EXISTS %1").arg(q(owner + QLatin1Char('.') + indexName)));
        XeExec(m_s.Db(), QStringLiteral("DELETE FROM dict.\"XE$IND\" WHERE OWNER = ? AND INDEX_NAME = ?"), {owner, indexName});
        deleteObject(owner, indexName, QStringLiteral("INDEX"));
    }
    reload();
}

// ---- triggers ------------------------------------------------------------

QStringList XeDdl::relatedTables(const QString &owner, const QString &table)
{
    const XeCatalog &cat = m_s.Catalog();
    // The table itself comes first, then the parents of its foreign keys, then its children, each
    // once; a table that refers to itself is not listed again. These are the tables whose
    // generated triggers may name this one. Compute the list before constraints or the table go,
    // as the links are read from the catalog.
    QStringList out{owner + QLatin1Char('.') + table};
    for (const XeConstraintDef *c : cat.ConstraintsOf(owner, table)) {
        if (c->Type != QLatin1String("R"))
            continue;
        if (const XeConstraintDef *ref = cat.Constraint(c->ROwner, c->RConstraint)) {
            const QString p = ref->Owner + QLatin1Char('.') + ref->Table;
            if (!out.contains(p))
                out << p;
        }
    }
    for (const XeConstraintDef *c : cat.ForeignKeysTo(owner, table)) {
        const QString p = c->Owner + QLatin1Char('.') + c->Table;
        if (!out.contains(p))
            out << p;
    }
    return out;
}

// The values a CHAR(n) column already holds (a default given to the rows
// of a new column, a column made longer) are blank-padded to n.
void XeDdl::padCharColumn(const QString &owner, const QString &table, const QString &column)
{
    // The column may have been added or changed a moment ago, so its current length has to be read
    // anew. A column without a CHAR length, or a table that is gone, is left alone.
    reload();
    const XeTableDef *t = m_s.Catalog().Table(owner, table);
    const XeColumnDef *c = t ? t->Column(column) : nullptr;
    if (!c || !c->CharLength())
        return;
    // Only values that are too short are rewritten: in a CHAR(5) column 'AB' gets three blanks.
    // length() of NULL is NULL, which fails the comparison, so NULLs stay.
    XeExec(m_s.Db(), QStringLiteral("UPDATE %1 SET %2 = xe_charpad(%2, %3) WHERE length(%2) < %3")
                         .arg(q(t->Physical()), q(c->Name))
                         .arg(c->CharLength()));
}

// Removes the generated triggers of the given tables, known by the prefix XE$ in their names. The
// triggers of a disabled function-based index begin with FBI$ and survive, so an unrelated ALTER
// TABLE does not open the table for changes. The names are read into a list before the first DROP,
// as dropping alters the table being queried.
void XeDdl::dropTriggers(const QStringList &physicalTables)
{
    for (const QString &table : physicalTables) {
        const QList<QVariantList> rows =
            XeRows(m_s.Db(), QStringLiteral("SELECT name FROM main.sqlite_master WHERE type = 'trigger' AND tbl_name = ? "
                                            "AND substr(name, 1, 3) = 'XE$'"),
                   {table});
        for (const QVariantList &r : rows)
            XeExec(m_s.Db(), QStringLiteral("DROP TRIGGER IF EXISTS main.%1").arg(q(r[0].toString())));
    }
}

// Replaces the generated triggers of a set of "OWNER.TABLE" names. It loads the dictionary first,
// so callers may write their rows and call it right away. Names no longer in the catalog, such as
// a dropped table, are passed over in the rebuilding.
void XeDdl::generateTriggers(const QStringList &physicalTables)
{
    reload();
    const XeCatalog &cat = m_s.Catalog();
    // All tables are checked before the first trigger is dropped, so a table in use stops the
    // operation at its start.
    for (const QString &p : physicalTables) {
        // Splits at the first dot, so the table's name may hold further dots but the owner's may
        // not.
        const int dot = p.indexOf(u'.');
        if (const XeTableDef *t = cat.Table(p.left(dot), p.mid(dot + 1)))
            m_s.TempTables().CheckNotInUse(*t);
    }
    dropTriggers(physicalTables);
    for (const QString &p : physicalTables) {
        const int dot = p.indexOf(u'.');
        if (const XeTableDef *t = cat.Table(p.left(dot), p.mid(dot + 1)))
            generateTriggers(*t);
    }
}

// Turns the catalog's rules for one table into SQLite triggers: BEFORE triggers for NULLs, lengths
// and checks, AFTER triggers for blank-padding and for both sides of each foreign key. The old
// ones must be gone, as CREATE TRIGGER fails on an existing name. RAISE can pass on only a text,
// so the ORA number is put into the message.
void XeDdl::generateTriggers(const XeTableDef &t)
{
    const XeCatalog &cat = m_s.Catalog();
    sqlite3 *db = m_s.Db();
    const QString phys = q(t.Physical());
    if (t.Temporary) {
        // Rows belong in the sessions' copies (XeTempTables), never here.
        XeExec(db, QStringLiteral("CREATE TRIGGER main.%1 BEFORE INSERT ON %2 BEGIN SELECT RAISE(ABORT, %3); END")
                       .arg(q(QStringLiteral("XE$GT$") + t.Physical()), phys,
                            XeLiteral(QStringLiteral("ORA-00600: internal error code, arguments: [temporary table %1 "
                                                     "has no session copy]").arg(t.Physical()))));
    }
    auto colName = [&](const QString &c) {
        return QStringLiteral("\"%1\".\"%2\".\"%3\"").arg(t.Owner, t.Name, c);
    };
    // Both lists become the body of one trigger each, and the statements run in the order in which
    // they are added. NULL tests come first, so a missing value in a column with a named NOT NULL
    // gives ORA-01400 and not the ORA-02290 of its check constraint.
    QStringList onInsert;
    QStringList onUpdate;
    for (const XeColumnDef &c : t.Columns) {
        if (!c.Nullable) {
            onInsert << QStringLiteral("SELECT RAISE(ABORT, %1) WHERE NEW.%2 IS NULL;")
                            .arg(XeLiteral(QStringLiteral("ORA-01400: cannot insert NULL into (%1)").arg(colName(c.Name))), q(c.Name));
            onUpdate << QStringLiteral("SELECT RAISE(ABORT, %1) WHERE NEW.%2 IS NULL;")
                            .arg(XeLiteral(QStringLiteral("ORA-01407: cannot update (%1) to NULL").arg(colName(c.Name))), q(c.Name));
        }
    }
    for (const XeColumnDef &c : t.Columns) {
        // The length goes through xe_check_length on insert and on update; the quoted name handed
        // to it as the third argument is the full "OWNER"."TABLE"."COLUMN".
        if (lengthLimited(c.DataType) && c.Length > 0) {
            const QString check = QStringLiteral("SELECT xe_check_length(NEW.%1, %2, %3);")
                                      .arg(q(c.Name))
                                      .arg(c.Length)
                                      .arg(XeLiteral(colName(c.Name)));
            onInsert << check;
            onUpdate << check;
        }
    }
    for (const XeConstraintDef *k : cat.ConstraintsOf(t.Owner, t.Name)) {
        // A disabled constraint simply gets no trigger, so switching it on or off takes effect
        // only once the triggers are generated again.
        if (k->Type != QLatin1String("C") || !k->Enabled)
            continue;
        Parser p(k->Search);
        const ExprP e = p.ParseStandaloneExpression();
        XeTranslator tr(m_s, k->Search, nullptr);
        // The same condition as in addConstraint, but read against NEW, the row being written. A
        // condition that yields NULL lets the row pass.
        const QString cond = tr.RowExpression(e, t, QStringLiteral("NEW"));
        const QString stmt = QStringLiteral("SELECT RAISE(ABORT, %1) WHERE NOT (%2);")
                                 .arg(XeLiteral(QStringLiteral("ORA-02290: check constraint (%1) violated").arg(k->Qualified())), cond);
        onInsert << stmt;
        onUpdate << stmt;
    }
    // CHAR columns hold blank-padded values whichever way a value comes
    // (the statements pad what they store; this also covers the values a
    // row trigger gives).
    QStringList padSets;
    QStringList padWhen;
    for (const XeColumnDef &c : t.Columns) {
        // CharLength is zero for columns that are not CHAR, which keeps them out of both lists.
        if (const int n = c.CharLength()) {
            padSets << QStringLiteral("%1 = xe_charpad(%1, %2)").arg(q(c.Name)).arg(n);
            padWhen << QStringLiteral("length(NEW.%1) < %2").arg(q(c.Name)).arg(n);
        }
    }
    // One trigger pads all CHAR columns of the row, and it fires when at least one of them is too
    // short. The update inside it leaves full-length values, so the WHEN condition is false for
    // its own result and the padding does not start itself again. NULL makes the comparison NULL
    // and does not fire it.
    if (!padSets.isEmpty()) {
        // The event's first letter goes into the name, giving XE$CPI$ and XE$CPU$ followed by the
        // table.
        for (const char *event : {"INSERT", "UPDATE"})
            XeExec(db, QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 WHEN %4 BEGIN UPDATE %3 SET %5 WHERE rowid = NEW.rowid; END")
                           .arg(q(QStringLiteral("XE$CP%1$").arg(QLatin1Char(event[0])) + t.Physical()), QLatin1String(event), phys,
                                padWhen.join(QStringLiteral(" OR ")), padSets.join(QStringLiteral(", "))));
    }
    // Testing one list is enough: each statement added to onInsert has a counterpart in onUpdate,
    // so they are empty together. A trigger with an empty body would not be valid SQL.
    if (!onInsert.isEmpty()) {
        XeExec(db, QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 BEGIN %3 END")
                       .arg(q(QStringLiteral("XE$BI$") + t.Physical()), phys, onInsert.join(QLatin1Char(' '))));
        XeExec(db, QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE ON %2 BEGIN %3 END")
                       .arg(q(QStringLiteral("XE$BU$") + t.Physical()), phys, onUpdate.join(QLatin1Char(' '))));
    }

    // This table as the child of its foreign keys.
    for (const XeConstraintDef *fk : cat.ConstraintsOf(t.Owner, t.Name)) {
        if (fk->Type != QLatin1String("R") || !fk->Enabled)
            continue;
        // A foreign key whose referenced key or table cannot be found gets no trigger, as there is
        // nothing to compare with.
        const XeConstraintDef *ref = cat.Constraint(fk->ROwner, fk->RConstraint);
        const XeTableDef *parent = ref ? cat.Table(ref->Owner, ref->Table) : nullptr;
        if (!parent)
            continue;
        QStringList notNull;
        QStringList match;
        QStringList cols;
        for (int i = 0; i < fk->Columns.size() && i < ref->Columns.size(); ++i) {
            notNull << QStringLiteral("NEW.%1 IS NOT NULL").arg(q(fk->Columns[i]));
            // A CHAR key is compared as it will be stored: blank-padded.
            const XeColumnDef *child = t.Column(fk->Columns[i]);
            // The trigger that pads the child's value may run after this one, so the value is
            // padded within the comparison. For a CHAR(5) key, 'AB' is looked up as 'AB' with
            // three blanks, the form in which the parent holds it.
            const int pad = child ? child->CharLength() : 0;
            match << (pad ? QStringLiteral("%1 = xe_charpad(NEW.%2, %3)").arg(q(ref->Columns[i]), q(fk->Columns[i])).arg(pad)
                          : QStringLiteral("%1 = NEW.%2").arg(q(ref->Columns[i]), q(fk->Columns[i])));
            cols << q(fk->Columns[i]);
        }
        // The check is skipped when a key column is NULL, and also when xe_fk_immediate gives
        // false for this constraint. The name is passed along so that the answer can differ from
        // one constraint to another.
        const QString when = QStringLiteral("%1 AND xe_fk_immediate(%2)").arg(notNull.join(QStringLiteral(" AND ")), XeLiteral(fk->Qualified()));
        const QString body = QStringLiteral("SELECT RAISE(ABORT, %1) WHERE NOT EXISTS (SELECT 1 FROM %2 WHERE %3);")
                                 .arg(XeLiteral(QStringLiteral("ORA-02291: integrity constraint (%1) violated - parent key not found")
                                                    .arg(fk->Qualified())),
                                      q(parent->Physical()), match.join(QStringLiteral(" AND ")));
        // An AFTER trigger sees the new row in the table, so in a table that refers to itself a
        // row may be its own parent. The trigger is named after the constraint, as a table can
        // have several foreign keys.
        XeExec(db, QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 WHEN %3 BEGIN %4 END")
                       .arg(q(QStringLiteral("XE$RI$") + fk->Qualified()), phys, when, body));
        // Fires only when an UPDATE names one of the foreign key's columns; changes to other
        // columns cost no lookup in the parent.
        XeExec(db, QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 WHEN %4 BEGIN %5 END")
                       .arg(q(QStringLiteral("XE$RU$") + fk->Qualified()), cols.join(QStringLiteral(", ")), phys, when, body));
    }

    // This table as the parent of foreign keys.
    for (const XeConstraintDef *fk : cat.ForeignKeysTo(t.Owner, t.Name)) {
        if (!fk->Enabled)
            continue;
        const XeConstraintDef *ref = cat.Constraint(fk->ROwner, fk->RConstraint);
        const XeTableDef *child = cat.Table(fk->Owner, fk->Table);
        if (!ref || !child)
            continue;
        QStringList match;
        QStringList changed;
        QStringList refCols;
        QStringList setNull;
        for (int i = 0; i < fk->Columns.size() && i < ref->Columns.size(); ++i) {
            match << QStringLiteral("%1 = OLD.%2").arg(q(fk->Columns[i]), q(ref->Columns[i]));
            // IS NOT compares NULLs as values, so a change from or to NULL counts as a change.
            // With <> it would give NULL and the trigger would not fire.
            changed << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(q(ref->Columns[i]));
            refCols << q(ref->Columns[i]);
            setNull << QStringLiteral("%1 = NULL").arg(q(fk->Columns[i]));
        }
        // Used after the delete or update, when the old key is already gone from this table. A row
        // that referred only to itself is therefore no obstacle to its own deletion.
        const QString raise = QStringLiteral("SELECT RAISE(ABORT, %1) WHERE EXISTS (SELECT 1 FROM %2 WHERE %3);")
                                  .arg(XeLiteral(QStringLiteral("ORA-02292: integrity constraint (%1) violated - child record found")
                                                     .arg(fk->Qualified())),
                                       q(child->Physical()), match.join(QStringLiteral(" AND ")));
        const QString immediate = QStringLiteral("xe_fk_immediate(%1)").arg(XeLiteral(fk->Qualified()));
        // The delete rule picks one of three triggers under the same name. CASCADE and SET NULL
        // act on the children at once, without asking xe_fk_immediate; only the refusing variant
        // does.
        if (fk->DeleteRule == QLatin1String("CASCADE")) {
            XeExec(db, QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN DELETE FROM %3 WHERE %4; END")
                           .arg(q(QStringLiteral("XE$PD$") + fk->Qualified()), phys, q(child->Physical()),
                                match.join(QStringLiteral(" AND "))));
        } else if (fk->DeleteRule == QLatin1String("SET NULL")) {
            // The UPDATE fires the child's own triggers, so setting a mandatory column to NULL is
            // refused with ORA-01407 and the delete of the parent fails with it.
            XeExec(db, QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN UPDATE %3 SET %4 WHERE %5; END")
                           .arg(q(QStringLiteral("XE$PD$") + fk->Qualified()), phys, q(child->Physical()),
                                setNull.join(QStringLiteral(", ")), match.join(QStringLiteral(" AND "))));
        } else {
            XeExec(db, QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 WHEN %3 BEGIN %4 END")
                           .arg(q(QStringLiteral("XE$PD$") + fk->Qualified()), phys, immediate, raise));
        }
        // The delete rule plays no part when a key is changed: with CASCADE too, changing a parent
        // key that has children is refused. An UPDATE that writes the same value again passes,
        // because the WHEN clause asks for a real difference.
        XeExec(db, QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 WHEN (%4) AND %5 BEGIN %6 END")
                       .arg(q(QStringLiteral("XE$PU$") + fk->Qualified()), refCols.join(QStringLiteral(", ")), phys,
                            changed.join(QStringLiteral(" OR ")), immediate, raise));
    }
}

// ---- other objects -------------------------------------------------------

void XeDdl::createIndex(const Stmt &s)
{
    // The index belongs to the schema in its own name, the table to the schema in the table's
    // name, and the two can differ. Rights are asked for the index's schema.
    const QString owner = ownerOf(s.Name);
    const QString name = s.Name.last();
    requireRights(owner);
    const XeCatalog &cat = m_s.Catalog();
    const QString tableOwner = s.Table.size() >= 2 ? s.Table[0] : m_s.CurrentSchema();
    const XeTableDef *t = cat.Table(tableOwner, s.Table.last());
    if (!t)
        throw XeError(942, QStringLiteral("table or view does not exist"));
    // The parser leaves a null entry for a plain column. A single real expression sends the whole
    // index to createFunctionIndex, its plain columns included.
    for (const sql::ExprP &e : s.IndexExprs) {
        if (e) {
            const XeTableDef copy = *t;
            createFunctionIndex(s, copy);
            reload();
            return;
        }
    }
    for (const QString &c : s.IndexColumns)
        if (!t->Column(c))
            throw XeError(904, QStringLiteral("\"%1\": invalid identifier").arg(c));
    m_s.TempTables().CheckNotInUse(*t);
    // Only the same columns in the same order count as already indexed: with an index on (A, B),
    // one on (B, A) can still be created.
    for (const XeIndexDef *i : cat.IndexesOf(t->Owner, t->Name))
        if (i->Columns == s.IndexColumns)
            throw XeError(1408, QStringLiteral("such column list already indexed"));
    createIndexObject(owner, name, t->Owner, t->Name, s.IndexColumns, s.IndexDesc, s.Unique, s.Tablespace, false);
    reload();
}

namespace {


// An index expression as Oracle shows it in USER_IND_EXPRESSIONS: names
// upper-cased in quotes, no blanks around operators.
QString expressionText(const sql::Expr &e, const QStringList &storedCalls, const QString &source)
{
    // Walks the expression tree and writes each node without blanks, so a + 1 comes out as "A"+1.
    // The names in storedCalls tell the user's functions from built-in ones. source must be the
    // very text the tree was parsed from, as the last case cuts pieces out of it by position.
    auto quoted = [](const QStringList &parts) {
        QStringList out;
        for (const QString &p : parts)
            out << QLatin1Char('"') + p + QLatin1Char('"');
        return out.join(u'.');
    };
    auto sub = [&](const sql::ExprP &x) { return x ? expressionText(*x, storedCalls, source) : QString(); };
    switch (e.K) {
    case sql::Expr::Name: return quoted(e.Parts);
    case sql::Expr::Number: return e.Text;
    // A quote inside the literal is doubled again, as the tree holds the bare value: the value
    // it's is written as 'it''s'.
    case sql::Expr::String: return QLatin1Char('\'') + QString(e.Text).replace(u'\'', QLatin1String("''")) + QLatin1Char('\'');
    case sql::Expr::Null: return QStringLiteral("NULL");
    case sql::Expr::Binary: return sub(e.A) + e.Text + sub(e.B);
    case sql::Expr::Unary: return e.Text + sub(e.A);
    case sql::Expr::Func: {
        QStringList args;
        for (const sql::ExprP &a : e.Args)
            args << sub(a);
        QString name = e.Parts.join(u'.');
        // A stored function is shown with its full name in quotes. With APP.PKG.F among the stored
        // calls, a call written PKG.F matches by its ending and becomes "APP"."PKG"."F"; a
        // built-in function matches none and keeps its plain name.
        for (const QString &call : storedCalls)
            if (call.endsWith(QLatin1Char('.') + name) || call == name)
                name = quoted(call.split(u'.'));
        return name + QLatin1Char('(') + args.join(u',') + QLatin1Char(')');
    }
    // Node kinds without a case of their own are shown as the piece of source text they came from,
    // in upper case.
    default: return source.mid(e.Pos, e.End - e.Pos).toUpper();
    }
}

// Index APP.IX and event U give FBI$APP.IX$U. Creating, rebuilding, disabling and dropping an
// index all take the name from here, so they agree on which triggers to remove.
QString disabledTrigger(const QString &index, const char *event)
{
    return XeQuote(QStringLiteral("FBI$%1$%2").arg(index, QLatin1String(event)));
}

} // namespace

// Checks and records a function-based index, then has buildFunctionIndex create it from those
// records. Splitting it so means that a later ENABLE, REBUILD or RENAME goes the same way as the
// first creation.
void XeDdl::createFunctionIndex(const Stmt &s, const XeTableDef &t)
{
    const QString owner = ownerOf(s.Name);
    const QString name = s.Name.last();
    sqlite3 *db = m_s.Db();
    if (m_s.Catalog().Index(owner, name) || !m_s.Catalog().ObjectType(owner, name).isEmpty())
        throw XeError(955, QStringLiteral("name is already used by an existing object"));
    // The sessions' copies of a temporary table would not carry it.
    if (t.Temporary)
        throw XeError(3001, QStringLiteral("unimplemented feature: function-based indexes on temporary tables (the XE "
                                           "stand-in cannot run it)"));
    XeCatalog::CreateIndexExpressionTable(db, QStringLiteral("dict"));
    // Oracle names the hidden column of each expression after the table's
    // columns: SYS_NC00004$ for the first one past three columns.
    int hidden = int(t.Columns.size()) +
                 XeScalar(db, QStringLiteral("SELECT count(*) FROM dict.\"XE$IND_EXPR\" WHERE TABLE_OWNER = ? AND TABLE_NAME = ?"),
                          {t.Owner, t.Name}).toInt();
    QStringList columns;
    QStringList desc;
    for (int i = 0; i < s.IndexExprs.size(); ++i) {
        const sql::ExprP &e = s.IndexExprs[i];
        desc << (s.IndexDesc.value(i) ? QStringLiteral("DESC") : QStringLiteral("ASC"));
        // A plain column between the expressions keeps its own name in the list and gets no row in
        // XE$IND_EXPR. Its missing position there is how buildFunctionIndex knows it for a plain
        // column.
        if (!e) {
            if (!t.Column(s.IndexColumns[i]))
                throw XeError(904, QStringLiteral("\"%1\": invalid identifier").arg(s.IndexColumns[i]));
            columns << s.IndexColumns[i];
            continue;
        }
        XeTranslator tr(m_s, s.Text, nullptr);
        tr.AllowStoredFunctions(true);
        tr.RowExpression(e, t, QString()); // checks it now: columns, functions, determinism
        columns << QStringLiteral("SYS_NC%1$").arg(++hidden, 5, 10, QLatin1Char('0'));
        // Positions count from 1. Two texts are kept: the display form for the dictionary views
        // and the source as written, from which the index is translated again. The list of stored
        // functions lets functionChanged find the index when one of them changes.
        XeExec(db, QStringLiteral("INSERT INTO dict.\"XE$IND_EXPR\" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'ENABLED')"),
               {owner, name, t.Owner, t.Name, i + 1, expressionText(*e, tr.StoredCalls(), s.Text),
                s.Text.mid(e->Pos, e->End - e->Pos), desc.last(), tr.StoredCalls().join(u',')});
    }
    XeExec(db, QStringLiteral("INSERT INTO dict.\"XE$IND\" VALUES (?, ?, 'FUNCTION-BASED NORMAL', ?, ?, ?, ?, ?, ?, 10, 2, 255, "
                              "'YES', 'VALID', 'N', NULL)"),
           {owner, name, t.Owner, t.Name, s.Unique ? QStringLiteral("UNIQUE") : QStringLiteral("NONUNIQUE"),
            columns.join(u','), desc.join(u','), s.Tablespace.isEmpty() ? t.Tablespace : s.Tablespace});
    insertObject(owner, name, QStringLiteral("INDEX"));
    // Has to come last, since it reads the table, columns and expressions back from the rows
    // written above.
    buildFunctionIndex(owner, name);
}

// Makes the SQLite index of a function-based index from its expressions,
// translated anew (the functions they call must be there and deterministic).
void XeDdl::buildFunctionIndex(const QString &owner, const QString &name)
{
    // Works from the dictionary rows alone, so it serves a new index, a disabled one and a renamed
    // one alike. The index is translated, the old one dropped, the new one created and its state
    // set to ENABLED. The catalog is not reloaded here.
    sqlite3 *db = m_s.Db();
    const QList<QVariantList> head = XeRows(
        db, QStringLiteral("SELECT TABLE_OWNER, TABLE_NAME, UNIQUENESS, COLUMNS, DESCEND FROM dict.\"XE$IND\" WHERE OWNER = ? AND INDEX_NAME = ?"),
        {owner, name});
    if (head.isEmpty())
        throw XeError(1418, QStringLiteral("specified index does not exist"));
    const XeTableDef *t = m_s.Catalog().Table(head[0][0].toString(), head[0][1].toString());
    if (!t)
        throw XeError(942, QStringLiteral("table or view does not exist"));
    const XeTableDef table = *t;
    const bool unique = head[0][2].toString() == QLatin1String("UNIQUE");
    const QStringList columns = head[0][3].toString().split(u',');
    const QStringList desc = head[0][4].toString().split(u',');
    // Maps the position within the index, counted from 1, to the source of the expression there;
    // positions that are absent are plain columns.
    QHash<int, QString> sources;
    for (const QVariantList &r : XeRows(db, QStringLiteral("SELECT COLUMN_POSITION, SOURCE FROM dict.\"XE$IND_EXPR\" "
                                                          "WHERE OWNER = ? AND INDEX_NAME = ?"), {owner, name}))
        sources.insert(r[0].toInt(), r[1].toString());
    QStringList items;
    for (int i = 0; i < columns.size(); ++i) {
        QString item;
        if (sources.contains(i + 1)) {
            sql::Parser p(sources[i + 1]);
            XeTranslator tr(m_s, sources[i + 1], nullptr);
            tr.AllowStoredFunctions(true);
            // The parentheses are needed because SQLite accepts an expression as an index item
            // only in that form or as a form it can tell from a column name.
            item = QLatin1Char('(') + tr.RowExpression(p.ParseStandaloneExpression(), table, QString()) + QLatin1Char(')');
        } else {
            item = q(columns[i]);
        }
        items << item + (desc.value(i) == QLatin1String("DESC") ? QStringLiteral(" DESC") : QString());
    }
    // The blocking triggers of a disabled index go before the new index is made, so the table
    // accepts changes again. For an index that was not disabled there are none, hence IF EXISTS.
    for (const char *event : {"I", "U", "D"})
        XeExec(db, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(disabledTrigger(owner + QLatin1Char('.') + name, event)));
    // Dropping and creating anew evaluates the expressions for each row again. This is what
    // refreshes the stored values after a function's body has changed.
    XeExec(db, QStringLiteral("DROP INDEX IF EXISTS main.%1").arg(q(owner + QLatin1Char('.') + name)));
    try {
        XeExec(db, QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                       .arg(unique ? QStringLiteral("UNIQUE ") : QString(), q(owner + QLatin1Char('.') + name), q(table.Physical()),
                            items.join(QStringLiteral(", "))));
    } catch (const XeSqliteError &e) {
        // Only a unique index can meet duplicates in the expressions' values. SQLite's complaint
        // about a non-deterministic function is known by its message and becomes ORA-01743.
        if (e.Code() == SQLITE_CONSTRAINT && unique)
            throw XeError(1452, QStringLiteral("cannot CREATE UNIQUE INDEX; duplicate keys found"));
        if (e.Message().contains(QLatin1String("non-deterministic")))
            throw XeError(1743, QStringLiteral("only pure functions can be indexed"));
        throw;
    }
    XeExec(db, QStringLiteral("UPDATE dict.\"XE$IND_EXPR\" SET STATUS = 'ENABLED' WHERE OWNER = ? AND INDEX_NAME = ?"), {owner, name});
}

// A function (or package) was dropped or replaced: the function-based
// indexes calling it are disabled, as Oracle does, and their table refuses
// changes until they are rebuilt.
void XeDdl::functionChanged(const QString &owner, const QString &unit)
{
    // Finds the enabled indexes that call the unit and disables each. The same name is searched
    // for in two ways, as it may be a function of its own or a package whose functions are called.
    sqlite3 *db = m_s.Db();
    XeCatalog::CreateIndexExpressionTable(db, QStringLiteral("dict"));
    const QString standalone = owner + QLatin1Char('.') + unit;
    // FUNCTIONS lists "OWNER.NAME" and "OWNER.PACKAGE.NAME" (instr: names hold "_").
    const QList<QVariantList> rows = XeRows(
        db, QStringLiteral("SELECT DISTINCT OWNER, INDEX_NAME FROM dict.\"XE$IND_EXPR\" WHERE STATUS = 'ENABLED' AND "
                           "(instr(',' || FUNCTIONS || ',', ',' || ? || ',') > 0 OR instr(',' || FUNCTIONS, ',' || ? || '.') > 0)"),
        {standalone, standalone});
    for (const QVariantList &r : rows)
        disableFunctionIndex(r[0].toString(), r[1].toString());
}

// A disabled function-based index has no SQLite index; its table refuses
// changes until it is rebuilt, as Oracle's does.
void XeDdl::disableFunctionIndex(const QString &owner, const QString &name)
{
    sqlite3 *db = m_s.Db();
    // An index without a row in XE$IND is ignored, as there is then no table to block.
    const QList<QVariantList> head = XeRows(
        db, QStringLiteral("SELECT TABLE_OWNER, TABLE_NAME FROM dict.\"XE$IND\" WHERE OWNER = ? AND INDEX_NAME = ?"), {owner, name});
    if (head.isEmpty())
        return;
    const QString index = owner + QLatin1Char('.') + name;
    const QString table = q(head[0][0].toString() + QLatin1Char('.') + head[0][1].toString());
    XeExec(db, QStringLiteral("DROP INDEX IF EXISTS main.%1").arg(q(index)));
    const QString raise = XeLiteral(QStringLiteral("ORA-30554: function-based index %1 is disabled").arg(index));
    // All three kinds of change are blocked, deletes included. Each trigger is dropped before it
    // is created, so disabling an index that is already disabled does not fail on an existing
    // name.
    for (const auto &[event, sqlEvent] : {std::pair{"I", "INSERT"}, std::pair{"U", "UPDATE"}, std::pair{"D", "DELETE"}}) {
        XeExec(db, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(disabledTrigger(index, event)));
        XeExec(db, QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT RAISE(ABORT, %4); END")
                       .arg(disabledTrigger(index, event), QLatin1String(sqlEvent), table, raise));
    }
    XeExec(db, QStringLiteral("UPDATE dict.\"XE$IND_EXPR\" SET STATUS = 'DISABLED' WHERE OWNER = ? AND INDEX_NAME = ?"), {owner, name});
}

// Lists as "OWNER.INDEX" the function-based indexes whose expressions mention a column. It
// compares identifiers in the source texts and does not resolve them. An index is listed once,
// however many of its expressions use the column, and a text that cannot be split into tokens
// counts as not using it.
QStringList XeDdl::functionIndexesUsing(const QString &owner, const QString &table, const QString &column)
{
    sqlite3 *db = m_s.Db();
    XeCatalog::CreateIndexExpressionTable(db, QStringLiteral("dict"));
    QStringList out;
    for (const QVariantList &r : XeRows(db, QStringLiteral("SELECT OWNER, INDEX_NAME, SOURCE FROM dict.\"XE$IND_EXPR\" "
                                                          "WHERE TABLE_OWNER = ? AND TABLE_NAME = ?"), {owner, table})) {
        QList<Token> toks;
        try {
            toks = Tokenize(r[2].toString());
        } catch (const XeError &) {
        }
        const QString index = r[0].toString() + QLatin1Char('.') + r[1].toString();
        for (const Token &t : toks)
            if ((t.Kind == Tok::Ident || t.Kind == Tok::QIdent) && t.Text == column && !out.contains(index))
                out << index;
    }
    return out;
}

// Removes a function-based index entirely: the SQLite index, the triggers that may block its
// table, and its rows in three dictionary tables. It leaves the catalog as it was, so the caller
// has to reload before looking for the index.
void XeDdl::dropFunctionIndex(const QString &owner, const QString &name)
{
    sqlite3 *db = m_s.Db();
    XeExec(db, QStringLiteral("DROP INDEX IF EXISTS main.%1").arg(q(owner + QLatin1Char('.') + name)));
    for (const char *event : {"I", "U", "D"})
        XeExec(db, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(disabledTrigger(owner + QLatin1Char('.') + name, event)));
    XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$IND\" WHERE OWNER = ? AND INDEX_NAME = ?"), {owner, name});
    XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$IND_EXPR\" WHERE OWNER = ? AND INDEX_NAME = ?"), {owner, name});
    deleteObject(owner, name, QStringLiteral("INDEX"));
}

// A sequence is only a dictionary row; SQLite has no object for it. The row is written after the
// options have been checked against each other.
void XeDdl::createSequence(const Stmt &s)
{
    const QString owner = ownerOf(s.Name);
    const QString name = s.Name.last();
    requireRights(owner);
    if (!m_s.Catalog().ObjectType(owner, name).isEmpty())
        throw XeError(955, QStringLiteral("name is already used by an existing object"));
    if (s.MaxValue && s.MaxValue < s.MinValue)
        throw XeError(4021, QStringLiteral("MINVALUE must be less than MAXVALUE"));
    // For an ascending sequence that cycles, an upper end has to be known, and a MaxValue of zero
    // counts as none given.
    if (s.Cycle && s.IncrementBy > 0 && !s.MaxValue)
        throw XeError(4015, QStringLiteral("ascending sequences that CYCLE must specify MAXVALUE"));
    XeExec(m_s.Db(), QStringLiteral("INSERT INTO dict.\"XE$SEQ\" VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
           {owner, name, s.MinValue, s.MaxValue, s.IncrementBy, s.Cycle ? QStringLiteral("Y") : QStringLiteral("N"),
            s.CacheSize, s.StartWith});
    insertObject(owner, name, QStringLiteral("SEQUENCE"));
}

// Records the view's text and does not create a SQLite view. The query is translated here to find
// errors and to learn its columns; the SQL that comes out is not kept.
void XeDdl::createView(const Stmt &s, const QString &source)
{
    const QString owner = ownerOf(s.Name);
    const QString name = s.Name.last();
    requireRights(owner);
    const XeCatalog &cat = m_s.Catalog();
    const QString existing = cat.ObjectType(owner, name);
    // OR REPLACE covers a view only. A table or another object of that name is refused with or
    // without it.
    if (!existing.isEmpty() && !(existing == QLatin1String("VIEW") && s.OrReplace))
        throw XeError(955, QStringLiteral("name is already used by an existing object"));
    XeTranslator tr(m_s, source, nullptr);
    const XeSqlText t = tr.Query(*s.AsSelect);
    if (!s.ViewColumns.isEmpty() && s.ViewColumns.size() != t.Columns.size())
        throw XeError(1730, QStringLiteral("invalid number of column names specified"));
    // Without a column list the query's names become the view's, so each has to be usable and
    // unique. With a list, only its length is compared with the query's.
    if (s.ViewColumns.isEmpty()) {
        static const QRegularExpression ident(QStringLiteral("^[^\"]+$"));
        QSet<QString> seen;
        for (const XeColumn &c : t.Columns) {
            // These characters show that the name is the text of an expression, such as COUNT(*)
            // or A+B, and not a column or an alias.
            if (c.Name.contains(u'(') || c.Name.contains(u' ') || c.Name.contains(u'\'') || c.Name.contains(u'|') ||
                c.Name.contains(u'+') || c.Name.contains(u'*'))
                throw XeError(998, QStringLiteral("must name this expression with a column alias"));
            if (seen.contains(c.Name))
                throw XeError(957, QStringLiteral("duplicate column name"));
            seen.insert(c.Name);
        }
    }
    XeExec(m_s.Db(), QStringLiteral("INSERT OR REPLACE INTO dict.\"XE$VIEW\" VALUES (?, ?, ?, ?)"),
           {owner, name, s.ViewColumns.join(QLatin1Char(',')), s.ViewText});
    // A replaced view keeps its id and creation time and only gets a new time of change;
    // insertObject would give it a new id.
    if (existing.isEmpty())
        insertObject(owner, name, QStringLiteral("VIEW"));
    else
        touch(owner, name, QStringLiteral("VIEW"));
}

// ---- synonyms ------------------------------------------------------------

bool XeDdl::mayManagePublicSynonyms() const
{
    // DBAs may do it, and so may a user to whom the privilege was granted by name. The query looks
    // for the user as grantee.
    if (m_s.IsDba())
        return true;
    return XeScalar(m_s.Db(), QStringLiteral("SELECT 1 FROM dict.\"XE$GRANT\" WHERE OBJECT_NAME = '' AND GRANTEE = ? "
                                             "AND PRIVILEGE = 'CREATE PUBLIC SYNONYM'"),
                    {m_s.UserName()})
        .isValid();
}

// Writes or replaces a synonym. Public ones belong to the pseudo-owner PUBLIC and need a privilege
// of their own; private ones follow the usual rule for the schema.
void XeDdl::createSynonym(const Stmt &s)
{
    const bool isPublic = s.ObjectType == QLatin1String("PUBLIC SYNONYM");
    const QString name = s.Name.last();
    const XeCatalog &cat = m_s.Catalog();
    QString owner;
    if (isPublic) {
        // A public synonym has no schema, so a name such as APP.S is a syntax error here.
        if (s.Name.size() > 1)
            throw XeError(933, QStringLiteral("SQL command not properly ended"));
        if (!mayManagePublicSynonyms())
            throw XeError(1031, QStringLiteral("insufficient privileges"));
        owner = QStringLiteral("PUBLIC");
    } else {
        owner = ownerOf(s.Name);
        requireRights(owner);
        if (!cat.UserExists(owner))
            throw XeError(1918, QStringLiteral("user '%1' does not exist").arg(owner));
    }
    const QString targetOwner = s.ObjectName.size() >= 2 ? s.ObjectName[0] : m_s.CurrentSchema();
    const QString targetName = s.ObjectName.last();
    // Compares owner and name together: a synonym T in one schema for the table T of another is
    // fine, and so is a public one of the same name.
    if (targetOwner == owner && targetName == name)
        throw XeError(1471, QStringLiteral("cannot create a synonym with same name as object"));
    // A public name has to be free among public synonyms only, whereas a private one shares its
    // names with all objects of the schema. OR REPLACE replaces a synonym and nothing else.
    const bool exists = isPublic ? cat.Synonym(owner, name) != nullptr : !cat.ObjectType(owner, name).isEmpty();
    if (exists && !(s.OrReplace && cat.Synonym(owner, name)))
        throw XeError(955, QStringLiteral("name is already used by an existing object"));
    // The object need not exist yet: using the synonym finds out (ORA-00980).
    sqlite3 *db = m_s.Db();
    XeCatalog::CreateSynonymTable(db, QStringLiteral("dict"));
    XeExec(db, QStringLiteral("INSERT OR REPLACE INTO dict.\"XE$SYN\" VALUES (?, ?, ?, ?)"), {owner, name, targetOwner, targetName});
    if (exists)
        touch(owner, name, QStringLiteral("SYNONYM"));
    else
        insertObject(owner, name, QStringLiteral("SYNONYM"));
    reload();
}

// Each kind has its own error for a missing synonym, and existence is looked up before rights.
// drop() comes here before it tries other types, since both spellings of the object type end in
// SYNONYM.
void XeDdl::dropSynonym(const Stmt &s)
{
    const bool isPublic = s.ObjectType == QLatin1String("PUBLIC SYNONYM");
    const QString name = s.Name.last();
    const XeCatalog &cat = m_s.Catalog();
    QString owner;
    if (isPublic) {
        owner = QStringLiteral("PUBLIC");
        if (s.Name.size() > 1 || !cat.Synonym(owner, name))
            throw XeError(1432, QStringLiteral("public synonym to be dropped does not exist"));
        if (!mayManagePublicSynonyms())
            throw XeError(1031, QStringLiteral("insufficient privileges"));
    } else {
        owner = ownerOf(s.Name);
        if (cat.ObjectType(owner, name) != QLatin1String("SYNONYM"))
            throw XeError(1434, QStringLiteral("private synonym to be dropped does not exist"));
        requireRights(owner);
    }
    XeExec(m_s.Db(), QStringLiteral("DELETE FROM dict.\"XE$SYN\" WHERE OWNER = ? AND SYNONYM_NAME = ?"), {owner, name});
    deleteObject(owner, name, QStringLiteral("SYNONYM"));
    reload();
}

// Synonyms have no physical object, so only XE$SYN and XE$OBJ take the new name. Objects of the
// same owner, whatever their type, block it.
void XeDdl::renameSynonym(const QString &owner, const QString &name, const QString &to)
{
    const XeCatalog &cat = m_s.Catalog();
    if (!cat.ObjectType(owner, to).isEmpty())
        throw XeError(955, QStringLiteral("name is already used by an existing object"));
    sqlite3 *db = m_s.Db();
    XeExec(db, QStringLiteral("UPDATE dict.\"XE$SYN\" SET SYNONYM_NAME = ? WHERE OWNER = ? AND SYNONYM_NAME = ?"), {to, owner, name});
    XeExec(db, QStringLiteral("UPDATE dict.\"XE$OBJ\" SET OBJECT_NAME = ?, LAST_DDL_TIME = ? WHERE OWNER = ? AND OBJECT_NAME = ? "
                              "AND OBJECT_TYPE = 'SYNONYM'"),
           {to, now(), owner, name});
    reload();
}

void XeDdl::createUser(const Stmt &s)
{
    if (!m_s.IsDba())
        throw XeError(1031, QStringLiteral("insufficient privileges"));
    const QString user = s.Name.first();
    const XeCatalog &cat = m_s.Catalog();
    // Users and roles share one set of names, because a grantee is looked up by name alone.
    if (cat.UserExists(user) || cat.RoleExists(user))
        throw XeError(1920, QStringLiteral("user name '%1' conflicts with another user or role name").arg(user));
    XeCatalog::AddUser(m_s.Db(), QStringLiteral("dict"), user, s.Tablespace.isEmpty() ? QStringLiteral("USERS") : s.Tablespace);
    // The password goes into the password file and not into the dictionary. The file is loaded
    // whole, changed and written back. The last argument says that the new user is not a SYSDBA.
    XePasswordFile pwd(Win::ResolvePath(m_s.Instance().PwdFilePath()));
    pwd.Load();
    pwd.SetPassword(user, s.Password, false);
    pwd.Save();
}

void XeDdl::createRole(const Stmt &s)
{
    if (!m_s.IsDba())
        throw XeError(1031, QStringLiteral("insufficient privileges"));
    const QString role = s.Name.first();
    const XeCatalog &cat = m_s.Catalog();
    if (cat.UserExists(role) || cat.RoleExists(role))
        throw XeError(1921, QStringLiteral("role name '%1' conflicts with another user or role name").arg(role));
    XeCatalog::AddRole(m_s.Db(), QStringLiteral("dict"), role);
}

// Removes a table with its constraints, indexes, triggers, comments and grants. Refusals come
// first; then everything that depends on the table goes, the table itself follows, and the
// neighbours get new triggers at the end. With cascade, foreign keys of other tables are deleted
// too; DROP USER calls it that way for each table.
void XeDdl::dropTable(const QString &owner, const QString &name, bool cascade)
{
    const XeCatalog &cat = m_s.Catalog();
    const XeTableDef *t = cat.Table(owner, name);
    if (!t)
        throw XeError(942, QStringLiteral("table or view does not exist"));
    m_s.TempTables().CheckNotInUse(*t);
    // Taken while the foreign keys are still in the catalog. Once their rows are gone, nothing
    // would lead to the parents and children whose triggers still name this table.
    QStringList related = relatedTables(owner, name);
    for (const XeConstraintDef *fk : cat.ForeignKeysTo(owner, name)) {
        // A foreign key from the table to itself disappears with it and is no reason to refuse.
        if (fk->Owner == owner && fk->Table == name)
            continue;
        if (!cascade)
            throw XeError(2449, QStringLiteral("unique/primary keys in table referenced by foreign keys"));
    }
    // The neighbours' triggers are dropped along with this table's, as their bodies read from the
    // table that is about to go.
    dropTriggers(related);
    for (const XeTriggerDef *t : cat.TriggersOn(owner, name))
        dropTrigger(t->Owner, t->Name);
    for (const XeConstraintDef *fk : cat.ForeignKeysTo(owner, name))
        if (!(fk->Owner == owner && fk->Table == name))
            XeExec(m_s.Db(), QStringLiteral("DELETE FROM dict.\"XE$CONS\" WHERE OWNER = ? AND CONSTRAINT_NAME = ?"),
                   {fk->Owner, fk->Name});
    // Only dictionary rows are deleted for the indexes. SQLite removes the physical indexes, and
    // the triggers still on the table, when the table is dropped.
    for (const XeIndexDef *i : cat.IndexesOf(owner, name))
        deleteObject(i->Owner, i->Name, QStringLiteral("INDEX"));
    sqlite3 *db = m_s.Db();
    XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$IND\" WHERE TABLE_OWNER = ? AND TABLE_NAME = ?"), {owner, name});
    XeCatalog::CreateIndexExpressionTable(db, QStringLiteral("dict"));
    XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$IND_EXPR\" WHERE TABLE_OWNER = ? AND TABLE_NAME = ?"), {owner, name});
    XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$CONS\" WHERE OWNER = ? AND TABLE_NAME = ?"), {owner, name});
    XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$COL\" WHERE OWNER = ? AND TABLE_NAME = ?"), {owner, name});
    XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$LOB\" WHERE OWNER = ? AND TABLE_NAME = ?"), {owner, name});
    XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$TAB\" WHERE OWNER = ? AND TABLE_NAME = ?"), {owner, name});
    XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$COMMENT\" WHERE OWNER = ? AND TABLE_NAME = ?"), {owner, name});
    XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$GRANT\" WHERE OWNER = ? AND OBJECT_NAME = ?"), {owner, name});
    deleteObject(owner, name, QStringLiteral("TABLE"));
    XeExec(db, QStringLiteral("DROP TABLE %1").arg(q(owner + QLatin1Char('.') + name)));
    // Leaves only the neighbours. generateTriggers loads the dictionary first, so the deleted
    // foreign keys no longer produce triggers for them.
    related.removeAll(owner + QLatin1Char('.') + name);
    generateTriggers(related);
}

// Stores a compiled trigger in two places: its header in XE$TRIG, which tells when it fires, and
// its source, errors and object row through StoreUnit, as for other units. WHEN and body are kept
// as the user wrote them as well as in the form held by the definition. An empty error list marks
// it valid.
void XeDdl::StoreTrigger(const XeTriggerSource &src, const QString &text, const QList<std::tuple<int, int, QString>> &errors)
{
    const XeTriggerDef &t = src.Def;
    XeExec(m_s.Db(), QStringLiteral("INSERT OR REPLACE INTO dict.\"XE$TRIG\" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {t.Owner, t.Name, t.Timing, t.EachRow ? QStringLiteral("Y") : QStringLiteral("N"), t.Events.join(u','),
            t.UpdateColumns.join(u','), t.TableOwner, t.Table, t.NewName, t.OldName,
            src.WhenAsWritten.isEmpty() ? QVariant() : QVariant(src.WhenAsWritten),
            t.Enabled ? QStringLiteral("ENABLED") : QStringLiteral("DISABLED"), src.Description, src.BodyAsWritten, t.Body,
            t.When.isEmpty() ? QVariant() : QVariant(t.When)});
    StoreUnit(t.Owner, t.Name, QStringLiteral("TRIGGER"), text, errors.isEmpty(), errors);
}

// Clears the four dictionary places of a trigger. It does not reload, so dropTable can go through
// the catalog's list of triggers while calling it.
void XeDdl::dropTrigger(const QString &owner, const QString &name)
{
    sqlite3 *db = m_s.Db();
    XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$TRIG\" WHERE OWNER = ? AND TRIGGER_NAME = ?"), {owner, name});
    XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$SOURCE\" WHERE OWNER = ? AND NAME = ? AND TYPE = 'TRIGGER'"), {owner, name});
    XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$ERROR\" WHERE OWNER = ? AND NAME = ? AND TYPE = 'TRIGGER'"), {owner, name});
    deleteObject(owner, name, QStringLiteral("TRIGGER"));
}

// ALTER TRIGGER / PROCEDURE / FUNCTION / PACKAGE / VIEW: the object must
// exist; a trigger can be switched on and off.
void XeDdl::alterTrigger(const Stmt &s)
{
    const QString owner = ownerOf(s.Name);
    const QString name = s.Name.last();
    requireRights(owner);
    const XeCatalog &cat = m_s.Catalog();
    const QString &type = s.ObjectType;
    if (type == QLatin1String("TRIGGER")) {
        if (!cat.Trigger(owner, name))
            throw XeError(4080, QStringLiteral("trigger '%1' does not exist").arg(name));
        // Adding a D to the option gives the status: ENABLE becomes ENABLED and DISABLE becomes
        // DISABLED. Other options, such as a compile, only set the time of change below.
        if (s.Option == QLatin1String("ENABLE") || s.Option == QLatin1String("DISABLE"))
            XeExec(m_s.Db(), QStringLiteral("UPDATE dict.\"XE$TRIG\" SET STATUS = ? WHERE OWNER = ? AND TRIGGER_NAME = ?"),
                   {s.Option + QStringLiteral("D"), owner, name});
    } else if (type == QLatin1String("VIEW")) {
        if (!cat.View(owner, name))
            throw XeError(942, QStringLiteral("table or view does not exist"));
    } else if (!cat.Source(owner, name, type)) {
        throw XeError(4043, QStringLiteral("object %1 does not exist").arg(name));
    }
    // Units are checked when they run; views when they are read.
    touch(owner, name, type);
    reload();
}

// Finds the branch for the object's type, checks that the object exists, and removes its
// dictionary rows and physical parts. Tables, triggers and synonyms have methods of their own.
// Pointers from the catalog stay in use until the reload at the end.
void XeDdl::drop(const Stmt &s)
{
    // Users and roles belong to no schema, so the owner stays empty and the schema's rights are
    // not asked; their branches require a DBA instead.
    const QString owner = s.ObjectType == QLatin1String("USER") || s.ObjectType == QLatin1String("ROLE")
                              ? QString()
                              : ownerOf(s.Name);
    const QString name = s.Name.last();
    const XeCatalog &cat = m_s.Catalog();
    if (!owner.isEmpty())
        requireRights(owner);
    const QString &type = s.ObjectType;
    sqlite3 *db = m_s.Db();
    if (type.endsWith(QLatin1String("SYNONYM"))) {
        dropSynonym(s);
    } else if (type == QLatin1String("TABLE")) {
        dropTable(owner, name, s.Cascade);
    } else if (type == QLatin1String("INDEX")) {
        const XeIndexDef *i = cat.Index(owner, name);
        if (!i)
            throw XeError(1418, QStringLiteral("specified index does not exist"));
        if (const XeTableDef *t = cat.Table(i->TableOwner, i->Table))
            m_s.TempTables().CheckNotInUse(*t);
        // An index that enforces a key can go only together with the constraint, whether it was
        // made for the key or borrowed by it. Otherwise the key would stay in the dictionary with
        // nothing to enforce it.
        for (const XeConstraintDef *c : cat.ConstraintsOf(i->TableOwner, i->Table))
            if (c->IndexName == name && (c->Type == QLatin1String("P") || c->Type == QLatin1String("U")))
                throw XeError(2429, QStringLiteral("cannot drop index used for enforcement of unique/primary key"));
        XeExec(db, QStringLiteral("DROP INDEX IF EXISTS main.%1").arg(q(owner + QLatin1Char('.') + name)));
        XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$IND\" WHERE OWNER = ? AND INDEX_NAME = ?"), {owner, name});
        // A disabled index has left blocking triggers on its table. They have to go too, or the
        // table would refuse changes for an index that no longer exists.
        if (i->Type.startsWith(QLatin1String("FUNCTION-BASED"))) {
            for (const char *event : {"I", "U", "D"})
                XeExec(db, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(disabledTrigger(owner + QLatin1Char('.') + name, event)));
            XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$IND_EXPR\" WHERE OWNER = ? AND INDEX_NAME = ?"), {owner, name});
        }
        deleteObject(owner, name, QStringLiteral("INDEX"));
    } else if (type == QLatin1String("SEQUENCE")) {
        if (!cat.Sequence(owner, name))
            throw XeError(2289, QStringLiteral("sequence does not exist"));
        XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$SEQ\" WHERE OWNER = ? AND SEQUENCE_NAME = ?"), {owner, name});
        deleteObject(owner, name, QStringLiteral("SEQUENCE"));
    } else if (type == QLatin1String("VIEW")) {
        if (!cat.View(owner, name))
            throw XeError(942, QStringLiteral("table or view does not exist"));
        XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$VIEW\" WHERE OWNER = ? AND VIEW_NAME = ?"), {owner, name});
        deleteObject(owner, name, QStringLiteral("VIEW"));
    } else if (type == QLatin1String("PROCEDURE") || type == QLatin1String("FUNCTION") || type == QLatin1String("PACKAGE") ||
               type == QLatin1String("PACKAGE BODY")) {
        if (!cat.Source(owner, name, type))
            throw XeError(4043, QStringLiteral("object %1 does not exist").arg(name));
        QStringList types{type};
        // Dropping a package takes its body along, while dropping the body alone leaves the
        // package.
        if (type == QLatin1String("PACKAGE"))
            types << QStringLiteral("PACKAGE BODY");
        // Indexes that call the function are disabled and not dropped; they can be enabled again
        // once the function is back.
        if (type == QLatin1String("FUNCTION") || type == QLatin1String("PACKAGE"))
            functionChanged(owner, name);
        for (const QString &t : types) {
            XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$SOURCE\" WHERE OWNER = ? AND NAME = ? AND TYPE = ?"), {owner, name, t});
            XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$ERROR\" WHERE OWNER = ? AND NAME = ? AND TYPE = ?"), {owner, name, t});
            deleteObject(owner, name, t);
        }
    } else if (type == QLatin1String("TRIGGER")) {
        if (!cat.Trigger(owner, name))
            throw XeError(4080, QStringLiteral("trigger '%1' does not exist").arg(name));
        dropTrigger(owner, name);
    } else if (type == QLatin1String("USER")) {
        if (!m_s.IsDba())
            throw XeError(1031, QStringLiteral("insufficient privileges"));
        if (!cat.UserExists(name))
            throw XeError(1918, QStringLiteral("user '%1' does not exist").arg(name));
        // Besides the session's own user, SYS and SYSTEM are protected, connected or not.
        if (name == m_s.UserName() || name == QLatin1String("SYS") || name == QLatin1String("SYSTEM"))
            throw XeError(1940, QStringLiteral("cannot drop a user that is currently connected"));
        const QList<QVariantList> objects =
            XeRows(db, QStringLiteral("SELECT OBJECT_NAME, OBJECT_TYPE FROM dict.\"XE$OBJ\" WHERE OWNER = ?"), {name});
        if (!objects.isEmpty() && !s.Cascade)
            throw XeError(1922, QStringLiteral("CASCADE must be specified to drop '%1'").arg(name));
        // Tables go first and one by one, since they have physical parts and neighbours. The list
        // was read before as plain values, so it outlasts the reloads within dropTable, and each
        // table is looked up anew.
        for (const QVariantList &o : objects)
            if (o[1].toString() == QLatin1String("TABLE") && m_s.Catalog().Table(name, o[0].toString()))
                dropTable(name, o[0].toString(), true);
        // The loop below deletes from XE$SYN as well, so that table has to be there, even in a
        // database where no synonym was ever created.
        XeCatalog::CreateSynonymTable(db, QStringLiteral("dict"));
        for (const char *table : {"XE$SEQ", "XE$VIEW", "XE$SOURCE", "XE$ERROR", "XE$OBJ", "XE$GRANT", "XE$COMMENT", "XE$TRIG",
                                  "XE$SYN"})
            XeExec(db, QStringLiteral("DELETE FROM dict.%1 WHERE OWNER = ?").arg(q(QLatin1String(table))), {name});
        XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$USER\" WHERE USERNAME = ?"), {name});
        XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$ROLE_GRANT\" WHERE GRANTEE = ?"), {name});
        XePasswordFile pwd(Win::ResolvePath(m_s.Instance().PwdFilePath()));
        pwd.Load();
        pwd.RemoveUser(name);
        pwd.Save();
    } else if (type == QLatin1String("ROLE")) {
        if (!m_s.IsDba())
            throw XeError(1031, QStringLiteral("insufficient privileges"));
        if (!cat.RoleExists(name))
            throw XeError(1919, QStringLiteral("role '%1' does not exist").arg(name));
        XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$ROLE\" WHERE ROLE = ?"), {name});
        XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$ROLE_GRANT\" WHERE ROLE = ?"), {name});
    } else {
        throw XeError(4043, QStringLiteral("object %1 does not exist").arg(name));
    }
    reload();
}

// Handles one action per call, chosen by the action's text. Each checks first, then changes
// dictionary and SQLite table together. Most of them share the last two lines, which set the time
// of change and generate the triggers of the related tables; an action that drops triggers relies
// on that.
void XeDdl::alterTable(const Stmt &s)
{
    const QString owner = ownerOf(s.Table);
    const QString name = s.Table.last();
    requireRights(owner);
    const XeCatalog &cat = m_s.Catalog();
    // A rename may also be aimed at a synonym, which has no table definition, so it is dealt with
    // before the table is looked up.
    if (s.Option == QLatin1String("RENAME") && cat.ObjectType(owner, name) == QLatin1String("SYNONYM")) {
        renameSynonym(owner, name, s.NewName);
        return;
    }
    const XeTableDef *t = cat.Table(owner, name);
    if (t && s.Action != QLatin1String("ENABLE TRIGGERS") && s.Action != QLatin1String("DISABLE TRIGGERS"))
        m_s.TempTables().CheckNotInUse(*t);
    if (!t) {
        if (cat.View(owner, name))
            throw XeError(942, QStringLiteral("table or view does not exist"));
        throw XeError(942, QStringLiteral("table or view does not exist"));
    }
    sqlite3 *db = m_s.Db();
    const QString phys = q(t->Physical());
    const QString &a = s.Action;
    // Computed from the state before the change, so that tables losing their link to this one are
    // still in the list. ADD appends the parents of new foreign keys, and RENAME TO exchanges the
    // name.
    QStringList related = relatedTables(owner, name);

    // The triggers meant here are the user's, kept in XE$TRIG, and not the generated ones. Nothing
    // about the table's shape changes, so the common ending is skipped.
    if (a == QLatin1String("ENABLE TRIGGERS") || a == QLatin1String("DISABLE TRIGGERS")) {
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$TRIG\" SET STATUS = ? WHERE TABLE_OWNER = ? AND TABLE_NAME = ?"),
               {a.startsWith(u'E') ? QStringLiteral("ENABLED") : QStringLiteral("DISABLED"), owner, name});
        reload();
        return;
    }
    if (a == QLatin1String("ADD")) {
        // New columns are numbered on from the highest id in use: with ids 1 to 4, the next column
        // gets 5.
        int id = 0;
        for (const XeColumnDef &c : t->Columns)
            id = qMax(id, c.Id);
        for (const ColumnSpec &col : s.ColumnSpecs) {
            // The catalog is reloaded after each column, so a name given twice in the same
            // statement is refused as well as one the table already had.
            if (m_s.Catalog().Table(owner, name)->Column(col.Name))
                throw XeError(1430, QStringLiteral("column being added already exists in table"));
            ColumnSpec c = col;
            for (const auto &lob : s.LobStorage)
                if (lob.first == c.Name)
                    c.LobTablespace = lob.second;
            addColumn(owner, name, c, ++id, false, m_s.Catalog().Table(owner, name)->Tablespace);
            reload();
            padCharColumn(owner, name, c.Name);
        }
        QList<ConstraintSpec> all = s.ConstraintSpecs;
        for (const ColumnSpec &col : s.ColumnSpecs)
            for (const ConstraintSpec &k : col.Constraints) {
                if (k.Type == QLatin1String("NOTNULL") && !k.Name.isEmpty() && !k.Disabled)
                    all << namedNotNull(k, col.Name);
                else if (k.Type != QLatin1String("NOTNULL") && k.Type != QLatin1String("NULL"))
                    all << k;
            }
        // Keys come before the rest, so a foreign key added in the same statement can refer to a
        // key added with it. The rows already in the table are tested this time.
        for (const ConstraintSpec &k : all)
            if (k.Type == QLatin1String("P") || k.Type == QLatin1String("U"))
                addConstraint(owner, name, k, true);
        for (const ConstraintSpec &k : all)
            if (!(k.Type == QLatin1String("P") || k.Type == QLatin1String("U")))
                addConstraint(owner, name, k, true);
        // The parents of new foreign keys were not neighbours when the list was made; without them
        // here they would get no trigger guarding their side.
        for (const ConstraintSpec &k : all)
            if (k.Type == QLatin1String("R")) {
                const QString refOwner = k.RefTable.size() >= 2 ? k.RefTable[0] : owner;
                const QString p = refOwner + QLatin1Char('.') + k.RefTable.last();
                if (!related.contains(p))
                    related << p;
            }
    } else if (a == QLatin1String("MODIFY")) {
        for (const ColumnSpec &col : s.ColumnSpecs) {
            reload();
            const XeTableDef *cur = m_s.Catalog().Table(owner, name);
            if (!cur->Column(col.Name))
                throw XeError(904, QStringLiteral("\"%1\": invalid identifier").arg(col.Name));
            // Copied because addConstraint and the rebuilding of the column reload the catalog
            // while the old definition is still needed. hasValues below likewise tells the state
            // before the change.
            const XeColumnDef oldCopy = *cur->Column(col.Name);
            const XeColumnDef *old = &oldCopy;
            const bool hasValues =
                XeScalar(db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 IS NOT NULL LIMIT 1").arg(phys, q(col.Name))).isValid();
            if (col.Type.Given()) {
                TypeSpec nt = col.Type;
                const XeKind oldKind = old->Kind();
                const XeKind newKind = KindOfDataType(nt.Name, nt.Precision, nt.Scale);
                // NUMBER with and without a fraction counts as one family, as both are stored the
                // same way. Other changes of kind need a column without values.
                const bool sameFamily = oldKind == newKind || ((oldKind == XeKind::Number || oldKind == XeKind::Integer) &&
                                                              (newKind == XeKind::Number || newKind == XeKind::Integer));
                if (!sameFamily && hasValues)
                    throw XeError(1439, QStringLiteral("column to be modified must be empty to change datatype"));
                // Stored numbers were checked against the old precision and
                // scale only (and SQL over NUMBER(p) relies on them fitting p).
                if (hasValues && old->DataType == QLatin1String("NUMBER") && nt.Name.toUpper() == QLatin1String("NUMBER")) {
                    // A missing precision counts as 38, and a missing scale as 0 when a precision
                    // was given, else as 1000. NUMBER(10,2) to NUMBER(8,2) fails as 8 < 10. NUMBER
                    // to NUMBER(38) has equal precisions but fails as 0 < 1000: the floating
                    // column may hold fractions.
                    auto precision = [](int p) { return p < 0 ? 38 : p; };
                    auto scale = [](int p, int s) { return s != -1 ? s : p >= 0 ? 0 : 1000; }; // -1: none given; NUMBER floats
                    if (precision(nt.Precision) < precision(old->Precision) ||
                        scale(nt.Precision, nt.Scale) < scale(old->Precision, old->Scale))
                        throw XeError(1440, QStringLiteral("column to be modified must be empty to decrease precision or scale"));
                }
                // Shortening is judged by the values and not by the old length: VARCHAR2(100) may
                // become VARCHAR2(10) if no stored value is longer than 10.
                if (lengthLimited(nt.Name) && nt.Length > 0 &&
                    XeScalar(db, QStringLiteral("SELECT 1 FROM %1 WHERE length(%2) > %3 LIMIT 1").arg(phys, q(col.Name)).arg(nt.Length)).isValid())
                    throw XeError(1441, QStringLiteral("cannot decrease column length because some value is too big"));
                if (nt.Name == QLatin1String("VARCHAR2") && (nt.Length < 1 || nt.Length > 4000))
                    throw XeError(910, QStringLiteral("specified length too long for its datatype"));
                int dataLength = lengthLimited(nt.Name) ? nt.Length : (nt.Name == QLatin1String("DATE") ? 7 : 22);
                XeExec(db, QStringLiteral("UPDATE dict.\"XE$COL\" SET DATA_TYPE = ?, DATA_LENGTH = ?, DATA_PRECISION = ?, DATA_SCALE = ? "
                                          "WHERE OWNER = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"),
                       {nt.Name, dataLength, nt.Precision < 0 ? QVariant() : QVariant(nt.Precision),
                        nt.Scale == -1 ? QVariant() : QVariant(nt.Scale), owner, name, col.Name});
                // Different affinities mean different families, and those were let through above
                // only for a column without values, so dropping it loses nothing. SQLite refuses
                // to drop a column that an index or a trigger uses, which is why these go first.
                // The triggers come back at the end of the method.
                if (affinity(oldKind) != affinity(newKind)) {
                    // SQLite keeps a column's affinity: the (empty) column is made anew.
                    dropTriggers(related);
                    for (const XeIndexDef *i : m_s.Catalog().IndexesOf(owner, name))
                        if (i->Columns.contains(col.Name))
                            XeExec(db, QStringLiteral("DROP INDEX IF EXISTS %1").arg(q(i->Physical())));
                    const QStringList functionIndexes = functionIndexesUsing(owner, name, col.Name);
                    for (const QString &index : functionIndexes)
                        XeExec(db, QStringLiteral("DROP INDEX IF EXISTS main.%1").arg(q(index)));
                    XeExec(db, QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(phys, q(col.Name)));
                    XeExec(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(phys, q(col.Name), affinity(newKind)));
                    reload();
                    for (const QString &index : functionIndexes)
                        buildFunctionIndex(index.section(u'.', 0, 0), index.section(u'.', 1));
                    for (const XeIndexDef *i : m_s.Catalog().IndexesOf(owner, name)) {
                        if (!i->Columns.contains(col.Name))
                            continue;
                        QStringList cols;
                        for (const QString &c : i->Columns)
                            cols << q(c);
                        XeExec(db, QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                                       .arg(i->Unique ? QStringLiteral("UNIQUE ") : QString(), q(i->Physical()), phys,
                                            cols.join(QStringLiteral(", "))));
                    }
                }
            }
            if (col.HasDefault) {
                // The default is translated only to find errors in it. Rows already there keep
                // their values, and DEFAULT NULL is stored as no default at all.
                XeTranslator tr(m_s, col.DefaultText, nullptr);
                tr.DefaultExpression(col.DefaultText, old->Kind());
                XeExec(db, QStringLiteral("UPDATE dict.\"XE$COL\" SET DATA_DEFAULT = ? WHERE OWNER = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"),
                       {col.DefaultText.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 ? QVariant() : QVariant(col.DefaultText),
                        owner, name, col.Name});
            }
            for (const ConstraintSpec &k : col.Constraints) {
                if (k.Type == QLatin1String("NOTNULL")) {
                    if (!old->Nullable)
                        throw XeError(1442, QStringLiteral("column to be modified to NOT NULL is already NOT NULL"));
                    if (XeScalar(db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 IS NULL LIMIT 1").arg(phys, q(col.Name))).isValid())
                        throw XeError(2296, QStringLiteral("cannot enable (%1.) - null values found").arg(owner));
                    XeExec(db, QStringLiteral("UPDATE dict.\"XE$COL\" SET NULLABLE = 'N' WHERE OWNER = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"),
                           {owner, name, col.Name});
                    // The column has just been tested for NULLs and its flag is set, so the named
                    // constraint is only recorded and not validated again.
                    if (!k.Name.isEmpty())
                        addConstraint(owner, name, namedNotNull(k, col.Name), false);
                } else if (k.Type == QLatin1String("NULL")) {
                    if (old->Nullable)
                        throw XeError(1451, QStringLiteral("column to be modified to NULL cannot be modified to NULL"));
                    // A column of the primary key has to stay mandatory, so NULL is refused for it
                    // even where the column's flag alone would allow the change.
                    for (const XeConstraintDef *c : m_s.Catalog().ConstraintsOf(owner, name))
                        if (c->Type == QLatin1String("P") && c->Columns.contains(col.Name))
                            throw XeError(1451, QStringLiteral("column to be modified to NULL cannot be modified to NULL"));
                    XeExec(db, QStringLiteral("UPDATE dict.\"XE$COL\" SET NULLABLE = 'Y' WHERE OWNER = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"),
                           {owner, name, col.Name});
                    // If the NOT NULL had a name, its check constraint has to go with the flag;
                    // otherwise it would go on refusing NULLs through the generated triggers.
                    for (const XeConstraintDef *c : m_s.Catalog().ConstraintsOf(owner, name))
                        if (isNotNullOf(*c, col.Name))
                            XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$CONS\" WHERE OWNER = ? AND CONSTRAINT_NAME = ?"),
                                   {c->Owner, c->Name});
                } else {
                    ConstraintSpec kk = k;
                    addConstraint(owner, name, kk, true);
                }
            }
            padCharColumn(owner, name, col.Name);
        }
    } else if (a == QLatin1String("MODIFY CONSTRAINT")) {
        const XeConstraintDef *c = cat.Constraint(owner, s.ActionNames.first());
        if (!c)
            throw XeError(2443, QStringLiteral("Cannot drop constraint  - nonexistent constraint"));
        const ConstraintSpec &st = s.ConstraintSpecs.first();
        // Going back to IMMEDIATE is possible for each constraint, but deferring needs one that
        // was declared DEFERRABLE.
        if (st.InitiallyDeferred && !c->Deferrable)
            throw XeError(2447, QStringLiteral("cannot defer a constraint that is not deferrable"));
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$CONS\" SET \"DEFERRED\" = ? WHERE OWNER = ? AND CONSTRAINT_NAME = ?"),
               {st.InitiallyDeferred ? QStringLiteral("DEFERRED") : QStringLiteral("IMMEDIATE"), owner, c->Name});
    } else if (a == QLatin1String("DROP COLUMN")) {
        // Each column is dropped on its own, against a freshly loaded catalog, so dropping all
        // columns in one statement stops with ORA-12983 at the last one.
        for (const QString &col : s.ActionNames) {
            reload();
            const XeTableDef *cur = m_s.Catalog().Table(owner, name);
            if (!cur->Column(col))
                throw XeError(904, QStringLiteral("\"%1\": invalid identifier").arg(col));
            if (cur->Columns.size() <= 1)
                throw XeError(12983, QStringLiteral("cannot drop all columns in a table"));
            // This first pass only refuses. Without CASCADE, a key that a foreign key refers to
            // and a constraint over several columns stand in the way; a constraint on the column
            // alone goes along with it silently.
            for (const XeConstraintDef *c : m_s.Catalog().ConstraintsOf(owner, name)) {
                if (!c->Columns.contains(col) && !(c->Type == QLatin1String("C") && c->Search.contains(col, Qt::CaseInsensitive)))
                    continue;
                if ((c->Type == QLatin1String("P") || c->Type == QLatin1String("U")) && !m_s.Catalog().ForeignKeysTo(owner, name).isEmpty()) {
                    for (const XeConstraintDef *fk : m_s.Catalog().ForeignKeysTo(owner, name))
                        if (fk->RConstraint == c->Name && !s.Cascade)
                            throw XeError(12992, QStringLiteral("cannot drop parent key column"));
                }
                if (c->Columns.size() > 1 && !s.Cascade)
                    throw XeError(12991, QStringLiteral("column is referenced in a multi-column constraint"));
            }
            dropTriggers(related);
            // The names are collected before the first constraint is dropped: dropConstraint
            // reloads the catalog, and the list being walked through belongs to the state before
            // that.
            QStringList doomed;
            for (const XeConstraintDef *c : m_s.Catalog().ConstraintsOf(owner, name)) {
                if (c->Columns.contains(col) || (c->Type == QLatin1String("C") && c->Search.contains(col, Qt::CaseInsensitive))) {
                    // Foreign keys that refer to a doomed key have to go too, or their rows would
                    // point to a constraint that no longer exists.
                    for (const XeConstraintDef *fk : m_s.Catalog().ForeignKeysTo(owner, name))
                        if (fk->RConstraint == c->Name)
                            XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$CONS\" WHERE OWNER = ? AND CONSTRAINT_NAME = ?"), {fk->Owner, fk->Name});
                    doomed << c->Name;
                }
            }
            for (const QString &c : doomed)
                dropConstraint(owner, c);
            // A function-based index over the column goes with it.
            for (const QString &index : functionIndexesUsing(owner, name, col))
                dropFunctionIndex(index.section(u'.', 0, 0), index.section(u'.', 1));
            for (const XeIndexDef *i : m_s.Catalog().IndexesOf(owner, name)) {
                if (!i->Columns.contains(col))
                    continue;
                XeExec(db, QStringLiteral("DROP INDEX IF EXISTS %1").arg(q(i->Physical())));
                XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$IND\" WHERE OWNER = ? AND INDEX_NAME = ?"), {i->Owner, i->Name});
                deleteObject(i->Owner, i->Name, QStringLiteral("INDEX"));
            }
            // SQLite drops a column only when no index or trigger uses it, so this has to stay
            // behind the steps above.
            XeExec(db, QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(phys, q(col)));
            XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$COL\" WHERE OWNER = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"), {owner, name, col});
            XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$LOB\" WHERE OWNER = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"), {owner, name, col});
            XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$COMMENT\" WHERE OWNER = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"), {owner, name, col});
            // Column ids stay dense, in order.
            const QList<QVariantList> rest = XeRows(db, QStringLiteral("SELECT COLUMN_NAME FROM dict.\"XE$COL\" WHERE OWNER = ? AND "
                                                                       "TABLE_NAME = ? ORDER BY COLUMN_ID"), {owner, name});
            int id = 1;
            // After dropping column 2 of four, the ids 1, 3, 4 become 1, 2, 3. Going upwards in id
            // order keeps them unique at each step, as a column moves only into a number already
            // free.
            for (const QVariantList &r : rest)
                XeExec(db, QStringLiteral("UPDATE dict.\"XE$COL\" SET COLUMN_ID = ? WHERE OWNER = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"),
                       {id++, owner, name, r[0]});
        }
    } else if (a == QLatin1String("DROP CONSTRAINT") || a == QLatin1String("DROP PRIMARY KEY") || a == QLatin1String("DROP UNIQUE")) {
        const XeConstraintDef *c = nullptr;
        if (a == QLatin1String("DROP CONSTRAINT")) {
            c = cat.Constraint(owner, s.ActionNames.first());
            if (!c || c->Table != name)
                throw XeError(2443, QStringLiteral("Cannot drop constraint  - nonexistent constraint"));
        } else {
            // A key can be dropped without its name: the primary key by its type, a unique key by
            // its columns in whatever order they are written.
            for (const XeConstraintDef *k : cat.ConstraintsOf(owner, name)) {
                if (a == QLatin1String("DROP PRIMARY KEY") && k->Type == QLatin1String("P"))
                    c = k;
                if (a == QLatin1String("DROP UNIQUE") && k->Type == QLatin1String("U") && sameColumnSet(k->Columns, s.ActionNames))
                    c = k;
            }
            if (!c) {
                if (a == QLatin1String("DROP PRIMARY KEY"))
                    throw XeError(2441, QStringLiteral("Cannot drop nonexistent primary key"));
                throw XeError(2442, QStringLiteral("Cannot drop nonexistent unique key"));
            }
        }
        // Kept as a copy, as the definition it comes from is only good until the catalog is loaded
        // again.
        const QString cname = c->Name;
        dropTriggers(related);
        for (const XeConstraintDef *fk : cat.ForeignKeysTo(owner, name)) {
            if (fk->RConstraint != cname)
                continue;
            // With CASCADE the foreign keys referring to the key are deleted; without it, the
            // first one found stops the statement.
            if (!s.Cascade)
                throw XeError(2273, QStringLiteral("this unique/primary key is referenced by some foreign keys"));
            XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$CONS\" WHERE OWNER = ? AND CONSTRAINT_NAME = ?"), {fk->Owner, fk->Name});
        }
        dropConstraint(owner, cname);
    } else if (a == QLatin1String("RENAME COLUMN")) {
        const QString from = s.ActionNames.first();
        if (!t->Column(from))
            throw XeError(904, QStringLiteral("\"%1\": invalid identifier").arg(from));
        if (t->Column(s.NewName))
            throw XeError(957, QStringLiteral("duplicate column name"));
        // The generated triggers name the old column. They are dropped before the rename and
        // written anew from the updated dictionary at the end.
        dropTriggers(related);
        XeExec(db, QStringLiteral("PRAGMA legacy_alter_table = ON"));
        XeExec(db, QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2 TO %3").arg(phys, q(from), q(s.NewName)));
        XeExec(db, QStringLiteral("PRAGMA legacy_alter_table = OFF"));
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$COL\" SET COLUMN_NAME = ? WHERE OWNER = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"),
               {s.NewName, owner, name, from});
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$LOB\" SET COLUMN_NAME = ? WHERE OWNER = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"),
               {s.NewName, owner, name, from});
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$COMMENT\" SET COLUMN_NAME = ? WHERE OWNER = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"),
               {s.NewName, owner, name, from});
        // Replaces whole entries of a comma-separated list: with A renamed to X, "A,AB" becomes
        // "X,AB".
        auto renameList = [&](const QString &list) {
            QStringList items = list.split(u',', Qt::SkipEmptyParts);
            for (QString &i : items)
                if (i == from)
                    i = s.NewName;
            return items.join(u',');
        };
        // Checks are stored as text, so their conditions are rewritten too. The triggers are
        // generated from these texts, and one still naming the old column could not be translated
        // any more.
        for (const XeConstraintDef *c : cat.ConstraintsOf(owner, name))
            XeExec(db, QStringLiteral("UPDATE dict.\"XE$CONS\" SET COLUMNS = ?, SEARCH_CONDITION = ? WHERE OWNER = ? AND CONSTRAINT_NAME = ?"),
                   {renameList(c->Columns.join(u',')), c->Search.isEmpty() ? QVariant() : QVariant(renameInCondition(c->Search, from, s.NewName)),
                    owner, c->Name});
        for (const XeIndexDef *i : cat.IndexesOf(owner, name))
            XeExec(db, QStringLiteral("UPDATE dict.\"XE$IND\" SET COLUMNS = ? WHERE OWNER = ? AND INDEX_NAME = ?"),
                   {renameList(i->Columns.join(u',')), i->Owner, i->Name});
        // SQLite renames the column inside index expressions; their texts follow.
        for (const QString &index : functionIndexesUsing(owner, name, from))
            for (const QVariantList &r : XeRows(db, QStringLiteral("SELECT COLUMN_POSITION, SOURCE, COLUMN_EXPRESSION FROM dict.\"XE$IND_EXPR\" "
                                                                  "WHERE OWNER = ? AND INDEX_NAME = ?"),
                                                {index.section(u'.', 0, 0), index.section(u'.', 1)}))
                XeExec(db, QStringLiteral("UPDATE dict.\"XE$IND_EXPR\" SET SOURCE = ?, COLUMN_EXPRESSION = ? "
                                          "WHERE OWNER = ? AND INDEX_NAME = ? AND COLUMN_POSITION = ?"),
                       {renameInCondition(r[1].toString(), from, s.NewName), renameInCondition(r[2].toString(), from, s.NewName),
                        index.section(u'.', 0, 0), index.section(u'.', 1), r[0]});
    } else if (a == QLatin1String("RENAME TO")) {
        const QString to = s.NewName;
        if (!cat.ObjectType(owner, to).isEmpty())
            throw XeError(955, QStringLiteral("name is already used by an existing object"));
        // Tables related by foreign keys have triggers with the old table name in their bodies, so
        // theirs are dropped as well.
        dropTriggers(related);
        XeExec(db, QStringLiteral("PRAGMA legacy_alter_table = ON"));
        XeExec(db, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(phys, q(owner + QLatin1Char('.') + to)));
        XeExec(db, QStringLiteral("PRAGMA legacy_alter_table = OFF"));
        // These tables share the same pair of key columns and need the same update. Indexes are
        // filed under TABLE_OWNER instead and follow separately. Foreign keys in other tables
        // refer to a constraint's name, so they stay as they are.
        for (const char *table : {"XE$TAB", "XE$COL", "XE$LOB", "XE$COMMENT"})
            XeExec(db, QStringLiteral("UPDATE dict.%1 SET TABLE_NAME = ? WHERE OWNER = ? AND TABLE_NAME = ?").arg(q(QLatin1String(table))),
                   {to, owner, name});
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$CONS\" SET TABLE_NAME = ? WHERE OWNER = ? AND TABLE_NAME = ?"), {to, owner, name});
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$IND\" SET TABLE_NAME = ? WHERE TABLE_OWNER = ? AND TABLE_NAME = ?"), {to, owner, name});
        XeCatalog::CreateIndexExpressionTable(db, QStringLiteral("dict"));
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$IND_EXPR\" SET TABLE_NAME = ? WHERE TABLE_OWNER = ? AND TABLE_NAME = ?"), {to, owner, name});
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$OBJ\" SET OBJECT_NAME = ? WHERE OWNER = ? AND OBJECT_NAME = ? AND OBJECT_TYPE = 'TABLE'"),
               {to, owner, name});
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$GRANT\" SET OBJECT_NAME = ? WHERE OWNER = ? AND OBJECT_NAME = ?"), {to, owner, name});
        // The old name would no longer be found in the catalog, and the renamed table would be
        // left without triggers.
        related.removeAll(owner + QLatin1Char('.') + name);
        related << owner + QLatin1Char('.') + to;
    } else if (a == QLatin1String("RENAME CONSTRAINT")) {
        const XeConstraintDef *c = cat.Constraint(owner, s.ActionNames.first());
        if (!c)
            throw XeError(23292, QStringLiteral("The constraint does not exist"));
        if (cat.Constraint(owner, s.NewName))
            throw XeError(2264, QStringLiteral("name already used by an existing constraint"));
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$CONS\" SET CONSTRAINT_NAME = ? WHERE OWNER = ? AND CONSTRAINT_NAME = ?"),
               {s.NewName, owner, c->Name});
        // Foreign keys hold the name of the key they refer to and have to follow, or they would
        // lose their parent in the catalog.
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$CONS\" SET R_CONSTRAINT_NAME = ? WHERE R_OWNER = ? AND R_CONSTRAINT_NAME = ?"),
               {s.NewName, owner, c->Name});
        // The constraint's name is part of both the triggers' names and the messages they raise,
        // so they have to be generated again.
        dropTriggers(related);
    } else if (a == QLatin1String("ENABLE CONSTRAINT") || a == QLatin1String("DISABLE CONSTRAINT")) {
        const bool enable = a == QLatin1String("ENABLE CONSTRAINT");
        const XeConstraintDef *c = nullptr;
        // An empty name stands for the primary key, as in ENABLE PRIMARY KEY.
        if (s.ActionNames.first().isEmpty()) {
            for (const XeConstraintDef *k : cat.ConstraintsOf(owner, name))
                if (k->Type == QLatin1String("P"))
                    c = k;
        } else {
            c = cat.Constraint(owner, s.ActionNames.first());
        }
        if (!c || c->Table != name)
            throw XeError(2431, QStringLiteral("cannot disable constraint (%1) - no such constraint").arg(s.ActionNames.first()));
        // If the constraint is already in the wanted state, only the common ending of the method
        // runs.
        if (enable != c->Enabled) {
            // Re-adding it validates the rows (when asked) and makes its index.
            ConstraintSpec spec;
            spec.Name = c->Name;
            spec.Type = c->Type;
            spec.Columns = c->Columns;
            spec.CheckText = c->Search;
            spec.Deferrable = c->Deferrable;
            spec.InitiallyDeferred = c->InitiallyDeferred;
            spec.DeleteRule = c->DeleteRule;
            spec.Disabled = !enable;
            if (c->Type == QLatin1String("R")) {
                const XeConstraintDef *ref = cat.Constraint(c->ROwner, c->RConstraint);
                if (ref) {
                    // The foreign key is stored by the name of its key, but addConstraint wants a
                    // table and columns, so both are looked up from the key.
                    spec.RefTable = QStringList{ref->Owner, ref->Table};
                    spec.RefColumns = ref->Columns;
                }
            }
            if (c->Type == QLatin1String("C")) {
                Parser p(c->Search);
                spec.Check = p.ParseStandaloneExpression();
            }
            if (!enable && (c->Type == QLatin1String("P") || c->Type == QLatin1String("U"))) {
                // A key cannot be disabled while an enabled foreign key relies on it, since its
                // index, and with it the uniqueness of the parent, would go.
                for (const XeConstraintDef *fk : cat.ForeignKeysTo(owner, name))
                    if (fk->RConstraint == c->Name && fk->Enabled)
                        throw XeError(2297, QStringLiteral("cannot disable constraint (%1) - dependencies exist").arg(c->Qualified()));
            }
            dropTriggers(related);
            dropConstraint(owner, c->Name);
            // Disabling never tests rows; enabling does so unless NOVALIDATE-style behaviour was
            // asked for through the Validate flag. For a key, building the unique index finds
            // duplicates in either case.
            addConstraint(owner, name, spec, enable && s.Validate);
        }
    } else if (a == QLatin1String("MOVE")) {
        // Tablespaces exist only in the dictionary, so a move changes names there and leaves the
        // data where it is.
        if (!s.Tablespace.isEmpty())
            XeExec(db, QStringLiteral("UPDATE dict.\"XE$TAB\" SET TABLESPACE_NAME = ? WHERE OWNER = ? AND TABLE_NAME = ?"),
                   {s.Tablespace, owner, name});
        for (const auto &lob : s.LobStorage) {
            if (!t->Column(lob.first))
                throw XeError(904, QStringLiteral("\"%1\": invalid identifier").arg(lob.first));
            if (!lob.second.isEmpty())
                XeExec(db, QStringLiteral("UPDATE dict.\"XE$LOB\" SET TABLESPACE_NAME = ? WHERE OWNER = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"),
                       {lob.second, owner, name, lob.first});
        }
    }
    touch(owner, m_s.Catalog().Table(owner, name) ? name : s.NewName, QStringLiteral("TABLE"));
    // Loads the dictionary as it now stands and replaces the triggers of the table and its
    // neighbours, whether an action had dropped them or not.
    generateTriggers(related);
}

// Works on an existing index: enable, disable, rebuild or rename. Function-based indexes are made
// again from their stored expressions, plain ones from the catalog's column list.
void XeDdl::alterIndex(const Stmt &s)
{
    // A compile is aimed at a trigger, a view or a stored unit and not at an index, so it is
    // passed on before an index is looked up.
    if (s.Action == QLatin1String("COMPILE")) {
        alterTrigger(s);
        return;
    }
    const QString owner = ownerOf(s.Name);
    const QString name = s.Name.last();
    requireRights(owner);
    const XeIndexDef *i = m_s.Catalog().Index(owner, name);
    if (!i)
        throw XeError(1418, QStringLiteral("specified index does not exist"));
    sqlite3 *db = m_s.Db();
    const bool functionBased = i->Type.startsWith(QLatin1String("FUNCTION-BASED"));
    if (s.Action == QLatin1String("ENABLE") || s.Action == QLatin1String("DISABLE")) {
        if (!functionBased)
            throw XeError(2243, QStringLiteral("invalid ALTER INDEX or ALTER MATERIALIZED VIEW option"));
        if (s.Action == QLatin1String("ENABLE"))
            buildFunctionIndex(owner, name);
        else
            disableFunctionIndex(owner, name);
    } else if (s.Action == QLatin1String("REBUILD") && functionBased) {
        buildFunctionIndex(owner, name);
    } else if (s.Action == QLatin1String("RENAME") && functionBased) {
        if (m_s.Catalog().Index(owner, s.NewName) || !m_s.Catalog().ObjectType(owner, s.NewName).isEmpty())
            throw XeError(955, QStringLiteral("name is already used by an existing object"));
        // buildFunctionIndex sets the state to ENABLED, so renaming a disabled index would switch
        // it on again; it is refused instead.
        if (XeScalar(db, QStringLiteral("SELECT 1 FROM dict.\"XE$IND_EXPR\" WHERE OWNER = ? AND INDEX_NAME = ? AND STATUS = 'DISABLED'"),
                     {owner, name}).isValid())
            throw XeError(30554, QStringLiteral("function-based index %1.%2 is disabled").arg(owner, name));
        // SQLite cannot rename an index, so the old one is dropped here and built under the new
        // name. The dictionary rows are renamed in between, because buildFunctionIndex finds the
        // index by its new name.
        XeExec(db, QStringLiteral("DROP INDEX IF EXISTS main.%1").arg(q(i->Physical())));
        for (const char *table : {"XE$IND", "XE$IND_EXPR"})
            XeExec(db, QStringLiteral("UPDATE dict.%1 SET INDEX_NAME = ? WHERE OWNER = ? AND INDEX_NAME = ?").arg(q(QLatin1String(table))),
                   {s.NewName, owner, name});
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$OBJ\" SET OBJECT_NAME = ? WHERE OWNER = ? AND OBJECT_NAME = ? AND OBJECT_TYPE = 'INDEX'"),
               {s.NewName, owner, name});
        buildFunctionIndex(owner, s.NewName);
    } else if (s.Action == QLatin1String("REBUILD")) {
        if (!s.Tablespace.isEmpty())
            XeExec(db, QStringLiteral("UPDATE dict.\"XE$IND\" SET TABLESPACE_NAME = ? WHERE OWNER = ? AND INDEX_NAME = ?"),
                   {s.Tablespace, owner, name});
        XeExec(db, QStringLiteral("REINDEX %1").arg(q(i->Physical())));
    } else if (s.Action == QLatin1String("RENAME")) {
        if (m_s.Catalog().Index(owner, s.NewName))
            throw XeError(955, QStringLiteral("name is already used by an existing object"));
        QStringList cols;
        // The sort directions have to be given again, as the new index is made from nothing but
        // this list.
        for (int k = 0; k < i->Columns.size(); ++k)
            cols << q(i->Columns[k]) + (i->Descending.value(k) ? QStringLiteral(" DESC") : QString());
        XeExec(db, QStringLiteral("DROP INDEX %1").arg(q(i->Physical())));
        XeExec(db, QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                       .arg(i->Unique ? QStringLiteral("UNIQUE ") : QString(), q(owner + QLatin1Char('.') + s.NewName),
                            q(i->TableOwner + QLatin1Char('.') + i->Table), cols.join(QStringLiteral(", "))));
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$IND\" SET INDEX_NAME = ? WHERE OWNER = ? AND INDEX_NAME = ?"), {s.NewName, owner, name});
        // A key that uses this index refers to it by name, and drop() relies on that reference to
        // refuse dropping the index.
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$CONS\" SET INDEX_NAME = ? WHERE OWNER = ? AND INDEX_NAME = ?"), {s.NewName, owner, name});
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$OBJ\" SET OBJECT_NAME = ? WHERE OWNER = ? AND OBJECT_NAME = ? AND OBJECT_TYPE = 'INDEX'"),
               {s.NewName, owner, name});
    }
    reload();
}

// Changes only the options that the statement gives. An increment of zero, a negative limit or
// cache size, and neither CYCLE nor NOCYCLE each mean "not given" and leave the stored value as it
// is.
void XeDdl::alterSequence(const Stmt &s)
{
    const QString owner = ownerOf(s.Name);
    const QString name = s.Name.last();
    requireRights(owner);
    if (!m_s.Catalog().Sequence(owner, name))
        throw XeError(2289, QStringLiteral("sequence does not exist"));
    sqlite3 *db = m_s.Db();
    if (s.IncrementBy)
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$SEQ\" SET INCREMENT_BY = ? WHERE OWNER = ? AND SEQUENCE_NAME = ?"), {s.IncrementBy, owner, name});
    if (s.MaxValue >= 0)
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$SEQ\" SET MAX_VALUE = ? WHERE OWNER = ? AND SEQUENCE_NAME = ?"), {s.MaxValue, owner, name});
    if (s.MinValue >= 0)
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$SEQ\" SET MIN_VALUE = ? WHERE OWNER = ? AND SEQUENCE_NAME = ?"), {s.MinValue, owner, name});
    if (s.Cycle || s.NoCycle)
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$SEQ\" SET CYCLE_FLAG = ? WHERE OWNER = ? AND SEQUENCE_NAME = ?"),
               {s.Cycle ? QStringLiteral("Y") : QStringLiteral("N"), owner, name});
    if (s.CacheSize >= 0)
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$SEQ\" SET CACHE_SIZE = ? WHERE OWNER = ? AND SEQUENCE_NAME = ?"), {s.CacheSize, owner, name});
}

// Users may change their own password; another user's needs a DBA. A statement without a password
// is accepted and changes nothing.
void XeDdl::alterUser(const Stmt &s)
{
    const QString user = s.Name.first();
    if (user != m_s.UserName() && !m_s.IsDba())
        throw XeError(1031, QStringLiteral("insufficient privileges"));
    if (!m_s.Catalog().UserExists(user))
        throw XeError(1918, QStringLiteral("user '%1' does not exist").arg(user));
    if (s.Password.isEmpty())
        return;
    XePasswordFile pwd(Win::ResolvePath(m_s.Instance().PwdFilePath()));
    pwd.Load();
    // The user's present SYSDBA state is handed back in, since setting a password also sets that
    // flag.
    pwd.SetPassword(user, s.Password, pwd.IsSysDba(user));
    pwd.Save();
}

void XeDdl::truncate(const Stmt &s)
{
    QString owner = ownerOf(s.Table);
    QString name = s.Table.last();
    // A synonym names its table here too.
    m_s.Catalog().ResolveSynonym(owner, name, s.Table.size() >= 2);
    requireRights(owner);
    const XeTableDef *t = m_s.Catalog().Table(owner, name);
    if (!t)
        throw XeError(942, QStringLiteral("table or view does not exist"));
    // An enabled foreign key from another table is enough to refuse, even if that table has no
    // rows. A disabled one, or one from the table to itself, is no obstacle.
    for (const XeConstraintDef *fk : m_s.Catalog().ForeignKeysTo(owner, name))
        if (fk->Enabled && !(fk->Owner == owner && fk->Table == name))
            throw XeError(2266, QStringLiteral("unique/primary keys in table referenced by enabled foreign keys"));
    if (t->Temporary) {
        // Only this session's rows: the copy goes, the definition stays.
        m_s.TempTables().Truncate(*t);
        return;
    }
    // Without triggers the rows go in one sweep: no check runs for each row, and a foreign key to
    // the table itself cannot stop the delete halfway. The triggers are generated again at once.
    const QStringList related{t->Physical()};
    dropTriggers(related);
    XeExec(m_s.Db(), QStringLiteral("DELETE FROM %1").arg(q(t->Physical())));
    generateTriggers(related);
}

void XeDdl::comment(const Stmt &s)
{
    QStringList n = s.Name;
    QString column;
    if (s.ObjectType == QLatin1String("COLUMN")) {
        // Takes the column off the end, so that APP.T.C leaves APP.T and T.C leaves T. ownerOf and
        // last() then work as they do for a table.
        column = n.takeLast();
    }
    QString owner = ownerOf(n);
    QString table = n.last();
    const XeCatalog &cat = m_s.Catalog();
    // A synonym names its table or view here too.
    cat.ResolveSynonym(owner, table, n.size() >= 2);
    requireRights(owner);
    const XeTableDef *t = cat.Table(owner, table);
    if (!t && !cat.View(owner, table))
        throw XeError(942, QStringLiteral("table or view does not exist"));
    // The column is checked for tables only; for a view the comment is stored as given.
    if (!column.isEmpty() && t && !t->Column(column))
        throw XeError(904, QStringLiteral("\"%1\": invalid identifier").arg(column));
    // An empty comment is stored as NULL. There is one statement for setting, replacing and
    // clearing it.
    XeExec(m_s.Db(), QStringLiteral("INSERT OR REPLACE INTO dict.\"XE$COMMENT\" VALUES (?, ?, ?, ?)"),
           {owner, table, column, s.CommentText.isEmpty() ? QVariant() : QVariant(s.CommentText)});
}

// Serves GRANT and REVOKE alike, for object privileges, system privileges and roles. The grantees
// are all checked before the first row is written; then each privilege is handled for each
// grantee.
void XeDdl::grant(const Stmt &s, bool isGrant)
{
    const XeCatalog &cat = m_s.Catalog();
    for (const QString &g : s.Grantees)
        if (g != QLatin1String("PUBLIC") && !cat.UserExists(g) && !cat.RoleExists(g))
            throw XeError(1917, QStringLiteral("user or role '%1' does not exist").arg(g));
    sqlite3 *db = m_s.Db();
    QString owner;
    QString object;
    if (!s.ObjectName.isEmpty()) {
        owner = ownerOf(s.ObjectName);
        object = s.ObjectName.last();
        // A grant on a synonym is a grant on its object.
        cat.ResolveSynonym(owner, object, s.ObjectName.size() >= 2, &XeDictionary::IsServerView);
        if (cat.ObjectType(owner, object).isEmpty())
            throw XeError(942, QStringLiteral("table or view does not exist"));
        // Asked after the synonym has been followed, so the rights count for the real object's
        // owner. Grants without an object need a DBA.
        requireRights(owner);
    } else if (!m_s.IsDba()) {
        throw XeError(1031, QStringLiteral("insufficient privileges"));
    }
    for (const QString &p : s.Privileges) {
        // A name without an object may be a role or a system privilege, and the catalog decides
        // which. With an object it is taken as a privilege, even if a role has that name.
        const bool isRole = s.ObjectName.isEmpty() && cat.RoleExists(p);
        for (const QString &g : s.Grantees) {
            if (isRole) {
                if (isGrant)
                    XeCatalog::GrantRole(db, QStringLiteral("dict"), g, p);
                else
                    XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$ROLE_GRANT\" WHERE GRANTEE = ? AND ROLE = ?"), {g, p});
            } else if (isGrant) {
                XeExec(db, QStringLiteral("INSERT OR REPLACE INTO dict.\"XE$GRANT\" VALUES (?, ?, ?, ?, ?)"),
                       {owner, object, g, p, m_s.UserName()});
            } else {
                XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$GRANT\" WHERE OWNER = ? AND OBJECT_NAME = ? AND GRANTEE = ? AND PRIVILEGE = ?"),
                       {owner, object, g, p});
            }
        }
    }
}

// Records what an analysis shows in the dictionary: the number of rows and the time for a table,
// with the time for its indexes too, but only the time for a single index. For a table, SQLite
// gathers its own statistics as well.
void XeDdl::analyze(const Stmt &s)
{
    const QString owner = ownerOf(s.Name);
    const QString name = s.Name.last();
    sqlite3 *db = m_s.Db();
    if (s.ObjectType == QLatin1String("TABLE")) {
        const XeTableDef *t = m_s.Catalog().Table(owner, name);
        if (!t)
            throw XeError(942, QStringLiteral("table or view does not exist"));
        const qint64 rows = XeScalar(db, QStringLiteral("SELECT count(*) FROM %1").arg(q(t->Physical()))).toLongLong();
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$TAB\" SET NUM_ROWS = ?, LAST_ANALYZED = ? WHERE OWNER = ? AND TABLE_NAME = ?"),
               {rows, now(), owner, name});
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$IND\" SET LAST_ANALYZED = ? WHERE TABLE_OWNER = ? AND TABLE_NAME = ?"),
               {now(), owner, name});
        XeExec(db, QStringLiteral("ANALYZE main.%1").arg(q(t->Physical())));
    } else {
        const XeIndexDef *i = m_s.Catalog().Index(owner, name);
        if (!i)
            throw XeError(1418, QStringLiteral("specified index does not exist"));
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$IND\" SET LAST_ANALYZED = ? WHERE OWNER = ? AND INDEX_NAME = ?"), {now(), owner, name});
    }
}

// Stores the source of a function, procedure, package or trigger with its compile errors. A unit
// with errors is stored too, marked INVALID, so that its text and errors can be looked up.
void XeDdl::StoreUnit(const QString &owner, const QString &name, const QString &type, const QString &text, bool valid,
                      const QList<std::tuple<int, int, QString>> &errors)
{
    sqlite3 *db = m_s.Db();
    // Has to be read before the source is written, as it decides whether dependent indexes are
    // disabled and whether the object's row is updated or created.
    const bool existed = m_s.Catalog().Source(owner, name, type) != nullptr;
    // Indexes depend on a function or a package's header (CREATE PACKAGE); a new
    // package body leaves them as they are (their values may then be stale,
    // as in Oracle: a REBUILD refreshes them).
    if (existed && (type == QLatin1String("FUNCTION") || type == QLatin1String("PACKAGE")))
        functionChanged(owner, name);
    XeExec(db, QStringLiteral("INSERT OR REPLACE INTO dict.\"XE$SOURCE\" VALUES (?, ?, ?, ?)"), {owner, name, type, text});
    XeExec(db, QStringLiteral("DELETE FROM dict.\"XE$ERROR\" WHERE OWNER = ? AND NAME = ? AND TYPE = ?"), {owner, name, type});
    // Old errors are deleted first, so the list belongs to the text just stored. The sequence
    // starts at 1 and keeps the order in which the errors came.
    int seq = 1;
    for (const auto &[line, pos, msg] : errors)
        XeExec(db, QStringLiteral("INSERT INTO dict.\"XE$ERROR\" VALUES (?, ?, ?, ?, ?, ?, ?)"), {owner, name, type, seq++, line, pos, msg});
    // Updating the row keeps the object's id and creation time across a replacement; only a new
    // unit gets a fresh one.
    if (existed) {
        XeExec(db, QStringLiteral("UPDATE dict.\"XE$OBJ\" SET STATUS = ?, LAST_DDL_TIME = ? WHERE OWNER = ? AND OBJECT_NAME = ? AND OBJECT_TYPE = ?"),
               {valid ? QStringLiteral("VALID") : QStringLiteral("INVALID"), now(), owner, name, type});
    } else {
        insertObject(owner, name, type, valid ? QStringLiteral("VALID") : QStringLiteral("INVALID"));
    }
    reload();
}

} // namespace xe
