/*
 * Recursive-descent parser that turns SQL text into statement, query, table and expression trees.
 * The constructor splits the text into tokens, and the methods then share one cursor, m_i, over
 * that list. ParseStatement chooses a method by the leading keyword; queries and expressions call
 * each other, and an expression descends from OR through AND, NOT, conditions, sums, products and
 * signs to the primary. Fail and Unimplemented throw, so no half-built tree is returned. Where a
 * construct is recognised late, the cursor is saved and put back. The end of a node is taken from
 * the last token consumed, so it must be set before reading on.
 */
#include "XeStandin/XeSqlParser.h"

#include "XeStandin/XeSession.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>

namespace xe::sql {

namespace {

// Built once, at the first call. The spellings are upper-case because the lexer upper-cases
// unquoted names. A word added here stops being accepted as an unquoted name or alias, and as the
// start of an expression unless parsePrimary lists it as an exception.
const QSet<QString> &reservedWords()
{
    static const QSet<QString> words = {
        QStringLiteral("ACCESS"),   QStringLiteral("ADD"),       QStringLiteral("ALL"),       QStringLiteral("ALTER"),
        QStringLiteral("AND"),      QStringLiteral("ANY"),       QStringLiteral("AS"),        QStringLiteral("ASC"),
        QStringLiteral("AUDIT"),    QStringLiteral("BETWEEN"),   QStringLiteral("BY"),        QStringLiteral("CHAR"),
        QStringLiteral("CHECK"),    QStringLiteral("CLUSTER"),   QStringLiteral("COLUMN"),    QStringLiteral("COMMENT"),
        QStringLiteral("COMPRESS"), QStringLiteral("CONNECT"),   QStringLiteral("CREATE"),    QStringLiteral("CURRENT"),
        QStringLiteral("DATE"),     QStringLiteral("DECIMAL"),   QStringLiteral("DEFAULT"),   QStringLiteral("DELETE"),
        QStringLiteral("DESC"),     QStringLiteral("DISTINCT"),  QStringLiteral("DROP"),      QStringLiteral("ELSE"),
        QStringLiteral("EXCLUSIVE"), QStringLiteral("EXISTS"),   QStringLiteral("FILE"),      QStringLiteral("FLOAT"),
        QStringLiteral("FOR"),      QStringLiteral("FROM"),      QStringLiteral("GRANT"),     QStringLiteral("GROUP"),
        QStringLiteral("HAVING"),   QStringLiteral("IDENTIFIED"), QStringLiteral("IMMEDIATE"), QStringLiteral("IN"),
        QStringLiteral("INCREMENT"), QStringLiteral("INDEX"),    QStringLiteral("INITIAL"),   QStringLiteral("INSERT"),
        QStringLiteral("INTEGER"),  QStringLiteral("INTERSECT"), QStringLiteral("INTO"),      QStringLiteral("IS"),
        QStringLiteral("LEVEL"),    QStringLiteral("LIKE"),      QStringLiteral("LOCK"),      QStringLiteral("LONG"),
        QStringLiteral("MAXEXTENTS"), QStringLiteral("MINUS"),   QStringLiteral("MLSLABEL"),  QStringLiteral("MODE"),
        QStringLiteral("MODIFY"),   QStringLiteral("NOAUDIT"),   QStringLiteral("NOCOMPRESS"), QStringLiteral("NOT"),
        QStringLiteral("NOWAIT"),   QStringLiteral("NULL"),      QStringLiteral("NUMBER"),    QStringLiteral("OF"),
        QStringLiteral("OFFLINE"),  QStringLiteral("ON"),        QStringLiteral("ONLINE"),    QStringLiteral("OPTION"),
        QStringLiteral("OR"),       QStringLiteral("ORDER"),     QStringLiteral("PCTFREE"),   QStringLiteral("PRIOR"),
        QStringLiteral("PRIVILEGES"), QStringLiteral("PUBLIC"),  QStringLiteral("RAW"),       QStringLiteral("RENAME"),
        QStringLiteral("RESOURCE"), QStringLiteral("REVOKE"),    QStringLiteral("ROW"),       QStringLiteral("ROWID"),
        QStringLiteral("ROWNUM"),   QStringLiteral("ROWS"),      QStringLiteral("SELECT"),    QStringLiteral("SESSION"),
        QStringLiteral("SET"),      QStringLiteral("SHARE"),     QStringLiteral("SIZE"),      QStringLiteral("SMALLINT"),
        QStringLiteral("START"),    QStringLiteral("SUCCESSFUL"), QStringLiteral("SYNONYM"),  QStringLiteral("SYSDATE"),
        QStringLiteral("TABLE"),    QStringLiteral("THEN"),      QStringLiteral("TO"),        QStringLiteral("TRIGGER"),
        QStringLiteral("UID"),      QStringLiteral("UNION"),     QStringLiteral("UNIQUE"),    QStringLiteral("UPDATE"),
        QStringLiteral("USER"),     QStringLiteral("VALIDATE"),  QStringLiteral("VALUES"),    QStringLiteral("VARCHAR"),
        QStringLiteral("VARCHAR2"), QStringLiteral("VIEW"),      QStringLiteral("WHENEVER"),  QStringLiteral("WHERE"),
        QStringLiteral("WITH"),
    };
    return words;
}

// Words that end a select item or table reference instead of being its alias.
const QSet<QString> &aliasStops()
{
    // These words are not reserved, so ExpectName still takes them as names; parseAlias alone
    // consults this set. Without LEFT here, "a LEFT JOIN b" would read LEFT as the alias of a and
    // then find a plain inner join.
    static const QSet<QString> words = {
        QStringLiteral("JOIN"),   QStringLiteral("INNER"), QStringLiteral("LEFT"),      QStringLiteral("RIGHT"),
        QStringLiteral("FULL"),   QStringLiteral("CROSS"), QStringLiteral("NATURAL"),   QStringLiteral("OUTER"),
        QStringLiteral("USING"),  QStringLiteral("RETURNING"), QStringLiteral("RETURN"), QStringLiteral("LOG"),
        QStringLiteral("BULK"),   QStringLiteral("SAMPLE"), QStringLiteral("PARTITION"), QStringLiteral("MODEL"),
        QStringLiteral("FETCH"),  QStringLiteral("OFFSET"),
    };
    return words;
}

ExprP makeExpr(Expr::Kind k)
{
    auto e = std::make_shared<Expr>();
    e->K = k;
    return e;
}

} // namespace

// The word must already be upper-case, as the lexer delivers it; the lookup is by exact spelling.
bool Parser::IsReserved(const QString &upperWord) { return reservedWords().contains(upperWord); }

// The whole text is tokenised here, so an unterminated literal or an invalid character throws from
// the constructor, before a parse method is called.
Parser::Parser(const QString &text) : m_text(text), m_toks(Tokenize(text)) {}

// The index is clamped to the last token, which is End. Callers can therefore look several tokens
// ahead without checking the length: beyond the text they see End, which matches no word or
// operator.
const Token &Parser::Peek(int ahead) const
{
    const int k = qMin(m_i + ahead, int(m_toks.size()) - 1);
    return m_toks[k];
}

// Returns a copy and then moves on, except on the End token, where the cursor stays. A loop that
// skips tokens must test AtEnd itself, because repeated calls at the end make no progress.
Token Parser::Next()
{
    Token t = Peek();
    if (m_i < m_toks.size() - 1)
        ++m_i;
    return t;
}

// Moves the cursor only on a match, so optional keywords can be tried one after the other. A
// quoted name does not match, whatever its spelling: "FROM" in double quotes is a name, not the
// keyword.
bool Parser::AcceptWord(const char *word)
{
    if (Peek().IsWord(word)) {
        Next();
        return true;
    }
    return false;
}

bool Parser::AcceptOp(const char *op)
{
    if (Peek().IsOp(op)) {
        Next();
        return true;
    }
    return false;
}

// For a keyword that must be there; code and text let the caller choose the Oracle error that fits
// the statement, such as 901 within CREATE or 902 within a datatype.
void Parser::ExpectWord(const char *word, int code, const char *text)
{
    if (!AcceptWord(word))
        Fail(code, QString::fromLatin1(text));
}

// The error depends on the operator that was expected: a missing ")" gives 907, "(" 906, a comma
// 917 and "=" 927. Another operator falls through to the general 933.
void Parser::ExpectOp(const char *op)
{
    if (AcceptOp(op))
        return;
    if (QLatin1String(op) == QLatin1String(")"))
        Fail(907, QStringLiteral("missing right parenthesis"));
    if (QLatin1String(op) == QLatin1String("("))
        Fail(906, QStringLiteral("missing left parenthesis"));
    if (QLatin1String(op) == QLatin1String(","))
        Fail(917, QStringLiteral("missing comma"));
    if (QLatin1String(op) == QLatin1String("="))
        Fail(927, QStringLiteral("missing equal sign"));
    Fail(933, QStringLiteral("SQL command not properly ended"));
}

// A quoted name passes even when it spells a reserved word; an unquoted one must not be reserved.
// Nothing is consumed.
bool Parser::PeekName(int ahead) const
{
    const Token &t = Peek(ahead);
    return t.Kind == Tok::QIdent || (t.Kind == Tok::Ident && !IsReserved(t.Text));
}

QString Parser::ExpectName(int code, const char *text)
{
    // The reference points into the token list. Next moves the cursor and leaves the list alone,
    // so t can still be read after the call.
    const Token &t = Peek();
    if (t.Kind == Tok::QIdent || (t.Kind == Tok::Ident && !IsReserved(t.Text))) {
        Next();
        return t.Text;
    }
    if (code == 904)
        Fail(904, text ? QString::fromLatin1(text) : QStringLiteral("invalid identifier"));
    Fail(code, text ? QString::fromLatin1(text) : QStringLiteral("invalid identifier"));
}

// Reads a, s.a or longer chains into their parts, in order. Only the first part is checked against
// the reserved words; a part after a dot may be any name. A dot that no name follows is left
// unread for the caller.
QStringList Parser::ExpectQualifiedName()
{
    QStringList parts;
    if (!PeekName())
        Fail(903, QStringLiteral("invalid table name"));
    parts << ExpectName();
    while (Peek().IsOp(".") && (Peek(1).Kind == Tok::Ident || Peek(1).Kind == Tok::QIdent)) {
        Next();
        parts << Next().Text;
    }
    if (Peek().IsOp("@"))
        Unimplemented(QStringLiteral("database links"));
    return parts;
}

// Does not return. Several methods with a result end in a call to it without a return statement,
// so it must keep throwing.
void Parser::Fail(int code, const QString &text) const { throw XeError(code, text); }

// For syntax that is recognised but cannot be run. It raises one fixed code, 3001, which keeps
// such statements apart from those with a syntax error.
void Parser::Unimplemented(const QString &what) const
{
    throw XeError(3001, QStringLiteral("unimplemented feature: %1 (the XE stand-in cannot run it)").arg(what));
}

// Cuts from the original text, so case, spacing and comments come out as written, unlike the texts
// of the tokens.
QString Parser::sourceText(int from, int to) const { return m_text.mid(from, to - from); }

// Reads exactly one statement: one semicolon may follow, then the text must end. "COMMIT; COMMIT"
// therefore fails with 933 at the second word.
StmtP Parser::ParseStatement()
{
    if (AtEnd())
        Fail(900, QStringLiteral("invalid SQL statement"));
    StmtP s = ParseStatementHere();
    AcceptOp(";");
    if (!AtEnd())
        Fail(933, QStringLiteral("SQL command not properly ended"));
    return s;
}

// For a text that is one expression and nothing more; here even a closing semicolon is refused.
ExprP Parser::ParseStandaloneExpression()
{
    ExprP e = ParseExpr();
    if (!AtEnd())
        Fail(933, QStringLiteral("SQL command not properly ended"));
    return e;
}

// Reads one statement and leaves the cursor behind it without looking at what follows, which is
// the caller's to check. The first token is copied because its offset is needed at the end for the
// statement's text.
StmtP Parser::ParseStatementHere()
{
    const Token first = Peek();
    StmtP s;
    // An opening parenthesis can only begin a query here, as in "(SELECT ...) UNION (SELECT ...)".
    if (first.IsWord("SELECT") || first.IsOp("(") || first.IsWord("WITH")) {
        s = parseSelectStatement();
    } else if (first.IsWord("RENAME")) {
        // RENAME old TO new: a table of the schema.
        Next();
        s = std::make_shared<Stmt>();
        s->K = Stmt::AlterTable;
        s->Table = QStringList{ExpectName()};
        ExpectWord("TO");
        s->Action = QStringLiteral("RENAME TO");
        s->NewName = ExpectName();
        // ALTER TABLE ... RENAME TO fills the same kind and Action but leaves Option alone, so
        // Option tells the two spellings apart.
        s->Option = QStringLiteral("RENAME");
    } else if (first.IsWord("INSERT")) {
        s = parseInsert();
    } else if (first.IsWord("UPDATE")) {
        s = parseUpdate();
    } else if (first.IsWord("DELETE")) {
        s = parseDelete();
    } else if (first.IsWord("MERGE")) {
        s = parseMerge();
    } else if (first.IsWord("CREATE")) {
        s = parseCreate();
    } else if (first.IsWord("DROP")) {
        s = parseDrop();
    } else if (first.IsWord("ALTER")) {
        s = parseAlter();
    } else if (first.IsWord("GRANT")) {
        s = parseGrantRevoke(true);
    } else if (first.IsWord("REVOKE")) {
        s = parseGrantRevoke(false);
    } else if (first.IsWord("COMMENT")) {
        s = parseComment();
    } else if (first.IsWord("COMMIT")) {
        s = parseCommit();
    } else if (first.IsWord("ROLLBACK")) {
        s = parseRollback();
    } else if (first.IsWord("SAVEPOINT")) {
        Next();
        s = std::make_shared<Stmt>();
        s->K = Stmt::Savepoint;
        s->SavepointName = ExpectName();
    } else if (first.IsWord("SET")) {
        s = parseSet();
    } else if (first.IsWord("ANALYZE")) {
        s = parseAnalyze();
    } else if (first.IsWord("PURGE")) {
        Next();
        s = std::make_shared<Stmt>();
        s->K = Stmt::Purge;
        // Collects the remaining words with single blanks between them: PURGE TABLE t gives "TABLE
        // T". The AtEnd test is needed because Next stays on the End token.
        while (!AtEnd() && !Peek().IsOp(";"))
            s->ObjectType += (s->ObjectType.isEmpty() ? QString() : QStringLiteral(" ")) + Next().Text;
    } else if (first.IsWord("LOCK")) {
        s = parseLock();
    } else if (first.IsWord("TRUNCATE")) {
        s = parseTruncate();
    } else if (first.IsWord("CALL")) {
        Next();
        s = std::make_shared<Stmt>();
        s->K = Stmt::Call;
        // CALL is read as an expression and then checked: p and p(1) are a name and a function and
        // pass, while CALL 1 fails with 900.
        s->CallExpr = ParseExpr();
        if (s->CallExpr->K != Expr::Func && s->CallExpr->K != Expr::Name)
            Fail(900, QStringLiteral("invalid SQL statement"));
    } else if (first.IsWord("EXPLAIN")) {
        Unimplemented(QStringLiteral("EXPLAIN PLAN"));
    } else {
        Fail(900, QStringLiteral("invalid SQL statement"));
    }
    // The text runs from the first token to the last one consumed. ParseStatement takes the
    // semicolon afterwards, so it is not part of it. For a PL/SQL unit parseCreate has moved the
    // cursor to End, so there the text reaches the last real token, its final semicolon included.
    s->Text = sourceText(first.Pos, m_toks[qMax(0, m_i - 1)].End);
    return s;
}

// ---- queries --------------------------------------------------------------

StmtP Parser::parseSelectStatement()
{
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::Query;
    s->Sel = ParseQuery();
    return s;
}

// Reads a whole query, its WITH list included. The factored queries are collected first and
// attached to the result afterwards, because the node they belong to does not exist until the main
// query has been read.
SelectP Parser::ParseQuery()
{
    // Counts this query as one level of nesting, since subqueries come back here recursively;
    // enterLevel holds the limit.
    Level level(*this);
    QList<std::pair<QString, SelectP>> with;
    if (AcceptWord("WITH")) {
        do {
            const QString name = ExpectName();
            // Oracle 10g names a factored query's columns only through the
            // aliases of its select list.
            if (Peek().IsOp("("))
                Fail(32033, QStringLiteral("unsupported column aliasing"));
            ExpectWord("AS");
            ExpectOp("(");
            with.append({name, ParseQuery()});
            ExpectOp(")");
        } while (AcceptOp(","));
    }
    SelectP q = ParseQueryAfterWith();
    q->With = with;
    return q;
}

// Reads the terms joined by set operators, then the clauses that belong to the whole. The
// operators share one precedence and are kept in a flat list on the first term: "a UNION b MINUS
// c" leaves (UNION, b) and (MINUS, c) in a's Compound, to be taken in that order.
SelectP Parser::ParseQueryAfterWith()
{
    const Token first = Peek();
    SelectP q = parseQueryTerm();
    while (true) {
        QString op;
        if (AcceptWord("UNION"))
            op = AcceptWord("ALL") ? QStringLiteral("UNION ALL") : QStringLiteral("UNION");
        else if (AcceptWord("MINUS"))
            op = QStringLiteral("MINUS");
        else if (AcceptWord("INTERSECT"))
            op = QStringLiteral("INTERSECT");
        else
            break;
        q->Compound.append({op, parseQueryTerm()});
    }
    // parseQueryBlock does not read ORDER BY, so after a set operator the clause is found here and
    // covers the combined result, not the last term.
    if (Peek().IsWord("ORDER")) {
        // ORDER SIBLINGS BY belongs to CONNECT BY
        Next();
        if (AcceptWord("SIBLINGS")) {
            // Only a hierarchical query block orders its siblings.
            if (!q->ConnectBy || !q->Compound.isEmpty())
                Fail(30929, QStringLiteral("ORDER SIBLINGS BY clause not allowed here"));
            q->OrderSiblings = true;
        }
        ExpectWord("BY");
        q->OrderBy = parseOrderBy();
    }
    // The names after OF, the seconds after WAIT and SKIP LOCKED are read for their syntax and
    // leave no mark in the tree; NOWAIT does.
    if (AcceptWord("FOR")) {
        ExpectWord("UPDATE");
        q->ForUpdate = true;
        if (AcceptWord("OF")) {
            do {
                ExpectQualifiedName();
            } while (AcceptOp(","));
        }
        if (AcceptWord("NOWAIT")) {
            q->NoWait = true;
        } else if (AcceptWord("WAIT")) {
            Next();
        } else if (AcceptWord("SKIP")) {
            ExpectWord("LOCKED");
        }
    }
    // Replaces the span that the first term set for itself, so that it now covers the set
    // operators, ORDER BY and FOR UPDATE too.
    q->Pos = first.Pos;
    q->End = m_toks[qMax(0, m_i - 1)].End;
    return q;
}

// One operand of a set operator. A query in parentheses becomes the Inner of a new node, which
// keeps its own ORDER BY and set operators apart from those that follow the closing parenthesis.
SelectP Parser::parseQueryTerm()
{
    if (Peek().IsOp("(")) {
        const Token open = Next();
        SelectP inner = ParseQuery();
        ExpectOp(")");
        auto q = std::make_shared<Select>();
        q->Inner = inner;
        q->Pos = open.Pos;
        return q;
    }
    if (!Peek().IsWord("SELECT")) {
        // A text that stops here gets 921, another token in place of SELECT gets 928.
        if (AtEnd() || Peek().IsOp(";"))
            Fail(921, QStringLiteral("unexpected end of SQL command"));
        Fail(928, QStringLiteral("missing SELECT keyword"));
    }
    return parseQueryBlock();
}

// Reads an optional alias and returns an empty string, with nothing consumed, when there is none.
// Since an alias needs no keyword, the token that follows has to be judged: reserved words and the
// words of aliasStops start the next clause instead.
QString Parser::parseAlias(bool forTable)
{
    if (AcceptWord("AS")) {
        // Oracle knows no AS before a table alias, so it is an error there and not skipped.
        if (forTable)
            Fail(933, QStringLiteral("SQL command not properly ended"));
        const Token t = Peek();
        if (t.Kind == Tok::QIdent || t.Kind == Tok::Ident) {
            // After AS the position is clear, so only reserved words are refused and aliasStops is
            // not asked: "a AS left" names the item LEFT, while in "a left" the word is left
            // unread.
            if (t.Kind == Tok::Ident && IsReserved(t.Text))
                Fail(923, QStringLiteral("FROM keyword not found where expected"));
            Next();
            return t.Text;
        }
        Fail(923, QStringLiteral("FROM keyword not found where expected"));
    }
    const Token t = Peek();
    if (t.Kind == Tok::QIdent) {
        Next();
        return t.Text;
    }
    if (t.Kind == Tok::Ident && !IsReserved(t.Text) && !aliasStops().contains(t.Text)) {
        Next();
        return t.Text;
    }
    return QString();
}

// Reads one SELECT block; the caller has checked that the cursor is on SELECT. The clauses are
// tried in their fixed order, so a clause out of place stays unread and is reported by whoever
// expects the next token. Set operators, ORDER BY and FOR UPDATE are left to ParseQueryAfterWith.
SelectP Parser::parseQueryBlock()
{
    const Token start = Next(); // SELECT
    auto q = std::make_shared<Select>();
    q->Pos = start.Pos;
    // ALL is the default and is consumed without a mark.
    if (AcceptWord("DISTINCT") || AcceptWord("UNIQUE"))
        q->Distinct = true;
    else
        AcceptWord("ALL");
    do {
        SelectItem item;
        item.Pos = Peek().Pos;
        // Both star forms are recognised by lookahead before ParseExpr is tried. A name chain goes
        // on only when a name follows the dot, so "t.*" read as an expression would stop at the
        // dot and end in a missing FROM.
        if (Peek().IsOp("*")) {
            Next();
            item.Star = true;
        } else if ((Peek().Kind == Tok::Ident || Peek().Kind == Tok::QIdent) && Peek(1).IsOp(".") &&
                   Peek(2).IsOp("*")) {
            item.Star = true;
            item.StarQualifier = Next().Text;
            Next();
            Next();
        } else {
            item.E = ParseExpr();
            item.Alias = parseAlias(false);
            // When an alias was read, it is the last token consumed, so that token tells whether
            // it was quoted.
            item.AliasQuoted = !item.Alias.isEmpty() && m_toks[m_i - 1].Kind == Tok::QIdent;
        }
        // Taken after the alias, so the span from Pos to End covers it too.
        item.End = m_toks[m_i - 1].End;
        q->Items.append(item);
    } while (AcceptOp(","));

    if (AcceptWord("BULK")) {
        ExpectWord("COLLECT");
        // BULK COLLECT must lead to INTO; the word is only peeked at here, because the branch
        // below consumes it.
        q->BulkInto = true;
        if (!Peek().IsWord("INTO"))
            Fail(905, QStringLiteral("missing keyword"));
    }
    if (AcceptWord("INTO")) {
        do {
            // A target is a variable, a bind or an element of a collection. parsePrimary reads
            // just that and takes no operator behind it.
            q->Into.append(parsePrimary());
        } while (AcceptOp(","));
    }
    if (!AcceptWord("FROM"))
        Fail(923, QStringLiteral("FROM keyword not found where expected"));
    do {
        q->From.append(parseFromItem());
    } while (AcceptOp(","));

    if (AcceptWord("WHERE"))
        q->Where = ParseExpr();
    // START WITH and CONNECT BY may come in either order. Two rounds give each one chance; a
    // second START WITH matches neither test and stays unread.
    for (int clause = 0; clause < 2; ++clause) {
        if (!q->StartWith && Peek().IsWord("START") && Peek(1).IsWord("WITH")) {
            Next();
            Next();
            q->StartWith = ParseExpr();
        } else if (!q->ConnectBy && Peek().IsWord("CONNECT") && Peek(1).IsWord("BY")) {
            Next();
            Next();
            q->ConnectBy = true;
            q->NoCycle = AcceptWord("NOCYCLE");
            q->ConnectByCond = ParseExpr();
        }
    }
    // START WITH alone has no hierarchy to start, hence error 1788. The check must wait until both
    // rounds are over because CONNECT BY may come second.
    if (q->StartWith && !q->ConnectBy)
        Fail(1788, QStringLiteral("CONNECT BY clause required in this query block"));
    if (AcceptWord("GROUP")) {
        ExpectWord("BY");
        parseGroupBy(*q);
    }
    if (AcceptWord("HAVING"))
        q->Having = ParseExpr();
    if (Peek().IsWord("MODEL"))
        Unimplemented(QStringLiteral("MODEL clause"));
    q->End = m_toks[m_i - 1].End;
    return q;
}

// GROUP BY elements: expressions, ROLLUP (...), CUBE (...) and GROUPING
// SETS (...). With any of the last three the clause stands for a list of
// grouping sets: the product of the sets of its elements.
void Parser::parseGroupBy(Select &q)
{
    using Sets = QList<QList<ExprP>>;
    // Set by ROLLUP, CUBE, GROUPING SETS and (). While it is false, the clause is an ordinary list
    // and GroupingSets is not filled.
    bool special = false;
    // (a, b) as one unit of ROLLUP/CUBE/GROUPING SETS, or an expression.
    auto unit = [&]() -> QList<ExprP> {
        // An opening parenthesis may begin a unit such as (a, b) or just an expression such as (a
        // + b) * 2. It is tried as a unit, which holds only if a comma or a closing parenthesis
        // follows; otherwise the cursor goes back and the same tokens are read again as an
        // expression. The nodes of the first try are dropped.
        if (Peek().IsOp("(")) {
            const int start = Index();
            Next();
            // An empty unit is the grand total, as in GROUPING SETS ((a), ()).
            if (AcceptOp(")"))
                return {};
            QList<ExprP> list;
            do {
                list.append(ParseExpr());
            } while (AcceptOp(","));
            if (AcceptOp(")") && (Peek().IsOp(",") || Peek().IsOp(")")))
                return list;
            Seek(start); // a parenthesised expression that goes on
        }
        return {ParseExpr()};
    };
    auto units = [&]() {
        QList<QList<ExprP>> list;
        ExpectOp("(");
        do {
            list.append(unit());
        } while (AcceptOp(","));
        ExpectOp(")");
        return list;
    };
    // Joins the expressions of the first n units into one set; n = 0 gives the empty set, the
    // grand total.
    auto join = [](const QList<QList<ExprP>> &us, qsizetype n) {
        QList<ExprP> set;
        for (qsizetype i = 0; i < n; ++i)
            set += us[i];
        return set;
    };
    // Returns the grouping sets that one element of the clause stands for. It is a std::function
    // rather than a plain lambda because it calls itself for a ROLLUP or CUBE inside GROUPING
    // SETS.
    std::function<Sets()> element = [&]() -> Sets {
        if (Peek().IsOp("(") && Peek(1).IsOp(")")) {
            // (): the grand total alone
            special = true;
            Next();
            Next();
            return {{}};
        }
        if (Peek().IsWord("ROLLUP") && Peek(1).IsOp("(")) {
            special = true;
            Next();
            const QList<QList<ExprP>> us = units();
            Sets sets;
            // ROLLUP drops one unit at a time from the right: ROLLUP (a, b) gives (a, b), (a) and
            // (). A unit in parentheses is dropped as a whole. n units give n + 1 sets, and n
            // counts down to 0 inclusive.
            for (qsizetype n = us.size(); n >= 0; --n)
                sets.append(join(us, n));
            return sets;
        }
        if (Peek().IsWord("CUBE") && Peek(1).IsOp("(")) {
            special = true;
            Next();
            const QList<QList<ExprP>> us = units();
            // The number of sets doubles with each unit: 12 units already give 4096. The test
            // comes before the shift and the loop, which depend on it.
            if (us.size() > 12)
                Unimplemented(QStringLiteral("CUBE of more than 12 expressions"));
            Sets sets;
            const int all = (1 << us.size()) - 1;
            // A bit of the mask says whether a unit takes part, the highest bit standing for the
            // first unit. For CUBE (a, b) the masks 3, 2, 1, 0 give (a, b), (a), (b) and (), so
            // the fullest set comes first.
            for (int mask = all; mask >= 0; --mask) {
                QList<ExprP> set;
                for (int i = 0; i < us.size(); ++i)
                    if (mask & (1 << (us.size() - 1 - i)))
                        set += us[i];
                sets.append(set);
            }
            return sets;
        }
        if (Peek().IsWord("GROUPING") && Peek(1).IsWord("SETS")) {
            special = true;
            Next();
            Next();
            ExpectOp("(");
            Sets sets;
            do {
                // A nested ROLLUP or CUBE contributes all its sets to the list; a unit contributes
                // exactly one.
                if (Peek().IsWord("ROLLUP") || Peek().IsWord("CUBE"))
                    sets += element();
                else
                    sets.append(unit());
            } while (AcceptOp(","));
            ExpectOp(")");
            return sets;
        }
        // A plain expression is one set with one member, so it joins the product below without a
        // special case.
        return {{ParseExpr()}};
    };
    Sets product;
    // The product starts with one empty set, which adds nothing to a combination. Starting with no
    // set at all would keep the product empty for ever.
    product.append(QList<ExprP>());
    do {
        const Sets sets = element();
        Sets next;
        // Each set so far is combined with each set of the new element: GROUP BY a, ROLLUP (b)
        // turns (a) and {(b), ()} into (a, b) and (a).
        for (const QList<ExprP> &left : product)
            for (const QList<ExprP> &right : sets)
                next.append(left + right);
        // Checked after each element, so that the next multiplication starts from a limited list.
        // Exactly 4096 sets still pass.
        if (next.size() > 4096)
            Unimplemented(QStringLiteral("GROUP BY of more than 4096 grouping sets"));
        product = next;
    } while (AcceptOp(","));
    // GroupBy gets the nodes used in the sets, in order of first use. The comparison is by
    // pointer: a node shared by several sets is entered once, while the same column written twice
    // in the clause is two nodes and appears twice.
    for (const QList<ExprP> &set : product)
        for (const ExprP &e : set)
            if (!q.GroupBy.contains(e))
                q.GroupBy.append(e);
    if (special)
        q.GroupingSets = product;
}

// Reads one element of the FROM list with the joins that hang on it. Joins associate to the left:
// a JOIN b JOIN c becomes a join whose Left is the join of a and b. The comma between elements is
// handled by the caller.
FromItemP Parser::parseFromItem()
{
    FromItemP left = parseTableRef();
    while (true) {
        QString type;
        const int save = m_i;
        if (AcceptWord("NATURAL"))
            Unimplemented(QStringLiteral("NATURAL JOIN"));
        if (AcceptWord("JOIN")) {
            type = QStringLiteral("INNER");
        } else if (AcceptWord("INNER")) {
            ExpectWord("JOIN");
            type = QStringLiteral("INNER");
        } else if (AcceptWord("CROSS")) {
            ExpectWord("JOIN");
            type = QStringLiteral("CROSS");
        } else if (Peek().IsWord("LEFT") || Peek().IsWord("RIGHT") || Peek().IsWord("FULL")) {
            type = Next().Text;
            AcceptWord("OUTER");
            // LEFT, RIGHT or FULL has been consumed by now. If no JOIN follows, the cursor goes
            // back to before that word and the element ends there.
            if (!AcceptWord("JOIN")) {
                m_i = save;
                break;
            }
        } else {
            break;
        }
        auto j = std::make_shared<FromItem>();
        j->K = FromItem::Join;
        j->Left = left;
        j->JoinType = type;
        // The right side is a single table or subquery, not another chain of joins; the loop takes
        // the next join with this one on its left.
        j->Right = parseTableRef();
        // A cross join takes no condition. The other kinds need ON or USING, and their absence is
        // error 905.
        if (type != QLatin1String("CROSS")) {
            if (AcceptWord("ON")) {
                j->On = ParseExpr();
            } else if (AcceptWord("USING")) {
                ExpectOp("(");
                j->Using << parseNamesToClose();
            } else {
                Fail(905, QStringLiteral("missing keyword"));
            }
        }
        left = j;
    }
    return left;
}

// Reads a table name or a subquery with its optional alias. After an opening parenthesis a SELECT
// or one more parenthesis is taken as a query, so ((SELECT ...)) works; other contents are refused
// as unimplemented.
FromItemP Parser::parseTableRef()
{
    auto f = std::make_shared<FromItem>();
    f->Pos = Peek().Pos;
    if (Peek().IsOp("(")) {
        Next();
        if (Peek().IsWord("SELECT") || Peek().IsOp("(")) {
            f->K = FromItem::Subquery;
            f->Query = ParseQuery();
            ExpectOp(")");
        } else {
            Unimplemented(QStringLiteral("a parenthesised join"));
        }
    } else if (Peek().IsWord("TABLE") && Peek(1).IsOp("(")) {
        Unimplemented(QStringLiteral("TABLE() collection expressions"));
    } else if (Peek().IsWord("LATERAL")) {
        Unimplemented(QStringLiteral("LATERAL"));
    } else {
        if (!(Peek().Kind == Tok::Ident || Peek().Kind == Tok::QIdent))
            Fail(903, QStringLiteral("invalid table name"));
        f->K = FromItem::Table;
        f->Name = ExpectQualifiedName();
    }
    // Read for both forms. parseAlias gives an empty string when a clause or a join word follows.
    f->Alias = parseAlias(true);
    return f;
}

// Shared by the ORDER BY of a query and that of an OVER clause; the caller has consumed ORDER BY.
// Nulls is 1 for FIRST and 2 for LAST, and stays at its initial value when the clause does not
// say. A position as in ORDER BY 2 arrives as an ordinary number node.
QList<OrderItem> Parser::parseOrderBy()
{
    QList<OrderItem> items;
    do {
        OrderItem o;
        o.E = ParseExpr();
        if (AcceptWord("DESC"))
            o.Desc = true;
        else
            AcceptWord("ASC");
        if (AcceptWord("NULLS")) {
            if (AcceptWord("FIRST"))
                o.Nulls = 1;
            else {
                ExpectWord("LAST");
                o.Nulls = 2;
            }
        }
        items.append(o);
    } while (AcceptOp(","));
    return items;
}

// ---- DML ------------------------------------------------------------------

StmtP Parser::parseInsert()
{
    // The target comes first, then an optional column list, then VALUES or a query, then
    // RETURNING. Columns stays empty when the statement names none.
    Next(); // INSERT
    if (Peek().IsWord("ALL") || Peek().IsWord("FIRST"))
        Unimplemented(QStringLiteral("multi-table INSERT"));
    ExpectWord("INTO");
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::Insert;
    if (Peek().IsOp("("))
        Unimplemented(QStringLiteral("INSERT into a subquery"));
    s->Table = ExpectQualifiedName();
    if (!Peek().IsWord("VALUES") && !Peek().IsWord("SELECT"))
        s->Alias = parseAlias(true);
    // After the table a parenthesis may open the column list or a query in parentheses; a SELECT
    // behind it decides.
    if (Peek().IsOp("(") && !Peek(1).IsWord("SELECT")) {
        Next();
        do {
            s->Columns << parseColumnName();
        } while (AcceptOp(","));
        ExpectOp(")");
    }
    if (AcceptWord("VALUES")) {
        ExpectOp("(");
        QList<ExprP> row;
        do {
            // DEFAULT is a reserved word, which ParseExpr would refuse with 936. It is turned into
            // a name node with the single part DEFAULT, which whoever evaluates the row has to
            // recognise.
            if (Peek().IsWord("DEFAULT")) {
                const Token t = Next();
                auto d = makeExpr(Expr::Name);
                d->Parts << QStringLiteral("DEFAULT");
                d->Text = QStringLiteral("DEFAULT");
                d->Pos = t.Pos;
                d->End = t.End;
                row.append(d);
            } else {
                row.append(ParseExpr());
            }
        } while (AcceptOp(","));
        ExpectOp(")");
        // VALUES fills one row. Its length is not compared with Columns here.
        s->Values.append(row);
    } else if (Peek().IsWord("SELECT") || Peek().IsOp("(")) {
        s->Sel = ParseQuery();
    } else {
        Fail(926, QStringLiteral("missing VALUES keyword"));
    }
    parseReturning(*s);
    if (Peek().IsWord("LOG"))
        Unimplemented(QStringLiteral("LOG ERRORS"));
    return s;
}

// name, name, ... ) after an opening parenthesis.
QStringList Parser::parseNamesToClose()
{
    // Reads at least one name and also consumes the closing parenthesis, so the caller must have
    // taken the opening one and must not expect the closing one again.
    QStringList names;
    do {
        names << ExpectName();
    } while (AcceptOp(","));
    ExpectOp(")");
    return names;
}

// A target column, also written t.col: its last part.
QString Parser::parseColumnName()
{
    // Qualifiers are read and dropped: for t.col the result is COL, and whether t is the target's
    // name or alias is not looked at here.
    QString col = ExpectName();
    while (AcceptOp("."))
        col = ExpectName();
    return col;
}

// "column = expression" or "column = DEFAULT" of an UPDATE or MERGE set list.
std::pair<QStringList, ExprP> Parser::parseColumnAssignment()
{
    // Returns a list of one column, so that a single assignment has the same shape in Sets as the
    // form (a, b) = (SELECT ...) of parseUpdate.
    const QString col = parseColumnName();
    ExpectOp("=");
    // As in the VALUES list, DEFAULT becomes a name node, because the expression parser refuses
    // the word.
    if (Peek().IsWord("DEFAULT")) {
        const Token t = Next();
        ExprP value = makeExpr(Expr::Name);
        value->Parts << QStringLiteral("DEFAULT");
        value->Pos = t.Pos;
        value->End = t.End;
        return {QStringList{col}, value};
    }
    return {QStringList{col}, ParseExpr()};
}

// Shared by UPDATE and DELETE. Without a WHERE the condition is left unset, which means all rows.
void Parser::parseDmlWhere(Stmt &s)
{
    if (AcceptWord("WHERE")) {
        if (Peek().IsWord("CURRENT"))
            Unimplemented(QStringLiteral("WHERE CURRENT OF"));
        s.Where = ParseExpr();
    }
}

void Parser::parseReturning(Stmt &s)
{
    // RETURN is accepted as another spelling of RETURNING. Once the clause has begun, INTO is
    // required. The number of targets is not compared with the number of expressions here.
    if (AcceptWord("RETURNING") || AcceptWord("RETURN")) {
        do {
            s.ReturningExprs.append(ParseExpr());
        } while (AcceptOp(","));
        if (AcceptWord("BULK")) {
            ExpectWord("COLLECT");
            s.ReturningBulk = true;
        }
        ExpectWord("INTO");
        do {
            s.ReturningInto.append(parsePrimary());
        } while (AcceptOp(","));
    }
}

// Reads the target, the SET list, then WHERE and RETURNING. Each entry of Sets pairs a list of
// columns with one expression.
StmtP Parser::parseUpdate()
{
    Next(); // UPDATE
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::Update;
    if (Peek().IsOp("("))
        Unimplemented(QStringLiteral("UPDATE of a subquery"));
    s->Table = ExpectQualifiedName();
    if (!Peek().IsWord("SET"))
        s->Alias = parseAlias(true);
    ExpectWord("SET");
    do {
        // Several columns set from one subquery: the columns stay together in one entry of Sets,
        // whose expression is the subquery. SET (a, b) = (SELECT x, y ...) gives one entry with
        // the list A, B.
        if (Peek().IsOp("(")) {
            Next();
            QStringList cols;
            do {
                cols << parseColumnName();
            } while (AcceptOp(","));
            ExpectOp(")");
            ExpectOp("=");
            // Copied before it is consumed, so the subquery's span can start at its parenthesis.
            const Token open = Peek();
            ExpectOp("(");
            auto sub = makeExpr(Expr::Subquery);
            sub->Query = ParseQuery();
            ExpectOp(")");
            sub->Pos = open.Pos;
            sub->End = m_toks[m_i - 1].End;
            s->Sets.append({cols, sub});
        } else {
            s->Sets.append(parseColumnAssignment());
        }
    } while (AcceptOp(","));
    parseDmlWhere(*s);
    parseReturning(*s);
    return s;
}

// Reads MERGE INTO target USING source ON (condition) and then the WHEN branches. The source goes
// through parseTableRef, so it may be a table or a subquery with an alias. The parentheses round
// the condition are required.
StmtP Parser::parseMerge()
{
    Next(); // MERGE
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::Merge;
    ExpectWord("INTO");
    s->Table = ExpectQualifiedName();
    if (!Peek().IsWord("USING"))
        s->Alias = parseAlias(true);
    ExpectWord("USING");
    s->MergeSource = parseTableRef();
    ExpectWord("ON");
    ExpectOp("(");
    s->MergeOn = ParseExpr();
    ExpectOp(")");
    bool any = false;
    // The two branches may come in either order, each at most once. That a branch has been read
    // shows in its result: Sets is no longer empty after WHEN MATCHED, and MergeInsert is true
    // after WHEN NOT MATCHED.
    while (AcceptWord("WHEN")) {
        any = true;
        const bool matched = !AcceptWord("NOT");
        ExpectWord("MATCHED");
        ExpectWord("THEN");
        if (matched) {
            if (!s->Sets.isEmpty())
                Fail(933, QStringLiteral("SQL command not properly ended"));
            ExpectWord("UPDATE");
            ExpectWord("SET");
            do {
                if (Peek().IsOp("("))
                    Unimplemented(QStringLiteral("MERGE setting several columns from one subquery"));
                s->Sets.append(parseColumnAssignment());
            } while (AcceptOp(","));
            // This condition limits the update. The DELETE WHERE that may follow is part of the
            // same branch and has a condition of its own.
            if (AcceptWord("WHERE"))
                s->MergeUpdateWhere = ParseExpr();
            if (AcceptWord("DELETE")) {
                ExpectWord("WHERE");
                s->MergeDeleteWhere = ParseExpr();
            }
        } else {
            if (s->MergeInsert)
                Fail(933, QStringLiteral("SQL command not properly ended"));
            ExpectWord("INSERT");
            s->MergeInsert = true;
            if (AcceptOp("(")) {
                do {
                    s->Columns << parseColumnName();
                } while (AcceptOp(","));
                ExpectOp(")");
            }
            ExpectWord("VALUES");
            ExpectOp("(");
            QList<ExprP> row;
            do {
                row.append(ParseExpr());
            } while (AcceptOp(","));
            ExpectOp(")");
            // The values of the insert branch go into Columns and Values, the same fields that an
            // INSERT fills.
            s->Values.append(row);
            if (AcceptWord("WHERE"))
                s->MergeInsertWhere = ParseExpr();
        }
    }
    // At least one WHEN branch must be there; the loop above would also accept none.
    if (!any)
        Fail(905, QStringLiteral("missing keyword"));
    if (Peek().IsWord("LOG"))
        Unimplemented(QStringLiteral("LOG ERRORS"));
    return s;
}

// FROM is optional. The alias can be tried without a check, because WHERE is reserved and
// RETURNING is in aliasStops, so neither is taken for one.
StmtP Parser::parseDelete()
{
    Next(); // DELETE
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::Delete;
    AcceptWord("FROM");
    if (Peek().IsOp("("))
        Unimplemented(QStringLiteral("DELETE from a subquery"));
    s->Table = ExpectQualifiedName();
    s->Alias = parseAlias(true);
    parseDmlWhere(*s);
    parseReturning(*s);
    return s;
}

// ---- expressions ----------------------------------------------------------

ExprP Parser::finish(ExprP e, const Token &first)
{
    // Gives a node its place: the start comes from the first token, the end from the last token
    // consumed. It must therefore be called as soon as the node is complete. For a binary node,
    // first is the start of its left operand, so the span covers both sides.
    e->Pos = first.Pos;
    e->Line = first.Line;
    e->Col = first.Col;
    e->End = m_toks[qMax(0, m_i - 1)].End;
    return e;
}

// Limits how deep the trees and the recursion may become, and reports excess as an Oracle error
// instead of exhausting the stack. The test comes before the increment, so a refused level is not
// counted.
void Parser::enterLevel()
{
    if (m_depth >= kMaxSqlDepth)
        Unimplemented(QStringLiteral("expressions or queries nested deeper than %1 levels").arg(kMaxSqlDepth));
    ++m_depth;
}

// Entry point for an expression of any kind. Arguments, parentheses and clauses come back here,
// and each such step counts as a level of nesting.
ExprP Parser::ParseExpr()
{
    Level level(*this);
    return parseOr();
}

// a OR b OR c, a AND b AND c: left-associative over the next tighter level.
ExprP Parser::parseKeywordChain(const char *word, Expr::Kind kind, ExprP (Parser::*operand)())
{
    // The operands are passed as a method of the next tighter level. The chain is read in a loop,
    // yet each operator puts the tree one level deeper on its left: a OR b OR c becomes ((a OR b)
    // OR c). Deeper counts that, because code that walks the tree descends just as far.
    const Token first = Peek();
    Level level(*this, 0);
    ExprP left = (this->*operand)();
    while (AcceptWord(word)) {
        level.Deeper();
        auto e = makeExpr(kind);
        e->A = left;
        e->B = (this->*operand)();
        // The finished node becomes the left operand of the next round. Its start remains the
        // first token of the chain, not that of its own operator.
        left = finish(e, first);
    }
    return left;
}

// OR is the loosest operator: a AND b OR c becomes an Or whose left side is the And.
ExprP Parser::parseOr() { return parseKeywordChain("OR", Expr::Or, &Parser::parseAnd); }

ExprP Parser::parseAnd() { return parseKeywordChain("AND", Expr::And, &Parser::parseNot); }

// NOT stands between AND and the conditions, so NOT a = b negates the comparison, and NOT a AND b
// negates only a. Calling itself for the operand allows NOT NOT a.
ExprP Parser::parseNot()
{
    const Token first = Peek();
    if (AcceptWord("NOT")) {
        auto e = makeExpr(Expr::Not);
        e->A = parseNot();
        return finish(e, first);
    }
    return parsePredicate();
}

// Reads an operand and the conditions that may follow it. Conditions are suffixes of the left
// operand, so they are read in a loop where each result becomes the left side of the next. Their
// right sides are sums and never reach AND or OR, which belong to the levels above.
ExprP Parser::parsePredicate()
{
    const Token first = Peek();
    if (Peek().IsWord("EXISTS")) {
        Next();
        ExpectOp("(");
        auto e = makeExpr(Expr::Exists);
        e->Query = ParseQuery();
        ExpectOp(")");
        return finish(e, first);
    }
    ExprP left = parseAdditive();
    // A multiset condition or operator on nested tables, PL/SQL's to answer:
    // a function named "%..." with the operands as arguments.
    auto multiset = [&](const QString &name, ExprP a, ExprP b, bool negated) {
        // With a null b, as for IS EMPTY, the function has a single argument.
        auto e = makeExpr(Expr::Func);
        e->Parts = QStringList{name};
        e->Args << a;
        if (b)
            e->Args << b;
        e->Negated = negated;
        return finish(e, first);
    };
    // These operators bind tighter than the comparisons and looser than + and -, so they are all
    // gathered before the loop below begins. The second word is checked too, since MULTISET is not
    // reserved and may be a name.
    while (Peek().IsWord("MULTISET") &&
           (Peek(1).IsWord("UNION") || Peek(1).IsWord("INTERSECT") || Peek(1).IsWord("EXCEPT"))) {
        Next();
        const QString op = QStringLiteral("%MULTISET ") + Next().Text;
        // Without DISTINCT duplicates are kept, so ALL is consumed without a mark.
        const bool distinct = AcceptWord("DISTINCT");
        if (!distinct)
            AcceptWord("ALL");
        ExprP right = parseAdditive();
        left = multiset(op, left, right, false);
        left->Distinct = distinct;
    }
    while (true) {
        const Token t = Peek();
        if (t.Kind == Tok::Op &&
            (t.Text == QLatin1String("=") || t.Text == QLatin1String("<>") || t.Text == QLatin1String("!=") ||
             t.Text == QLatin1String("^=") || t.Text == QLatin1String("~=") || t.Text == QLatin1String("<") ||
             t.Text == QLatin1String(">") || t.Text == QLatin1String("<=") || t.Text == QLatin1String(">="))) {
            Next();
            // ANY, SOME and ALL would change the meaning of the comparison, so they are looked for
            // before the right side is read.
            if (Peek().IsWord("ANY") || Peek().IsWord("SOME") || Peek().IsWord("ALL"))
                Unimplemented(QStringLiteral("comparison with ANY/SOME/ALL"));
            auto e = makeExpr(Expr::Compare);
            QString op = t.Text;
            // The four spellings of "not equal" are reduced to one, so code that evaluates a
            // comparison meets only "<>".
            if (op == QLatin1String("!=") || op == QLatin1String("^=") || op == QLatin1String("~="))
                op = QStringLiteral("<>");
            e->Text = op;
            e->A = left;
            // The right side is a sum, so a = b + 1 compares with the whole sum. A further
            // comparison applies to the result of this one: a = b = c is read as (a = b) = c, and
            // types are not checked here.
            e->B = parseAdditive();
            left = finish(e, first);
            continue;
        }
        bool negated = false;
        // NOT is taken only when a condition that it can negate follows. In "DEFAULT 0 NOT NULL"
        // it is therefore left for the column constraint. After NOT SUBMULTISET without a name or
        // OF, no branch below matches and the saved position gives the NOT back.
        const int save = m_i;
        if (Peek().IsWord("NOT") &&
            (Peek(1).IsWord("LIKE") || Peek(1).IsWord("IN") || Peek(1).IsWord("BETWEEN") ||
             (Peek(1).IsWord("MEMBER") && Peek(2).IsWord("OF")) || Peek(1).IsWord("SUBMULTISET"))) {
            Next();
            negated = true;
        }
        if ((Peek().IsWord("MEMBER") && Peek(1).IsWord("OF")) ||
            (Peek().IsWord("SUBMULTISET") && (Peek(1).IsWord("OF") || Peek(1).Kind == Tok::Ident))) {
            // Next yields the word that was matched, and this picks the function name from it. OF
            // is required after MEMBER by the test above and optional after SUBMULTISET.
            const QString op = Next().IsWord("MEMBER") ? QStringLiteral("%MEMBER OF") : QStringLiteral("%SUBMULTISET OF");
            AcceptWord("OF");
            left = multiset(op, left, parseAdditive(), negated);
            continue;
        }
        if (AcceptWord("LIKE")) {
            auto e = makeExpr(Expr::Like);
            e->Negated = negated;
            e->A = left;
            e->B = parseAdditive();
            // C holds the escape character and stays null without an ESCAPE clause.
            if (AcceptWord("ESCAPE"))
                e->C = parseAdditive();
            left = finish(e, first);
            continue;
        }
        if (AcceptWord("BETWEEN")) {
            auto e = makeExpr(Expr::Between);
            e->Negated = negated;
            e->A = left;
            e->B = parseAdditive();
            // This AND belongs to BETWEEN. The bounds are sums, which stop in front of it, so
            // parseAnd does not see it: x BETWEEN 1 AND 2 AND y is an And of the range test and y.
            ExpectWord("AND");
            e->C = parseAdditive();
            left = finish(e, first);
            continue;
        }
        if (AcceptWord("IN")) {
            ExpectOp("(");
            // A SELECT, also behind one more parenthesis, makes this a subquery; otherwise it is a
            // list with at least one expression. The two get different node kinds: Query is filled
            // for one, Args for the other.
            if (Peek().IsWord("SELECT") || (Peek().IsOp("(") && Peek(1).IsWord("SELECT"))) {
                auto e = makeExpr(Expr::InQuery);
                e->Negated = negated;
                e->A = left;
                e->Query = ParseQuery();
                ExpectOp(")");
                left = finish(e, first);
            } else {
                auto e = makeExpr(Expr::InList);
                e->Negated = negated;
                e->A = left;
                do {
                    e->Args.append(ParseExpr());
                } while (AcceptOp(","));
                ExpectOp(")");
                left = finish(e, first);
            }
            continue;
        }
        // No condition that takes a NOT was found, so a NOT that was consumed is handed back
        // before IS is tried.
        m_i = save;
        if (Peek().IsWord("IS")) {
            Next();
            // NOT has to be read before it is known which test follows. For IS EMPTY and IS A SET
            // this node serves just to hold the negation and is replaced by a function node.
            auto e = makeExpr(Expr::IsNull);
            e->Negated = AcceptWord("NOT");
            if (AcceptWord("EMPTY")) {
                left = multiset(QStringLiteral("%IS EMPTY"), left, nullptr, e->Negated);
                continue;
            }
            if (Peek().IsWord("A") && Peek(1).IsWord("SET")) {
                Next();
                Next();
                left = multiset(QStringLiteral("%IS A SET"), left, nullptr, e->Negated);
                continue;
            }
            if (!AcceptWord("NULL")) {
                if (Peek().IsWord("OF"))
                    Unimplemented(QStringLiteral("IS ") + Peek().Text);
                Fail(908, QStringLiteral("missing NULL keyword"));
            }
            e->A = left;
            left = finish(e, first);
            continue;
        }
        // The next token begins no condition. It is left to the caller, for whom it may be AND, a
        // comma or the next clause.
        break;
    }
    return left;
}

// a + b - c, a * b / c: left-associative binary operators over the next tighter level.
ExprP Parser::parseOperatorChain(std::initializer_list<const char *> ops, ExprP (Parser::*operand)())
{
    // Tested without consuming, so the operator is taken in the loop only after the level has been
    // counted.
    const auto atOperator = [&] {
        return std::any_of(ops.begin(), ops.end(), [&](const char *op) { return Peek().IsOp(op); });
    };
    const Token first = Peek();
    Level level(*this, 0);
    ExprP left = (this->*operand)();
    while (atOperator()) {
        level.Deeper();
        const QString op = Next().Text;
        // The operator is known to the lexer and sits in the list of parseMultiplicative so that
        // it is refused by name here, not as a syntax error later.
        if (op == QLatin1String("**"))
            Unimplemented(QStringLiteral("the ** operator"));
        auto e = makeExpr(Expr::Binary);
        e->Text = op;
        e->A = left;
        e->B = (this->*operand)();
        // Left-associative: a - b - c becomes (a - b) - c, and the operator is kept in Text.
        left = finish(e, first);
    }
    return left;
}

// Concatenation has the same precedence as + and -, so 'a' || 1 + 2 is read as ('a' || 1) + 2.
ExprP Parser::parseAdditive() { return parseOperatorChain({"+", "-", "||"}, &Parser::parseMultiplicative); }

// Products bind tighter than sums: in a + b * c the product is read complete as the right operand
// of the sum.
ExprP Parser::parseMultiplicative() { return parseOperatorChain({"*", "/", "**"}, &Parser::parseUnary); }

// A sign binds tighter than the binary operators: -a * b is (-a) * b. The method calls itself for
// the operand, so signs may be stacked, and each one counts as a level because the recursion grows
// with it.
ExprP Parser::parseUnary()
{
    const Token first = Peek();
    if (Peek().IsOp("-") || Peek().IsOp("+")) {
        Level level(*this);
        const QString op = Next().Text;
        auto e = makeExpr(Expr::Unary);
        e->Text = op;
        e->A = parseUnary();
        return finish(e, first);
    }
    // CONNECT_BY_ROOT is an operator when an operand follows it (otherwise
    // it is an ordinary name).
    const bool root = Peek().IsWord("CONNECT_BY_ROOT") &&
                      (Peek(1).Is(Tok::Ident) || Peek(1).Is(Tok::QIdent) || Peek(1).IsOp("(")) &&
                      !(Peek(1).Is(Tok::Ident) && IsReserved(Peek(1).Text));
    // PRIOR takes just the operand next to it: in PRIOR id = parent_id it applies to id, and the
    // comparison is built above it. Both words go into Text of a unary node, as a sign does.
    if (Peek().IsWord("PRIOR") || root) {
        Level level(*this);
        const QString op = Next().Text;
        auto e = makeExpr(Expr::Unary);
        e->Text = op;
        e->A = parseUnary();
        return finish(e, first);
    }
    ExprP e = parsePrimary();
    // x AT TIME ZONE / AT LOCAL: values keep no time zone here.
    if (Peek().IsWord("AT") && (Peek(1).IsWord("TIME") || Peek(1).IsWord("LOCAL")))
        Unimplemented(QStringLiteral("time zones (AT %1)").arg(Peek(1).Text == QLatin1String("TIME") ? QStringLiteral("TIME ZONE")
                                                                                                    : QStringLiteral("LOCAL")));
    return e;
}

// INTERVAL 'text' leading [(precision)] [TO trailing [(fraction)]]: the
// value in months (YEAR, MONTH) or in nanoseconds (DAY ... SECOND), checked
// as Oracle checks it, with the leading precision and the digits of the
// second's fraction its type shows (0 unless it ends in SECOND).
ExprP Parser::parseInterval(const Token &literal)
{
    static const QStringList fields{QStringLiteral("YEAR"), QStringLiteral("MONTH"), QStringLiteral("DAY"),
                                    QStringLiteral("HOUR"), QStringLiteral("MINUTE"), QStringLiteral("SECOND")};
    // Returns the position of the field in the list above, 0 for YEAR up to 5 for SECOND. The
    // tables below are indexed with it, so their order must follow that list.
    auto field = [&]() -> int {
        const int k = Peek().Kind == Tok::Ident ? int(fields.indexOf(Peek().Text)) : -1;
        if (k < 0)
            Fail(905, QStringLiteral("missing keyword"));
        Next();
        return k;
    };
    const int lead = field();
    // Without a precision the leading field has two digits, and a second has six digits of
    // fraction; other fields have none.
    int precision = 2;
    int fractionDigits = lead == 5 ? 6 : 0;
    if (AcceptOp("(")) {
        if (Peek().Kind != Tok::Number)
            Fail(1858, QStringLiteral("a non-numeric character was found where a numeric was expected"));
        precision = Next().Text.toInt();
        // A leading SECOND takes its fraction digits inside the same parentheses, as SECOND(3, 2);
        // after TO they stand alone, as TO SECOND(2).
        if (lead == 5 && AcceptOp(","))
            fractionDigits = Next().Text.toInt();
        ExpectOp(")");
    }
    // Without TO the literal has a single field, so the trailing field is the leading one.
    int trail = lead;
    if (AcceptWord("TO")) {
        trail = field();
        if (trail == 5)
            fractionDigits = 6;
        if (trail == 5 && AcceptOp("(")) {
            fractionDigits = Next().Text.toInt();
            ExpectOp(")");
        }
    }
    if (precision < 0 || precision > 9 || fractionDigits < 0 || fractionDigits > 9)
        Fail(30088, QStringLiteral("datetime/interval precision is out of range"));
    // YEAR and MONTH form one family, DAY to SECOND the other, and a literal must stay in one of
    // them. YEAR TO DAY has lead 0 and trail 2, so months is true while trail is above 1, and it
    // fails with 1867. The order must also fall, so MONTH TO YEAR is refused.
    const bool months = lead <= 1;
    if (trail < lead || (months != (trail <= 1)) || (lead == 5 && trail != 5))
        Fail(1867, QStringLiteral("the interval is invalid"));
    QString text = literal.Text.trimmed();
    // The sign is taken off the front and holds for the whole value; it is applied to the total at
    // the end.
    bool negative = false;
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.startsWith(u'-');
        text = text.mid(1);
    }
    // The separators between the fields from lead to trail.
    static const char *separators[] = {"-", "", " ", ":", ":", ""};
    QStringList values;
    QString rest = text;
    // separators[f] stands between field f and the next. For '4 5:12' DAY TO MINUTE, f = 2 splits
    // at the blank and gives 4, f = 3 splits at the colon and gives 5, and the remaining 12 is the
    // minutes.
    for (int f = lead; f < trail; ++f) {
        const QString sep = QLatin1String(f == 0 ? "-" : separators[f]);
        const int at = int(rest.indexOf(sep));
        if (at < 0)
            Fail(1867, QStringLiteral("the interval is invalid"));
        values << rest.left(at);
        rest = rest.mid(at + 1);
    }
    values << rest;
    // A fraction of the second, when the last field is SECOND.
    qint64 nanos = 0;
    // A point is allowed only when the last field is SECOND, with at most nine digits behind it.
    // It is cut off here so that the loop below sees whole numbers.
    if (values.last().contains(u'.')) {
        const QString fraction = values.last().section(u'.', 1);
        values.last() = values.last().section(u'.', 0, 0);
        bool digits = trail == 5 && fraction.size() <= 9;
        for (QChar c : fraction)
            digits = digits && c.isDigit();
        if (!digits)
            Fail(1867, QStringLiteral("the interval is invalid"));
        // Padding to nine digits turns the fraction into nanoseconds: .5 becomes 500000000.
        nanos = fraction.leftJustified(9, u'0').toLongLong();
    }
    qint64 total = 0;
    // These limits apply to the fields after the first. The first is bounded by its precision
    // alone: '25' HOUR is valid, but '1 25' DAY TO HOUR fails with 1850. YEAR and DAY cannot
    // follow another field, so their entries are not used.
    static const int limits[] = {0, 11, 0, 23, 59, 59};
    static const int toErr[] = {0, 1843, 0, 1850, 1851, 1852};
    static const char *toText[] = {"", "not a valid month", "", "hour must be between 0 and 23",
                                   "minutes must be between 0 and 59", "seconds must be between 0 and 59"};
    // Factors to months for the first two fields and to seconds for the rest: '1-6' YEAR TO MONTH
    // gives 1 * 12 + 6 * 1 = 18.
    static const qint64 unit[] = {12, 1, 86400, 3600, 60, 1};
    for (int i = 0; i < values.size(); ++i) {
        const QString &v = values[i];
        bool ok = !v.isEmpty();
        for (QChar c : v)
            ok = ok && c.isDigit();
        // An empty field or a character other than a digit is invalid; at most nine digits keep
        // the conversion within 64 bits.
        if (!ok || v.size() > 9)
            Fail(1867, QStringLiteral("the interval is invalid"));
        const int f = lead + i;
        const qint64 n = v.toLongLong();
        // With the default precision of 2, '100' DAY fails with 1873 and needs DAY(3).
        if (i == 0 && v.size() > precision)
            Fail(1873, QStringLiteral("the leading precision of the interval is too small"));
        if (i > 0 && n > limits[f])
            Fail(toErr[f], QLatin1String(toText[f]));
        total += n * unit[f];
    }
    if (!months) {
        // Tested while the total is still in seconds; after the multiplication an overflow could
        // no longer be seen.
        if (total > 9223372036LL) // more nanoseconds than 64 bits hold
            Unimplemented(QStringLiteral("INTERVAL DAY TO SECOND values of more than 106751 days"));
        // For '0 00:00:01.5' DAY TO SECOND the total is 1 second, which gives 1000000000 +
        // 500000000 nanoseconds.
        total = total * 1000000000LL + nanos;
    }
    auto e = makeExpr(Expr::IntervalLiteral);
    // Parts holds the family (YM or DS), the leading precision and the digits of the fraction, in
    // that order; Text holds the signed value in the unit of the family. The caller sets the span.
    e->Parts << (months ? QStringLiteral("YM") : QStringLiteral("DS")) << QString::number(precision)
             << QString::number(fractionDigits);
    e->Text = QString::number(negative ? -total : total);
    return e;
}

// The word CASE has been consumed. A keeps the operand of CASE x WHEN ... and stays null for CASE
// WHEN ... . Conditions and results alternate in Args, so two branches give four entries. B is the
// ELSE part and is null when there is none.
ExprP Parser::parseCase(const Token &start)
{
    auto e = makeExpr(Expr::Case);
    // WHEN is not a reserved word, so ParseExpr would take it as a column name; it has to be
    // tested first.
    if (!Peek().IsWord("WHEN"))
        e->A = ParseExpr();
    if (!Peek().IsWord("WHEN"))
        Fail(905, QStringLiteral("missing keyword"));
    while (AcceptWord("WHEN")) {
        e->Args.append(ParseExpr());
        ExpectWord("THEN");
        e->Args.append(ParseExpr());
    }
    if (AcceptWord("ELSE"))
        e->B = ParseExpr();
    ExpectWord("END");
    return finish(e, start);
}

// Reads what an operator can be applied to: a literal, a bind, something in parentheses, CASE, or
// a name with whatever hangs on it. Literals are settled by the kind of the token, names by their
// spelling and the tokens behind them. If nothing fits, the error is 936.
ExprP Parser::parsePrimary()
{
    const Token t = Peek();
    switch (t.Kind) {
    case Tok::Number: {
        Next();
        auto e = makeExpr(Expr::Number);
        e->Text = t.Text;
        return finish(e, t);
    }
    case Tok::String: {
        Next();
        auto e = makeExpr(Expr::String);
        e->Text = t.Text;
        return finish(e, t);
    }
    case Tok::Bind: {
        Next();
        auto e = makeExpr(Expr::Bind);
        e->Text = t.Text;
        // :new.col / :old.col belong to triggers
        if (Peek().IsOp(".") && Peek(1).Kind == Tok::Ident)
            Unimplemented(QStringLiteral("trigger row references (:%1.%2)").arg(t.Text, Peek(1).Text));
        return finish(e, t);
    }
    case Tok::Op:
        if (t.IsOp("(")) {
            Next();
            // A SELECT, also behind a second parenthesis, makes this a scalar subquery; otherwise
            // an expression is read first and a comma decides whether it is a row of values.
            if (Peek().IsWord("SELECT") || (Peek().IsOp("(") && Peek(1).IsWord("SELECT"))) {
                auto e = makeExpr(Expr::Subquery);
                e->Query = ParseQuery();
                ExpectOp(")");
                return finish(e, t);
            }
            ExprP inner = ParseExpr();
            if (Peek().IsOp(",")) {
                auto row = makeExpr(Expr::RowValue);
                row->Args.append(inner);
                while (AcceptOp(","))
                    row->Args.append(ParseExpr());
                ExpectOp(")");
                return finish(row, t);
            }
            ExpectOp(")");
            // Keep the parentheses in the span: the derived column name shows them.
            inner->Pos = t.Pos;
            // No node is made for plain parentheses. The inner node is widened instead, and the
            // tree shows the grouping by its shape.
            inner->End = m_toks[m_i - 1].End;
            return inner;
        }
        if (AtEnd() || t.IsOp(";"))
            Fail(936, QStringLiteral("missing expression"));
        Fail(936, QStringLiteral("missing expression"));
    case Tok::End:
        Fail(936, QStringLiteral("missing expression"));
    case Tok::Ident:
    case Tok::QIdent:
        break;
    }

    // Quoted names skip this whole block, so "NULL" or "CASE" in double quotes is an ordinary
    // name.
    if (t.Kind == Tok::Ident) {
        if (t.Text == QLatin1String("NULL")) {
            Next();
            return finish(makeExpr(Expr::Null), t);
        }
        if (t.Text == QLatin1String("TRUE") || t.Text == QLatin1String("FALSE")) {
            Next();
            auto e = makeExpr(Expr::Boolean);
            e->Text = t.Text;
            return finish(e, t);
        }
        if (t.Text == QLatin1String("CASE")) {
            Next();
            return parseCase(t);
        }
        // DATE and TIMESTAMP begin a literal only when a string follows. Without one the word goes
        // on to the name branch, where DATE is let through although it is reserved.
        if ((t.Text == QLatin1String("DATE") || t.Text == QLatin1String("TIMESTAMP")) && Peek(1).Kind == Tok::String) {
            Next();
            const Token lit = Next();
            auto e = makeExpr(Expr::DateLiteral);
            e->Text = lit.Text;
            // Parts is empty for a DATE literal and holds TIMESTAMP for the other, since both use
            // the same node kind. The text is not checked here.
            if (t.Text == QLatin1String("TIMESTAMP"))
                e->Parts << t.Text;
            return finish(e, t);
        }
        if (t.Text == QLatin1String("INTERVAL") && Peek(1).Kind == Tok::String) {
            Next();
            // Next hands over the string token, and parseInterval goes on with the fields behind
            // it. Calling finish afterwards makes the span start at the word INTERVAL.
            auto e = parseInterval(Next());
            return finish(e, t);
        }
        if (t.Text == QLatin1String("INTERVAL"))
            Unimplemented(QStringLiteral("INTERVAL literals"));
        if (t.Text == QLatin1String("CURSOR") && Peek(1).IsOp("("))
            Unimplemented(QStringLiteral("CURSOR expressions"));
        if (t.Text == QLatin1String("NEW") && Peek(1).Kind == Tok::Ident && Peek(2).IsOp("("))
            Unimplemented(QStringLiteral("object constructors"));
        // Reserved words other than the pseudo-columns cannot start an expression.
        static const QSet<QString> pseudo = {QStringLiteral("SYSDATE"), QStringLiteral("USER"), QStringLiteral("UID"),
                                             QStringLiteral("ROWNUM"), QStringLiteral("ROWID"), QStringLiteral("LEVEL")};
        // SET(nested table) is a function although SET is reserved.
        if (IsReserved(t.Text) && !pseudo.contains(t.Text) && t.Text != QLatin1String("CHAR") &&
            t.Text != QLatin1String("DATE") && t.Text != QLatin1String("NUMBER") &&
            !(t.Text == QLatin1String("SET") && Peek(1).IsOp("("))) {
            // A reserved word here mostly means that the expression was left out: SELECT FROM t is
            // reported as 936.
            Fail(936, QStringLiteral("missing expression"));
        }
    }

    // A name chain: a, t.a, s.t.a, pkg.fn(...), seq.NEXTVAL, rec.field
    Next();
    // The node starts as a plain name. It is returned as such, or its parts are handed to a cursor
    // attribute or function node once the next tokens show what it is.
    auto e = makeExpr(Expr::Name);
    e->Parts << t.Text;
    while (Peek().IsOp(".") && (Peek(1).Kind == Tok::Ident || Peek(1).Kind == Tok::QIdent)) {
        Next();
        e->Parts << Next().Text;
    }
    if (Peek().IsOp("@"))
        Unimplemented(QStringLiteral("database links"));
    // A cursor attribute: for SQL%ROWCOUNT the node keeps SQL in Parts and ROWCOUNT in Text. An
    // attribute that is not handled here leaves the % unread.
    if (Peek().IsOp("%") && Peek(1).Kind == Tok::Ident) {
        const QString attr = Peek(1).Text;
        if (attr == QLatin1String("ROWCOUNT") || attr == QLatin1String("FOUND") ||
            attr == QLatin1String("NOTFOUND") || attr == QLatin1String("ISOPEN")) {
            Next();
            Next();
            auto c = makeExpr(Expr::CursorAttr);
            c->Parts = e->Parts;
            c->Text = attr;
            return finish(c, t);
        }
        if (attr == QLatin1String("BULK_ROWCOUNT") && Peek(2).IsOp("(")) {
            // SQL%BULK_ROWCOUNT(i): a function of the PL/SQL engine
            Next();
            Next();
            auto f = makeExpr(Expr::Func);
            f->Parts = e->Parts;
            f->Parts << QStringLiteral("%BULK_ROWCOUNT");
            // Must run before parseFunctionRest, which takes the start of the call from the node
            // itself.
            finish(f, t);
            return parseFunctionRest(f);
        }
        if (attr == QLatin1String("BULK_EXCEPTIONS")) {
            // SQL%BULK_EXCEPTIONS.COUNT, SQL%BULK_EXCEPTIONS(j).ERROR_INDEX / .ERROR_CODE (PL/SQL)
            Next();
            Next();
            // The attribute becomes one more part of the name, with its % so that it cannot be
            // confused with a column. With an index it turns into a function, without one the
            // fields that follow, such as COUNT, are added to Parts.
            e->Parts << QStringLiteral("%BULK_EXCEPTIONS");
            if (Peek().IsOp("(")) {
                auto f = makeExpr(Expr::Func);
                f->Parts = e->Parts;
                finish(f, t);
                ExprP r = parseFunctionRest(f);
                while (Peek().IsOp(".") && Peek(1).Kind == Tok::Ident) {
                    Next();
                    r->Member << Next().Text;
                    r->End = m_toks[m_i - 1].End;
                }
                return r;
            }
            while (Peek().IsOp(".") && Peek(1).Kind == Tok::Ident) {
                Next();
                e->Parts << Next().Text;
            }
            return finish(e, t);
        }
        if (attr == QLatin1String("BULK_ROWCOUNT"))
            Unimplemented(QStringLiteral("%") + attr);
    }
    if (Peek().IsOp("(")) {
        // The old outer join mark (+) is recognised by three tokens before a call is assumed. It
        // sets a flag on the name and leaves no argument behind.
        if (Peek(1).IsOp("+") && Peek(2).IsOp(")")) {
            Next();
            Next();
            Next();
            e->OuterJoin = true;
            return finish(e, t);
        }
        auto f = makeExpr(Expr::Func);
        f->Parts = e->Parts;
        // Sets the start of the node, which parseFunctionRest reads back to build the final span.
        finish(f, t);
        ExprP r = parseFunctionRest(f);
        // v(i).field, v(i)(j), v(i).field(j): steps into a collection's
        // element (PL/SQL)
        while (true) {
            // Member and MemberArgs grow together here, one entry per step. A field adds its name
            // with no arguments, an index adds an empty name with its arguments: v(1).name(2)
            // gives NAME and an empty name, with an empty list and the list 2. A parenthesis after
            // an OVER clause is not a step.
            if (Peek().IsOp(".") && (Peek(1).Kind == Tok::Ident || Peek(1).Kind == Tok::QIdent)) {
                Next();
                r->Member << Next().Text;
                r->MemberArgs << QList<ExprP>();
            } else if (Peek().IsOp("(") && !r->Over) {
                Next();
                QList<ExprP> args;
                if (!Peek().IsOp(")")) {
                    do {
                        args << ParseExpr();
                    } while (AcceptOp(","));
                }
                ExpectOp(")");
                r->Member << QString();
                r->MemberArgs << args;
            } else {
                break;
            }
            // The span follows each step, so the text of the expression covers the whole chain.
            r->End = m_toks[m_i - 1].End;
        }
        return r;
    }
    return finish(e, t);
}

// Reads the argument list and what may follow it. On entry the cursor must be on the opening
// parenthesis, and f must already have its Parts and its place. TRIM, EXTRACT and CAST have a
// syntax of their own and return early; the other functions share the list below.
ExprP Parser::parseFunctionRest(ExprP f)
{
    const Token first = m_toks[m_i - 1];
    const Token open = Next(); // (
    Q_UNUSED(open)
    const QString name = f->Parts.size() == 1 ? f->Parts.first() : QString();
    // The token of the function name has gone by, so a stand-alone token with the node's own start
    // is built for finish. Without it the span would begin at the parenthesis.
    Token startTok;
    startTok.Pos = f->Pos;
    startTok.Line = f->Line;
    startTok.Col = f->Col;

    // The name is empty for a qualified function, so pkg.trim(...) does not come here and gets an
    // ordinary argument list.
    if (name == QLatin1String("TRIM")) {
        // TRIM([LEADING|TRAILING|BOTH] [chars] FROM s) or TRIM(s)
        QString mode;
        if (Peek().IsWord("LEADING") || Peek().IsWord("TRAILING") || Peek().IsWord("BOTH"))
            mode = Next().Text;
        ExprP chars;
        ExprP source;
        // TRIM(LEADING FROM s) gives no characters to remove, so FROM may follow the mode at once.
        // Otherwise the first expression is either the characters or the source, and a FROM behind
        // it tells which.
        if (!mode.isEmpty() && AcceptWord("FROM")) {
            source = ParseExpr();
        } else {
            ExprP firstArg = ParseExpr();
            if (AcceptWord("FROM")) {
                chars = firstArg;
                source = ParseExpr();
            } else {
                source = firstArg;
            }
        }
        ExpectOp(")");
        // The mode goes into Text, BOTH when none is given. The source is the first argument and
        // the characters the second, the reverse of their order in the text: TRIM('x' FROM s)
        // gives s, 'x'.
        f->Text = mode.isEmpty() ? QStringLiteral("BOTH") : mode;
        f->Args.append(source);
        if (chars)
            f->Args.append(chars);
        return finish(f, startTok);
    }
    // The field name goes into Text, because it is no expression. Without FROM in second place
    // this is a call like any other.
    if (name == QLatin1String("EXTRACT") && Peek().Kind == Tok::Ident && Peek(1).IsWord("FROM")) {
        f->Text = Next().Text;
        Next(); // FROM
        f->Args.append(ParseExpr());
        ExpectOp(")");
        return finish(f, startTok);
    }
    if (name == QLatin1String("CAST")) {
        f->Args.append(ParseExpr());
        ExpectWord("AS");
        // Only the name of the type is kept on the node, in the form ParseType gives it: CAST(x AS
        // INT) has the Text NUMBER.
        const TypeSpec type = ParseType();
        f->Text = type.Name;
        ExpectOp(")");
        return finish(f, startTok);
    }
    // The star of COUNT(*) is a flag, not an argument, so Args stays empty as it does for f().
    if (Peek().IsOp("*")) {
        Next();
        f->StarArg = true;
        ExpectOp(")");
    } else if (Peek().IsOp(")")) {
        Next();
    } else {
        if (AcceptWord("DISTINCT") || AcceptWord("UNIQUE"))
            f->Distinct = true;
        else
            AcceptWord("ALL");
        do {
            QString argName;
            // ArgNames runs parallel to Args in this branch, with an empty name for an argument
            // given by position. The arrow has to be seen before ParseExpr, which would take the
            // name as a column.
            if ((Peek().Kind == Tok::Ident || Peek().Kind == Tok::QIdent) && Peek(1).IsOp("=>")) {
                argName = Next().Text;
                Next();
            }
            f->ArgNames << argName;
            f->Args.append(ParseExpr());
        } while (AcceptOp(","));
        ExpectOp(")");
    }
    Q_UNUSED(first)
    finish(f, startTok);
    // OVER is not reserved, so it counts as the clause only with a parenthesis behind it and may
    // otherwise be an alias.
    if (Peek().IsWord("OVER") && Peek(1).IsOp("(")) {
        Next();
        Next();
        auto w = std::make_shared<WindowSpec>();
        // Each of the three parts is optional, but their order is fixed: PARTITION BY, ORDER BY,
        // then the frame.
        if (AcceptWord("PARTITION")) {
            ExpectWord("BY");
            do {
                w->PartitionBy.append(ParseExpr());
            } while (AcceptOp(","));
        }
        if (AcceptWord("ORDER")) {
            if (Peek().IsWord("SIBLINGS"))
                Unimplemented(QStringLiteral("ORDER SIBLINGS BY"));
            ExpectWord("BY");
            w->OrderBy = parseOrderBy();
        }
        if (Peek().IsWord("ROWS") || Peek().IsWord("RANGE")) {
            QStringList frame;
            static const QSet<QString> words = {QStringLiteral("ROWS"),      QStringLiteral("RANGE"),
                                                QStringLiteral("BETWEEN"),   QStringLiteral("AND"),
                                                QStringLiteral("UNBOUNDED"), QStringLiteral("PRECEDING"),
                                                QStringLiteral("FOLLOWING"), QStringLiteral("CURRENT"),
                                                QStringLiteral("ROW")};
            // The frame is kept as text with single blanks, such as ROWS BETWEEN 1 PRECEDING AND
            // CURRENT ROW. Only numbers and the listed words are let through, so an expression as
            // a bound is refused as unimplemented.
            while (!AtEnd() && !Peek().IsOp(")")) {
                const Token t = Next();
                if (t.Kind == Tok::Number || (t.Kind == Tok::Ident && words.contains(t.Text)))
                    frame << t.Text;
                else
                    Unimplemented(QStringLiteral("this window of an analytic function"));
            }
            w->Frame = frame.join(u' ');
        }
        ExpectOp(")");
        f->Over = w;
        // The span was closed before the OVER clause was read, so its end is moved past the
        // closing parenthesis.
        f->End = m_toks[m_i - 1].End;
    }
    if (Peek().IsWord("WITHIN"))
        Unimplemented(QStringLiteral("WITHIN GROUP"));
    if (Peek().IsWord("KEEP"))
        Unimplemented(QStringLiteral("KEEP (DENSE_RANK ...)"));

    // xmlagg(xmlelement(name, e)).extract('//text()').getStringVal()
    if (name == QLatin1String("XMLAGG")) {
        // Only this one shape is understood: the call must have XMLELEMENT with two arguments
        // inside and exactly these nine tokens behind it. They are all checked before one is
        // consumed.
        if (f->Args.size() == 1 && f->Args[0]->K == Expr::Func && f->Args[0]->Parts.size() == 1 &&
            f->Args[0]->Parts[0] == QLatin1String("XMLELEMENT") && f->Args[0]->Args.size() == 2 &&
            Peek().IsOp(".") && Peek(1).IsWord("EXTRACT") && Peek(2).IsOp("(") && Peek(3).Kind == Tok::String &&
            Peek(3).Text == QLatin1String("//text()") && Peek(4).IsOp(")") && Peek(5).IsOp(".") &&
            Peek(6).IsWord("GETSTRINGVAL") && Peek(7).IsOp("(") && Peek(8).IsOp(")")) {
            for (int k = 0; k < 9; ++k)
                Next();
            // The chain is reduced to one node whose A is the second argument of XMLELEMENT, the
            // value to be concatenated; the element's name is no longer needed.
            auto x = makeExpr(Expr::XmlAggText);
            x->A = f->Args[0]->Args[1];
            return finish(x, startTok);
        }
        Unimplemented(QStringLiteral("XMLAGG other than the text of its elements"));
    }
    // f(x).name(...) reads as steps into a PL/SQL collection (Member); SQL
    // refuses it as an object method.
    return f;
}

// Reads a datatype and reduces its synonyms to the name Oracle's catalog uses. A negative Length
// or Scale means that none was given, which the defaults at the end rely on. The name decides how
// the numbers in parentheses are understood: as precision and scale, as digits of a fraction or as
// a length.
TypeSpec Parser::ParseType()
{
    TypeSpec t;
    const Token first = Peek();
    if (first.Kind != Tok::Ident)
        Fail(902, QStringLiteral("invalid datatype"));
    Next();
    QString name = first.Text;
    // Types of several words are joined into one name first, so that the table of known names
    // below can be asked once.
    if (name == QLatin1String("LONG") && AcceptWord("RAW"))
        name = QStringLiteral("LONG RAW");
    if (name == QLatin1String("DOUBLE")) {
        ExpectWord("PRECISION", 902, "invalid datatype");
        name = QStringLiteral("FLOAT");
    }
    if (name == QLatin1String("CHARACTER"))
        name = AcceptWord("VARYING") ? QStringLiteral("VARCHAR2") : QStringLiteral("CHAR");
    if (name == QLatin1String("NATIONAL")) {
        // Skips the CHAR or CHARACTER of NATIONAL CHAR; VARYING behind it then decides between the
        // fixed and the varying type.
        Next();
        name = AcceptWord("VARYING") ? QStringLiteral("NVARCHAR2") : QStringLiteral("NCHAR");
    }
    static const QSet<QString> known = {
        QStringLiteral("VARCHAR2"), QStringLiteral("VARCHAR"),  QStringLiteral("NVARCHAR2"), QStringLiteral("CHAR"),
        QStringLiteral("NCHAR"),    QStringLiteral("NUMBER"),   QStringLiteral("NUMERIC"),   QStringLiteral("DECIMAL"),
        QStringLiteral("DEC"),      QStringLiteral("INTEGER"),  QStringLiteral("INT"),       QStringLiteral("SMALLINT"),
        QStringLiteral("FLOAT"),    QStringLiteral("REAL"),     QStringLiteral("DATE"),      QStringLiteral("TIMESTAMP"),
        QStringLiteral("CLOB"),     QStringLiteral("NCLOB"),    QStringLiteral("BLOB"),      QStringLiteral("RAW"),
        QStringLiteral("LONG"),     QStringLiteral("LONG RAW"), QStringLiteral("BINARY_FLOAT"),
        QStringLiteral("BINARY_DOUBLE"), QStringLiteral("ROWID"), QStringLiteral("PLS_INTEGER"),
        QStringLiteral("BINARY_INTEGER"), QStringLiteral("BOOLEAN"), QStringLiteral("NATURAL"),
        QStringLiteral("POSITIVE"), QStringLiteral("SIGNTYPE"), QStringLiteral("STRING"), QStringLiteral("XMLTYPE"),
        QStringLiteral("INTERVAL"),
    };
    // A name that is not listed, such as a type of the user's own, is refused with 902.
    if (!known.contains(name))
        Fail(902, QStringLiteral("invalid datatype"));
    if (name == QLatin1String("VARCHAR"))
        name = QStringLiteral("VARCHAR2");
    if (name == QLatin1String("NUMERIC") || name == QLatin1String("DECIMAL") || name == QLatin1String("DEC"))
        name = QStringLiteral("NUMBER");
    if (name == QLatin1String("INT"))
        name = QStringLiteral("INTEGER");
    t.Name = name;
    if (AcceptOp("(")) {
        auto number = [&]() -> int {
            const Token n = Next();
            // The star of NUMBER(*, 2) gives -1, the same as a precision that was not given; the
            // scale is still read.
            if (n.Kind == Tok::Op && n.Text == QLatin1String("*"))
                return -1;
            if (n.Kind != Tok::Number)
                Fail(910, QStringLiteral("specified length too long for its datatype"));
            return n.Text.toInt();
        };
        if (name == QLatin1String("NUMBER") || name == QLatin1String("FLOAT")) {
            t.Precision = number();
            if (AcceptOp(",")) {
                // The scale of a number may be negative: NUMBER(5, -2) gives Scale -2.
                bool neg = AcceptOp("-");
                t.Scale = number() * (neg ? -1 : 1);
            } else if (name == QLatin1String("NUMBER") && t.Precision > 0) {
                t.Scale = 0; // NUMBER(p) is NUMBER(p,0)
            }
        } else if (name == QLatin1String("TIMESTAMP")) {
            t.Scale = number();
            // The star, returned as -1, is refused here as well.
            if (t.Scale < 0 || t.Scale > 9)
                Fail(30088, QStringLiteral("datetime/interval precision is out of range"));
        } else {
            t.Length = number();
            // The unit of a length is accepted and not recorded.
            if (!AcceptWord("BYTE"))
                AcceptWord("CHAR");
        }
        ExpectOp(")");
    }
    if (name == QLatin1String("TIMESTAMP")) {
        // The catalog's name of the type: TIMESTAMP(6) when no digits are given.
        if (t.Scale < 0)
            t.Scale = 6;
        t.Name = QStringLiteral("TIMESTAMP(%1)").arg(t.Scale);
        if (AcceptWord("WITH")) {
            // The whole phrase is read before it is refused, so a misspelled one is reported as an
            // invalid datatype and not as a missing feature.
            const bool local = AcceptWord("LOCAL");
            ExpectWord("TIME", 902, "invalid datatype");
            ExpectWord("ZONE", 902, "invalid datatype");
            Unimplemented(local ? QStringLiteral("TIMESTAMP WITH LOCAL TIME ZONE") : QStringLiteral("TIMESTAMP WITH TIME ZONE"));
        }
    }
    if (name == QLatin1String("INTERVAL")) {
        // INTERVAL DAY [(lead)] TO SECOND [(fraction)] | INTERVAL YEAR [(lead)] TO MONTH
        auto digits = [&](int fallback) {
            // Returns the digits in parentheses, or the fallback without consuming anything when
            // there are none. More than nine digits are out of range.
            if (!AcceptOp("("))
                return fallback;
            const Token n = Next();
            if (n.Kind != Tok::Number || n.Text.toInt() > 9)
                Fail(30088, QStringLiteral("datetime/interval precision is out of range"));
            ExpectOp(")");
            return n.Text.toInt();
        };
        if (AcceptWord("DAY")) {
            t.Precision = digits(2);
            ExpectWord("TO", 905, "missing keyword");
            ExpectWord("SECOND", 905, "missing keyword");
            t.Scale = digits(6);
            // The name always shows both numbers, so INTERVAL DAY TO SECOND becomes INTERVAL
            // DAY(2) TO SECOND(6).
            t.Name = QStringLiteral("INTERVAL DAY(%1) TO SECOND(%2)").arg(t.Precision).arg(t.Scale);
        } else {
            ExpectWord("YEAR", 905, "missing keyword");
            t.Precision = digits(2);
            ExpectWord("TO", 905, "missing keyword");
            ExpectWord("MONTH", 905, "missing keyword");
            t.Scale = 0;
            t.Name = QStringLiteral("INTERVAL YEAR(%1) TO MONTH").arg(t.Precision);
        }
    }
    // The whole-number types are NUMBER(38,0). INT gets here too, because it was renamed to
    // INTEGER above.
    if (name == QLatin1String("INTEGER") || name == QLatin1String("SMALLINT")) {
        t.Name = QStringLiteral("NUMBER");
        t.Precision = 38;
        t.Scale = 0;
    }
    if ((name == QLatin1String("VARCHAR2") || name == QLatin1String("NVARCHAR2") || name == QLatin1String("RAW")) &&
        t.Length < 0 && name != QLatin1String("STRING"))
        t.Length = -2; // to be refused by CREATE TABLE (ORA-00906); PL/SQL does not care
    // CHAR and NCHAR without a length have one character.
    if (name == QLatin1String("CHAR") || name == QLatin1String("NCHAR")) {
        if (t.Length < 0)
            t.Length = 1;
    }
    return t;
}

// ---- DDL ------------------------------------------------------------------

qint64 Parser::parseSignedInteger()
{
    // The sign is a token of its own, since the lexer does not make it part of a number. It is
    // remembered here and applied to the finished value.
    bool neg = false;
    if (AcceptOp("-"))
        neg = true;
    else
        AcceptOp("+");
    const Token n = Next();
    if (n.Kind != Tok::Number)
        Fail(922, QStringLiteral("missing or invalid option"));
    bool ok = false;
    // Fails for an exponent or for more digits than 64 bits hold. The value is then read as a
    // double: 1e3 becomes 1000, and 1e27 is cut to the largest 64-bit number.
    qint64 v = n.Text.toLongLong(&ok);
    if (!ok) {
        // 1e27 and similar for MAXVALUE
        const double d = n.Text.toDouble(&ok);
        v = d > 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(d);
    }
    return neg ? -v : v;
}

// Consumes a group in parentheses, nested ones included, without looking at its contents.
void Parser::skipParenthesised()
{
    ExpectOp("(");
    int depth = 1;
    while (depth > 0) {
        // Must be tested in each round: at the end of the text Next stays where it is, and the
        // loop would not stop.
        if (AtEnd())
            Fail(907, QStringLiteral("missing right parenthesis"));
        const Token t = Next();
        if (t.IsOp("("))
            ++depth;
        else if (t.IsOp(")"))
            --depth;
    }
}

// Consumes storage and similar clauses, in any order and as often as they come, until a word it
// does not know, which is left unread. Most have no effect on the statement. Kept in s are the
// tablespace, the index organization and the storage of LOB columns, so callers look there
// afterwards. A caller can also compare the cursor to see whether anything was there.
void Parser::skipPhysicalAttributes(Stmt &s)
{
    while (true) {
        if (AcceptWord("TABLESPACE")) {
            s.Tablespace = ExpectName();
        } else if (Peek().IsWord("PCTFREE") || Peek().IsWord("PCTUSED") || Peek().IsWord("INITRANS") ||
                   Peek().IsWord("MAXTRANS") || Peek().IsWord("PCTTHRESHOLD") || Peek().IsWord("PCTVERSION") ||
                   Peek().IsWord("FREELISTS") || Peek().IsWord("CHUNK") || Peek().IsWord("RETENTION")) {
            Next();
            // The number is optional here, so a word without one is accepted too.
            if (Peek().Kind == Tok::Number)
                Next();
        } else if (Peek().IsWord("STORAGE")) {
            Next();
            skipParenthesised();
        } else if (Peek().IsWord("COMPRESS")) {
            // COMPRESS [n] (key compression of indexes and index-organized tables)
            Next();
            if (Peek().Kind == Tok::Number)
                Next();
        } else if (Peek().IsWord("INCLUDING") && Peek(1).Kind != Tok::Op) {
            // INCLUDING column (index-organized tables)
            Next();
            ExpectName();
        } else if (Peek().IsWord("OVERFLOW") || Peek().IsWord("NOMAPPING") || Peek().IsWord("NOOVERFLOW")) {
            Next();
        } else if (Peek().IsWord("MAPPING")) {
            Next();
            ExpectWord("TABLE");
        } else if (Peek().IsWord("FREEPOOLS") || Peek().IsWord("FREELIST")) {
            Next();
            AcceptWord("GROUPS");
            if (Peek().Kind == Tok::Number)
                Next();
        } else if (Peek().IsWord("CLUSTER")) {
            Unimplemented(QStringLiteral("clusters"));
        } else if (Peek().IsWord("LOGGING") || Peek().IsWord("NOLOGGING") ||
                   Peek().IsWord("NOCOMPRESS") || Peek().IsWord("CACHE") || Peek().IsWord("NOCACHE") ||
                   Peek().IsWord("MONITORING") || Peek().IsWord("NOMONITORING") || Peek().IsWord("NOPARALLEL") ||
                   Peek().IsWord("NOROWDEPENDENCIES") || Peek().IsWord("ROWDEPENDENCIES") ||
                   Peek().IsWord("ONLINE") || Peek().IsWord("COMPUTE") || Peek().IsWord("NOSORT") ||
                   Peek().IsWord("REVERSE") || Peek().IsWord("ENABLE") || Peek().IsWord("DISABLE")) {
            // The words without a value share this branch. The token is kept because three of them
            // may be followed by more.
            const Token w = Next();
            if (w.IsWord("COMPUTE"))
                AcceptWord("STATISTICS");
            // The test itself consumes STORAGE when it is there. ENABLE STORAGE therefore goes to
            // the second branch, which requires IN ROW, while the first accepts ROW MOVEMENT or
            // nothing at all.
            if ((w.IsWord("ENABLE") || w.IsWord("DISABLE")) && !AcceptWord("STORAGE")) {
                // ENABLE/DISABLE ROW MOVEMENT
                AcceptWord("ROW");
                AcceptWord("MOVEMENT");
            } else if (w.IsWord("ENABLE") || w.IsWord("DISABLE")) {
                ExpectWord("IN");
                ExpectWord("ROW");
            }
        } else if (Peek().IsWord("PARALLEL")) {
            // PARALLEL [n] or PARALLEL (DEGREE n INSTANCES m)
            Next();
            if (Peek().Kind == Tok::Number)
                Next();
            else if (Peek().IsOp("("))
                skipParenthesised();
        } else if (Peek().IsWord("SEGMENT")) {
            Next();
            ExpectWord("CREATION");
            // The word after SEGMENT CREATION, IMMEDIATE or DEFERRED, is passed over without a
            // check.
            Next();
        } else if (Peek().IsWord("ORGANIZATION")) {
            Next();
            if (AcceptWord("INDEX")) {
                // An index-organized table is, logically, a table with its
                // primary key: kept as such.
                s.Option = QStringLiteral("ORGANIZATION INDEX");
                continue;
            }
            if (AcceptWord("EXTERNAL"))
                Unimplemented(QStringLiteral("external tables"));
            ExpectWord("HEAP");
        } else if (Peek().IsWord("LOB")) {
            Next();
            ExpectOp("(");
            // Reads the closing parenthesis of the column list as well.
            const QStringList cols = parseNamesToClose();
            ExpectWord("STORE");
            ExpectWord("AS");
            if (PeekName())
                Next(); // segment name
            QString ts;
            if (Peek().IsOp("(")) {
                Next();
                // The attributes are skipped like another group in parentheses, except that a
                // TABLESPACE at the outermost depth is noted. One inside a nested group does not
                // count.
                int depth = 1;
                while (depth > 0) {
                    if (AtEnd())
                        Fail(907, QStringLiteral("missing right parenthesis"));
                    const Token t = Next();
                    if (t.IsOp("("))
                        ++depth;
                    else if (t.IsOp(")"))
                        --depth;
                    else if (t.IsWord("TABLESPACE") && depth == 1 && PeekName())
                        ts = Next().Text;
                }
            }
            // Each column of the list gets the same tablespace, and an empty one when the clause
            // names none.
            for (const QString &c : cols)
                s.LobStorage.append({c, ts});
        } else if (Peek().IsWord("PARTITION")) {
            Unimplemented(QStringLiteral("partitioning"));
        } else {
            break;
        }
    }
}

// Reads the state words behind a constraint in any order; a later word overrides an earlier one.
// VALIDATE, NOVALIDATE, RELY and NORELY are accepted without a mark. The first other word ends the
// loop and stays unread.
void Parser::parseConstraintState(ConstraintSpec &c)
{
    while (true) {
        if (AcceptWord("DEFERRABLE")) {
            // The NOT of NOT DEFERRABLE is recognised by two tokens. In "UNIQUE NOT NULL" the NOT
            // is thus left alone and begins the column's next constraint.
            c.Deferrable = true;
        } else if (Peek().IsWord("NOT") && Peek(1).IsWord("DEFERRABLE")) {
            Next();
            Next();
            c.Deferrable = false;
        } else if (AcceptWord("INITIALLY")) {
            if (AcceptWord("DEFERRED"))
                c.InitiallyDeferred = true;
            else
                ExpectWord("IMMEDIATE");
        } else if (AcceptWord("ENABLE")) {
            c.Disabled = false;
        } else if (AcceptWord("DISABLE")) {
            c.Disabled = true;
        } else if (AcceptWord("VALIDATE") || AcceptWord("NOVALIDATE") || AcceptWord("RELY") ||
                   AcceptWord("NORELY")) {
        } else if (AcceptWord("USING")) {
            ExpectWord("INDEX");
            if (Peek().IsOp("("))
                Unimplemented(QStringLiteral("USING INDEX (CREATE INDEX ...)"));
            // The attributes describe the index, not the table, so they are collected in a
            // temporary statement, from which only the tablespace moves to the constraint.
            Stmt dummy;
            skipPhysicalAttributes(dummy);
            c.IndexTablespace = dummy.Tablespace;
        } else if (AcceptWord("EXCEPTIONS")) {
            ExpectWord("INTO");
            ExpectQualifiedName();
        } else {
            break;
        }
    }
}

// Reads one constraint and returns false, with the cursor where it was, when none begins here.
// inlineColumn selects the form written behind a column, which knows NOT NULL, NULL and a bare
// REFERENCES and has no column list. The other form stands on its own in a table and names its
// columns. Type becomes P, U, C, R, NOTNULL or NULL.
bool Parser::parseConstraintSpec(ConstraintSpec &c, bool inlineColumn)
{
    const int save = m_i;
    if (AcceptWord("CONSTRAINT"))
        c.Name = ExpectName();
    if (inlineColumn && Peek().IsWord("NOT") && Peek(1).IsWord("NULL")) {
        Next();
        Next();
        c.Type = QStringLiteral("NOTNULL");
    } else if (inlineColumn && Peek().IsWord("NULL")) {
        Next();
        c.Type = QStringLiteral("NULL");
    } else if (AcceptWord("PRIMARY")) {
        ExpectWord("KEY");
        c.Type = QStringLiteral("P");
    } else if (AcceptWord("UNIQUE")) {
        c.Type = QStringLiteral("U");
    } else if (AcceptWord("CHECK")) {
        c.Type = QStringLiteral("C");
        ExpectOp("(");
        // The condition is kept twice: as a tree and as the text between the parentheses, in its
        // original spelling.
        const int from = Peek().Pos;
        c.Check = ParseExpr();
        c.CheckText = sourceText(from, m_toks[m_i - 1].End).trimmed();
        ExpectOp(")");
    } else if (!inlineColumn && AcceptWord("FOREIGN")) {
        ExpectWord("KEY");
        c.Type = QStringLiteral("R");
    } else if (inlineColumn && Peek().IsWord("REFERENCES")) {
        c.Type = QStringLiteral("R");
    } else {
        // CONSTRAINT with a name promises a constraint, so here a missing one is an error and not
        // a quiet false.
        if (!c.Name.isEmpty())
            Fail(902, QStringLiteral("invalid datatype"));
        m_i = save;
        return false;
    }
    // The table form lists its columns here. For the inline form parseColumnSpec adds the column
    // itself after the call.
    if (!inlineColumn && c.Type != QLatin1String("C")) {
        ExpectOp("(");
        c.Columns << parseNamesToClose();
    }
    if (c.Type == QLatin1String("R")) {
        ExpectWord("REFERENCES");
        c.RefTable = ExpectQualifiedName();
        // RefColumns stays empty when REFERENCES names only the table.
        if (AcceptOp("(")) {
            c.RefColumns << parseNamesToClose();
        }
        // The rule when ON DELETE is missing; CASCADE and SET NULL replace it.
        c.DeleteRule = QStringLiteral("NO ACTION");
        if (AcceptWord("ON")) {
            ExpectWord("DELETE");
            if (AcceptWord("CASCADE")) {
                c.DeleteRule = QStringLiteral("CASCADE");
            } else {
                ExpectWord("SET");
                ExpectWord("NULL");
                c.DeleteRule = QStringLiteral("SET NULL");
            }
        }
    }
    parseConstraintState(c);
    return true;
}

// Reads a column of CREATE TABLE or of ALTER TABLE ADD and MODIFY: its name, type, default and
// constraints.
ColumnSpec Parser::parseColumnSpec()
{
    ColumnSpec col;
    col.Name = ExpectName();
    // The type may be missing, as in MODIFY (c NOT NULL). It is skipped when the next token begins
    // a default or a constraint or ends the entry; anything else must be a datatype.
    if (!Peek().IsWord("DEFAULT") && !Peek().IsWord("NOT") && !Peek().IsWord("NULL") &&
        !Peek().IsWord("CONSTRAINT") && !Peek().IsWord("PRIMARY") && !Peek().IsWord("UNIQUE") &&
        !Peek().IsWord("CHECK") && !Peek().IsWord("REFERENCES") && !Peek().IsOp(",") && !Peek().IsOp(")")) {
        col.Type = ParseType();
    }
    if (AcceptWord("DEFAULT")) {
        // The default is kept as a tree and as its original text. The expression stops before a
        // following NOT NULL, because parsePredicate takes a NOT only with a condition that it
        // negates.
        const int from = Peek().Pos;
        col.Default = ParseExpr();
        col.DefaultText = sourceText(from, m_toks[m_i - 1].End).trimmed();
        col.HasDefault = true;
    }
    // A column may have several constraints. Each is read into a fresh spec and given the column's
    // name, so that it looks like one from the table form.
    while (true) {
        ConstraintSpec c;
        if (!parseConstraintSpec(c, true))
            break;
        c.Columns << col.Name;
        col.Constraints.append(c);
    }
    return col;
}

// Reads the words between CREATE and the kind of object, then hands over to the method for that
// kind or builds the smaller statements here. orReplace is passed on for views, PL/SQL units and
// synonyms.
StmtP Parser::parseCreate()
{
    Next(); // CREATE
    bool orReplace = false;
    if (AcceptWord("OR")) {
        ExpectWord("REPLACE");
        orReplace = true;
    }
    // Drops the NO of NO FORCE, after which both spellings go the same way: FORCE is valid only
    // before VIEW.
    if (Peek().IsWord("NO") && Peek(1).IsWord("FORCE"))
        Next();
    if (AcceptWord("FORCE") && !Peek().IsWord("VIEW"))
        Fail(901, QStringLiteral("invalid CREATE command"));
    if (Peek().IsWord("EDITIONABLE") || Peek().IsWord("NONEDITIONABLE"))
        Next();
    if (AcceptWord("GLOBAL")) {
        ExpectWord("TEMPORARY");
        if (!Peek().IsWord("TABLE"))
            Fail(901, QStringLiteral("invalid CREATE command"));
        Next();
        return parseCreateTable(true);
    }
    if (AcceptWord("TABLE"))
        return parseCreateTable(false);
    if (AcceptWord("UNIQUE")) {
        ExpectWord("INDEX", 901, "invalid CREATE command");
        return parseCreateIndex(true);
    }
    if (AcceptWord("BITMAP"))
        Unimplemented(QStringLiteral("bitmap indexes"));
    if (AcceptWord("INDEX"))
        return parseCreateIndex(false);
    if (AcceptWord("SEQUENCE"))
        return parseCreateSequence();
    if (AcceptWord("VIEW"))
        return parseCreateView(orReplace);
    if (Peek().IsWord("PROCEDURE") || Peek().IsWord("FUNCTION") || Peek().IsWord("PACKAGE") ||
        Peek().IsWord("TRIGGER") || Peek().IsWord("TYPE") || Peek().IsWord("LIBRARY") || Peek().IsWord("JAVA")) {
        // Only the heading of a PL/SQL unit is read here: its kind and, if there is one, its name.
        auto s = std::make_shared<Stmt>();
        s->K = Stmt::CreatePlSql;
        s->OrReplace = orReplace;
        s->ObjectType = Next().Text;
        if (s->ObjectType == QLatin1String("PACKAGE") || s->ObjectType == QLatin1String("TYPE")) {
            if (AcceptWord("BODY"))
                s->ObjectType += QStringLiteral(" BODY");
        }
        if (PeekName())
            s->Name = ExpectQualifiedName();
        // The whole text is kept, CREATE included. The cursor then jumps to the End token, so that
        // ParseStatement finds nothing left over. The body has been through the lexer all the
        // same, so an unterminated literal in it has already been reported by the constructor.
        s->PlSqlText = m_text;
        // The unit's text is read by the PL/SQL parser; nothing else to do here.
        m_i = m_toks.size() - 1;
        return s;
    }
    if (AcceptWord("USER")) {
        auto s = std::make_shared<Stmt>();
        s->K = Stmt::CreateUser;
        s->Name << ExpectName();
        ExpectWord("IDENTIFIED");
        ExpectWord("BY");
        const Token pw = Next();
        if (pw.Kind != Tok::Ident && pw.Kind != Tok::QIdent)
            Fail(988, QStringLiteral("missing or invalid password(s)"));
        // The lexer has upper-cased an unquoted password, so it is cut from the source text to
        // keep the case in which it was typed. A quoted one is taken without its quotes.
        s->Password = pw.Kind == Tok::QIdent ? pw.Text : m_text.mid(pw.Pos, pw.End - pw.Pos);
        while (!AtEnd() && !Peek().IsOp(";")) {
            if (AcceptWord("DEFAULT") || AcceptWord("TEMPORARY")) {
                ExpectWord("TABLESPACE");
                const QString ts = ExpectName();
                if (s->Tablespace.isEmpty())
                    s->Tablespace = ts;
            } else if (AcceptWord("QUOTA")) {
                // A size such as 10M arrives as the number 10 and the name M. The first Next takes
                // the number or UNLIMITED, and a name that is not ON is then the unit.
                Next();
                if (Peek().Kind == Tok::Ident && !Peek().IsWord("ON"))
                    Next();
                ExpectWord("ON");
                ExpectName();
            } else if (AcceptWord("ACCOUNT")) {
                Next();
            } else if (AcceptWord("PROFILE")) {
                ExpectName();
            } else if (AcceptWord("PASSWORD")) {
                ExpectWord("EXPIRE");
            } else {
                Fail(922, QStringLiteral("missing or invalid option"));
            }
        }
        return s;
    }
    if (AcceptWord("ROLE")) {
        auto s = std::make_shared<Stmt>();
        s->K = Stmt::CreateRole;
        s->Name << ExpectName();
        if (AcceptWord("NOT")) {
            ExpectWord("IDENTIFIED");
        }
        return s;
    }
    if (Peek().IsWord("SYNONYM") || (Peek().IsWord("PUBLIC") && Peek(1).IsWord("SYNONYM"))) {
        auto s = std::make_shared<Stmt>();
        s->K = Stmt::CreateSynonym;
        s->OrReplace = orReplace;
        // Consumes PUBLIC when it is there, which leaves the cursor on SYNONYM in both cases.
        s->ObjectType = AcceptWord("PUBLIC") ? QStringLiteral("PUBLIC SYNONYM") : QStringLiteral("SYNONYM");
        Next(); // SYNONYM
        s->Name = ExpectQualifiedName();
        ExpectWord("FOR");
        s->ObjectName = ExpectQualifiedName();
        // Both names may have a schema and an object part, not more.
        if (s->Name.size() > 2 || s->ObjectName.size() > 2)
            Fail(933, QStringLiteral("SQL command not properly ended"));
        return s;
    }
    if (Peek().IsWord("MATERIALIZED"))
        Unimplemented(QStringLiteral("materialized views"));
    if (Peek().IsWord("DATABASE"))
        Unimplemented(QStringLiteral("CREATE DATABASE"));
    if (Peek().IsWord("TABLESPACE") || Peek().IsWord("TEMPORARY") || Peek().IsWord("UNDO"))
        Unimplemented(QStringLiteral("CREATE TABLESPACE"));
    if (Peek().IsWord("DIRECTORY"))
        Unimplemented(QStringLiteral("directories"));
    if (Peek().IsWord("CONTEXT"))
        Unimplemented(QStringLiteral("application contexts"));
    Fail(901, QStringLiteral("invalid CREATE command"));
}

// Reads the definition from the table's name on. A column list, a query behind AS, or both must be
// there. Checks that depend on the storage clauses come after these have been read.
StmtP Parser::parseCreateTable(bool temporary)
{
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::CreateTable;
    s->Temporary = temporary;
    s->Name = ExpectQualifiedName();
    if (Peek().IsWord("OF"))
        Unimplemented(QStringLiteral("object tables"));
    if (AcceptOp("(")) {
        do {
            ConstraintSpec c;
            // An entry is a constraint when it begins with one of these words, otherwise it is a
            // column. A column with such a name has to be quoted.
            if (Peek().IsWord("CONSTRAINT") || Peek().IsWord("PRIMARY") || Peek().IsWord("UNIQUE") ||
                Peek().IsWord("CHECK") || Peek().IsWord("FOREIGN")) {
                if (!parseConstraintSpec(c, false))
                    Fail(904, QStringLiteral("invalid identifier"));
                s->ConstraintSpecs.append(c);
            } else {
                s->ColumnSpecs.append(parseColumnSpec());
            }
        } while (AcceptOp(","));
        ExpectOp(")");
    }
    if (AcceptWord("ON")) {
        ExpectWord("COMMIT");
        // Only PRESERVE ROWS sets the flag. DELETE ROWS, like a missing clause, leaves it alone.
        if (AcceptWord("PRESERVE"))
            s->OnCommitPreserve = true;
        else
            ExpectWord("DELETE");
        ExpectWord("ROWS");
    }
    // Remembers where the storage clauses begin. Most of them leave no mark in s, so the check for
    // temporary tables goes over the tokens themselves.
    const int physicalFrom = m_i;
    skipPhysicalAttributes(*s);
    if (temporary) {
        // Oracle 10g gives a temporary table no segment of its own: no
        // storage, tablespace, logging or parallel clause, and no index
        // organization (only later releases take a tablespace).
        static const QSet<QString> refused = {QStringLiteral("TABLESPACE"), QStringLiteral("PCTFREE"),
                                              QStringLiteral("PCTUSED"),    QStringLiteral("INITRANS"),
                                              QStringLiteral("MAXTRANS"),   QStringLiteral("STORAGE"),
                                              QStringLiteral("LOGGING"),    QStringLiteral("NOLOGGING"),
                                              QStringLiteral("PARALLEL")};
        bool unsupported = s->Option == QLatin1String("ORGANIZATION INDEX");
        // Looks at unquoted words only, so a quoted name that spells TABLESPACE does no harm.
        for (int i = physicalFrom; i < m_i; ++i)
            unsupported = unsupported || (m_toks[i].Kind == Tok::Ident && refused.contains(m_toks[i].Text));
        if (unsupported)
            Fail(14451, QStringLiteral("unsupported feature with temporary table"));
    }
    if (s->Option == QLatin1String("ORGANIZATION INDEX")) {
        // An index-organized table is stored in its primary key and cannot do without one. The key
        // may be declared on its own or behind a column, so both lists are searched.
        bool primaryKey = false;
        for (const ConstraintSpec &c : s->ConstraintSpecs)
            primaryKey = primaryKey || c.Type == QLatin1String("P");
        for (const ColumnSpec &col : s->ColumnSpecs)
            for (const ConstraintSpec &c : col.Constraints)
                primaryKey = primaryKey || c.Type == QLatin1String("P");
        if (!primaryKey)
            Fail(25175, QStringLiteral("no PRIMARY KEY constraint found"));
    }
    if (AcceptWord("AS")) {
        s->AsSelect = ParseQuery();
    }
    // A query can supply the columns. Without it at least one column is needed, and constraints
    // alone are not enough.
    if (s->ColumnSpecs.isEmpty() && !s->AsSelect)
        Fail(906, QStringLiteral("missing left parenthesis"));
    return s;
}

// Fills three parallel lists with one entry per index column: for (a, UPPER(b) DESC) IndexColumns
// holds A and an empty name, IndexExprs null and the function, IndexDesc false and true. Code that
// adds an entry to one must add it to all three.
StmtP Parser::parseCreateIndex(bool unique)
{
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::CreateIndex;
    s->Unique = unique;
    s->Name = ExpectQualifiedName();
    ExpectWord("ON");
    s->Table = ExpectQualifiedName();
    if (Peek().IsWord("CLUSTER"))
        Unimplemented(QStringLiteral("cluster indexes"));
    if (PeekName() && !Peek().IsOp("("))
        s->Alias = ExpectName();
    ExpectOp("(");
    do {
        // A name is a plain column only when the entry ends behind it or a sort direction follows.
        // UPPER in UPPER(b) is a name too, but the parenthesis behind it sends it to the other
        // branch.
        if (PeekName() && (Peek(1).IsOp(",") || Peek(1).IsOp(")") || Peek(1).IsWord("ASC") || Peek(1).IsWord("DESC"))) {
            s->IndexColumns << ExpectName();
            s->IndexExprs << nullptr;
        } else {
            // A function-based index: the expression is checked by the DDL runner.
            s->IndexColumns << QString();
            s->IndexExprs << ParseExpr();
        }
        bool desc = false;
        if (AcceptWord("DESC"))
            desc = true;
        else
            AcceptWord("ASC");
        s->IndexDesc << desc;
    } while (AcceptOp(","));
    ExpectOp(")");
    skipPhysicalAttributes(*s);
    if (AcceptWord("LOCAL") || AcceptWord("GLOBAL"))
        Unimplemented(QStringLiteral("partitioned indexes"));
    return s;
}

// The options may come in any order, so the defaults that depend on the direction are worked out
// after the loop.
StmtP Parser::parseCreateSequence()
{
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::CreateSequence;
    s->Name = ExpectQualifiedName();
    bool hasMin = false;
    while (!AtEnd() && !Peek().IsOp(";")) {
        if (AcceptWord("START")) {
            ExpectWord("WITH");
            s->StartWith = parseSignedInteger();
            s->HasStart = true;
        } else if (AcceptWord("INCREMENT")) {
            ExpectWord("BY");
            s->IncrementBy = parseSignedInteger();
            // A sequence that does not move is refused with 4002. The code below can therefore
            // take an increment that is not positive as descending.
            if (s->IncrementBy == 0)
                Fail(4002, QStringLiteral("INCREMENT must be a non-zero integer"));
        } else if (AcceptWord("MINVALUE")) {
            s->MinValue = parseSignedInteger();
            hasMin = true;
        } else if (AcceptWord("MAXVALUE")) {
            s->MaxValue = parseSignedInteger();
        } else if (AcceptWord("NOMINVALUE") || AcceptWord("NOMAXVALUE") || AcceptWord("NOCYCLE") ||
                   AcceptWord("ORDER") || AcceptWord("NOORDER")) {
        } else if (AcceptWord("NOCACHE")) {
            s->CacheSize = 0;
        } else if (AcceptWord("CYCLE")) {
            s->Cycle = true;
        } else if (AcceptWord("CACHE")) {
            s->CacheSize = int(parseSignedInteger());
            if (s->CacheSize < 2)
                Fail(4010, QStringLiteral("the number of values to CACHE must be greater than 1"));
        } else {
            Fail(933, QStringLiteral("SQL command not properly ended"));
        }
    }
    // A descending sequence without MINVALUE gets half the lowest 64-bit number as its floor.
    if (!hasMin && s->IncrementBy < 0)
        s->MinValue = std::numeric_limits<qint64>::min() / 2;
    // Without START WITH an ascending sequence begins at its minimum and a descending one at its
    // maximum. A MaxValue of 0 counts as none and gives -1, so INCREMENT BY -1 alone starts at -1.
    if (!s->HasStart)
        s->StartWith = s->IncrementBy > 0 ? s->MinValue : (s->MaxValue ? s->MaxValue : -1);
    return s;
}

StmtP Parser::parseCreateView(bool orReplace)
{
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::CreateView;
    s->OrReplace = orReplace;
    s->Name = ExpectQualifiedName();
    if (AcceptOp("(")) {
        // The names are optional; without them ViewColumns stays empty and the query's own column
        // names are all there is.
        s->ViewColumns << parseNamesToClose();
    }
    ExpectWord("AS");
    const int from = Peek().Pos;
    s->AsSelect = ParseQuery();
    // Cut before the WITH clause is looked at, so the stored text is the query alone, in its
    // original spelling. WITH is reserved, so the query does not take it as an alias.
    s->ViewText = sourceText(from, m_toks[m_i - 1].End);
    if (AcceptWord("WITH")) {
        if (AcceptWord("READ"))
            ExpectWord("ONLY");
        else {
            ExpectWord("CHECK");
            ExpectWord("OPTION");
        }
        if (AcceptWord("CONSTRAINT"))
            ExpectName();
    }
    return s;
}

// Reads the kind of object, then its name and the options which that kind allows. Kinds of two
// words are joined before they are checked against the list.
StmtP Parser::parseDrop()
{
    Next(); // DROP
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::Drop;
    const Token t = Next();
    QString type = t.Text;
    if (t.Kind != Tok::Ident)
        Fail(950, QStringLiteral("invalid DROP option"));
    if (type == QLatin1String("PACKAGE") && AcceptWord("BODY"))
        type = QStringLiteral("PACKAGE BODY");
    if (type == QLatin1String("PUBLIC")) {
        ExpectWord("SYNONYM", 950, "invalid DROP option");
        type = QStringLiteral("PUBLIC SYNONYM");
    }
    // Matches both SYNONYM and PUBLIC SYNONYM. They are settled here and so do not appear in the
    // list of types below.
    if (type.endsWith(QLatin1String("SYNONYM"))) {
        s->ObjectType = type;
        s->Name = ExpectQualifiedName();
        AcceptWord("FORCE");
        return s;
    }
    static const QSet<QString> types = {QStringLiteral("TABLE"),     QStringLiteral("INDEX"),
                                        QStringLiteral("VIEW"),      QStringLiteral("SEQUENCE"),
                                        QStringLiteral("PROCEDURE"), QStringLiteral("FUNCTION"),
                                        QStringLiteral("PACKAGE"),   QStringLiteral("PACKAGE BODY"),
                                        QStringLiteral("TRIGGER"),   QStringLiteral("USER"),
                                        QStringLiteral("ROLE"),      QStringLiteral("TYPE")};
    if (!types.contains(type))
        Fail(950, QStringLiteral("invalid DROP option"));
    s->ObjectType = type;
    s->Name = ExpectQualifiedName();
    if (type == QLatin1String("TABLE")) {
        // For a table CASCADE must be followed by CONSTRAINTS; for a user it stands alone. Both
        // set the same flag.
        if (AcceptWord("CASCADE")) {
            ExpectWord("CONSTRAINTS");
            s->Cascade = true;
        }
        AcceptWord("PURGE");
    } else if (type == QLatin1String("USER")) {
        s->Cascade = AcceptWord("CASCADE");
    } else if (type == QLatin1String("TYPE")) {
        AcceptWord("FORCE");
    }
    return s;
}

StmtP Parser::parseAlter()
{
    Next(); // ALTER
    auto s = std::make_shared<Stmt>();
    if (AcceptWord("TABLE"))
        return parseAlterTable();
    if (AcceptWord("SESSION")) {
        s->K = Stmt::AlterSession;
        if (AcceptWord("SET")) {
            const Token p = Next();
            if (p.Kind != Tok::Ident)
                Fail(922, QStringLiteral("missing or invalid option"));
            s->Parameter = p.Text;
            // SET EVENTS 'text' has no equal sign
            if (!(p.Text == QLatin1String("EVENTS") && Peek().Kind == Tok::String))
                ExpectOp("=");
            const Token v = Next();
            if (v.Kind == Tok::End)
                Fail(922, QStringLiteral("missing or invalid option"));
            s->Value = v.Text;
            // Some values are several words (events '...', nls_... = 'x')
            while (!AtEnd() && !Peek().IsOp(";")) {
                // A name followed by "=" begins another parameter. The first one is in Parameter
                // and Value, the rest are added to Option as NAME=value; pairs: SET A = 1 B = 2
                // gives A, 1 and "B=2;".
                if (Peek().Kind == Tok::Ident && Peek(1).IsOp("=")) {
                    // Several parameters in one statement: the rest is checked by the session.
                    s->Option += Next().Text + QStringLiteral("=");
                    Next();
                    s->Option += Next().Text + QStringLiteral(";");
                } else {
                    s->Value += QStringLiteral(" ") + Next().Text;
                }
            }
        } else if (AcceptWord("ENABLE") || AcceptWord("DISABLE") || AcceptWord("FORCE")) {
            while (!AtEnd() && !Peek().IsOp(";"))
                Next();
            // Marks a statement that sets no parameter, here and for CLOSE DATABASE LINK.
            s->Parameter = QStringLiteral("_NONE");
        } else if (AcceptWord("CLOSE")) {
            ExpectWord("DATABASE");
            ExpectWord("LINK");
            Next();
            s->Parameter = QStringLiteral("_NONE");
        } else {
            Fail(922, QStringLiteral("missing or invalid option"));
        }
        return s;
    }
    if (AcceptWord("SYSTEM")) {
        s->K = Stmt::AlterSystem;
        if (AcceptWord("KILL")) {
            ExpectWord("SESSION");
            // The session is named by a string literal, which is passed on in Value without a look
            // at its contents.
            const Token v = Next();
            if (v.Kind != Tok::String)
                Fail(26, QStringLiteral("missing or invalid session ID"));
            s->Option = QStringLiteral("KILL");
            s->Value = v.Text;
            AcceptWord("IMMEDIATE");
        } else {
            // Other ALTER SYSTEM statements are kept as words, each followed by a blank.
            s->Option = QStringLiteral("OTHER");
            while (!AtEnd() && !Peek().IsOp(";"))
                s->Value += Next().Text + QStringLiteral(" ");
        }
        return s;
    }
    if (AcceptWord("INDEX")) {
        s->K = Stmt::AlterIndex;
        s->Name = ExpectQualifiedName();
        if (AcceptWord("REBUILD")) {
            s->Action = QStringLiteral("REBUILD");
            skipPhysicalAttributes(*s);
        } else if (AcceptWord("RENAME")) {
            ExpectWord("TO");
            s->Action = QStringLiteral("RENAME");
            s->NewName = ExpectName();
        } else if (AcceptWord("ENABLE")) {
            s->Action = QStringLiteral("ENABLE");
        } else if (AcceptWord("DISABLE")) {
            s->Action = QStringLiteral("DISABLE");
        } else if (AcceptWord("UNUSABLE") || AcceptWord("MONITORING") || AcceptWord("NOMONITORING") ||
                   AcceptWord("COALESCE")) {
            // An Action of NONE stands for a statement that was understood but asks for no change
            // to the index.
            s->Action = QStringLiteral("NONE");
            AcceptWord("USAGE");
        } else {
            s->Action = QStringLiteral("NONE");
            skipPhysicalAttributes(*s);
        }
        return s;
    }
    if (AcceptWord("SEQUENCE")) {
        s->K = Stmt::AlterSequence;
        s->Name = ExpectQualifiedName();
        // Values that stand for "not mentioned", so that the sequence's present settings can be
        // told from new ones. They differ from those of NOMAXVALUE and NOCACHE, which set 0.
        s->IncrementBy = 0;
        s->MaxValue = -1;
        s->MinValue = -1;
        s->CacheSize = -1;
        while (!AtEnd() && !Peek().IsOp(";")) {
            if (AcceptWord("INCREMENT")) {
                ExpectWord("BY");
                s->IncrementBy = parseSignedInteger();
            } else if (AcceptWord("MAXVALUE")) {
                s->MaxValue = parseSignedInteger();
            } else if (AcceptWord("NOMAXVALUE")) {
                s->MaxValue = 0;
            } else if (AcceptWord("MINVALUE")) {
                s->MinValue = parseSignedInteger();
            } else if (AcceptWord("CYCLE")) {
                // CYCLE and NOCYCLE have separate flags. If neither is set, the statement does not
                // mention the matter.
                s->Cycle = true;
            } else if (AcceptWord("NOCYCLE")) {
                s->NoCycle = true;
            } else if (AcceptWord("NOCACHE")) {
                s->CacheSize = 0;
            } else if (AcceptWord("ORDER") || AcceptWord("NOORDER") || AcceptWord("NOMINVALUE")) {
            } else if (AcceptWord("CACHE")) {
                s->CacheSize = int(parseSignedInteger());
                if (s->CacheSize < 2)
                    Fail(4010, QStringLiteral("the number of values to CACHE must be greater than 1"));
            } else if (Peek().IsWord("START")) {
                // The starting number can be given only at creation, so this word gets its own
                // error and not the general 933.
                Fail(2283, QStringLiteral("cannot alter starting sequence number"));
            } else {
                Fail(933, QStringLiteral("SQL command not properly ended"));
            }
        }
        return s;
    }
    if (AcceptWord("USER")) {
        s->K = Stmt::AlterUser;
        s->Name << ExpectName();
        if (AcceptWord("IDENTIFIED")) {
            ExpectWord("BY");
            const Token pw = Next();
            if (pw.Kind != Tok::Ident && pw.Kind != Tok::QIdent)
                Fail(988, QStringLiteral("missing or invalid password(s)"));
            // As in CREATE USER, an unquoted password is cut from the source text because the
            // token is upper-case.
            s->Password = pw.Kind == Tok::QIdent ? pw.Text : m_text.mid(pw.Pos, pw.End - pw.Pos);
            // The old password behind REPLACE is passed over and not compared here.
            if (AcceptWord("REPLACE"))
                Next();
        }
        while (!AtEnd() && !Peek().IsOp(";"))
            Next(); // quotas, default tablespace, account lock: accepted
        return s;
    }
    if (AcceptWord("DATABASE")) {
        s->K = Stmt::AlterDatabase;
        while (!AtEnd() && !Peek().IsOp(";"))
            s->Option += Next().Text + QStringLiteral(" ");
        return s;
    }
    if (Peek().IsWord("PROCEDURE") || Peek().IsWord("PACKAGE") || Peek().IsWord("FUNCTION") ||
        Peek().IsWord("VIEW") || Peek().IsWord("TRIGGER")) {
        // ALTER ... COMPILE: recompiling is checked when the unit runs
        s->K = Stmt::AlterIndex;
        // These units share the statement kind of ALTER INDEX. ObjectType, which an index leaves
        // alone, and the Action COMPILE tell them apart.
        s->ObjectType = Next().Text;
        s->Name = ExpectQualifiedName();
        s->Action = QStringLiteral("COMPILE");
        // Peeked at and not consumed; the loop below skips it together with the rest.
        if (Peek().IsWord("ENABLE") || Peek().IsWord("DISABLE") || Peek().IsWord("COMPILE"))
            s->Option = Peek().Text;
        while (!AtEnd() && !Peek().IsOp(";"))
            Next();
        return s;
    }
    if (Peek().IsWord("TABLESPACE"))
        Unimplemented(QStringLiteral("ALTER TABLESPACE"));
    Fail(940, QStringLiteral("invalid ALTER command"));
}

// Reads one change to a table. Action names the change, and the other fields filled depend on it:
// ColumnSpecs and ConstraintSpecs for what is added or modified, ActionNames for existing columns
// or constraints, NewName for a renaming.
StmtP Parser::parseAlterTable()
{
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::AlterTable;
    s->Table = ExpectQualifiedName();
    if (AcceptWord("ADD")) {
        s->Action = QStringLiteral("ADD");
        // Several entries are possible only inside parentheses. Without them the loop ends after
        // the first entry, and a comma stays unread.
        const bool paren = AcceptOp("(");
        do {
            if (Peek().IsWord("CONSTRAINT") || Peek().IsWord("PRIMARY") || Peek().IsWord("UNIQUE") ||
                Peek().IsWord("CHECK") || Peek().IsWord("FOREIGN")) {
                ConstraintSpec c;
                // The result needs no check: the word just seen begins a constraint, so the method
                // reads one or throws.
                parseConstraintSpec(c, false);
                s->ConstraintSpecs.append(c);
            } else {
                s->ColumnSpecs.append(parseColumnSpec());
            }
        } while (paren && AcceptOp(","));
        if (paren)
            ExpectOp(")");
        skipPhysicalAttributes(*s);
    } else if (AcceptWord("MODIFY")) {
        if (AcceptWord("CONSTRAINT")) {
            s->Action = QStringLiteral("MODIFY CONSTRAINT");
            s->ActionNames << ExpectName();
            // Only the state words are read here; the name of the constraint is in ActionNames,
            // not in the spec.
            ConstraintSpec c;
            parseConstraintState(c);
            s->ConstraintSpecs.append(c);
        } else {
            s->Action = QStringLiteral("MODIFY");
            const bool paren = AcceptOp("(");
            do {
                s->ColumnSpecs.append(parseColumnSpec());
            } while (paren && AcceptOp(","));
            if (paren)
                ExpectOp(")");
        }
    } else if (AcceptWord("DROP")) {
        if (AcceptWord("COLUMN")) {
            s->Action = QStringLiteral("DROP COLUMN");
            s->ActionNames << ExpectName();
        } else if (AcceptOp("(")) {
            s->Action = QStringLiteral("DROP COLUMN");
            s->ActionNames << parseNamesToClose();
        } else if (AcceptWord("CONSTRAINT")) {
            s->Action = QStringLiteral("DROP CONSTRAINT");
            s->ActionNames << ExpectName();
        } else if (AcceptWord("PRIMARY")) {
            ExpectWord("KEY");
            s->Action = QStringLiteral("DROP PRIMARY KEY");
        } else if (AcceptWord("UNIQUE")) {
            s->Action = QStringLiteral("DROP UNIQUE");
            ExpectOp("(");
            s->ActionNames << parseNamesToClose();
        } else {
            Fail(905, QStringLiteral("missing keyword"));
        }
        // Common to the forms of DROP above: CASCADE, with or without CONSTRAINTS, is recorded,
        // while the choice to keep or drop the index is just read.
        if (AcceptWord("CASCADE")) {
            AcceptWord("CONSTRAINTS");
            s->Cascade = true;
        }
        if (AcceptWord("KEEP") || AcceptWord("DROP"))
            AcceptWord("INDEX");
    } else if (AcceptWord("RENAME")) {
        if (AcceptWord("COLUMN")) {
            s->Action = QStringLiteral("RENAME COLUMN");
            s->ActionNames << ExpectName();
            ExpectWord("TO");
            s->NewName = ExpectName();
        } else if (AcceptWord("CONSTRAINT")) {
            s->Action = QStringLiteral("RENAME CONSTRAINT");
            s->ActionNames << ExpectName();
            ExpectWord("TO");
            s->NewName = ExpectName();
        } else {
            ExpectWord("TO");
            s->Action = QStringLiteral("RENAME TO");
            s->NewName = ExpectName();
        }
    } else if (Peek().IsWord("ENABLE") || Peek().IsWord("DISABLE")) {
        // The word is consumed and remembered, since the Action can be chosen only when the object
        // behind it is known.
        const bool enable = Next().IsWord("ENABLE");
        if (AcceptWord("NOVALIDATE"))
            s->Validate = false;
        else
            AcceptWord("VALIDATE");
        if (AcceptWord("CONSTRAINT")) {
            s->ActionNames << ExpectName();
        } else if (AcceptWord("PRIMARY")) {
            ExpectWord("KEY");
            // The empty name stands for the primary key, whose name the statement does not give.
            s->ActionNames << QString();
        } else if (AcceptWord("ALL") || AcceptWord("TABLE")) {
            ExpectWord("TRIGGERS");
            s->Action = enable ? QStringLiteral("ENABLE TRIGGERS") : QStringLiteral("DISABLE TRIGGERS");
            // Triggers and row movement return at once, so that the constraint Action at the end
            // does not overwrite theirs.
            return s;
        } else if (AcceptWord("ROW")) {
            ExpectWord("MOVEMENT");
            s->Action = QStringLiteral("NONE");
            return s;
        } else {
            Fail(905, QStringLiteral("missing keyword"));
        }
        AcceptWord("CASCADE");
        s->Action = enable ? QStringLiteral("ENABLE CONSTRAINT") : QStringLiteral("DISABLE CONSTRAINT");
    } else if (AcceptWord("MOVE")) {
        s->Action = QStringLiteral("MOVE");
        skipPhysicalAttributes(*s);
    } else {
        s->Action = QStringLiteral("NONE");
        // What remains must be a storage clause. An unchanged cursor shows that there was none, so
        // the word is not an option of ALTER TABLE.
        const int before = m_i;
        skipPhysicalAttributes(*s);
        if (m_i == before)
            Fail(1735, QStringLiteral("invalid ALTER TABLE option"));
        // A tablespace or LOB storage may be given with MOVE, which is handled above; without it
        // the clause is refused with 1735.
        if (!s->Tablespace.isEmpty())
            Fail(1735, QStringLiteral("invalid ALTER TABLE option"));
        if (!s->LobStorage.isEmpty())
            Fail(1735, QStringLiteral("invalid ALTER TABLE option"));
    }
    return s;
}

// GRANT and REVOKE share their syntax except for TO and FROM. The statement holds the privileges
// or roles, the object if there is one, and the users.
StmtP Parser::parseGrantRevoke(bool grant)
{
    Next();
    auto s = std::make_shared<Stmt>();
    s->K = grant ? Stmt::Grant : Stmt::Revoke;
    do {
        QString priv;
        // A privilege may have several words, so they are joined up to the next comma, ON, TO or
        // FROM: CREATE ANY TABLE is one entry.
        while (!AtEnd() && !Peek().IsOp(",") && !Peek().IsWord("ON") && !Peek().IsWord("TO") &&
               !Peek().IsWord("FROM") && !Peek().IsOp(";")) {
            const Token t = Next();
            if (t.IsOp("(")) {
                // column list of an object privilege
                while (!AtEnd() && !AcceptOp(")"))
                    Next();
                continue;
            }
            priv += (priv.isEmpty() ? QString() : QStringLiteral(" ")) + t.Text;
        }
        if (priv.isEmpty())
            Fail(990, QStringLiteral("missing or invalid privilege"));
        s->Privileges << priv;
    } while (AcceptOp(","));
    // ON is there for object privileges; ObjectName stays empty for system privileges and roles.
    if (AcceptWord("ON")) {
        if (AcceptWord("DIRECTORY") || AcceptWord("JAVA"))
            Unimplemented(QStringLiteral("privileges on directories or Java"));
        s->ObjectName = ExpectQualifiedName();
    }
    if (grant)
        ExpectWord("TO");
    else
        ExpectWord("FROM");
    do {
        // The kind of the token is tested instead of calling ExpectName, because PUBLIC is a valid
        // grantee and a reserved word.
        const Token t = Next();
        if (t.Kind != Tok::Ident && t.Kind != Tok::QIdent)
            Fail(987, QStringLiteral("missing or invalid username(s)"));
        s->Grantees << t.Text;
    } while (AcceptOp(","));
    while (!AtEnd() && !Peek().IsOp(";"))
        Next(); // WITH ADMIN/GRANT OPTION
    return s;
}

// Reads a comment on a table or a column. ObjectType says which, and Name holds the parts as
// written.
StmtP Parser::parseComment()
{
    Next(); // COMMENT
    ExpectWord("ON");
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::Comment;
    if (AcceptWord("TABLE")) {
        s->ObjectType = QStringLiteral("TABLE");
        s->Name = ExpectQualifiedName();
    } else if (AcceptWord("COLUMN")) {
        s->ObjectType = QStringLiteral("COLUMN");
        s->Name = ExpectQualifiedName();
        // A column needs its table in front: t.col has two parts, with a schema three.
        if (s->Name.size() < 2)
            Fail(905, QStringLiteral("missing keyword"));
    } else {
        Fail(905, QStringLiteral("missing keyword"));
    }
    ExpectWord("IS");
    const Token t = Next();
    if (t.Kind != Tok::String)
        Fail(1780, QStringLiteral("string literal required"));
    // The token already holds the value of the literal, with doubled quotes reduced to one. An
    // empty literal is accepted here as well.
    s->CommentText = t.Text;
    return s;
}

// WORK, a COMMENT with its literal and the options of WRITE are read and have no effect on the
// statement.
StmtP Parser::parseCommit()
{
    Next();
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::Commit;
    AcceptWord("WORK");
    if (AcceptWord("COMMENT")) {
        Next();
    }
    if (AcceptWord("WRITE")) {
        while (!AtEnd() && !Peek().IsOp(";"))
            Next();
    }
    if (AcceptWord("FORCE"))
        Unimplemented(QStringLiteral("COMMIT FORCE"));
    return s;
}

// SavepointName stays empty for a rollback of the whole transaction, which is how the two forms
// are told apart.
StmtP Parser::parseRollback()
{
    Next();
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::Rollback;
    AcceptWord("WORK");
    if (AcceptWord("TO")) {
        AcceptWord("SAVEPOINT");
        s->SavepointName = ExpectName();
    }
    if (AcceptWord("FORCE"))
        Unimplemented(QStringLiteral("ROLLBACK FORCE"));
    return s;
}

// Covers SET CONSTRAINTS, SET TRANSACTION and SET ROLE. The kind of the statement is set in the
// branch, as it depends on the second word.
StmtP Parser::parseSet()
{
    Next(); // SET
    auto s = std::make_shared<Stmt>();
    if (AcceptWord("CONSTRAINT") || AcceptWord("CONSTRAINTS")) {
        s->K = Stmt::SetConstraint;
        // Either All is set or Names lists the constraints, each with its schema joined by a dot.
        if (AcceptWord("ALL")) {
            s->All = true;
        } else {
            do {
                QStringList name = ExpectQualifiedName();
                s->Names << name.join(QLatin1Char('.'));
            } while (AcceptOp(","));
        }
        // The new state is required; there is no default for it.
        if (AcceptWord("DEFERRED"))
            s->Option = QStringLiteral("DEFERRED");
        else if (AcceptWord("IMMEDIATE"))
            s->Option = QStringLiteral("IMMEDIATE");
        else
            Fail(905, QStringLiteral("missing keyword"));
        return s;
    }
    if (AcceptWord("TRANSACTION")) {
        s->K = Stmt::SetTransaction;
        // The words are kept as plain text with a blank after each one, the last included, so a
        // comparison must allow for it.
        while (!AtEnd() && !Peek().IsOp(";"))
            s->Option += Next().Text + QStringLiteral(" ");
        return s;
    }
    if (AcceptWord("ROLE")) {
        s->K = Stmt::SetRole;
        while (!AtEnd() && !Peek().IsOp(";"))
            s->Option += Next().Text + QStringLiteral(" ");
        return s;
    }
    Fail(922, QStringLiteral("missing or invalid option"));
}

// The table or index is recorded; how the statistics are gathered or the structure is checked is
// skipped up to the end.
StmtP Parser::parseAnalyze()
{
    Next();
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::Analyze;
    if (AcceptWord("TABLE"))
        s->ObjectType = QStringLiteral("TABLE");
    else if (AcceptWord("INDEX"))
        s->ObjectType = QStringLiteral("INDEX");
    else
        Fail(905, QStringLiteral("missing keyword"));
    s->Name = ExpectQualifiedName();
    if (AcceptWord("COMPUTE") || AcceptWord("ESTIMATE") || AcceptWord("DELETE")) {
        ExpectWord("STATISTICS");
        while (!AtEnd() && !Peek().IsOp(";"))
            Next();
    } else if (AcceptWord("VALIDATE")) {
        ExpectWord("STRUCTURE");
        while (!AtEnd() && !Peek().IsOp(";"))
            Next();
    } else {
        Fail(905, QStringLiteral("missing keyword"));
    }
    return s;
}

// Reads LOCK TABLE ... IN ... MODE with an optional NOWAIT or WAIT.
StmtP Parser::parseLock()
{
    Next();
    ExpectWord("TABLE");
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::LockTable;
    do {
        s->Table = ExpectQualifiedName();
    } while (AcceptOp(","));
    ExpectWord("IN");
    // Collects the lock mode up to the waiting clause, a blank after each word: IN ROW EXCLUSIVE
    // MODE NOWAIT gives "ROW EXCLUSIVE MODE ".
    while (!AtEnd() && !Peek().IsOp(";") && !Peek().IsWord("NOWAIT") && !Peek().IsWord("WAIT"))
        s->Option += Next().Text + QStringLiteral(" ");
    if (AcceptWord("NOWAIT")) {
    } else if (AcceptWord("WAIT")) {
        // Passes over the number of seconds, which is not kept.
        Next();
    }
    return s;
}

// Only the table matters. The loop stops at a semicolon, which ParseStatement then takes.
StmtP Parser::parseTruncate()
{
    Next();
    ExpectWord("TABLE");
    auto s = std::make_shared<Stmt>();
    s->K = Stmt::Truncate;
    s->Table = ExpectQualifiedName();
    while (!AtEnd() && !Peek().IsOp(";"))
        Next(); // DROP/REUSE STORAGE
    return s;
}

} // namespace xe::sql
