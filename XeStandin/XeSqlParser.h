// Parser of the Oracle SQL the stand-in understands.
//
// One statement at a time (a trailing ";" is allowed). Syntax errors raise
// XeError with Oracle's codes (00900 invalid SQL statement, 00933 SQL command
// not properly ended, 00936 missing expression, 00907 missing right
// parenthesis, ...). Constructs that are valid Oracle but that the stand-in
// does not run (database links, synonyms, global temporary tables, ...)
// raise 03001 "unimplemented feature" naming them. The PL/SQL parser (XePlSql) reads its
// embedded statements and expressions through the same object.
#pragma once

#include "XeStandin/XeSqlAst.h"
#include "XeStandin/XeSqlLexer.h"

#include <QString>

#include <initializer_list>

namespace xe::sql {

class Parser {
public:
    explicit Parser(const QString &text);

    // The whole text as one statement.
    StmtP ParseStatement();
    // The whole text as one expression (defaults, check conditions).
    ExprP ParseStandaloneExpression();

    // Building blocks for the PL/SQL parser: they read from the current
    // token and stop before what does not belong to them (";" included).
    StmtP ParseStatementHere();
    ExprP ParseExpr();
    SelectP ParseQuery();
    // A query without a leading WITH clause.
    SelectP ParseQueryAfterWith();
    TypeSpec ParseType();

    const QString &Text() const { return m_text; }
    const Token &Peek(int ahead = 0) const;
    Token Next();
    bool AtEnd() const { return Peek().Kind == Tok::End; }
    int Index() const { return m_i; }
    void Seek(int index) { m_i = index; }
    bool AcceptWord(const char *word);
    bool AcceptOp(const char *op);
    void ExpectWord(const char *word, int code = 905, const char *text = "missing keyword");
    void ExpectOp(const char *op);
    // An identifier (unquoted or quoted); reserved words are refused with 00904.
    QString ExpectName(int code = 904, const char *text = nullptr);
    // [schema.]name
    QStringList ExpectQualifiedName();
    bool PeekName(int ahead = 0) const;

    [[noreturn]] void Fail(int code, const QString &text) const;
    [[noreturn]] void Unimplemented(const QString &what) const;

    static bool IsReserved(const QString &upperWord);

private:
    StmtP parseSelectStatement();
    StmtP parseInsert();
    StmtP parseUpdate();
    StmtP parseDelete();
    StmtP parseMerge();
    QString parseColumnName();
    std::pair<QStringList, ExprP> parseColumnAssignment();
    QStringList parseNamesToClose();
    void parseDmlWhere(Stmt &s);
    void parseReturning(Stmt &s);
    StmtP parseCreate();
    StmtP parseCreateTable(bool temporary);
    StmtP parseCreateIndex(bool unique);
    StmtP parseCreateSequence();
    StmtP parseCreateView(bool orReplace);
    StmtP parseDrop();
    StmtP parseAlter();
    StmtP parseAlterTable();
    StmtP parseGrantRevoke(bool grant);
    StmtP parseComment();
    StmtP parseCommit();
    StmtP parseRollback();
    StmtP parseSet();
    StmtP parseAnalyze();
    StmtP parseLock();
    StmtP parseTruncate();

    SelectP parseQueryTerm();
    SelectP parseQueryBlock();
    FromItemP parseFromItem();
    FromItemP parseTableRef();
    QList<OrderItem> parseOrderBy();
    void parseGroupBy(Select &q);

    ExprP parseKeywordChain(const char *word, Expr::Kind kind, ExprP (Parser::*operand)());
    ExprP parseOr();
    ExprP parseAnd();
    ExprP parseNot();
    ExprP parsePredicate();
    ExprP parseOperatorChain(std::initializer_list<const char *> ops, ExprP (Parser::*operand)());
    ExprP parseAdditive();
    ExprP parseMultiplicative();
    ExprP parseUnary();
    ExprP parsePrimary();
    ExprP parseFunctionRest(ExprP fn);
    ExprP parseCase(const Token &start);
    ExprP parseInterval(const Token &literal);
    ExprP finish(ExprP e, const Token &first);

    ColumnSpec parseColumnSpec();
    bool parseConstraintSpec(ConstraintSpec &c, bool inlineColumn);
    void parseConstraintState(ConstraintSpec &c);
    void skipPhysicalAttributes(Stmt &s);
    void skipParenthesised();
    QString parseAlias(bool forTable);
    qint64 parseSignedInteger();
    QString sourceText(int from, int to) const;

    // Depth of the tree being read: nested expressions and queries, and each
    // further operand of an operator chain (a left-deep subtree). Deep input
    // is refused here, before the recursion of the parser, the translator or
    // SQLite runs out of stack.
    class Level {
    public:
        // levels: 1 for a nested expression or query, 0 for a chain that
        // counts only its further operands (Deeper).
        explicit Level(Parser &p, int levels = 1) : m_p(p)
        {
            for (int i = 0; i < levels; ++i)
                Deeper();
        }
        ~Level() { m_p.m_depth -= m_levels; }
        void Deeper()
        {
            m_p.enterLevel();
            ++m_levels;
        }
        Level(const Level &) = delete;
        Level &operator=(const Level &) = delete;

    private:
        Parser &m_p;
        int m_levels = 0;
    };
    void enterLevel();

    QString m_text;
    QList<Token> m_toks;
    int m_i = 0;
    int m_depth = 0;
};

// How deep an expression or query may nest (SQLite itself stops at 1000).
constexpr int kMaxSqlDepth = 500;

} // namespace xe::sql
