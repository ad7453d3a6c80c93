/*
 * Reads PL/SQL text into a tree and runs that tree directly. PParser turns a block or a CREATE
 * text into PBlock and Unit objects; Engine::Impl declares their names in Frames linked by Parent,
 * executes statements by recursion and sends SQL and the harder expressions through XeTranslator
 * to the session. One Ctx carries the SQL% results, the error state and the bind variables through
 * a run, while EXIT, CONTINUE and RETURN travel as thrown signals. Parsed units and package frames
 * outlive a call and are compared with the stored source text before they are used again.
 */
#include "XeStandin/XePlSql.h"

#include "XeStandin/XeCatalog.h"
#include "XeStandin/XeDecimal.h"
#include "XeStandin/XeDdl.h"
#include "XeStandin/XeDictionary.h"
#include "XeStandin/XeFunctions.h"
#include "XeStandin/XeServerSession.h"
#include "XeStandin/XeSqlParser.h"
#include "XeStandin/XeSqlTranslator.h"
#include "XeStandin/XeTime.h"
#include "XeStandin/XeTrigger.h"

#include "XeStandin/XeSqlite.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QMap>
#include <cmath>
#include <exception>
#include <functional>
#include <map>

namespace xe::plsql {

using namespace xe::sql;

// ---- the tree --------------------------------------------------------------

struct PType {
    QString Name;
    // Length, Precision and Scale stay -1 when the declaration gives none. makeVar copies them to
    // the variable, where a negative value switches the matching check off: a plain NUMBER is
    // neither rounded nor limited, while NUMBER(5,2) carries 5 and 2.
    int Length = -1;
    int Precision = -1;
    int Scale = -1;
    // The dotted name in its parts: emp.sal%TYPE gives EMP and SAL, hr.emp%ROWTYPE gives HR and
    // EMP. When this list is not empty, Name is unused and makeVar looks the type up each time a
    // variable is made, so a changed table is seen by the next declaration that runs.
    QStringList Of;       // %TYPE / %ROWTYPE of this name
    bool RowType = false; // %ROWTYPE
    bool User = false;    // a type the program declares (TYPE, SUBTYPE): Name, in package Qual if given
    QString Qual;
};

// TYPE name IS RECORD / TABLE OF / VARRAY, SUBTYPE name IS.
struct PField {
    QString Name;
    PType Type;
    bool NotNull = false;
    // Null when the field has no default. It is kept as an expression and evaluated in
    // makeFromType, each time a variable of the record type is made, and not once for the type.
    ExprP Default;
};

// One definition is shared, unchanged, by all the variables made from it. copyAggregate takes the
// same definition object as proof that two collections or strong cursors have the same type, and
// falls back on the name when the objects differ.
struct PTypeDef {
    enum Kind { Record, Table, Varray, Assoc, Subtype, RefCursor } K = Record;
    QString Name;
    QList<PField> Fields; // Record
    PType Elem;           // Table, Varray, Assoc: the element; Subtype: the base; RefCursor: its RETURN type
    bool HasReturn = false; // RefCursor: a strong cursor type (RETURN ...)
    bool ElemNotNull = false;
    bool StringKey = false; // Assoc: INDEX BY VARCHAR2
    // The highest subscript and the greatest number of slots of a varray. It is 0 for the other
    // kinds, where element() does not look at it and the LIMIT method answers null.
    qint64 Limit = 0;       // Varray
};
using PTypeDefP = std::shared_ptr<const PTypeDef>;
// Declared ahead because the tree is recursive: a declaration can hold a local routine, whose
// block holds declarations again.
struct PRoutine;

struct PParam {
    QString Name;
    // One of the three texts IN, OUT and IN OUT. callTarget compares these texts to decide whether
    // an argument is evaluated before the call and whether it is assigned after it, so no other
    // spelling may be stored here.
    QString Mode = QStringLiteral("IN");
    PType Type;
    // Evaluated at the call when the argument is left out, in the frame of the routine and not in
    // the caller's, so that it sees the names the routine sees.
    ExprP Default;
};

struct PStmt;
using PStmtP = std::shared_ptr<PStmt>;
struct PBlock;
using PBlockP = std::shared_ptr<PBlock>;

struct PDecl {
    enum Kind { Variable, Cursor, Exception, ExceptionInit, TypeDecl, RoutineDecl } K = Variable;
    PTypeDefP TypeDef;                 // TypeDecl
    std::shared_ptr<PRoutine> Routine; // RoutineDecl (a local procedure or function)
    QString Name;
    PType Type;
    bool Constant = false;
    bool NotNull = false;
    ExprP Init;
    // The SELECT of a declared cursor. It is kept as a tree and translated again at each OPEN, so
    // its variables and parameters are read with the values they have then.
    SelectP Query;
    QList<PParam> Params;
    int Code = 0;
    int Line = 1;
    int Col = 1;
};

// The names of one WHEN, joined by OR in the source; a qualified name is kept as one text with its
// dots. runBlockBody tries the handlers in the order written and runs the first that matches.
struct PHandler {
    QStringList Names;
    QList<PStmtP> Body;
};

// The tree of one block. It holds no values: these live in a Frame made anew at each run, so the
// same block can run recursively and can be kept between calls.
struct PBlock {
    QList<PDecl> Decls;
    QList<PStmtP> Body;
    QList<PHandler> Handlers;
    bool Autonomous = false; // PRAGMA AUTONOMOUS_TRANSACTION: its own transaction
};

// One structure for all statements, with K telling which fields count. The tree is shared between
// runs, so a step that needs a changed statement, such as a record insert or RETURNING INTO,
// copies the part first and changes the copy.
struct PStmt {
    enum Kind { Null, Sql, Assign, If, Case, Call, ExecImmediate, Raise, Block, Loop, While, ForRange, ForCursor, Exit,
                Continue, Open, Fetch, Close, Return, ForAll } K = Null;
    bool Bulk = false;  // FETCH ... BULK COLLECT INTO, EXECUTE IMMEDIATE ... BULK COLLECT INTO
    bool OpenFor = false; // OPEN cursor_variable FOR query (Query) or FOR text (Value) [USING]
    ExprP Limit;        // its LIMIT
    int ForAllKind = 0; // FORALL i IN: 0 lo..hi, 1 INDICES OF Coll [BETWEEN Lo AND Hi], 2 VALUES OF Coll
    ExprP Coll;
    ExprP RecordValues; // INSERT INTO t VALUES record: the record (SqlStmt has no values)
    bool SaveExceptions = false; // FORALL ... SAVE EXCEPTIONS
    StmtP SqlStmt;
    // Value has several uses by kind: the right side of an assignment, the selector of a simple
    // CASE, the value of RETURN, and the text of EXECUTE IMMEDIATE or of a dynamic OPEN. A null
    // Value in a CASE means the searched form, whose branches are conditions.
    ExprP Target, Value, Cond;
    // Each pair is a condition with its statements, in source order. In a simple CASE the first
    // part is a value to compare with the selector instead of a condition.
    QList<std::pair<ExprP, QList<PStmtP>>> Branches;
    QList<PStmtP> Else;
    // Kept apart from Else because a CASE that matches nothing raises ORA-06592 when the source
    // had no ELSE, while an IF simply goes on.
    bool HasElse = false;
    ExprP CallExpr;
    QList<ExprP> Into;
    QList<ExprP> Using;
    // Runs parallel to Using: entry i is the mode of expression i. usingList appends to both
    // together, and runDynamic reads both by the same index.
    QStringList UsingModes;
    PBlockP Inner;
    QList<PStmtP> Body;
    QString Var;
    ExprP Lo, Hi;
    bool Reverse = false;
    SelectP Query;
    QString Cursor;
    QList<ExprP> CursorArgs;
    // Label is the statement's own label, which loopPass compares with the signals that reach it.
    // Name is a name the statement refers to: the label after EXIT or CONTINUE, or the exception
    // after RAISE.
    QString Label;
    QString Name;
    int Line = 1;
    int Col = 1;
};

// A routine's head and, when it has one, its body. Overloads are separate entries with the same
// Name, told apart by callTarget when a call is made.
struct PRoutine {
    QString Name;
    bool IsFunction = false;
    QList<PParam> Params;
    PType Return;
    bool Deterministic = false; // may back a function-based index
    // Also null for a forward declaration. The searches for something to run skip routines without
    // a block, so a declaration and its later body do not count as two overloads.
    PBlockP Block; // null in a package specification
};

struct Unit {
    QString Type; // PROCEDURE, FUNCTION, PACKAGE, PACKAGE BODY
    QString Owner;
    QString Name;
    // Target keeps plain pointers to these entries during a call, so the list must not change once
    // the unit has been read.
    QList<PRoutine> Routines;
    QList<PDecl> Decls; // package level
    PBlockP Init;       // package body's initialisation
    // Token positions of the tree refer to this text. It therefore has to be the Source of the
    // frames that run the unit, or texts cut out by position would come from the wrong place.
    QString Text;       // the text the tree was read from
    int TextOffset = 0; // where the stored text begins in it
    bool CurrentUser = false; // AUTHID CURRENT_USER: its SQL resolves names as the caller's
};

// ---- control flow ----------------------------------------------------------

struct ExitSignal {
    // An empty label means the nearest loop. The signals are no XeErrors, so the exception
    // handlers of the blocks they pass, WHEN OTHERS included, do not catch them.
    QString Label;
};
struct ContinueSignal {
    // As with EXIT, a label that is not the current loop's sends the signal on to the next loop
    // outside, which then goes on with its own next pass.
    QString Label;
};
struct Var;
// Thrown by RETURN and caught where the unit was entered: callTarget for routines, RunText for an
// anonymous block and FireTrigger for a trigger body. A scalar travels in Value with its Kind, a
// record, collection or cursor variable in Agg.
struct ReturnSignal {
    QVariant Value;
    XeKind Kind = XeKind::Unknown;
    std::shared_ptr<Var> Agg; // a record or collection returned
};

// A user-defined exception: ORA-06510 with the identity of its declaration.
class UserException : public XeError {
public:
    // A code of 0 stands for an exception without a number and becomes 6510, the error Oracle
    // reports when nobody handles it. An exception tied to a number by EXCEPTION_INIT is raised by
    // raise() as a plain XeError instead, so that it matches by number.
    UserException(QString id, int code)
        : XeError(code ? code : 6510, code ? QStringLiteral("user-defined exception") : QStringLiteral("PL/SQL: unhandled user-defined exception")),
          Id(std::move(id))
    {
    }
    // Made of the address of the declaring frame and the name. Two blocks that both declare E thus
    // have different exceptions, and a handler catches just the one its own scope sees.
    QString Id;
};

// Decides whether a text belongs to this engine. It looks no further than the first words: a block
// starts with a label, BEGIN or DECLARE, a unit with CREATE and one of the object types below.
// Empty text and text that does not tokenize answer false.
bool IsPlSqlText(const QString &text)
{
    // Most commands begin with a plain word that is none of the three a
    // block or unit may begin with: answer those without tokenizing.
    int at = 0;
    // The quick check skips blanks only. A text that begins with a comment or with << has no
    // letter here and goes to the tokenizer, which can tell what follows.
    while (at < text.size() && text[at].isSpace())
        ++at;
    if (at < text.size() && text[at].isLetter()) {
        int end = at;
        // The name characters _, $ and # are taken in, so that a name such as BEGIN_DATE is
        // compared as a whole and not taken for the word BEGIN.
        while (end < text.size() && (text[end].isLetterOrNumber() || text[end] == u'_' || text[end] == u'$' || text[end] == u'#'))
            ++end;
        const QStringView word = QStringView(text).mid(at, end - at);
        if (word.compare(QLatin1String("BEGIN"), Qt::CaseInsensitive) != 0 &&
            word.compare(QLatin1String("DECLARE"), Qt::CaseInsensitive) != 0 &&
            word.compare(QLatin1String("CREATE"), Qt::CaseInsensitive) != 0)
            return false;
    }
    QList<Token> toks;
    try {
        // The deciding words stand at the start, so 400 characters are enough and a long package
        // is not tokenized twice. The cut can fall inside a literal, which makes the tokenizer
        // fail; the whole text is then tried.
        toks = Tokenize(text.left(400));
    } catch (const XeError &) {
        // An unterminated literal in the first 400 characters says nothing.
        try {
            toks = Tokenize(text);
        } catch (const XeError &) {
            return false;
        }
    }
    if (toks.isEmpty())
        return false;
    int i = 0;
    // A label can stand before a block and before nothing else that is accepted here, so its
    // opening sign settles the question.
    if (toks[0].IsOp("<<"))
        return true;
    if (toks[0].IsWord("BEGIN") || toks[0].IsWord("DECLARE"))
        return true;
    if (!toks[0].IsWord("CREATE"))
        return false;
    i = 1;
    // Steps over the optional words to the object type. For CREATE OR REPLACE EDITIONABLE FUNCTION
    // the index goes from 1 to 3 and then to 4, where FUNCTION is found.
    if (toks.size() > i + 1 && toks[i].IsWord("OR") && toks[i + 1].IsWord("REPLACE"))
        i += 2;
    if (toks.size() > i && (toks[i].IsWord("EDITIONABLE") || toks[i].IsWord("NONEDITIONABLE")))
        ++i;
    // TYPE, LIBRARY and JAVA are claimed here although this engine refuses them. The refusal then
    // comes from RunText, which names the feature, and not as a syntax error of plain SQL.
    return toks.size() > i && (toks[i].IsWord("PROCEDURE") || toks[i].IsWord("FUNCTION") || toks[i].IsWord("PACKAGE") ||
                               toks[i].IsWord("TRIGGER") || toks[i].IsWord("TYPE") || toks[i].IsWord("LIBRARY") ||
                               toks[i].IsWord("JAVA"));
}

// ---- parsing ---------------------------------------------------------------

namespace {

// The prefix has a fixed form that is read again: RunText and createTrigger match it with a
// regular expression to store the error's line and column. A change here needs the same change in
// those expressions.
QString pos(const Token &t) { return QStringLiteral("line %1, column %2:\n").arg(t.Line).arg(t.Col); }

// Raises ORA-06550, the code that marks a compile error. RunText stores a unit that fails with
// this code as invalid, while any other code makes the whole CREATE fail.
[[noreturn]] void compileError(const Token &t, const QString &text)
{
    throw XeError(6550, pos(t) + text);
}

// Uses code 6550 as well, so a CREATE with such a construct is stored as an invalid unit with this
// message, and an anonymous block fails before any of it has run.
[[noreturn]] void unsupported(const Token &t, const QString &what)
{
    throw XeError(6550, pos(t) + QStringLiteral("PLS-00999: implementation restriction (may be temporary) %1 is not "
                                                "supported by the XE stand-in").arg(what));
}

// The text of a token as an error message shows it: literals get their quotes back, and the end of
// the input, which has no text, gets a name.
QString tokenText(const Token &t)
{
    if (t.Kind == Tok::End)
        return QStringLiteral("end-of-file");
    if (t.Kind == Tok::String)
        return QLatin1Char('\'') + t.Text + QLatin1Char('\'');
    return t.Text;
}

// How deep blocks, loops and branches may nest in one unit.
constexpr int kMaxPlSqlNesting = 255;

// Recursive descent over the tokens of sql::Parser. The structure of PL/SQL is read here, and
// expressions, queries and data types are handed to the SQL parser, which moves the same token
// position forward. A read that guessed wrong goes back with Index and Seek.
class PParser {
public:
    // The text is kept beside the parser because record inserts and updates cut their own
    // statement text out of it by token position.
    explicit PParser(const QString &text) : m_text(text), m_p(text) {}

    // Reads one whole block: labels, the block, an optional name after END, the semicolon and an
    // optional slash. Anything left over is an error, so a second statement after the block is
    // refused and not silently dropped.
    PBlockP ParseAnonymous()
    {
        skipLabel();
        PBlockP b;
        // DECLARE is consumed but BEGIN is merely looked at, because blockBody reads declarations
        // up to BEGIN and then expects that word itself. With BEGIN first, the list of
        // declarations is empty.
        if (m_p.AcceptWord("DECLARE"))
            b = blockBody(false);
        else if (m_p.Peek().IsWord("BEGIN"))
            b = blockBody(false);
        else
            encountered();
        endName();
        expect(";");
        m_p.AcceptOp("/");
        if (!m_p.AtEnd())
            encountered();
        return b;
    }

    // Reads a procedure, function, package or package body, with or without CREATE in front. Both
    // forms occur: RunText passes the user's command, while unit() and compileSchema pass the
    // stored source, which starts at the object's keyword.
    std::shared_ptr<Unit> ParseUnit()
    {
        auto u = std::make_shared<Unit>();
        u->Text = m_text;
        if (m_p.AcceptWord("CREATE")) {
            if (m_p.AcceptWord("OR"))
                m_p.ExpectWord("REPLACE");
            if (!m_p.AcceptWord("EDITIONABLE"))
                m_p.AcceptWord("NONEDITIONABLE");
        }
        // The position of the keyword after CREATE [OR REPLACE] [EDITIONABLE]. For "CREATE OR
        // REPLACE PROCEDURE p" it is 18, and RunText stores the text from there on.
        u->TextOffset = m_p.Peek().Pos;
        const Token kind = m_p.Next();
        if (kind.IsWord("PROCEDURE") || kind.IsWord("FUNCTION")) {
            u->Type = kind.Text;
            const QStringList name = qualifiedName();
            u->Owner = name.size() > 1 ? name[0] : QString();
            u->Name = name.last();
            PRoutine r = routineHead(kind.IsWord("FUNCTION"), name.last());
            // Must be taken before the body is read: the head of each local routine sets
            // m_currentUser again, so afterwards it would hold the answer of the last nested head.
            u->CurrentUser = m_currentUser;
            if (!(m_p.AcceptWord("IS") || m_p.AcceptWord("AS")))
                encountered();
            // External routines have no PL/SQL body. They are refused here with their own message,
            // where blockBody would report a confusing symbol instead.
            if (m_p.Peek().IsWord("LANGUAGE") || m_p.Peek().IsWord("EXTERNAL"))
                unsupported(m_p.Peek(), QStringLiteral("external routines"));
            r.Block = blockBody(true);
            endName();
            expect(";");
            u->Routines.append(r);
        } else if (kind.IsWord("PACKAGE")) {
            const bool body = m_p.AcceptWord("BODY");
            u->Type = body ? QStringLiteral("PACKAGE BODY") : QStringLiteral("PACKAGE");
            const QStringList name = qualifiedName();
            u->Owner = name.size() > 1 ? name[0] : QString();
            u->Name = name.last();
            u->CurrentUser = authid();
            if (!(m_p.AcceptWord("IS") || m_p.AcceptWord("AS")))
                encountered();
            // Reads members until END or BEGIN. BEGIN opens the initialisation part, which a body
            // alone may have: in a specification the loop stops there as well, and the END
            // expected below then raises the error.
            while (!m_p.Peek().IsWord("END") && !m_p.Peek().IsWord("BEGIN")) {
                if (m_p.AtEnd())
                    encountered();
                if (m_p.Peek().IsWord("PROCEDURE") || m_p.Peek().IsWord("FUNCTION")) {
                    const bool fn = m_p.Next().IsWord("FUNCTION");
                    const Token nameTok = m_p.Peek();
                    const QString rname = m_p.ExpectName();
                    PRoutine r = routineHead(fn, rname);
                    // IS is accepted in a body only. In a specification it is left standing, so
                    // the semicolon expected below refuses a routine that brings its code along.
                    if (body && (m_p.AcceptWord("IS") || m_p.AcceptWord("AS"))) {
                        r.Block = blockBody(true);
                        endName();
                    } else if (body) {
                        // a forward declaration
                    }
                    expect(";");
                    Q_UNUSED(nameTok)
                    u->Routines.append(r);
                    continue;
                }
                u->Decls.append(declaration(true));
            }
            // The initialisation part is stored as a block without declarations. packageFrame runs
            // it once, when the package's state is made, and its statements see the package's
            // variables through the parent frame.
            if (body && m_p.AcceptWord("BEGIN")) {
                auto init = std::make_shared<PBlock>();
                init->Body = statements();
                if (m_p.AcceptWord("EXCEPTION"))
                    init->Handlers = handlers();
                u->Init = init;
            }
            m_p.ExpectWord("END");
            endName();
            expect(";");
        } else if (kind.IsWord("TRIGGER")) {
            // CREATE TRIGGER has its own path: RunText hands it to createTrigger before a unit is
            // parsed, since a trigger's head carries things a Unit has no place for.
            throw XeError(3001, QStringLiteral("unimplemented feature: triggers (the XE stand-in cannot run them)"));
        } else if (kind.IsWord("TYPE")) {
            // Code 3001 instead of 6550 makes the CREATE fail as a whole, so no invalid object is
            // stored for something that could never be made valid here.
            throw XeError(3001, QStringLiteral("unimplemented feature: object types (the XE stand-in cannot run them)"));
        } else {
            throw XeError(3001, QStringLiteral("unimplemented feature: %1 (the XE stand-in cannot run it)").arg(kind.Text));
        }
        m_p.AcceptOp("/");
        if (!m_p.AtEnd())
            encountered();
        return u;
    }

private:
    // Reports the token that is next and does not consume it, so the message gives the place of
    // the symbol that did not fit.
    [[noreturn]] void encountered()
    {
        compileError(m_p.Peek(), QStringLiteral("PLS-00103: Encountered the symbol \"%1\"").arg(tokenText(m_p.Peek())));
    }

    void expect(const char *op)
    {
        if (!m_p.AcceptOp(op))
            encountered();
    }

    // Labels before the outermost block are read and dropped: nothing inside can refer to them
    // here.
    void skipLabel()
    {
        while (m_p.Peek().IsOp("<<")) {
            m_p.Next();
            m_p.Next();
            expect(">>");
        }
    }

    // Returns the label directly before a statement, or an empty text. Of several labels in a row
    // the last one is kept: with <<a>> <<b>> LOOP the loop answers to b.
    QString label()
    {
        QString l;
        while (m_p.Peek().IsOp("<<")) {
            m_p.Next();
            l = m_p.Next().Text;
            expect(">>");
        }
        return l;
    }

    void endName()
    {
        // END [name]: the name repeats the unit's or the label's
        if (m_p.Peek().Kind == Tok::Ident || m_p.Peek().Kind == Tok::QIdent) {
            // The name is optional and is not compared with the unit's. IF, LOOP and CASE are no
            // names in this place, so they stay for the caller, which then reports them as
            // unexpected.
            if (!m_p.Peek().IsWord("IF") && !m_p.Peek().IsWord("LOOP") && !m_p.Peek().IsWord("CASE"))
                m_p.Next();
        }
    }

    // AUTHID of a unit's head: true for CURRENT_USER (invoker's rights).
    bool authid()
    {
        if (m_p.AcceptWord("AUTHID")) {
            if (m_p.AcceptWord("CURRENT_USER"))
                return true;
            m_p.ExpectWord("DEFINER");
        }
        return false;
    }

    // Reads name, schema.name and longer forms into parts. The first token must be a name; how
    // many parts make sense is left to the caller, which knows what it is naming.
    QStringList qualifiedName()
    {
        QStringList parts;
        const Token t = m_p.Next();
        if (t.Kind != Tok::Ident && t.Kind != Tok::QIdent)
            compileError(t, QStringLiteral("PLS-00103: Encountered the symbol \"%1\"").arg(tokenText(t)));
        parts << t.Text;
        while (m_p.Peek().IsOp(".")) {
            m_p.Next();
            parts << m_p.Next().Text;
        }
        return parts;
    }

    // SQL pieces read through the SQL parser; its errors become compile errors.
    template <typename F>
    auto sqlPart(F f)
    {
        // The position is noted before the SQL parser moves on, because the error it throws is
        // reported at the start of the piece it was given.
        const Token at = m_p.Peek();
        try {
            return f();
        } catch (const XeError &e) {
            // Already a positioned compile error, for example from a nested use of this helper.
            // Wrapping it again would put a second line and column before the first.
            if (e.Code() == 6550)
                throw;
            // TABLE() of a collection would need SQL's collection types
            // (CREATE TYPE ... AS TABLE OF), which the stand-in has not.
            if (e.Code() == 3001 && e.Text().startsWith(QLatin1String("unimplemented feature: TABLE()")))
                throw XeError(3001, QStringLiteral("unimplemented feature: TABLE() of a collection (SQL collection types, "
                                                   "the XE stand-in cannot run it)"));
            if (e.Code() == 3001)
                unsupported(m_p.Peek(), e.Text());
            // The SQL error is shown inside a PL/SQL one with its code padded to five digits, so
            // code 936 appears as "PL/SQL: ORA-00936: ..." after the line and column.
            compileError(at, QStringLiteral("PL/SQL: ORA-%1: %2").arg(e.Code(), 5, 10, QLatin1Char('0')).arg(e.Text()));
        }
    }

    ExprP expr() { return sqlPart([&] { return m_p.ParseExpr(); }); }

    // Reads a data type by trying the forms in order: name%TYPE and name%ROWTYPE, SYS_REFCURSOR,
    // package.type, the types SQL knows, and last a name the program declares. Whether a declared
    // name exists is not checked here; makeVar finds out when a variable is made.
    PType type()
    {
        PType t;
        const Token first = m_p.Peek();
        // name%TYPE, a.b%TYPE, name%ROWTYPE, schema.table%ROWTYPE
        int k = 0;
        // Looks ahead over the dots without consuming anything. For a.b%TYPE the step goes from 0
        // to 2, and the % is then found at 3. Without the % nothing has been read, and the other
        // forms can start from the same token.
        while ((m_p.Peek(k).Kind == Tok::Ident || m_p.Peek(k).Kind == Tok::QIdent) && m_p.Peek(k + 1).IsOp("."))
            k += 2;
        if ((m_p.Peek(k).Kind == Tok::Ident || m_p.Peek(k).Kind == Tok::QIdent) && m_p.Peek(k + 1).IsOp("%")) {
            while (true) {
                t.Of << m_p.Next().Text;
                if (!m_p.AcceptOp("."))
                    break;
            }
            expect("%");
            const Token attr = m_p.Next();
            if (attr.IsWord("ROWTYPE"))
                t.RowType = true;
            else if (!attr.IsWord("TYPE"))
                compileError(attr, QStringLiteral("PLS-00103: Encountered the symbol \"%1\"").arg(tokenText(attr)));
            return t;
        }
        // A built-in name and no user type: User stays false, and makeVar recognises it by name.
        if (first.IsWord("SYS_REFCURSOR")) {
            m_p.Next();
            t.Name = first.Text;
            return t;
        }
        if (first.IsWord("REF"))
            unsupported(first, QStringLiteral("REF types of objects"));
        if (first.Kind != Tok::Ident && first.Kind != Tok::QIdent)
            encountered();
        // pkg.type: a type of a package
        if (m_p.Peek(1).IsOp(".") && (m_p.Peek(2).Kind == Tok::Ident || m_p.Peek(2).Kind == Tok::QIdent)) {
            t.Qual = m_p.Next().Text;
            m_p.Next();
            t.Name = m_p.Next().Text;
            t.User = true;
            return t;
        }
        // A name SQL does not know is a type the program declares.
        const int save = m_p.Index();
        // The SQL parser decides whether the name is one of its types. Code 902, invalid datatype,
        // means it is not, and the name is read again as a type of the program. Other errors, such
        // as a malformed length, belong to a real SQL type and are reported.
        TypeSpec spec;
        try {
            spec = m_p.ParseType();
        } catch (const XeError &e) {
            if (e.Code() != 902)
                compileError(first, QStringLiteral("PL/SQL: ORA-%1: %2").arg(e.Code(), 5, 10, QLatin1Char('0')).arg(e.Text()));
            m_p.Seek(save);
            t.Name = m_p.Next().Text;
            t.User = true;
            return t;
        }
        t.Name = spec.Name;
        t.Length = spec.Length;
        t.Precision = spec.Precision;
        t.Scale = spec.Scale;
        return t;
    }

    // Reads a parameter list, which may be missing altogether. The same code serves routines and
    // cursors, so a cursor's parameters may be written with a mode too.
    QList<PParam> params()
    {
        QList<PParam> out;
        if (!m_p.AcceptOp("("))
            return out;
        do {
            PParam p;
            p.Name = m_p.ExpectName();
            if (m_p.AcceptWord("IN")) {
                // IN may be followed by OUT, so IN OUT is put together from two words. A parameter
                // without a mode keeps IN, the default of PParam.
                p.Mode = m_p.AcceptWord("OUT") ? QStringLiteral("IN OUT") : QStringLiteral("IN");
            } else if (m_p.AcceptWord("OUT")) {
                p.Mode = QStringLiteral("OUT");
            }
            // Accepted and dropped. callTarget copies arguments into the routine and back at its
            // normal end, so the hint changes nothing.
            m_p.AcceptWord("NOCOPY");
            p.Type = type();
            if (m_p.AcceptOp(":=") || m_p.AcceptWord("DEFAULT"))
                p.Default = expr();
            out.append(p);
        } while (m_p.AcceptOp(","));
        expect(")");
        return out;
    }

    // Reads parameters, return type, options and AUTHID, and stops before IS, AS or the semicolon.
    // The caller decides by that next token whether this is a declaration or a body.
    PRoutine routineHead(bool function, const QString &name)
    {
        PRoutine r;
        r.Name = name;
        r.IsFunction = function;
        r.Params = params();
        if (function) {
            m_p.ExpectWord("RETURN");
            r.Return = type();
            // The options may come in any order and number. DETERMINISTIC is remembered because
            // SqlFunction passes it on; the two others have no effect here.
            for (;;) {
                if (m_p.AcceptWord("DETERMINISTIC"))
                    r.Deterministic = true;
                else if (!m_p.AcceptWord("PARALLEL_ENABLE") && !m_p.AcceptWord("RESULT_CACHE"))
                    break;
            }
            if (m_p.Peek().IsWord("PIPELINED"))
                unsupported(m_p.Peek(), QStringLiteral("pipelined functions"));
        }
        // Left in a member and not in the routine, since AUTHID belongs to a whole unit. ParseUnit
        // reads it directly after this call.
        m_currentUser = authid();
        return r;
    }

    // Reads one declaration with its semicolon. Words that can open a declaration are tried first,
    // and whatever remains starts with a name: an exception, a constant or a variable. The
    // position is kept for errors found later, such as a missing table in a cursor.
    PDecl declaration(bool package)
    {
        PDecl d;
        const Token at = m_p.Peek();
        d.Line = at.Line;
        d.Col = at.Col;
        if (m_p.AcceptWord("CURSOR")) {
            d.K = PDecl::Cursor;
            d.Name = m_p.ExpectName();
            d.Params = params();
            // The RETURN type of a cursor is read for its syntax and dropped; the columns come
            // from the query.
            if (m_p.AcceptWord("RETURN"))
                type();
            m_p.ExpectWord("IS");
            d.Query = sqlPart([&] { return m_p.ParseQuery(); });
            expect(";");
            return d;
        }
        if (m_p.AcceptWord("PRAGMA")) {
            const Token what = m_p.Next();
            if (what.IsWord("EXCEPTION_INIT")) {
                expect("(");
                d.K = PDecl::ExceptionInit;
                d.Name = m_p.ExpectName();
                expect(",");
                // The sign is a token of its own, so -20001 is read as a minus and the number
                // 20001 and put together here.
                bool neg = m_p.AcceptOp("-");
                const Token n = m_p.Next();
                d.Code = n.Text.toInt() * (neg ? -1 : 1);
                expect(")");
                expect(";");
                return d;
            }
            // Marks the block being declared; only a unit's or a top-level
            // block's own section may have it.
            if (what.IsWord("AUTONOMOUS_TRANSACTION")) {
                if (package)
                    throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00710: Pragma AUTONOMOUS_TRANSACTION "
                                                       "cannot be specified here").arg(at.Line).arg(at.Col));
                m_autonomous = true;
                m_autonomousAt = at;
            }
            // SERIALLY_REUSABLE, RESTRICT_REFERENCES, INLINE: no effect here
            int depth = 0;
            while (!m_p.AtEnd() && !(depth == 0 && m_p.Peek().IsOp(";"))) {
                const Token t = m_p.Next();
                if (t.IsOp("("))
                    ++depth;
                if (t.IsOp(")"))
                    --depth;
            }
            expect(";");
            // A declaration that does nothing: with an empty Name, declare() has no exception to
            // give a number to.
            d.K = PDecl::ExceptionInit;
            d.Code = 0;
            return d;
        }
        if (m_p.Peek().IsWord("TYPE") || m_p.Peek().IsWord("SUBTYPE"))
            return typeDeclaration();
        if (m_p.Peek().IsWord("PROCEDURE") || m_p.Peek().IsWord("FUNCTION")) {
            // a local procedure or function (or its forward declaration)
            const bool fn = m_p.Next().IsWord("FUNCTION");
            d.K = PDecl::RoutineDecl;
            d.Name = m_p.ExpectName();
            // The name is read before the head because routineHead expects to start at the
            // parameters. A routine without IS or AS remains a forward declaration with no block.
            auto r = std::make_shared<PRoutine>(routineHead(fn, d.Name));
            if (m_p.AcceptWord("IS") || m_p.AcceptWord("AS")) {
                r->Block = blockBody(true);
                endName();
            }
            expect(";");
            d.Routine = r;
            return d;
        }
        Q_UNUSED(package)
        d.Name = m_p.ExpectName();
        // Here the type word comes after the name, as in "e EXCEPTION;", so this is tested before
        // the name is taken for a variable.
        if (m_p.AcceptWord("EXCEPTION")) {
            d.K = PDecl::Exception;
            expect(";");
            return d;
        }
        d.Constant = m_p.AcceptWord("CONSTANT");
        d.Type = type();
        d.NotNull = acceptNotNull();
        if (m_p.AcceptOp(":=") || m_p.AcceptWord("DEFAULT"))
            d.Init = expr();
        // Both a constant and a NOT NULL variable need their value at once: a constant could never
        // be given one later, and the other would start in a state it may not have.
        if ((d.Constant || d.NotNull) && !d.Init)
            compileError(at, QStringLiteral("PLS-00218: a variable declared NOT NULL must have an initialization assignment"));
        expect(";");
        return d;
    }

    // "NOT NULL" after a type: taken when present.
    bool acceptNotNull()
    {
        // Both words are looked at before either is taken, so a NOT that belongs to something else
        // stays unread.
        if (!(m_p.Peek().IsWord("NOT") && m_p.Peek(1).IsWord("NULL")))
            return false;
        m_p.Next();
        m_p.Next();
        return true;
    }

    // Reads TYPE and SUBTYPE declarations into a PTypeDef. The definition is filled completely
    // before it is handed out as shared and constant.
    PDecl typeDeclaration()
    {
        PDecl d;
        const Token at = m_p.Next();
        d.Line = at.Line;
        d.Col = at.Col;
        d.K = PDecl::TypeDecl;
        auto def = std::make_shared<PTypeDef>();
        d.Name = def->Name = m_p.ExpectName();
        m_p.ExpectWord("IS");
        if (at.IsWord("SUBTYPE")) {
            def->K = PTypeDef::Subtype;
            // A subtype keeps its base type as the element. makeFromType makes a variable of the
            // base and adds NOT NULL when the subtype demands it.
            def->Elem = type();
            def->ElemNotNull = acceptNotNull();
        } else if (m_p.AcceptWord("RECORD")) {
            def->K = PTypeDef::Record;
            expect("(");
            do {
                PField fd;
                fd.Name = m_p.ExpectName();
                fd.Type = type();
                fd.NotNull = acceptNotNull();
                if (m_p.AcceptOp(":=") || m_p.AcceptWord("DEFAULT"))
                    fd.Default = expr();
                if (fd.NotNull && !fd.Default)
                    compileError(at, QStringLiteral("PLS-00218: a variable declared NOT NULL must have an initialization assignment"));
                def->Fields.append(fd);
            } while (m_p.AcceptOp(","));
            expect(")");
        } else if (m_p.Peek().IsWord("TABLE") || m_p.Peek().IsWord("VARRAY") || m_p.Peek().IsWord("VARYING")) {
            // TABLE OF begins as a nested table; an INDEX BY after the element type turns it into
            // an associative array further down. The order matters because both forms are alike up
            // to that word.
            if (m_p.AcceptWord("TABLE")) {
                def->K = PTypeDef::Table;
            } else {
                if (m_p.AcceptWord("VARYING"))
                    m_p.ExpectWord("ARRAY");
                else
                    m_p.Next();
                def->K = PTypeDef::Varray;
                expect("(");
                const Token n = m_p.Next();
                // The size must be a literal number, since element() and EXTEND compare with it at
                // run time and nothing evaluates it later.
                if (n.Kind != Tok::Number)
                    compileError(n, QStringLiteral("PLS-00103: Encountered the symbol \"%1\"").arg(tokenText(n)));
                def->Limit = n.Text.toLongLong();
                expect(")");
            }
            m_p.ExpectWord("OF");
            def->Elem = type();
            def->ElemNotNull = acceptNotNull();
            if (def->K == PTypeDef::Table && m_p.AcceptWord("INDEX")) {
                m_p.ExpectWord("BY");
                def->K = PTypeDef::Assoc;
                const PType key = type();
                // The integer key types are listed by name, and a key of another type is stored as
                // text. INDEX BY VARCHAR2(30) thus sets StringKey, and the elements go to the Text
                // map instead of Num.
                def->StringKey = !(key.Name == QLatin1String("PLS_INTEGER") || key.Name == QLatin1String("BINARY_INTEGER") ||
                                   key.Name == QLatin1String("INTEGER") || key.Name == QLatin1String("NATURAL") ||
                                   key.Name == QLatin1String("POSITIVE") || key.Name == QLatin1String("SIGNTYPE"));
            }
        } else if (m_p.AcceptWord("REF")) {
            m_p.ExpectWord("CURSOR");
            def->K = PTypeDef::RefCursor;
            if (m_p.AcceptWord("RETURN")) {
                // A RETURN type makes the cursor strong: openFor checks the number of columns
                // against it, and copyAggregate lets it share cursors of its own type only.
                def->HasReturn = true;
                def->Elem = type();
            }
        } else if (m_p.Peek().IsWord("OBJECT")) {
            unsupported(m_p.Peek(), QStringLiteral("object types"));
        } else {
            encountered();
        }
        expect(";");
        d.TypeDef = def;
        return d;
    }

    // [decls] BEGIN stmts [EXCEPTION handlers] END
    PBlockP blockBody(bool routine)
    {
        Q_UNUSED(routine)
        auto b = std::make_shared<PBlock>();
        const bool outerAutonomous = std::exchange(m_autonomous, false);
        while (!m_p.Peek().IsWord("BEGIN")) {
            if (m_p.AtEnd())
                encountered();
            b->Decls.append(declaration(false));
        }
        b->Autonomous = std::exchange(m_autonomous, outerAutonomous);
        // A forward declaration needs its body in the same section.
        for (const PDecl &d : b->Decls) {
            // A forward declaration lets two local routines call each other. It is matched with
            // its body by name within the same section; without a body, a call would later find
            // nothing to run, so the block is refused here.
            if (d.K != PDecl::RoutineDecl || d.Routine->Block)
                continue;
            bool defined = false;
            for (const PDecl &other : b->Decls)
                if (other.K == PDecl::RoutineDecl && other.Name == d.Name && other.Routine->Block)
                    defined = true;
            if (!defined)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00328: A subprogram body must be defined for the "
                                                   "forward declaration of %3.").arg(d.Line).arg(d.Col).arg(d.Name));
        }
        m_p.ExpectWord("BEGIN");
        b->Body = statements();
        if (m_p.AcceptWord("EXCEPTION"))
            b->Handlers = handlers();
        // END is consumed here, but an optional name and the semicolon are left to the caller:
        // nested blocks, units and anonymous blocks each finish in their own way.
        if (!m_p.AcceptWord("END"))
            encountered();
        return b;
    }

    // Reads WHEN parts until another word follows. EXCEPTION without any handler is an error, and
    // each handler needs at least one statement, which statements() sees to.
    QList<PHandler> handlers()
    {
        QList<PHandler> out;
        while (m_p.AcceptWord("WHEN")) {
            PHandler h;
            do {
                QString n = m_p.ExpectName();
                // A qualified name such as STANDARD.NO_DATA_FOUND is joined with its dots again,
                // since handles() compares it as one text.
                while (m_p.AcceptOp("."))
                    n += QLatin1Char('.') + m_p.ExpectName();
                h.Names << n;
            } while (m_p.AcceptWord("OR"));
            m_p.ExpectWord("THEN");
            h.Body = statements();
            out.append(h);
        }
        if (out.isEmpty())
            encountered();
        return out;
    }

    // The words that close a list of statements. None of them can begin a statement, so the list
    // can stop without knowing which construct it is in; the caller then expects the word that
    // belongs to its own construct.
    bool atListEnd() const
    {
        const Token &t = m_p.Peek();
        return t.Kind == Tok::End || t.IsWord("END") || t.IsWord("EXCEPTION") || t.IsWord("ELSIF") || t.IsWord("ELSE") ||
               t.IsWord("WHEN");
    }

    QList<PStmtP> statements()
    {
        // Blocks, loops and branches nest through here; deep nesting is
        // refused before the parser's or the interpreter's recursion runs
        // out of stack.
        if (m_nesting >= kMaxPlSqlNesting)
            compileError(m_p.Peek(), QStringLiteral("PLS-00123: program too large (statements nested deeper than %1 levels)")
                                         .arg(kMaxPlSqlNesting));
        ++m_nesting;
        // Counts the level down when the function is left, by an exception too. The limit is on
        // depth alone, so a long list of statements on one level does not count towards it.
        struct Leave {
            int &n;
            ~Leave() { --n; }
        } leave{m_nesting};
        QList<PStmtP> out;
        while (!atListEnd())
            out.append(statement());
        // PL/SQL wants at least one statement in each list, which is what NULL; is for. The check
        // also keeps the loop above from accepting THEN followed directly by END.
        if (out.isEmpty())
            encountered();
        return out;
    }

    // Reads LOOP, the statements and END LOOP with an optional label. LOOP is consumed here, so
    // the statement that opens the loop must leave that word unread.
    QList<PStmtP> loopBody(PStmtP st)
    {
        m_p.ExpectWord("LOOP");
        QList<PStmtP> body = statements();
        m_p.ExpectWord("END");
        m_p.ExpectWord("LOOP");
        if (m_p.Peek().Kind == Tok::Ident && !m_p.Peek().IsOp(";"))
            m_p.Next(); // label
        expect(";");
        Q_UNUSED(st)
        return body;
    }

    // USING [IN | OUT | IN OUT] expr, ... of dynamic SQL
    void usingList(PStmt &st)
    {
        // Fills the expressions and their modes in step. IN is the default, and IN OUT is made of
        // two words, as for parameters.
        do {
            QString mode = QStringLiteral("IN");
            if (m_p.AcceptWord("IN"))
                mode = m_p.AcceptWord("OUT") ? QStringLiteral("IN OUT") : QStringLiteral("IN");
            else if (m_p.AcceptWord("OUT"))
                mode = QStringLiteral("OUT");
            st.UsingModes << mode;
            st.Using.append(expr());
        } while (m_p.AcceptOp(","));
    }

    // (a, b, ...) after a cursor's name, when it has them
    void cursorArgs(PStmt &st)
    {
        // A cursor without parentheses simply has no arguments. Whether their number is right is
        // seen in runCursorQuery, which knows the parameters.
        if (m_p.AcceptOp("(")) {
            do {
                st.CursorArgs.append(expr());
            } while (m_p.AcceptOp(","));
            expect(")");
        }
    }

    // IF/ELSIF and CASE WHEN: <condition or value> THEN <statements>
    void branch(PStmt &st)
    {
        // For an IF the expression is a condition; for a simple CASE it is a value. The reading is
        // the same, and exec() treats the two differently.
        ExprP c = expr();
        m_p.ExpectWord("THEN");
        st.Branches.append({c, statements()});
    }

    void elsePart(PStmt &st)
    {
        if (m_p.AcceptWord("ELSE")) {
            // Else alone could not tell a missing ELSE from a present one for the reader of the
            // tree, and a CASE without ELSE has to raise an error.
            st.HasElse = true;
            st.Else = statements();
        }
    }

    // Reads one statement with its semicolon. Statements that begin with a keyword are tried
    // first; what is left is an expression that turns out to be an assignment or a call. The line
    // and column taken here are those shown in errors and in the ORA-06512 trace.
    PStmtP statement()
    {
        auto st = std::make_shared<PStmt>();
        st->Label = label();
        const Token t = m_p.Peek();
        st->Line = t.Line;
        st->Col = t.Col;
        // The semicolon is looked at too, so that only the statement NULL; is taken here and not
        // an expression that begins with NULL.
        if (t.IsWord("NULL") && m_p.Peek(1).IsOp(";")) {
            m_p.Next();
            expect(";");
            st->K = PStmt::Null;
            return st;
        }
        if (t.IsWord("IF")) {
            m_p.Next();
            st->K = PStmt::If;
            do {
                branch(*st);
            } while (m_p.AcceptWord("ELSIF"));
            elsePart(*st);
            m_p.ExpectWord("END");
            m_p.ExpectWord("IF");
            expect(";");
            return st;
        }
        if (t.IsWord("CASE")) {
            m_p.Next();
            st->K = PStmt::Case;
            // CASE directly followed by WHEN is the searched form and has no selector. Otherwise
            // the selector is read first, and the WHEN parts hold values.
            if (!m_p.Peek().IsWord("WHEN"))
                st->Value = expr();
            while (m_p.AcceptWord("WHEN"))
                branch(*st);
            elsePart(*st);
            m_p.ExpectWord("END");
            m_p.ExpectWord("CASE");
            if (m_p.Peek().Kind == Tok::Ident)
                m_p.Next();
            expect(";");
            return st;
        }
        if (t.IsWord("LOOP")) {
            // LOOP is left unread because loopBody expects it. WHILE and FOR consume their own
            // first word, and loopBody then finds LOOP after the head.
            st->K = PStmt::Loop;
            st->Body = loopBody(st);
            return st;
        }
        if (t.IsWord("WHILE")) {
            m_p.Next();
            st->K = PStmt::While;
            st->Cond = expr();
            st->Body = loopBody(st);
            return st;
        }
        if (t.IsWord("FOR")) {
            m_p.Next();
            st->Var = m_p.ExpectName();
            m_p.ExpectWord("IN");
            // Two forms start with a parenthesis: a query, and a range whose lower bound is in
            // parentheses. A SELECT or a second parenthesis after it is taken for a query.
            if (m_p.Peek().IsOp("(") && (m_p.Peek(1).IsWord("SELECT") || m_p.Peek(1).IsOp("("))) {
                m_p.Next();
                st->K = PStmt::ForCursor;
                st->Query = sqlPart([&] { return m_p.ParseQuery(); });
                expect(")");
            } else if ((m_p.Peek().Kind == Tok::Ident) && (m_p.Peek(1).IsWord("LOOP") || m_p.Peek(1).IsOp("(")) &&
                       !m_p.Peek().IsWord("REVERSE")) {
                // FOR r IN cursor[(args)] LOOP
                const int save = m_p.Index();
                // Tries the name as a cursor, with its arguments if there are any. In FOR i IN
                // f(x)..10 the token after the arguments is .. and not LOOP, so the position goes
                // back and the whole is read as a range.
                st->Cursor = m_p.Next().Text;
                cursorArgs(*st);
                if (!m_p.Peek().IsWord("LOOP")) {
                    // it was an expression: FOR i IN f(x)..y
                    m_p.Seek(save);
                    st->Cursor.clear();
                    st->CursorArgs.clear();
                } else {
                    st->K = PStmt::ForCursor;
                }
            }
            if (st->K != PStmt::ForCursor) {
                st->K = PStmt::ForRange;
                // REVERSE turns the direction, not the bounds: FOR i IN REVERSE 1..3 is still
                // written with the lower bound first and runs 3, 2, 1.
                st->Reverse = m_p.AcceptWord("REVERSE");
                st->Lo = expr();
                expect("..");
                st->Hi = expr();
            }
            st->Body = loopBody(st);
            return st;
        }
        if (t.IsWord("EXIT") || t.IsWord("CONTINUE")) {
            m_p.Next();
            st->K = t.IsWord("EXIT") ? PStmt::Exit : PStmt::Continue;
            // A name after EXIT or CONTINUE is a label, unless it is WHEN, which begins the
            // condition.
            if (m_p.Peek().Kind == Tok::Ident && !m_p.Peek().IsWord("WHEN"))
                st->Name = m_p.Next().Text;
            if (m_p.AcceptWord("WHEN"))
                st->Cond = expr();
            expect(";");
            return st;
        }
        if (t.IsWord("RETURN")) {
            m_p.Next();
            st->K = PStmt::Return;
            // A RETURN without a value is used in procedures and blocks. In a function it ends the
            // call with a null value of unknown kind.
            if (!m_p.Peek().IsOp(";"))
                st->Value = expr();
            expect(";");
            return st;
        }
        if (t.IsWord("RAISE")) {
            m_p.Next();
            st->K = PStmt::Raise;
            if (!m_p.Peek().IsOp(";")) {
                // Without a name this is the bare RAISE, which raises the handled exception again;
                // raise() recognises it by the empty Name.
                st->Name = m_p.ExpectName();
                while (m_p.AcceptOp("."))
                    st->Name += QLatin1Char('.') + m_p.ExpectName();
            }
            expect(";");
            return st;
        }
        if (t.IsWord("OPEN")) {
            m_p.Next();
            st->K = PStmt::Open;
            st->Cursor = m_p.ExpectName();
            if (m_p.AcceptWord("FOR")) {
                // OPEN cursor_variable FOR query | FOR 'text' [USING ...]
                st->OpenFor = true;
                // A static query shows itself by its first word, also behind parentheses. Anything
                // else is an expression whose text is the query, known when the OPEN runs.
                if (m_p.Peek().IsWord("SELECT") || m_p.Peek().IsWord("WITH") ||
                    (m_p.Peek().IsOp("(") && (m_p.Peek(1).IsWord("SELECT") || m_p.Peek(1).IsOp("("))))
                    st->Query = sqlPart([&] { return m_p.ParseQuery(); });
                else
                    st->Value = expr();
                if (m_p.AcceptWord("USING")) {
                    // USING binds the placeholders of a text. A static query reads its variables
                    // directly, so USING after it is an error.
                    if (st->Query)
                        encountered();
                    usingList(*st);
                }
                expect(";");
                return st;
            }
            cursorArgs(*st);
            expect(";");
            return st;
        }
        if (t.IsWord("FETCH")) {
            m_p.Next();
            st->K = PStmt::Fetch;
            st->Cursor = m_p.ExpectName();
            if (m_p.AcceptWord("BULK")) {
                m_p.ExpectWord("COLLECT");
                st->Bulk = true;
            }
            m_p.ExpectWord("INTO");
            do {
                st->Into.append(expr());
            } while (m_p.AcceptOp(","));
            // LIMIT is accepted with BULK COLLECT alone; after a plain FETCH the word is left and
            // refused at the semicolon.
            if (st->Bulk && m_p.AcceptWord("LIMIT"))
                st->Limit = expr();
            expect(";");
            return st;
        }
        if (t.IsWord("CLOSE")) {
            m_p.Next();
            st->K = PStmt::Close;
            st->Cursor = m_p.ExpectName();
            expect(";");
            return st;
        }
        // Both words are needed, so that a procedure named EXECUTE can still be called.
        if (t.IsWord("EXECUTE") && m_p.Peek(1).IsWord("IMMEDIATE")) {
            m_p.Next();
            m_p.Next();
            st->K = PStmt::ExecImmediate;
            st->Value = expr();
            if (m_p.AcceptWord("BULK")) {
                m_p.ExpectWord("COLLECT");
                st->Bulk = true;
                // BULK COLLECT must be followed by INTO. The word is just looked at, because the
                // INTO list below is read the same way for both forms.
                if (!m_p.Peek().IsWord("INTO"))
                    encountered();
            }
            if (m_p.AcceptWord("INTO")) {
                do {
                    st->Into.append(expr());
                } while (m_p.AcceptOp(","));
            }
            if (m_p.AcceptWord("USING"))
                usingList(*st);
            if (m_p.Peek().IsWord("RETURNING") || m_p.Peek().IsWord("RETURN"))
                unsupported(m_p.Peek(), QStringLiteral("RETURNING INTO of dynamic SQL"));
            expect(";");
            return st;
        }
        if (t.IsWord("DECLARE") || t.IsWord("BEGIN")) {
            m_p.AcceptWord("DECLARE");
            st->K = PStmt::Block;
            st->Inner = blockBody(false);
            if (st->Inner->Autonomous)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00710: Pragma AUTONOMOUS_TRANSACTION cannot be "
                                                   "specified here").arg(m_autonomousAt.Line).arg(m_autonomousAt.Col));
            endName();
            expect(";");
            return st;
        }
        if (t.IsWord("GOTO"))
            unsupported(t, QStringLiteral("GOTO"));
        // Reads the index range or collection, SAVE EXCEPTIONS and exactly one DML statement. The
        // statement is kept in SqlStmt and run by forAll once per index, with the index as a
        // variable it can read.
        if (t.IsWord("FORALL")) {
            m_p.Next();
            st->K = PStmt::ForAll;
            st->Var = m_p.ExpectName();
            m_p.ExpectWord("IN");
            if (m_p.AcceptWord("INDICES")) {
                m_p.ExpectWord("OF");
                st->ForAllKind = 1;
                st->Coll = expr();
                if (m_p.AcceptWord("BETWEEN")) {
                    // lo AND hi reads as one condition: its two sides are the bounds
                    const ExprP range = expr();
                    // The SQL parser sees the two bounds joined by AND as one condition. If the
                    // top of the tree is not that AND, there was no pair of bounds.
                    if (range->K != Expr::And)
                        encountered();
                    st->Lo = range->A;
                    st->Hi = range->B;
                }
            } else if (m_p.AcceptWord("VALUES")) {
                m_p.ExpectWord("OF");
                st->ForAllKind = 2;
                st->Coll = expr();
            } else {
                st->Lo = expr();
                expect("..");
                st->Hi = expr();
            }
            if (m_p.AcceptWord("SAVE")) {
                m_p.ExpectWord("EXCEPTIONS");
                st->SaveExceptions = true;
            }
            const Token dml = m_p.Peek();
            if (!(dml.IsWord("INSERT") || dml.IsWord("UPDATE") || dml.IsWord("DELETE") || dml.IsWord("MERGE")))
                encountered();
            // The token range of the statement is remembered so that it can be searched below for
            // a form that Oracle 10g refuses.
            const int from = m_p.Index();
            bool ended = false;
            // Inserts and updates of a whole record are read by statement(), which takes the
            // semicolon as well. The flag set here keeps this branch from expecting a second one.
            if ((dml.IsWord("INSERT") && recordInsertAhead()) || (dml.IsWord("UPDATE") && rowUpdateAhead())) {
                const PStmtP inner = statement();
                st->SqlStmt = inner->SqlStmt;
                st->RecordValues = inner->RecordValues;
                ended = true;
            } else {
                st->SqlStmt = sqlPart([&] { return m_p.ParseStatementHere(); });
            }
            // Oracle 10g binds whole elements only: v(i).field is refused.
            const int to = m_p.Index();
            // Searches the statement for a name, the index in parentheses and a dot, as in
            // v(i).name. That pattern with a field is six tokens long, so the search stops five
            // before the end. Seek moves the shared position, which is put back afterwards.
            for (int k = from; k + 5 < to; ++k) {
                m_p.Seek(k);
                if (m_p.Peek(1).IsOp("(") && m_p.Peek(2).Text == st->Var && m_p.Peek(3).IsOp(")") && m_p.Peek(4).IsOp(".") &&
                    m_p.Peek(0).Kind == Tok::Ident)
                    compileError(m_p.Peek(), QStringLiteral("PLS-00436: implementation restriction: cannot reference fields "
                                                            "of BULK In-BIND table of records"));
            }
            m_p.Seek(to);
            if (!ended)
                expect(";");
            return st;
        }
        if (t.IsWord("PIPE"))
            unsupported(t, QStringLiteral("PIPE ROW"));
        if (t.IsWord("INSERT") && recordInsertAhead()) {
            // INSERT INTO t VALUES record
            st->K = PStmt::Sql;
            m_p.Next();
            m_p.ExpectWord("INTO");
            auto ins = std::make_shared<Stmt>();
            ins->K = Stmt::Insert;
            ins->Table = qualifiedName();
            m_p.ExpectWord("VALUES");
            st->RecordValues = expr();
            // The text from INSERT up to the token after the record, cut from the source. The
            // statement is built by hand here, so this text has to be set by hand as well.
            ins->Text = m_text.mid(t.Pos, m_p.Peek().Pos - t.Pos);
            st->SqlStmt = ins;
            if (m_p.Peek().IsWord("RETURNING") || m_p.Peek().IsWord("RETURN"))
                unsupported(m_p.Peek(), QStringLiteral("RETURNING of a record insert"));
            expect(";");
            return st;
        }
        if (t.IsWord("UPDATE") && rowUpdateAhead()) {
            // UPDATE t [alias] SET ROW = record [WHERE condition]
            st->K = PStmt::Sql;
            m_p.Next();
            auto upd = std::make_shared<Stmt>();
            upd->K = Stmt::Update;
            upd->Table = qualifiedName();
            // Anything between the table name and SET is the alias. rowUpdateAhead has made sure
            // that SET ROW = follows, so one token can be taken without a check.
            if (!m_p.Peek().IsWord("SET"))
                upd->Alias = m_p.Next().Text;
            m_p.ExpectWord("SET");
            m_p.ExpectWord("ROW");
            expect("=");
            st->RecordValues = expr();
            if (m_p.AcceptWord("WHERE"))
                upd->Where = expr();
            if (m_p.Peek().IsWord("RETURNING") || m_p.Peek().IsWord("RETURN"))
                unsupported(m_p.Peek(), QStringLiteral("RETURNING of UPDATE ... SET ROW"));
            upd->Text = m_text.mid(t.Pos, m_p.Peek().Pos - t.Pos);
            st->SqlStmt = upd;
            expect(";");
            return st;
        }
        // SET is a statement of SQL only with the words tested here; a variable or procedure
        // called SET can therefore still begin a statement.
        if (t.IsWord("SELECT") || t.IsWord("INSERT") || t.IsWord("UPDATE") || t.IsWord("DELETE") || t.IsWord("COMMIT") ||
            t.IsWord("ROLLBACK") || t.IsWord("SAVEPOINT") || t.IsWord("LOCK") || t.IsWord("MERGE") || t.IsWord("WITH") ||
            (t.IsWord("SET") && (m_p.Peek(1).IsWord("TRANSACTION") || m_p.Peek(1).IsWord("CONSTRAINT") ||
                                 m_p.Peek(1).IsWord("CONSTRAINTS")))) {
            st->K = PStmt::Sql;
            st->SqlStmt = sqlPart([&] { return m_p.ParseStatementHere(); });
            // A query outside a cursor has to put its row somewhere. The check is made while
            // reading, so the block is refused before anything runs.
            if (st->SqlStmt->K == Stmt::Query && st->SqlStmt->Sel->Into.isEmpty())
                compileError(t, QStringLiteral("PLS-00428: an INTO clause is expected in this SELECT statement"));
            expect(";");
            return st;
        }
        // DDL is not part of PL/SQL and has to go through EXECUTE IMMEDIATE. Without this check
        // the word would be read as the name of a procedure to call.
        if (t.IsWord("CREATE") || t.IsWord("ALTER") || t.IsWord("DROP") || t.IsWord("GRANT") || t.IsWord("TRUNCATE"))
            encountered();
        // An assignment or a call.
        ExprP lhs = expr();
        if (m_p.AcceptOp(":=")) {
            // What may stand left of := is a name, a bind variable or something with parentheses:
            // v(i) has the shape of a function call, and only assign() can tell an element from
            // one.
            if (lhs->K != Expr::Name && lhs->K != Expr::Bind && lhs->K != Expr::Func)
                compileError(t, QStringLiteral("PLS-00363: expression '%1' cannot be used as an assignment target")
                                    .arg(m_text.mid(lhs->Pos, lhs->End - lhs->Pos)));
            st->K = PStmt::Assign;
            st->Target = lhs;
            st->Value = expr();
            expect(";");
            return st;
        }
        // A call without arguments is just a name, as in "commit_all;", so both shapes are
        // accepted. Whether such a procedure exists is looked up later by check() or call().
        if (lhs->K == Expr::Func || lhs->K == Expr::Name) {
            st->K = PStmt::Call;
            st->CallExpr = lhs;
            expect(";");
            return st;
        }
        encountered();
    }

    // UPDATE name [alias] SET ROW =
    bool rowUpdateAhead() const
    {
        // Looks ahead without reading; position 0 is UPDATE. For UPDATE s.t a SET ROW = r the
        // index goes 1, 2, then 4 because of the dot, then 5 because of the alias, and SET, ROW
        // and = are found at 5, 6 and 7.
        int k = 1;
        if (m_p.Peek(k).Kind != Tok::Ident && m_p.Peek(k).Kind != Tok::QIdent)
            return false;
        ++k;
        if (m_p.Peek(k).IsOp("."))
            k += 2;
        if (!m_p.Peek(k).IsWord("SET"))
            ++k;
        return m_p.Peek(k).IsWord("SET") && m_p.Peek(k + 1).IsWord("ROW") && m_p.Peek(k + 2).IsOp("=");
    }

    // INSERT INTO name VALUES followed by a name, not by "(".
    bool recordInsertAhead() const
    {
        // The sign of a record insert is a name after VALUES where an ordinary insert has a
        // parenthesis. For INSERT INTO s.t VALUES r the index steps over the dot from 2 to 5,
        // where VALUES stands.
        int k = 1;
        if (!m_p.Peek(k).IsWord("INTO"))
            return false;
        ++k;
        if (m_p.Peek(k).Kind != Tok::Ident && m_p.Peek(k).Kind != Tok::QIdent)
            return false;
        ++k;
        if (m_p.Peek(k).IsOp(".")) {
            k += 2;
        }
        return m_p.Peek(k).IsWord("VALUES") && (m_p.Peek(k + 1).Kind == Tok::Ident || m_p.Peek(k + 1).Kind == Tok::QIdent);
    }

    QString m_text;
    sql::Parser m_p;
    int m_nesting = 0;
    bool m_currentUser = false; // the last head read said AUTHID CURRENT_USER
    bool m_autonomous = false; // the section being read has PRAGMA AUTONOMOUS_TRANSACTION
    Token m_autonomousAt;
};

} // namespace

// ---- running ---------------------------------------------------------------

struct Var;

// The elements of a collection, in index order.
struct Elements {
    // An ordered map, because FIRST, LAST, NEXT and PRIOR depend on the order and because indexes
    // may have gaps. Its elements keep their address when others are added, so a pointer to one
    // stays good while more are made.
    std::map<qint64, Var> Num;   // integer indexes (nested tables, varrays, INDEX BY PLS_INTEGER)
    // Ordered by the comparison of QString, and that order is the one FIRST, NEXT and a DELETE of
    // a range follow for text keys.
    std::map<QString, Var> Text; // INDEX BY VARCHAR2
    // With three slots made and element 2 deleted, Num holds 1 and 3 and Size stays 3. The slot
    // can then be filled again by assigning to it, and EXTEND continues at 4.
    qint64 Size = 0;             // nested tables and varrays: slots made, deleted ones included
};

// Collections are values: a copy of a variable copies its elements.
class ElementsBox {
public:
    // The members are declared here and defined after Var, since an Elements holds Vars and a Var
    // holds an ElementsBox: the pointer breaks the circle.
    ElementsBox();
    ElementsBox(const ElementsBox &o);
    ElementsBox &operator=(const ElementsBox &o);
    ~ElementsBox();
    Elements &operator*() const { return *m_p; }
    Elements *operator->() const { return m_p.get(); }

private:
    // Never null: the constructors and the assignment each make an Elements, and because a copy is
    // declared there is no implicit move that could leave one empty. The operators above rely on
    // it.
    std::unique_ptr<Elements> m_p;
};

struct CursorState;

// A record's fields that are records or collections themselves: made with
// the first of them (most records have none), copied with the record.
class FieldsBox {
public:
    FieldsBox() = default;
    FieldsBox(const FieldsBox &o);
    FieldsBox &operator=(const FieldsBox &o);
    ~FieldsBox();
    // Null means that the record has no such field or that the field is a scalar; the caller looks
    // in Fields to tell the two apart.
    Var *Find(const QString &name) const;
    void Add(const QString &name, const Var &v);

private:
    // Null until Add is called, which spares the many records of plain columns a map of their own
    // at each copy.
    std::unique_ptr<std::map<QString, Var>> m_p;
};

// One variable, parameter, record, collection element or cursor variable. For a scalar, Value and
// Kind count; the flags IsRecord, IsCollection and IsCursor say which other part is in use.
// Copying a Var copies its values and elements deeply, except for the cursor, which stays shared.
struct Var {
    QVariant Value; // as SQLite holds it: qlonglong, double, QString (dates too), QByteArray
    XeKind Kind = XeKind::String;
    // The greatest length in characters of a text, or -1 for no limit. Parameters are set to -1 at
    // each call, as they take the length of their argument.
    int MaxLength = -1;
    int Precision = -1; // NUMBER(p,s) variables: rounded to s, p digits at most
    int Scale = -1;
    bool Constant = false;
    bool NotNull = false;
    bool IsRecord = false;
    // The order of this list counts: rows, record copies, record inserts and SET ROW go by
    // position, and the names serve only to find the values.
    QStringList Fields;
    // A field that has no entry reads as null, so clearing this hash is enough to empty the scalar
    // fields while Fields and FieldKinds keep the shape.
    QHash<QString, QVariant> FieldValues;
    QHash<QString, XeKind> FieldKinds;
    // A record's fields that are records or collections themselves, by name
    // (Fields lists them too, in their place).
    FieldsBox AggFields;
    // A collection: its type, its elements (made from Proto) and whether it is
    // still atomically null (a nested table or varray not yet constructed).
    bool IsCollection = false;
    // Set for collections and for cursor variables of a declared REF CURSOR type; a plain
    // SYS_REFCURSOR leaves it null.
    PTypeDefP Type;
    bool Null = false;
    ElementsBox Elems;
    // A ready-made empty element with its kind, length and fields. New elements are copies of it,
    // and it is also asked for the type of an element when none exists.
    std::shared_ptr<const Var> Proto;
    // A cursor variable (SYS_REFCURSOR, or of the REF CURSOR type in Type):
    // the cursor it points to, shared with the variables and parameters it
    // was assigned to; null until opened or assigned.
    bool IsCursor = false;
    std::shared_ptr<CursorState> Cursor;
    // CHAR(n): values are blank-padded to MaxLength when assigned.
    bool Char = false;
    // True for what cannot be used as a single value. The code that reads or writes a scalar tests
    // this first and refuses or passes on.
    bool IsAggregate() const { return IsRecord || IsCollection || IsCursor; }
};

ElementsBox::ElementsBox() : m_p(std::make_unique<Elements>()) {}
// A new map with copies of all elements, so a change in one collection is not seen in the other,
// as PL/SQL's value semantics demand.
ElementsBox::ElementsBox(const ElementsBox &o) : m_p(std::make_unique<Elements>(*o.m_p)) {}
ElementsBox &ElementsBox::operator=(const ElementsBox &o)
{
    // Without this test, assigning a box to itself would be a needless copy of every element.
    if (this != &o)
        m_p = std::make_unique<Elements>(*o.m_p);
    return *this;
}
ElementsBox::~ElementsBox() = default;

FieldsBox::FieldsBox(const FieldsBox &o) : m_p(o.m_p ? std::make_unique<std::map<QString, Var>>(*o.m_p) : nullptr) {}
FieldsBox &FieldsBox::operator=(const FieldsBox &o)
{
    // A record without inner records or collections stays without a map; the copy does not make an
    // empty one.
    if (this != &o)
        m_p = o.m_p ? std::make_unique<std::map<QString, Var>>(*o.m_p) : nullptr;
    return *this;
}
FieldsBox::~FieldsBox() = default;
Var *FieldsBox::Find(const QString &name) const
{
    if (!m_p)
        return nullptr;
    // The pointer stays good until the field is added again or the record is replaced, so callers
    // use it at once and do not keep it.
    auto it = m_p->find(name);
    return it == m_p->end() ? nullptr : &it->second;
}
void FieldsBox::Add(const QString &name, const Var &v)
{
    if (!m_p)
        m_p = std::make_unique<std::map<QString, Var>>();
    (*m_p)[name] = v;
}

// A cursor with its rows. OPEN reads the whole result into Rows, and FETCH walks through it with
// Pos, so later changes of the tables do not show in an open cursor. A cursor variable holds one
// of these by shared pointer.
struct CursorState {
    PDecl Decl;
    bool Open = false;
    QList<QVariantList> Rows;
    QList<XeColumn> Columns;
    QList<XeKind> Kinds;
    int Pos = 0;
    // The rows fetched so far, which is what %ROWCOUNT shows; the number of rows in the result is
    // not visible to the program.
    qint64 RowCount = 0;
    // 1 when the last fetch gave a row and 0 when it did not. Before the first fetch both %FOUND
    // and %NOTFOUND are null because of the -1.
    int Found = -1; // -1 before the first fetch
};

// The names one block, routine, package or loop declares. A lookup goes from a frame through
// Parent outwards, so an inner name hides an outer one. Parent is a plain pointer: frames of
// blocks live on the C++ stack and end before the frames they point to.
struct Frame {
    Frame *Parent = nullptr;
    QHash<QString, Var> Vars;
    QHash<QString, PTypeDefP> Types;
    // A list per name, because local routines may be overloaded; callTarget picks the one whose
    // parameters fit.
    QHash<QString, QList<std::shared_ptr<PRoutine>>> Routines; // local procedures and functions
    QHash<QString, std::shared_ptr<CursorState>> Cursors;
    QHash<QString, QString> Exceptions; // name -> identity
    QHash<QString, int> ExceptionCodes; // name -> Oracle code (EXCEPTION_INIT)
    // The text the positions in this frame's statements refer to. It changes with the unit that
    // runs, so every new frame has to be given the right one.
    QString Source;
    QString Package; // OWNER.PKG when running inside a package
    // Empty in an anonymous block. When set, names are looked up in this schema first and not in
    // the session's current one.
    QString Schema;  // the unit's owner
    bool CurrentUser = false; // a package of AUTHID CURRENT_USER
};

// A stored unit runs with its owner's names (definer's rights, Oracle's
// default): while it runs, the session's current schema is the owner's, and
// the caller's comes back however the unit ends. Empty schema: the caller's
// stays (AUTHID CURRENT_USER).
class SchemaScope {
public:
    // Both the schema and the user are noted even when nothing is to change, and the flag decides
    // whether they are put back. An inactive scope therefore does not disturb a schema changed
    // while it lasts.
    SchemaScope(XeServerSession &s, const QString &schema)
        : m_s(s), m_saved(s.CurrentSchema()), m_savedUser(s.CurrentUser()), m_active(!schema.isEmpty())
    {
        if (m_active) {
            m_s.SetCurrentSchema(schema);
            m_s.SetCurrentUser(schema); // SYS_CONTEXT's CURRENT_USER is the owner too
        }
    }
    ~SchemaScope()
    {
        // Runs when the unit ends in any way, an exception included, so that an error in a
        // procedure does not leave the session with the owner's names.
        if (m_active) {
            m_s.SetCurrentSchema(m_saved);
            m_s.SetCurrentUser(m_savedUser);
        }
    }
    SchemaScope(const SchemaScope &) = delete;
    SchemaScope &operator=(const SchemaScope &) = delete;

private:
    XeServerSession &m_s;
    QString m_saved;
    QString m_savedUser;
    bool m_active;
};

// PLS-00201 for a name used at line/column that nothing declares.
static XeError undeclared(int line, int col, const QString &name)
{
    return XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00201: identifier '%3' must be declared")
                             .arg(line).arg(col).arg(name));
}

// A frame inside another one (cursor parameters, a loop's variable): it sees the
// outer names and runs as the same unit.
static Frame innerFrame(Frame *outer)
{
    // Used where a few extra names are needed around a piece of the same unit. The frame is
    // returned by value, and the caller fills its Vars before anything runs in it.
    Frame inner;
    inner.Parent = outer;
    inner.Source = outer->Source;
    inner.Package = outer->Package;
    inner.Schema = outer->Schema;
    return inner;
}

// The state of one run from the client, a trigger or a function called by SQL. It is passed by
// reference into every nested block and call, so SQL%ROWCOUNT and SQLCODE seen after a procedure
// call are those the procedure left.
struct Ctx {
    // The host variables, owned by the caller. Null when there are none and while a stored unit
    // runs, whose code may not name them.
    QList<XeBind> *Binds = nullptr;
    qint64 SqlRowCount = 0;
    // Three states: -1 before any SQL ran, which makes SQL%FOUND null, then 0 or 1.
    int SqlFound = -1;
    // The rows of the last DML, reported to the client as RowsProcessed. It is apart from
    // SqlRowCount because a query changes that one too.
    qint64 LastDml = 0;
    // What SQLCODE shows: 0 outside a handler, 100 for NO_DATA_FOUND, 1 for a user's exception and
    // otherwise the negative Oracle number.
    int ErrCode = 0;
    QString ErrMsg;
    // The exception being handled, kept so that a bare RAISE can throw the same object again with
    // its type and identity. Null outside a handler.
    std::exception_ptr Current;
    // How many routine calls are open. callTarget stops at 200 with ORA-06500, so that endless
    // recursion ends as an Oracle error and not by using up the C++ stack.
    int Depth = 0;
    QMap<qint64, qint64> BulkRowCount; // SQL%BULK_ROWCOUNT of the last FORALL
    qint64 ForAllIteration = 0;        // the running FORALL's iteration (from 1), else 0
    QList<std::pair<qint64, int>> BulkExceptions; // SQL%BULK_EXCEPTIONS: iteration, error code
    // An error on its way out: the line of the statement that raised it in
    // the unit running now, and the ORA-06512 lines of the stored units it
    // has left (shown when it leaves a function called from SQL).
    int RaiseLine = 0;
    QStringList Trace;
};

// The result of an expression: the value as SQLite holds it and the kind that tells how to read
// it. Dates are texts and booleans are numbers, so the value without the kind would be ambiguous.
struct Value {
    QVariant V;
    XeKind K = XeKind::Unknown;
    std::shared_ptr<Var> Agg = nullptr; // a function's record or collection
};

// Raises the errors of collections in one place. The unlisted codes end in the ORA-06502 for a
// null key, which is what keyOf asks for.
[[noreturn]] static void collectionError(int code)
{
    switch (code) {
    case 6531: throw XeError(6531, QStringLiteral("Reference to uninitialized collection"));
    case 6532: throw XeError(6532, QStringLiteral("Subscript outside of limit"));
    case 6533: throw XeError(6533, QStringLiteral("Subscript beyond count"));
    case 1403: throw XeError(1403, QStringLiteral("no data found"));
    default: throw XeError(6502, QStringLiteral("PL/SQL: numeric or value error: NULL index table key value"));
    }
}

namespace {

// Built once, at the first use. The codes are positive, as XeError carries them, while SQLCODE
// shows them with a minus.
const QHash<QString, int> &predefined()
{
    static const QHash<QString, int> m = {
        {QStringLiteral("NO_DATA_FOUND"), 1403},       {QStringLiteral("TOO_MANY_ROWS"), 1422},
        {QStringLiteral("DUP_VAL_ON_INDEX"), 1},        {QStringLiteral("ZERO_DIVIDE"), 1476},
        {QStringLiteral("INVALID_NUMBER"), 1722},       {QStringLiteral("VALUE_ERROR"), 6502},
        {QStringLiteral("CURSOR_ALREADY_OPEN"), 6511},  {QStringLiteral("INVALID_CURSOR"), 1001},
        {QStringLiteral("LOGIN_DENIED"), 1017},         {QStringLiteral("NOT_LOGGED_ON"), 1012},
        {QStringLiteral("PROGRAM_ERROR"), 6501},        {QStringLiteral("STORAGE_ERROR"), 6500},
        {QStringLiteral("TIMEOUT_ON_RESOURCE"), 51},    {QStringLiteral("CASE_NOT_FOUND"), 6592},
        {QStringLiteral("ROWTYPE_MISMATCH"), 6504},     {QStringLiteral("SYS_INVALID_ROWID"), 1410},
        {QStringLiteral("ACCESS_INTO_NULL"), 6530},     {QStringLiteral("COLLECTION_IS_NULL"), 6531},
        {QStringLiteral("SUBSCRIPT_OUTSIDE_LIMIT"), 6532}, {QStringLiteral("SUBSCRIPT_BEYOND_COUNT"), 6533},
    };
    return m;
}

// The message for a predefined exception raised by name, where no failed statement has supplied
// one.
QString predefinedText(int code)
{
    switch (code) {
    case 1403: return QStringLiteral("no data found");
    case 1422: return QStringLiteral("exact fetch returns more than requested number of rows");
    case 1: return QStringLiteral("unique constraint () violated");
    case 1476: return QStringLiteral("divisor is equal to zero");
    case 1722: return QStringLiteral("invalid number");
    case 6502: return QStringLiteral("PL/SQL: numeric or value error");
    case 6511: return QStringLiteral("PL/SQL: cursor already open");
    case 1001: return QStringLiteral("invalid cursor");
    case 6592: return QStringLiteral("CASE not found while executing CASE statement");
    case 6531: return QStringLiteral("Reference to uninitialized collection");
    case 6532: return QStringLiteral("Subscript outside of limit");
    case 6533: return QStringLiteral("Subscript beyond count");
    default: return QStringLiteral("PL/SQL: program error");
    }
}

// SQLERRM(code): Oracle's message for an error code as its message file
// holds it, with the places for names left empty.
QString errorMessageOf(qint64 code)
{
    // The argument is signed as in SQLCODE. 0, 100 and 1 have texts of their own, other positive
    // numbers are no Oracle errors, and negative ones are looked up by their absolute value.
    if (code == 0)
        return QStringLiteral("ORA-0000: normal, successful completion");
    if (code == 100)
        return QStringLiteral("ORA-01403: no data found");
    if (code == 1)
        return QStringLiteral("User-Defined Exception");
    if (code > 0)
        return QStringLiteral("-%1: non-ORACLE exception").arg(code);
    static const QHash<qint64, QString> messages = {
        {1, QStringLiteral("unique constraint (.) violated")},
        {51, QStringLiteral("timeout occurred while waiting for a resource")},
        {54, QStringLiteral("resource busy and acquire with NOWAIT specified")},
        {60, QStringLiteral("deadlock detected while waiting for resource")},
        {900, QStringLiteral("invalid SQL statement")},
        {904, QStringLiteral(": invalid identifier")},
        {911, QStringLiteral("invalid character")},
        {913, QStringLiteral("too many values")},
        {936, QStringLiteral("missing expression")},
        {942, QStringLiteral("table or view does not exist")},
        {947, QStringLiteral("not enough values")},
        {955, QStringLiteral("name is already used by an existing object")},
        {1001, QStringLiteral("invalid cursor")},
        {1008, QStringLiteral("not all variables bound")},
        {1012, QStringLiteral("not logged on")},
        {1017, QStringLiteral("invalid username/password; logon denied")},
        {1031, QStringLiteral("insufficient privileges")},
        {1400, QStringLiteral("cannot insert NULL into ()")},
        {1403, QStringLiteral("no data found")},
        {1407, QStringLiteral("cannot update () to NULL")},
        {1410, QStringLiteral("invalid ROWID")},
        {1422, QStringLiteral("exact fetch returns more than requested number of rows")},
        {1427, QStringLiteral("single-row subquery returns more than one row")},
        {1438, QStringLiteral("value larger than specified precision allowed for this column")},
        {1476, QStringLiteral("divisor is equal to zero")},
        {1722, QStringLiteral("invalid number")},
        {2290, QStringLiteral("check constraint (.) violated")},
        {2291, QStringLiteral("integrity constraint (.) violated - parent key not found")},
        {2292, QStringLiteral("integrity constraint (.) violated - child record found")},
        {4091, QStringLiteral("table . is mutating, trigger/function may not see it")},
        {6500, QStringLiteral("PL/SQL: storage error")},
        {6501, QStringLiteral("PL/SQL: program error")},
        {6502, QStringLiteral("PL/SQL: numeric or value error")},
        {6504, QStringLiteral("PL/SQL: Return types of Result Set variables or query do not match")},
        {6508, QStringLiteral("PL/SQL: could not find program unit being called")},
        {6510, QStringLiteral("PL/SQL: unhandled user-defined exception")},
        {6511, QStringLiteral("PL/SQL: cursor already open")},
        {6530, QStringLiteral("Reference to uninitialized composite")},
        {6531, QStringLiteral("Reference to uninitialized collection")},
        {6532, QStringLiteral("Subscript outside of limit")},
        {6533, QStringLiteral("Subscript beyond count")},
        {6592, QStringLiteral("CASE not found while executing CASE statement")},
        {12899, QStringLiteral("value too large for column  (actual: , maximum: )")},
        {24381, QStringLiteral("error(s) in array DML")},
    };
    const qint64 n = -code;
    // Codes are padded to five digits: -942 gives "ORA-00942: " and -20001 gives "ORA-20001: ".
    const QString prefix = QStringLiteral("ORA-%1: ").arg(n, 5, 10, QLatin1Char('0'));
    if (n >= 20000 && n <= 20999)
        return prefix; // the application's own errors carry no text of their own
    const auto it = messages.constFind(n);
    if (it != messages.constEnd())
        return prefix + *it;
    return prefix + QStringLiteral("Message %1 not found;  product=RDBMS; facility=ORA").arg(n);
}

// Unites the name with precision and scale because these decide between whole numbers and numbers
// with decimals.
XeKind kindOf(const PType &t) { return KindOfDataType(t.Name, t.Precision, t.Scale); }

// The text PL/SQL makes of a value when it converts implicitly. Dates go by the session's NLS
// format and language, so the same value can give different texts in two sessions. Null gives an
// empty text, which callers turn into null again.
QString text(const Value &v, XeServerSession &s)
{
    if (!v.V.isValid() || v.V.isNull())
        return QString();
    if (v.K == XeKind::Date)
        return FormatDate(TextToDate(v.V.toString()), s.NlsDateFormat(), s.NlsDateLanguage());
    if (IsTimeKind(v.K))
        return TimeDisplay(v.V, v.K, -1, s);
    if (v.V.typeId() == QMetaType::LongLong || v.V.typeId() == QMetaType::Double)
        return NumberToText(v.V);
    if (v.K == XeKind::Bool)
        return v.V.toLongLong() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    return v.V.toString();
}

// A value given to a variable of kind `to` (as SQLite would hold it).
QVariant convertTo(const Value &v, XeKind to, int maxLength, XeServerSession &s)
{
    // Null fits every kind and is passed on untouched. Refusing it for NOT NULL is the task of
    // setScalar.
    if (!v.V.isValid() || v.V.isNull())
        return QVariant();
    const int type = v.V.typeId();
    const bool number = type == QMetaType::LongLong || type == QMetaType::Double;
    switch (to) {
    case XeKind::Integer:
    case XeKind::Number: {
        QVariant n = v.V;
        if (!number) {
            try {
                n = ParseNumber(v.V.toString());
            } catch (const XeError &) {
                // The SQL error of the number parser becomes the error PL/SQL gives, ORA-06502, so
                // that WHEN VALUE_ERROR catches it in a block.
                throw XeError(6502, QStringLiteral("PL/SQL: numeric or value error: character to number conversion error"));
            }
        }
        // Whole numbers are rounded and not cut: 2.5 given to a PLS_INTEGER becomes 3 and -2.5
        // becomes -3.
        if (to == XeKind::Integer && n.typeId() == QMetaType::Double)
            return XeDecimal::FromVariant(n).Round(0).ToVariant(); // half away from zero, also beyond 64 bits
        return n;
    }
    case XeKind::Bool:
        return QVariant(qlonglong(v.V.toLongLong() ? 1 : 0));
    case XeKind::Date: {
        // A text that already has the stored form is taken as it is; other text is read by the
        // session's date format. The result is written in the stored form again, so comparisons
        // see one form.
        if (v.K == XeKind::Date || LooksLikeDate(v.V.toString()))
            return DateToText(TextToDate(v.V.toString())); // a timestamp's fraction goes
        return DateToText(ParseDate(v.V.toString(), s.NlsDateFormat(), s.NlsDateLanguage()));
    }
    case XeKind::Timestamp: {
        XeTimestamp t;
        // The stored form is tried first, and only text in another form is read by the session's
        // timestamp format, which may also give a fraction of a second.
        if (ParseTimestampText(v.V.toString(), t))
            return TimestampText(t);
        int nanos = 0;
        const QDateTime d = ParseDate(v.V.toString(), s.NlsTimestampFormat(), s.NlsDateLanguage(), &nanos);
        return TimestampText(XeTimestamp::FromDateTime(d, nanos));
    }
    case XeKind::IntervalDS:
    case XeKind::IntervalYM:
        // Days to seconds and years to months are held in different units, so one kind cannot be
        // converted to the other and is refused.
        if (IsIntervalKind(v.K) && v.K != to)
            throw XeError(6502, QStringLiteral("PL/SQL: numeric or value error"));
        if (v.K == to || number)
            return QVariant(v.V.toLongLong());
        return QVariant(qlonglong(to == XeKind::IntervalDS ? ParseDsInterval(v.V.toString()) : ParseYmInterval(v.V.toString())));
    case XeKind::Blob:
        if (type == QMetaType::QByteArray)
            return v.V;
        return QVariant(v.V.toString().toUtf8());
    case XeKind::String:
    case XeKind::Clob:
    default: {
        const QString t = text(v, s);
        // Checked before blanks are added for a CHAR variable, so the length compared is that of
        // the value itself. Text that is too long is an error in PL/SQL and is not cut. A
        // maxLength of -1 or 0 means no check.
        if (maxLength > 0 && t.size() > maxLength)
            throw XeError(6502, QStringLiteral("PL/SQL: numeric or value error: character string buffer too small"));
        // Oracle treats the empty text as null. A CLOB is the exception, since an empty one
        // differs from a null one, and lob() depends on that difference.
        if (t.isEmpty() && to != XeKind::Clob)
            return QVariant();
        return t;
    }
    }
}

// A host variable gets its value in its own type.
QVariant toBindValue(const Value &v, XeType type, XeServerSession &s)
{
    // The host variable keeps the type the client gave it, and the value is converted to that
    // type: a number assigned to a string variable arrives as text.
    if (!v.V.isValid() || v.V.isNull())
        return QVariant();
    switch (type) {
    case XeType::Integer: return convertTo(v, XeKind::Integer, -1, s);
    case XeType::Float: {
        const QVariant n = convertTo(v, XeKind::Number, -1, s);
        return QVariant(n.toDouble());
    }
    case XeType::Date: return DateForClient(TextToDate(convertTo(v, XeKind::Date, -1, s).toString()));
    case XeType::Blob: return convertTo(v, XeKind::Blob, -1, s);
    case XeType::Clob: return convertTo(v, XeKind::Clob, -1, s);
    default: return convertTo(v, XeKind::String, -1, s);
    }
}

// The reverse of the mapping used when a bind is read. Booleans travel as integers, and kinds
// without a host type of their own, such as timestamps and intervals, travel as text.
XeType bindTypeOf(XeKind k)
{
    switch (k) {
    case XeKind::Integer:
    case XeKind::Bool: return XeType::Integer;
    case XeKind::Number: return XeType::Float;
    case XeKind::Date: return XeType::Date;
    case XeKind::Clob: return XeType::Clob;
    case XeKind::Blob: return XeType::Blob;
    default: return XeType::String;
    }
}

QStringList tablesOf(const StmtP &s)
{
    // Gathers the tables a statement names so that checkTables can look for them before the block
    // runs. Joins are walked on both sides, inline views through Inner, and the parts of UNION and
    // its kin through Compound.
    QStringList out;
    std::function<void(const FromItemP &)> walk = [&](const FromItemP &f) {
        if (!f)
            return;
        if (f->K == FromItem::Table)
            out << f->Name.join(QLatin1Char('.'));
        walk(f->Left);
        walk(f->Right);
    };
    std::function<void(const SelectP &)> sel = [&](const SelectP &q) {
        if (!q)
            return;
        for (const FromItemP &f : q->From)
            walk(f);
        sel(q->Inner);
        for (const auto &c : q->Compound)
            sel(c.second);
    };
    // The target of DML is no part of a FROM list and is added separately, before the tables of
    // the query that may feed it.
    if (s->K == Stmt::Insert || s->K == Stmt::Update || s->K == Stmt::Delete || s->K == Stmt::LockTable)
        out << s->Table.join(QLatin1Char('.'));
    sel(s->Sel);
    return out;
}

} // namespace

// Everything that lasts between calls of the engine is here: parsed units, package states and
// parsed trigger bodies. The state of a single run is in Ctx and the Frames instead, so runs can
// nest, as when a statement fires a trigger.
struct Engine::Impl {
    XeServerSession &s;
    struct Cached {
        QString Text;
        std::shared_ptr<Unit> U;
    };
    // Parsed units by OWNER.NAME.TYPE, each with the source it was read from. unit() compares that
    // text with the catalog's, so a replaced unit is read again without being told.
    QHash<QString, Cached> units;
    // The states of the packages used in this session, by OWNER.NAME. A package's variables keep
    // their values here from one call to the next.
    QHash<QString, std::shared_ptr<Frame>> packages;
    QHash<QString, QString> packageTexts; // to notice a replaced package
    // Names PL/SQL expressions call that are no stored function (UPPER, NVL,
    // ...), for the catalog generation they were looked up in: each lookup
    // reads the catalog several times, and every built-in call asks.
    QSet<QString> notStored;
    quint64 notStoredGeneration = 0;

    explicit Impl(XeServerSession &session) : s(session) {}

    // What a name in a call stands for: the candidates of that name and the frame they run in. U
    // keeps the parsed unit alive, since Candidates points into it and the cached unit could be
    // replaced during the call.
    struct Target {
        std::shared_ptr<Unit> U;
        QList<const PRoutine *> Candidates;
        // Set for a routine of a package, whose frame becomes the parent of the call's frame so
        // that the package's variables are seen.
        Frame *PackageFrame = nullptr;
        Frame *Local = nullptr; // a local routine: the frame of the block declaring it
        QString Display;
    };

    // ---- variables seen by SQL ----
    class Vars : public XeVariables {
    public:
        // inSql: the names are read by a SQL statement (not a PL/SQL
        // expression), where the block's own functions may not be called.
        Vars(Impl &e, Frame *f, Ctx &c, bool inSql = false) : m_e(e), m_f(f), m_c(c), m_inSql(inSql) {}
        // Called by the translator for an expression with arguments or members. True means the
        // value has been worked out here; false leaves the expression to SQL.
        bool Evaluate(const Expr &e, QVariant &value, XeKind &kind, int *failedCode, QString *failedText) const override
        {
            return m_e.evaluateCall(e, m_f, m_c, m_inSql, value, kind, failedCode, failedText);
        }
        QString Package() const override { return m_f ? m_f->Package : QString(); }
        bool Lookup(const QStringList &parts, QVariant &value, XeKind &kind) const override
        {
            // Methods without parentheses, such as v.COUNT, deeper record fields and functions
            // without arguments come first. The plain variables below are tried when none of these
            // matched.
            if (m_e.lookupCall(parts, m_f, m_c, m_inSql, value, kind))
                return true;
            if (parts.size() == 1) {
                // Records, collections and cursor variables have no single value, so SQL is told
                // that the name is unknown instead of getting an empty one.
                if (const Var *v = m_e.find(m_f, parts[0]); v && !v->IsAggregate()) {
                    value = v->Value;
                    kind = v->Kind;
                    return true;
                }
                if (parts[0] == QLatin1String("SQLCODE")) {
                    value = qlonglong(m_c.ErrCode);
                    kind = XeKind::Integer;
                    return true;
                }
                if (parts[0] == QLatin1String("SQLERRM")) {
                    value = m_c.ErrCode ? m_c.ErrMsg : QStringLiteral("ORA-0000: normal, successful completion");
                    kind = XeKind::String;
                    return true;
                }
                return false;
            }
            if (parts.size() == 2) {
                if (const Var *v = m_e.find(m_f, parts[0]); v && v->IsRecord) {
                    // An unknown field answers false, which leaves the translator to look for a
                    // column of that name, for instance of a table alias spelled like the record.
                    if (!v->FieldValues.contains(parts[1]) && !v->Fields.contains(parts[1]))
                        return false;
                    value = v->FieldValues.value(parts[1]);
                    kind = v->FieldKinds.value(parts[1], XeKind::String);
                    return true;
                }
                // pkg.variable
                Frame *pf = m_e.packageFrameFor(m_f, parts[0], true);
                // The quiet lookup gives null for a name that is no package, as well as for a
                // package that cannot be started. The name is then simply not found here.
                if (pf) {
                    auto it = pf->Vars.constFind(parts[1]);
                    if (it != pf->Vars.constEnd() && !it->IsRecord && !it->IsCollection) {
                        value = it->Value;
                        kind = it->Kind;
                        return true;
                    }
                }
            }
            return false;
        }
        int CharLength(const QStringList &parts) const override
        {
            // The declared length of a CHAR variable, and 0 for anything else, so that the
            // translator can tell padded values from ordinary text.
            const Var *v = parts.size() == 1 ? m_e.find(m_f, parts[0]) : nullptr;
            return v && v->Char && !v->IsAggregate() ? v->MaxLength : 0;
        }
        bool CursorAttribute(const QString &cursor, const QString &attribute, QVariant &value) const override
        {
            // The implicit cursor SQL describes the last statement of this run. Its first three
            // attributes are null before any statement has run, and ISOPEN, the last branch, is
            // always 0, because the implicit cursor is closed when the statement ends.
            if (cursor == QLatin1String("SQL")) {
                if (attribute == QLatin1String("ROWCOUNT"))
                    value = m_c.SqlFound < 0 ? QVariant() : QVariant(m_c.SqlRowCount);
                else if (attribute == QLatin1String("FOUND"))
                    value = m_c.SqlFound < 0 ? QVariant() : QVariant(qlonglong(m_c.SqlFound));
                else if (attribute == QLatin1String("NOTFOUND"))
                    value = m_c.SqlFound < 0 ? QVariant() : QVariant(qlonglong(!m_c.SqlFound));
                else
                    value = qlonglong(0);
                return true;
            }
            Var *variable = nullptr;
            CursorState *c = m_e.cursor(m_f, cursor, &variable);
            if (!c && !variable)
                return false;
            // Answered before the check below, since asking whether a cursor is open is allowed
            // while it is closed, and the other attributes raise ORA-01001 then.
            if (attribute == QLatin1String("ISOPEN")) {
                value = qlonglong(c && c->Open ? 1 : 0);
                return true;
            }
            if (!c || !c->Open)
                throw XeError(1001, QStringLiteral("invalid cursor"));
            if (attribute == QLatin1String("ROWCOUNT"))
                value = c->RowCount;
            else if (attribute == QLatin1String("FOUND"))
                value = c->Found < 0 ? QVariant() : QVariant(qlonglong(c->Found));
            else
                value = c->Found < 0 ? QVariant() : QVariant(qlonglong(!c->Found));
            return true;
        }

    private:
        Impl &m_e;
        Frame *m_f;
        Ctx &m_c;
        bool m_inSql;
    };

    // The nearest declaration wins. The pointer leads into the frame's hash and stays good until a
    // name is added to that frame, so it is used at once and not stored.
    Var *find(Frame *f, const QString &name) const
    {
        for (Frame *x = f; x; x = x->Parent) {
            auto it = x->Vars.find(name);
            if (it != x->Vars.end())
                return &*it;
        }
        return nullptr;
    }

    // The cursor a name stands for: a declared cursor, or the one a cursor
    // variable points to (then *variable is set; null while it points
    // nowhere).
    CursorState *cursor(Frame *f, const QString &name, Var **variable = nullptr) const
    {
        // Cursors and variables are looked for frame by frame together. A nearer variable that is
        // no cursor variable hides a cursor of the same name further out, so the search ends there
        // with nothing.
        for (Frame *x = f; x; x = x->Parent) {
            auto it = x->Cursors.find(name);
            if (it != x->Cursors.end())
                return it->get();
            auto v = x->Vars.find(name);
            if (v != x->Vars.end()) {
                if (!v->IsCursor)
                    return nullptr;
                if (variable)
                    *variable = &*v;
                return v->Cursor.get();
            }
        }
        return nullptr;
    }


    // ---- types, records and collections ----
    PTypeDefP findType(Frame *f, const PType &t)
    {
        // A qualified type is looked up in that package alone. An unqualified one is searched
        // outwards from the frame, and a package's own frame is reached as a parent of its
        // routines.
        if (!t.Qual.isEmpty()) {
            if (Frame *pf = packageFrameFor(f, t.Qual, true)) {
                auto it = pf->Types.constFind(t.Name);
                if (it != pf->Types.constEnd())
                    return *it;
            }
            return nullptr;
        }
        for (Frame *x = f; x; x = x->Parent) {
            auto it = x->Types.constFind(t.Name);
            if (it != x->Types.constEnd())
                return *it;
        }
        return nullptr;
    }

    [[noreturn]] static void restriction(const QString &what)
    {
        throw XeError(6550, QStringLiteral("line 1, column 1:\nPLS-00999: implementation restriction (may be temporary) %1 "
                                           "is not supported by the XE stand-in").arg(what));
    }

    [[noreturn]] static void wrongType(int line, int col)
    {
        throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00382: expression is of wrong type").arg(line).arg(col));
    }

    [[noreturn]] static void wrongArguments(int line, int col, const QString &name)
    {
        throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00306: wrong number or types of arguments in call to '%3'")
                                .arg(line).arg(col).arg(name));
    }

    // Builds an empty variable of a declared type, going down through records and elements. Cursor
    // variables inside records and collections are refused, because copying a record would
    // otherwise have to share cursors field by field.
    Var makeFromType(const PTypeDefP &def, Frame *f)
    {
        Var v;
        switch (def->K) {
        case PTypeDef::Subtype:
            v = makeVar(def->Elem, f);
            v.NotNull = v.NotNull || def->ElemNotNull;
            return v;
        case PTypeDef::Record:
            v.IsRecord = true;
            for (const PField &fd : def->Fields) {
                Var fv = makeVar(fd.Type, f);
                if (fv.IsCursor)
                    restriction(QStringLiteral("records with cursor variable fields"));
                if (fv.IsAggregate()) {
                    if (fd.Default) {
                        // A context of its own: the default is evaluated without host variables
                        // and without touching the SQL% values of the running block.
                        Ctx c;
                        Var tmp;
                        const Var *src = aggregateValue(fd.Default, f, c, tmp);
                        if (!src)
                            wrongType(fd.Default->Line, fd.Default->Col);
                        copyAggregate(fv, *src, fd.Default->Line, fd.Default->Col);
                    }
                    // The name is put in Fields as well, in its place, so that the position of the
                    // later scalar fields is right when a row or record is copied.
                    v.Fields << fd.Name;
                    v.AggFields.Add(fd.Name, fv);
                    continue;
                }
                v.Fields << fd.Name;
                v.FieldKinds.insert(fd.Name, fv.Kind);
                if (fd.Default) {
                    Ctx c;
                    v.FieldValues.insert(fd.Name, convertTo(eval(fd.Default, f, c), fv.Kind, fv.MaxLength, s));
                }
            }
            return v;
        case PTypeDef::RefCursor:
            v.IsCursor = true;
            v.Type = def;
            return v;
        default: {
            v.IsCollection = true;
            v.Type = def;
            // A nested table or varray is null until it is constructed, and using its elements
            // raises ORA-06531. An associative array has no null state and is empty and usable
            // from the start.
            v.Null = def->K != PTypeDef::Assoc;
            // The element prototype is made once per variable, so a %TYPE behind it is looked up
            // once and not at each new element.
            auto proto = std::make_shared<Var>(makeVar(def->Elem, f));
            if (proto->IsCursor)
                restriction(QStringLiteral("collections of cursor variables"));
            proto->NotNull = proto->NotNull || def->ElemNotNull;
            v.Proto = proto;
            return v;
        }
        }
    }

    // The variable parts begin with: a variable of the block or pkg.variable.
    Var *findVarParts(Frame *f, const QStringList &parts, int *used)
    {
        if (parts.isEmpty())
            return nullptr;
        // Tells through used how many parts named the variable, so callers know where fields and
        // subscripts begin. For p.v.f with a package p it is 2, and f remains. A variable of the
        // block hides a package of the same name.
        if (Var *v = find(f, parts[0])) {
            *used = 1;
            return v;
        }
        if (parts.size() >= 2) {
            if (Frame *pf = packageFrameFor(f, parts[0], true)) {
                auto it = pf->Vars.find(parts[1]);
                if (it != pf->Vars.end()) {
                    *used = 2;
                    return &*it;
                }
            }
        }
        return nullptr;
    }

    // A subscript in the form its map needs: a text for INDEX BY VARCHAR2 and a whole number for
    // all other collections.
    struct Key {
        bool IsText = false;
        qint64 N = 0;
        QString S;
    };

    Key keyOf(const Var &coll, const Value &k)
    {
        // A null subscript is refused before conversion, which would otherwise pass it on as 0 or
        // as an empty text.
        if (!k.V.isValid() || k.V.isNull())
            collectionError(6502);
        Key key;
        if (coll.Type->K == PTypeDef::Assoc && coll.Type->StringKey) {
            key.IsText = true;
            key.S = text(k, s);
        } else {
            // Subscripts are converted like an assignment to PLS_INTEGER: v(2.5) means element 3,
            // and a text that is no number raises ORA-06502.
            key.N = convertTo(k, XeKind::Integer, -1, s).toLongLong();
        }
        return key;
    }

    // The element at k: to read (it must exist) or to write (made when missing).
    Var *element(Var &coll, const Value &k, bool write)
    {
        // Finds an element, or makes it from the prototype when write is set. The returned pointer
        // leads into the collection and remains good until that element is deleted or the
        // collection is assigned as a whole.
        const PTypeDef &t = *coll.Type;
        if (coll.Null)
            collectionError(6531);
        const Key key = keyOf(coll, k);
        Elements &el = *coll.Elems;
        if (key.IsText) {
            auto it = el.Text.find(key.S);
            if (it != el.Text.end())
                return &it->second;
            if (!write)
                collectionError(1403);
            // Assigning to a new key is how an associative array grows, so the element is simply
            // made. Nested tables and varrays must pass the bounds check below first.
            return &el.Text.emplace(key.S, *coll.Proto).first->second;
        }
        if (t.K != PTypeDef::Assoc) {
            // For a nested table with three slots, subscript 0 gives ORA-06532 and 4 gives
            // ORA-06533. A deleted slot 2 passes both tests: reading it then raises ORA-01403, and
            // writing makes it again.
            if (key.N < 1 || (t.K == PTypeDef::Varray && key.N > t.Limit))
                collectionError(6532);
            if (key.N > el.Size)
                collectionError(6533);
        }
        auto it = el.Num.find(key.N);
        if (it != el.Num.end())
            return &it->second;
        if (!write)
            collectionError(1403);
        return &el.Num.emplace(key.N, *coll.Proto).first->second;
    }

    // Gives an index back as a value of the kind the collection's keys have, for FIRST, LAST, NEXT
    // and PRIOR.
    Value keyValue(const Var &coll, bool text, qint64 n, const QString &str) const
    {
        Q_UNUSED(coll)
        if (text)
            return {str, XeKind::String};
        return {qlonglong(n), XeKind::Integer};
    }

    // COUNT, FIRST, LAST, LIMIT, EXISTS, NEXT, PRIOR; as procedures DELETE, EXTEND, TRIM.
    Value method(Var &coll, const QString &m, const QList<Value> &args, bool procedure, int line, int col)
    {
        // Works on the collection directly, so DELETE, EXTEND and TRIM change the variable itself.
        // The caller has to refuse constants before it gets here.
        const PTypeDef &t = *coll.Type;
        Elements &el = *coll.Elems;
        const bool text = t.K == PTypeDef::Assoc && t.StringKey;
        auto need = [&](int lo, int hi) {
            if (args.size() < lo || args.size() > hi)
                wrongArguments(line, col, m);
        };
        // The first three change the collection and are statements; the others give a value and
        // belong in expressions. The caller says which use it is, and the wrong one gets Oracle's
        // PLS-00222.
        const bool isProcedure = m == QLatin1String("DELETE") || m == QLatin1String("EXTEND") || m == QLatin1String("TRIM");
        if (isProcedure != procedure)
            throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00222: no function with name '%3' exists in this scope")
                                    .arg(line).arg(col).arg(m));
        // Comes before the check for a null collection: EXISTS is the one method that may be asked
        // of it, and it answers false there, as it does for a null index.
        if (m == QLatin1String("EXISTS")) {
            need(1, 1);
            if (coll.Null || !args[0].V.isValid() || args[0].V.isNull())
                return {qlonglong(0), XeKind::Bool};
            const Key k = keyOf(coll, args[0]);
            const bool found = k.IsText ? el.Text.count(k.S) > 0 : el.Num.count(k.N) > 0;
            return {qlonglong(found ? 1 : 0), XeKind::Bool};
        }
        if (coll.Null)
            collectionError(6531);
        if (m == QLatin1String("COUNT")) {
            need(0, 0);
            // Counts the elements that exist. With three slots and one deleted it gives 2, while
            // LAST still gives 3. One of the two maps is always empty, so the sum is the size of
            // the one in use.
            return {qlonglong(el.Num.size() + el.Text.size()), XeKind::Integer};
        }
        if (m == QLatin1String("LIMIT")) {
            need(0, 0);
            return t.K == PTypeDef::Varray ? Value{qlonglong(t.Limit), XeKind::Integer} : Value{QVariant(), XeKind::Integer};
        }
        if (m == QLatin1String("FIRST") || m == QLatin1String("LAST")) {
            need(0, 0);
            const bool first = m == QLatin1String("FIRST");
            if (text)
                return el.Text.empty() ? Value{QVariant(), XeKind::String}
                                       : keyValue(coll, true, 0, first ? el.Text.begin()->first : el.Text.rbegin()->first);
            return el.Num.empty() ? Value{QVariant(), XeKind::Integer}
                                  : keyValue(coll, false, first ? el.Num.begin()->first : el.Num.rbegin()->first, QString());
        }
        if (m == QLatin1String("NEXT") || m == QLatin1String("PRIOR")) {
            need(1, 1);
            const bool next = m == QLatin1String("NEXT");
            if (!args[0].V.isValid() || args[0].V.isNull())
                return {QVariant(), text ? XeKind::String : XeKind::Integer};
            const Key k = keyOf(coll, args[0]);
            if (text) {
                // The given key need not exist. With keys 1, 3 and 7, NEXT(3) is 7 and NEXT(2) is
                // 3, found by the first greater key; PRIOR takes the first key not smaller and
                // steps back one, so PRIOR(3) is 1.
                auto it = next ? el.Text.upper_bound(k.S) : el.Text.lower_bound(k.S);
                if (next)
                    return it == el.Text.end() ? Value{QVariant(), XeKind::String} : keyValue(coll, true, 0, it->first);
                return it == el.Text.begin() ? Value{QVariant(), XeKind::String} : keyValue(coll, true, 0, std::prev(it)->first);
            }
            auto it = next ? el.Num.upper_bound(k.N) : el.Num.lower_bound(k.N);
            if (next)
                return it == el.Num.end() ? Value{QVariant(), XeKind::Integer} : keyValue(coll, false, it->first, QString());
            return it == el.Num.begin() ? Value{QVariant(), XeKind::Integer} : keyValue(coll, false, std::prev(it)->first, QString());
        }
        if (m == QLatin1String("DELETE")) {
            need(0, 2);
            // Without arguments the slots go too, so that a nested table has to be extended again.
            // With arguments, below, Size stays and the slots can be filled again.
            if (args.isEmpty()) {
                el.Num.clear();
                el.Text.clear();
                el.Size = 0;
                return {};
            }
            // A varray has no gaps, so single elements cannot be deleted from it.
            if (t.K == PTypeDef::Varray)
                wrongArguments(line, col, m);
            // A null bound deletes nothing and raises no error.
            for (const Value &a : args)
                if (!a.V.isValid() || a.V.isNull())
                    return {};
            // One argument is treated as a range of one element. A range whose start lies after
            // its end deletes nothing, and keys within the range need not exist.
            const Key lo = keyOf(coll, args[0]);
            const Key hi = args.size() > 1 ? keyOf(coll, args[1]) : lo;
            if (text) {
                if (lo.S <= hi.S)
                    el.Text.erase(el.Text.lower_bound(lo.S), el.Text.upper_bound(hi.S));
            } else if (lo.N <= hi.N) {
                el.Num.erase(el.Num.lower_bound(lo.N), el.Num.upper_bound(hi.N));
            }
            return {};
        }
        if (t.K == PTypeDef::Assoc)
            wrongArguments(line, col, m);
        if (m == QLatin1String("EXTEND")) {
            need(0, 2);
            qint64 n = 1;
            if (!args.isEmpty()) {
                if (!args[0].V.isValid() || args[0].V.isNull())
                    return {};
                // EXTEND alone adds one null element, EXTEND(n) adds n, and EXTEND(n, i) adds n
                // copies of element i.
                n = convertTo(args[0], XeKind::Integer, -1, s).toLongLong();
            }
            if (n < 0)
                collectionError(6532);
            Var fill = *coll.Proto;
            // Copied before anything is added, so the new elements hold the value element i had at
            // the call. A missing element i is an error, as in any read.
            if (args.size() > 1)
                fill = *element(coll, args[1], false);
            // The limit is tested for all new elements at once, so a varray that has no room for
            // them stays as it was.
            if (t.K == PTypeDef::Varray && el.Size + n > t.Limit)
                collectionError(6532);
            for (qint64 i = 0; i < n; ++i)
                el.Num[++el.Size] = fill;
            return {};
        }
        // TRIM
        need(0, 1);
        qint64 n = 1;
        if (!args.isEmpty())
            n = convertTo(args[0], XeKind::Integer, -1, s).toLongLong();
        // TRIM counts slots, deleted ones included. With three slots and the third deleted,
        // TRIM(1) takes away just that empty slot and leaves elements 1 and 2; TRIM(4) raises
        // ORA-06533.
        if (n < 0 || n > el.Size)
            collectionError(6533);
        el.Size -= n;
        el.Num.erase(el.Num.upper_bound(el.Size), el.Num.end());
        return {};
    }

    // The errors that reading an element or calling a method may give. evaluateCall hands these to
    // the translator through failedCode and failedText and lets all others through as exceptions.
    static bool deferrable(int code) { return code == 1403 || code == 6531 || code == 6532 || code == 6533 || code == 6502; }

    // A scalar out of an element (or of its field).
    static Value scalarOf(const Var &el, const QStringList &member, int line, int col)
    {
        // Takes the value from an element, or a field of it when one member is named. A record
        // without a field named has no single value and is refused.
        if (member.isEmpty()) {
            if (el.IsRecord)
                wrongType(line, col);
            return {el.Value, el.Kind};
        }
        if (member.size() != 1 || !el.IsRecord || !el.Fields.contains(member[0]))
            throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00302: component '%3' must be declared")
                                    .arg(line).arg(col).arg(member.join(QLatin1Char('.'))));
        return {el.FieldValues.value(member[0]), el.FieldKinds.value(member[0])};
    }

    // ---- places inside records and collections ----
    // A step from a record or collection: a field, or a subscript (Args).
    struct Step {
        // Exactly one of the two is meant: a field name, or with Subscript set the expressions in
        // the parentheses. Method names also come as fields, since only walk() knows whether the
        // thing before them is a collection.
        QString Field;
        bool Subscript = false;
        QList<ExprP> Args;
    };

    // The steps of e after the parts that named its variable (used): the
    // rest of Parts as fields, Args as a subscript, then the Member steps.
    static QList<Step> stepsOf(const Expr &e, int used)
    {
        // Puts the parts of an expression into one list. For r.list(2).name with r the variable,
        // used is 1, and the steps are the field LIST, the subscript 2 and the field NAME. In
        // Member an empty name stands for a further pair of parentheses.
        QList<Step> out;
        for (int k = used; k < e.Parts.size(); ++k)
            out << Step{e.Parts[k], false, {}};
        if (e.K == Expr::Func)
            out << Step{QString(), true, e.Args};
        for (int k = 0; k < e.Member.size(); ++k) {
            if (e.Member[k].isEmpty())
                out << Step{QString(), true, e.MemberArgs.value(k)};
            else
                out << Step{e.Member[k], false, {}};
        }
        return out;
    }

    // Whether the steps go further than one scalar field of a record or one
    // element (and its field) of a collection: the forms the one-level code
    // answers.
    static bool multiLevel(const Var &v, const QList<Step> &steps)
    {
        // For a record, a single scalar field is the simple case. No step, several steps, a
        // subscript or a field that is itself a record or collection needs walk().
        if (v.IsRecord) {
            if (steps.size() != 1 || steps[0].Subscript)
                return true;
            return v.AggFields.Find(steps[0].Field) != nullptr;
        }
        if (!v.IsCollection || steps.isEmpty())
            return false;
        // A name directly after a collection is a method, as in v.COUNT, possibly with arguments
        // in a second step. Anything longer cannot be answered by the one-level code.
        if (!steps[0].Subscript)
            return steps.size() > 2 || (steps.size() == 2 && !methodName(steps[0].Field));
        if (steps.size() == 1)
            return false;
        return steps.size() > 2 || steps[1].Subscript || v.Proto->IsCollection ||
               v.Proto->AggFields.Find(steps[1].Field) != nullptr;
    }

    static bool methodName(const QString &n)
    {
        static const QSet<QString> names = {QStringLiteral("COUNT"), QStringLiteral("FIRST"), QStringLiteral("LAST"),
                                            QStringLiteral("LIMIT"), QStringLiteral("EXISTS"), QStringLiteral("NEXT"),
                                            QStringLiteral("PRIOR"), QStringLiteral("DELETE"), QStringLiteral("EXTEND"),
                                            QStringLiteral("TRIM")};
        return names.contains(n);
    }

    // Where steps lead from v: a variable inside it (an element, a record or
    // collection field), a scalar field of a record (Field), or a method of
    // a collection with its arguments. write: missing elements are made.
    struct Place {
        // V is set throughout and is the variable reached last. With Field set, the place is a
        // scalar field of the record V; with Method set, it is a call on the collection V; with
        // neither it is V itself.
        Var *V = nullptr;
        QString Field;
        QString Method;
        QList<ExprP> MethodArgs;
    };

    [[noreturn]] static void noComponent(int line, int col, const QString &name)
    {
        throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00302: component '%3' must be declared")
                                .arg(line).arg(col).arg(name));
    }

    // Follows the steps one by one. Subscripts are evaluated on the way, each once and from left
    // to right, and with write set a missing element on the path is made, as an assignment to
    // v(1)(2) needs it.
    Place walk(Var *v, const QList<Step> &steps, Frame *f, Ctx &c, bool write, int line, int col)
    {
        Place p;
        p.V = v;
        for (int k = 0; k < steps.size(); ++k) {
            const Step &st = steps[k];
            Var &cur = *p.V;
            if (!st.Subscript) {
                if (cur.IsRecord) {
                    if (Var *inner = cur.AggFields.Find(st.Field)) {
                        p.V = inner;
                        continue;
                    }
                    // A scalar field ends the path. A step after it, like a name the record does
                    // not have, is reported as an unknown component.
                    if (!cur.Fields.contains(st.Field) || k != steps.size() - 1)
                        noComponent(line, col, st.Field);
                    p.Field = st.Field;
                    return p;
                }
                if (cur.IsCollection && methodName(st.Field)) {
                    p.Method = st.Field;
                    // Parentheses after a method name are its arguments and no subscript, so that
                    // step is taken here and not by the next pass of the loop.
                    if (k + 1 < steps.size() && steps[k + 1].Subscript)
                        p.MethodArgs = steps[++k].Args;
                    if (k != steps.size() - 1)
                        noComponent(line, col, steps[k + 1].Field);
                    return p;
                }
                noComponent(line, col, st.Field);
            }
            if (!cur.IsCollection)
                wrongType(line, col);
            if (st.Args.size() != 1)
                wrongArguments(line, col, QStringLiteral("subscript"));
            p.V = element(cur, eval(st.Args[0], f, c), write);
        }
        return p;
    }

    // The value at a place (for reading).
    Value readPlace(const Place &p, Frame *f, Ctx &c, int line, int col)
    {
        // The arguments of a method are evaluated here and not in walk(), so that a place can be
        // found without running them. The call is made as a function, which refuses EXTEND, TRIM
        // and DELETE in an expression.
        if (!p.Method.isEmpty()) {
            QList<Value> args;
            for (const ExprP &a : p.MethodArgs)
                args << eval(a, f, c);
            return method(*p.V, p.Method, args, false, line, col);
        }
        if (!p.Field.isEmpty())
            return {p.V->FieldValues.value(p.Field), p.V->FieldKinds.value(p.Field)};
        if (p.V->IsAggregate())
            wrongType(line, col);
        return {p.V->Value, p.V->Kind};
    }

    // The prototype a place of this shape holds (no subscript evaluated): null
    // for a scalar field or a method.
    static const Var *shapeAt(const Var &v, const QList<Step> &steps)
    {
        // Works out what a place would hold from the prototypes alone. No subscript is evaluated
        // and no element has to exist, so it can be asked before an assignment without side
        // effects.
        const Var *cur = &v;
        for (const Step &st : steps) {
            if (st.Subscript) {
                if (!cur->IsCollection)
                    return nullptr;
                cur = cur->Proto.get();
                continue;
            }
            if (!cur->IsRecord)
                return nullptr;
            cur = cur->AggFields.Find(st.Field);
            if (!cur)
                return nullptr;
        }
        return cur;
    }

    // A local procedure or function of the blocks around f.
    bool findLocal(Frame *f, const QStringList &parts, Target &t, int function)
    {
        // The nearest frame with routines of that name answers, and overloads further out are
        // hidden by it, as names are in PL/SQL. The argument function is 1 for functions and
        // negative for either kind.
        if (parts.size() != 1)
            return false;
        for (Frame *x = f; x; x = x->Parent) {
            auto it = x->Routines.constFind(parts[0]);
            if (it == x->Routines.constEnd())
                continue;
            t = Target();
            for (const auto &r : *it)
                if (r->Block && (function < 0 || r->IsFunction == function))
                    t.Candidates << r.get();
            // Nothing of the wanted kind: all routines with a body are offered instead. The name
            // then counts as found, and callTarget reports the wrong use in place of an undeclared
            // name.
            if (t.Candidates.isEmpty())
                for (const auto &r : *it)
                    if (r->Block)
                        t.Candidates << r.get();
            t.Local = x;
            t.Display = parts[0];
            return true;
        }
        return false;
    }

    // The call hook of SQL (see XeVariables::Evaluate).
    bool evaluateCall(const Expr &e, Frame *f, Ctx &c, bool inSql, QVariant &value, XeKind &kind, int *failedCode,
                      QString *failedText)
    {
        // The parser gives SQL%BULK_ROWCOUNT(i) as a function with the attribute as its second
        // part. An index that the last FORALL did not run reads as 0.
        if (e.Parts.size() == 2 && e.Parts[1] == QLatin1String("%BULK_ROWCOUNT")) {
            if (e.Parts[0] != QLatin1String("SQL") || e.Args.size() != 1)
                return false;
            const Value i = eval(e.Args[0], f, c);
            value = qlonglong(c.BulkRowCount.value(convertTo(i, XeKind::Integer, -1, s).toLongLong(), 0));
            kind = XeKind::Integer;
            return true;
        }
        if (e.Parts.size() == 2 && e.Parts[1] == QLatin1String("%BULK_EXCEPTIONS")) {
            if (e.Parts[0] != QLatin1String("SQL") || e.Args.size() != 1 || e.Member.size() != 1 ||
                (e.Member[0] != QLatin1String("ERROR_INDEX") && e.Member[0] != QLatin1String("ERROR_CODE")))
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00302: component '%3' must be declared")
                                        .arg(e.Line).arg(e.Col).arg(e.Member.join(u'.')));
            const qint64 j = convertTo(eval(e.Args[0], f, c), XeKind::Integer, -1, s).toLongLong();
            kind = XeKind::Integer;
            // An entry beyond the list gives null. The list counts from 1 in PL/SQL and from 0 in
            // the QList, hence the minus 1 below.
            if (j < 1 || j > c.BulkExceptions.size()) {
                value = QVariant();
                return true;
            }
            const auto &x = c.BulkExceptions[int(j - 1)];
            value = qlonglong(e.Member[0] == QLatin1String("ERROR_INDEX") ? x.first : x.second);
            return true;
        }
        // SQLERRM with an argument is answered from the table of messages. The plain SQLERRM comes
        // through Lookup, and a variable of that name hides both.
        if (e.Parts.size() == 1 && e.Parts[0] == QLatin1String("SQLERRM") && !find(f, e.Parts[0])) {
            if (e.Args.size() != 1 || !e.Member.isEmpty())
                wrongArguments(e.Line, e.Col, e.Parts[0]);
            const Value code = eval(e.Args[0], f, c);
            kind = XeKind::String;
            value = !code.V.isValid() || code.V.isNull()
                        ? QVariant()
                        : QVariant(errorMessageOf(convertTo(code, XeKind::Integer, -1, s).toLongLong()));
            return true;
        }
        if (isMultiset(e) || (e.Parts == QStringList{QStringLiteral("CARDINALITY")} && !find(f, e.Parts[0])))
            return multisetCondition(e, f, c, value, kind);
        int used = 0;
        Var *v = findVarParts(f, e.Parts, &used);
        // Longer paths go through walk(). The steps are worked out again for the call since they
        // are cheap and have no effects, while the subscripts inside them are evaluated just once,
        // in walk().
        if (v && (v->IsCollection || v->IsRecord) && multiLevel(*v, stepsOf(e, used))) {
            try {
                const Value r = readPlace(walk(v, stepsOf(e, used), f, c, false, e.Line, e.Col), f, c, e.Line, e.Col);
                value = r.V;
                kind = r.K;
            } catch (const XeError &err) {
                if (!deferrable(err.Code()))
                    throw;
                *failedCode = err.Code();
                *failedText = err.Text();
                kind = XeKind::Unknown;
            }
            return true;
        }
        if (v && v->IsCollection) {
            const QStringList rest = e.Parts.mid(used);
            try {
                if (rest.isEmpty()) {
                    if (e.Args.size() != 1)
                        wrongArguments(e.Line, e.Col, e.Parts.join(QLatin1Char('.')));
                    const Var *el = element(*v, eval(e.Args[0], f, c), false);
                    const Value r = scalarOf(*el, e.Member, e.Line, e.Col);
                    value = r.V;
                    kind = r.K;
                } else if (rest.size() == 1 && e.Member.isEmpty()) {
                    QList<Value> args;
                    for (const ExprP &a : e.Args)
                        args << eval(a, f, c);
                    const Value r = method(*v, rest[0], args, false, e.Line, e.Col);
                    value = r.V;
                    kind = r.K;
                } else {
                    return false;
                }
            } catch (const XeError &err) {
                if (!deferrable(err.Code()))
                    throw;
                *failedCode = err.Code();
                *failedText = err.Text();
                // The expression failed, but SQL still needs a type for its place in the
                // statement. An element has the kind of the prototype; for a field of a record
                // none is given.
                kind = v->Proto && e.Member.isEmpty() ? v->Proto->Kind : XeKind::Unknown;
            }
            return true;
        }
        // A variable that is no collection cannot be called, and a function of the same name is
        // hidden by it, so the expression is left to SQL.
        if (v)
            return false;
        return callFunction(e, f, c, inSql, value, kind);
    }

    // A function of the block (or, in PL/SQL expressions, a stored one).
    bool callFunction(const Expr &e, Frame *f, Ctx &c, bool inSql, QVariant &value, XeKind &kind)
    {
        Target t;
        // A function declared in a block exists for PL/SQL alone. SQL cannot call it, and the
        // error says so instead of calling it an invalid identifier.
        if (findLocal(f, e.Parts, t, 1)) {
            if (inSql)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00231: function '%3' may not be used in SQL")
                                        .arg(e.Line).arg(e.Col).arg(e.Parts[0]));
        } else {
            // In a SQL statement, stored functions are found by SQL's own way, SqlFunction. The
            // built-in packages and STANDARD are answered by SQL as well, so no stored routine is
            // looked for.
            if (inSql || e.Parts.isEmpty() || e.Parts[0].startsWith(QLatin1String("DBMS_")) ||
                e.Parts[0].startsWith(QLatin1String("UTL_")) || e.Parts[0] == QLatin1String("SYS") ||
                e.Parts[0] == QLatin1String("STANDARD"))
                return false;
            // The statement evaluating this expression has just brought the
            // catalog up to date: its generation tells whether what was
            // found missing before still is.
            if (notStoredGeneration != s.CatalogGeneration()) {
                notStored.clear();
                notStoredGeneration = s.CatalogGeneration();
            }
            // The package, its schema and the session's schema are part of the key, because the
            // same name can mean a routine of the package in one place and nothing in another.
            const QString key = (f ? f->Package + QLatin1Char('|') + f->Schema : QString()) + QLatin1Char('|') +
                                s.CurrentSchema() + QLatin1Char('|') + e.Parts.join(QLatin1Char('.'));
            if (notStored.contains(key))
                return false;
            bool function = false;
            if (resolve(f, e.Parts, t))
                for (const PRoutine *r : t.Candidates)
                    function = function || r->IsFunction;
            // A procedure of that name does not count, as it gives no value. The miss is
            // remembered until the catalog changes.
            if (!function) {
                notStored.insert(key);
                return false;
            }
        }
        // callTarget takes a call without what follows it, so the members are removed from a copy.
        // They are applied to the returned record below.
        auto call = std::make_shared<Expr>(e);
        call->Member.clear();
        Value r;
        callTarget(t, call, f, c, &r);
        if (r.Agg || !e.Member.isEmpty()) {
            if (!r.Agg)
                wrongType(e.Line, e.Col);
            const Value field = scalarOf(*r.Agg, e.Member, e.Line, e.Col);
            value = field.V;
            kind = field.K;
            return true;
        }
        value = r.V;
        kind = r.K;
        return true;
    }

    // Names SQL could not find: v.COUNT and its kin, functions without arguments.
    bool lookupCall(const QStringList &parts, Frame *f, Ctx &c, bool inSql, QVariant &value, XeKind &kind)
    {
        // The count of saved errors has no parentheses and so arrives as a name and not as a
        // function.
        if (parts.size() == 3 && parts[0] == QLatin1String("SQL") && parts[1] == QLatin1String("%BULK_EXCEPTIONS") &&
            parts[2] == QLatin1String("COUNT")) {
            value = qlonglong(c.BulkExceptions.size());
            kind = XeKind::Integer;
            return true;
        }
        int used = 0;
        Var *v = findVarParts(f, parts, &used);
        if (v && (v->IsRecord || v->IsCollection)) {
            Expr named;
            named.K = Expr::Name;
            named.Parts = parts;
            const QList<Step> steps = stepsOf(named, used);
            if (multiLevel(*v, steps)) {
                const Value r = readPlace(walk(v, steps, f, c, false, 1, 1), f, c, 1, 1);
                value = r.V;
                kind = r.K;
                return true;
            }
        }
        if (v) {
            if (!v->IsCollection || used != parts.size() - 1)
                return false;
            const QString m = parts.last();
            // The methods that can be written without arguments and give a value. EXISTS, NEXT and
            // PRIOR need an index and arrive with parentheses through Evaluate.
            if (m != QLatin1String("COUNT") && m != QLatin1String("FIRST") && m != QLatin1String("LAST") &&
                m != QLatin1String("LIMIT"))
                return false;
            const Value r = method(*v, m, {}, false, 1, 1);
            value = r.V;
            kind = r.K;
            return true;
        }
        // SQLCODE and SQLERRM are answered by Lookup itself. Names of more than two parts are not
        // looked up as functions here.
        if (parts.size() > 2 || parts[0] == QLatin1String("SQLCODE") || parts[0] == QLatin1String("SQLERRM"))
            return false;
        Expr e;
        e.K = Expr::Name;
        e.Parts = parts;
        return callFunction(e, f, c, inSql, value, kind);
    }

    // Where a record or collection is assigned: a variable or an element
    // holding a record. Null for a scalar target.
    Var *aggregateTarget(const ExprP &e, Frame *f, Ctx &c)
    {
        // Finds where a record, collection or cursor is to be stored, making missing elements on
        // the way. Null means that the target takes a scalar or does not exist, and callers then
        // go on with assign().
        int used = 0;
        if (e->K == Expr::Name || e->K == Expr::Func) {
            Var *v = findVarParts(f, e->Parts, &used);
            if (v && (v->IsRecord || v->IsCollection) && multiLevel(*v, stepsOf(*e, used))) {
                const Place p = walk(v, stepsOf(*e, used), f, c, true, e->Line, e->Col);
                return p.Field.isEmpty() && p.Method.isEmpty() && p.V->IsAggregate() ? p.V : nullptr;
            }
        }
        if (e->K == Expr::Name) {
            Var *v = findVarParts(f, e->Parts, &used);
            if (v && used == e->Parts.size() && v->IsAggregate())
                return v;
            return nullptr;
        }
        if (e->K == Expr::Func && e->Member.isEmpty() && e->Args.size() == 1) {
            Var *v = findVarParts(f, e->Parts, &used);
            if (v && v->IsCollection && used == e->Parts.size() && v->Proto->IsAggregate())
                return element(*v, eval(e->Args[0], f, c), true);
        }
        return nullptr;
    }

    // The record or collection an expression gives: a variable, an element
    // holding a record, a constructor (built in tmp). Null when it gives a scalar.
    const Var *aggregateValue(const ExprP &e, Frame *f, Ctx &c, Var &tmp)
    {
        // Tries the sources in order: a place inside a variable, a variable, a multiset operator,
        // a function, an element and a constructor. The result may point into a variable or to
        // tmp, so tmp must live as long as the result is used.
        int used = 0;
        if (e->K == Expr::Name || e->K == Expr::Func) {
            Var *v = findVarParts(f, e->Parts, &used);
            if (v && (v->IsRecord || v->IsCollection) && multiLevel(*v, stepsOf(*e, used))) {
                const Place p = walk(v, stepsOf(*e, used), f, c, false, e->Line, e->Col);
                return p.Field.isEmpty() && p.Method.isEmpty() && p.V->IsAggregate() ? p.V : nullptr;
            }
        }
        if (e->K == Expr::Name) {
            Var *v = findVarParts(f, e->Parts, &used);
            if (v && used == e->Parts.size() && v->IsAggregate())
                return v;
            // A scalar variable of that name ends the search: it hides a function or a type
            // spelled the same.
            if (v)
                return nullptr;
        }
        if (e->K == Expr::Func && e->Member.isEmpty() &&
            ((isMultiset(*e) && e->Parts[0].startsWith(QLatin1String("%MULTISET "))) ||
             (e->Parts == QStringList{QStringLiteral("SET")} && !find(f, e->Parts[0]))))
            return multisetOperator(e, f, c, tmp);
        if (e->K == Expr::Name || (e->K == Expr::Func && e->Member.isEmpty())) {
            // Functions are tried before constructors. aggregateCall steps back for package.type
            // names, so these still reach the constructor below.
            if (const Var *r = aggregateCall(e, f, c, tmp))
                return r;
        }
        if (e->K != Expr::Func || !e->Member.isEmpty())
            return nullptr;
        Var *v = findVarParts(f, e->Parts, &used);
        if (v && v->IsCollection && used == e->Parts.size() && e->Args.size() == 1) {
            Var *el = element(*v, eval(e->Args[0], f, c), false);
            return el->IsAggregate() ? el : nullptr;
        }
        if (v)
            return nullptr;
        // a constructor: type(a, b, ...)
        PType pt;
        pt.User = true;
        pt.Name = e->Parts.last();
        if (e->Parts.size() == 2)
            pt.Qual = e->Parts[0];
        else if (e->Parts.size() > 2)
            return nullptr;
        const PTypeDefP def = findType(f, pt);
        if (!def)
            return nullptr;
        // Records and associative arrays have no constructor, although their type name is known,
        // so the call is refused by name.
        if (def->K != PTypeDef::Table && def->K != PTypeDef::Varray)
            throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00222: no function with name '%3' exists in this scope")
                                    .arg(e->Line).arg(e->Col).arg(pt.Name));
        tmp = makeFromType(def, f);
        // The variable made from the type starts as null. A constructor gives a collection that
        // exists, so type() without arguments is an empty one and not a null one.
        tmp.Null = false;
        if (def->K == PTypeDef::Varray && e->Args.size() > def->Limit)
            collectionError(6532);
        for (const ExprP &a : e->Args) {
            // Each argument becomes one element, starting from the prototype so that length, scale
            // and NOT NULL are applied. Elements that are collections themselves are built by
            // recursion.
            Var el = *tmp.Proto;
            if (el.IsAggregate()) {
                Var inner;
                const Var *src = aggregateValue(a, f, c, inner);
                if (!src)
                    wrongType(a->Line, a->Col);
                copyAggregate(el, *src, a->Line, a->Col);
            } else {
                setScalar(el, eval(a, f, c), a->Line, a->Col, QString());
            }
            tmp.Elems->Num.emplace(++tmp.Elems->Size, el);
        }
        return &tmp;
    }

    // ---- multiset conditions and operators on nested tables ----
    // The parser gives them as functions named "%MEMBER OF", "%SUBMULTISET
    // OF", "%IS A SET", "%IS EMPTY" and "%MULTISET UNION|INTERSECT|EXCEPT"
    // (Distinct for DISTINCT, Negated for NOT).
    static bool isMultiset(const Expr &e)
    {
        // No ordinary name begins with %, so these operators cannot be mixed up with a function of
        // the user's.
        return e.K == Expr::Func && e.Parts.size() == 1 && e.Parts[0].startsWith(u'%');
    }

    // The nested table of scalars an operand gives (made in tmp when it is
    // no variable).
    const Var &nestedTable(const ExprP &e, Frame *f, Ctx &c, Var &tmp, const QString &op)
    {
        // The literal NULL, a scalar, an associative array, a varray and a nested table of records
        // are all refused. The reference returned may lead to tmp, which the caller therefore has
        // to keep.
        const Var *v = e->K == Expr::Null ? nullptr : aggregateValue(e, f, c, tmp);
        if (!v || !v->IsCollection || v->Type->K != PTypeDef::Table || v->Proto->IsAggregate())
            wrongArguments(e->Line, e->Col, op);
        return *v;
    }

    // Collects the elements in index order without copying them. The pointers hold as long as the
    // table is not changed.
    static QList<const Var *> elementList(const Var &nt)
    {
        QList<const Var *> out;
        for (const auto &[index, el] : nt.Elems->Num)
            out << &el;
        return out;
    }

    // Elements compare by value (numbers exactly); nulls are alike here, as
    // SET and the DISTINCT operators treat them. A null's key is empty.
    QString elementKey(const Var &el)
    {
        // The result is a null text for a null element, which callers test with isNull. A value
        // gets a letter in front, so no value can give that key, and numbers are written out
        // exactly, so equal numbers of different storage types give the same key.
        if (!el.Value.isValid() || el.Value.isNull())
            return QString();
        if (el.Kind == XeKind::Integer || el.Kind == XeKind::Number)
            return QStringLiteral("n") + XeDecimal::FromVariant(el.Value).ToText();
        return QStringLiteral("s") + text({el.Value, el.Kind}, s);
    }

    // MEMBER OF, SUBMULTISET OF, IS A SET, IS EMPTY (true, false or null)
    // and CARDINALITY, where SQL asks for a value.
    bool multisetCondition(const Expr &e, Frame *f, Ctx &c, QVariant &value, XeKind &kind)
    {
        // The result is three-valued: truth starts at -1 for null and is set when the operands
        // allow an answer. A null nested table leaves it as it is.
        const QString op = isMultiset(e) ? e.Parts[0].mid(1) : e.Parts[0];
        const bool binary = op == QLatin1String("MEMBER OF") || op == QLatin1String("SUBMULTISET OF") ||
                            op.startsWith(QLatin1String("MULTISET "));
        if (e.Args.size() != (binary ? 2 : 1) || !e.Member.isEmpty())
            wrongArguments(e.Line, e.Col, op);
        // The MULTISET operators give a nested table and have no value for SQL, so using one as a
        // condition or scalar is an error of type.
        if (op.startsWith(QLatin1String("MULTISET ")))
            wrongType(e.Line, e.Col); // a nested table where a value is wanted
        Var ta;
        Var tb;
        kind = XeKind::Bool;
        int truth = -1;
        if (op == QLatin1String("CARDINALITY")) {
            // null for a null and for an empty nested table
            const Var &a = nestedTable(e.Args[0], f, c, ta, op);
            const qint64 n = a.Null ? 0 : qint64(a.Elems->Num.size());
            kind = XeKind::Integer;
            // Zero elements are reported as null, so an empty table and a null one look the same
            // to the program here.
            value = n ? QVariant(qlonglong(n)) : QVariant();
            return true;
        }
        if (op == QLatin1String("MEMBER OF")) {
            const Var &b = nestedTable(e.Args[1], f, c, tb, op);
            const Value x = eval(e.Args[0], f, c);
            if (!b.Null && x.V.isValid() && !x.V.isNull() && !b.Elems->Num.empty()) {
                // The value is first converted to the type of the elements, so that '1' is found
                // in a table of numbers. The prototype's NOT NULL is lifted for this probe, which
                // is not stored anywhere.
                Var probe = *b.Proto;
                probe.NotNull = false;
                setScalar(probe, x, e.Line, e.Col, QString());
                const QString key = elementKey(probe);
                bool found = false;
                bool nulls = false;
                for (const Var *el : elementList(b)) {
                    const QString k = elementKey(*el);
                    nulls = nulls || k.isNull();
                    found = found || k == key;
                }
                // For 3 in (1, 2) the answer is false, but in (1, null) it is null, since the null
                // might be a 3. Found wins over both.
                truth = found ? 1 : nulls ? -1 : 0;
            }
        } else if (op == QLatin1String("SUBMULTISET OF")) {
            const Var &a = nestedTable(e.Args[0], f, c, ta, op);
            const Var &b = nestedTable(e.Args[1], f, c, tb, op);
            // Counts b's values and takes one away for each of a's, so multiplicity matters: (1,
            // 1) is no submultiset of (1). Nulls are counted apart, because they match nothing for
            // certain.
            if (!a.Null && !b.Null) {
                QHash<QString, int> counts;
                int bNulls = 0;
                for (const Var *el : elementList(b)) {
                    const QString k = elementKey(*el);
                    if (k.isNull())
                        ++bNulls;
                    else
                        ++counts[k];
                }
                bool aNulls = false;
                bool fits = true;
                for (const Var *el : elementList(a)) {
                    const QString k = elementKey(*el);
                    if (k.isNull())
                        aNulls = true;
                    else if (counts.value(k) > 0)
                        --counts[k];
                    else
                        fits = false;
                }
                // a null may or may not be any value: where it decides, the answer is null
                truth = !fits ? (bNulls ? -1 : 0) : aNulls ? -1 : 1;
            }
        } else if (op == QLatin1String("IS A SET")) {
            const Var &a = nestedTable(e.Args[0], f, c, ta, op);
            if (!a.Null) {
                // Nulls count as alike here: two of them make the table no set, just as two equal
                // values do.
                QSet<QString> seen;
                truth = 1;
                for (const Var *el : elementList(a)) {
                    const QString k = elementKey(*el);
                    if (seen.contains(k))
                        truth = 0;
                    seen.insert(k);
                }
            }
        } else if (op == QLatin1String("IS EMPTY")) {
            const Var &a = nestedTable(e.Args[0], f, c, ta, op);
            if (!a.Null)
                truth = a.Elems->Num.empty() ? 1 : 0;
        } else {
            wrongArguments(e.Line, e.Col, op);
        }
        // NOT turns true and false around and leaves null as it is, which is why it is applied
        // before the value is made.
        if (truth >= 0 && e.Negated)
            truth = 1 - truth;
        value = truth < 0 ? QVariant() : QVariant(qlonglong(truth));
        return true;
    }

    // a MULTISET UNION | INTERSECT | EXCEPT [ALL | DISTINCT] b and SET(a): a
    // new nested table of a's type, in tmp. ALL keeps multiplicities (UNION
    // a's elements, then b's; INTERSECT and EXCEPT by count, in a's order);
    // DISTINCT and SET keep each value once.
    const Var *multisetOperator(const ExprP &e, Frame *f, Ctx &c, Var &tmp)
    {
        // SET has one operand and the MULTISET operators have two. Both are handled together,
        // since SET is the DISTINCT form of a union with nothing.
        const bool isSet = !isMultiset(*e);
        const QString op = isSet ? e->Parts[0] : e->Parts[0].mid(1);
        if (e->Args.size() != (isSet ? 1 : 2))
            wrongArguments(e->Line, e->Col, op);
        Var ta;
        Var tb;
        const Var &a = nestedTable(e->Args[0], f, c, ta, op);
        const Var *b = isSet ? nullptr : &nestedTable(e->Args[1], f, c, tb, op);
        // The operands must have the same type. Equal names are accepted too, since the same
        // declaration gives a new definition object when its unit has been read again.
        if (b && a.Type != b->Type && a.Type->Name != b->Type->Name)
            wrongArguments(e->Line, e->Col, op);
        // Starting from a copy of a keeps its type and prototype. The elements are replaced, and
        // the marks of a constant or NOT NULL variable are dropped, as the result is neither.
        Var out = a;
        out.Elems = ElementsBox();
        out.Constant = false;
        out.NotNull = false;
        // If either operand is null the result is a null table, which differs from an empty one
        // for the program.
        if (a.Null || (b && b->Null)) {
            out.Null = true;
            tmp = out;
            return &tmp;
        }
        const QList<const Var *> la = elementList(a);
        const QList<const Var *> lb = b ? elementList(*b) : QList<const Var *>();
        // How often each value occurs in b. For (1, 1, 2) and (1, 2, 2), INTERSECT takes 1 and 2
        // and EXCEPT leaves a single 1, because each match uses up one occurrence.
        QHash<QString, int> inB;
        for (const Var *el : lb)
            ++inB[elementKey(*el)];
        const bool distinct = isSet || e->Distinct;
        QList<const Var *> result;
        if (isSet || op == QLatin1String("MULTISET UNION")) {
            result = la + lb;
        } else if (op == QLatin1String("MULTISET INTERSECT")) {
            for (const Var *el : la) {
                const QString k = elementKey(*el);
                if (inB.value(k) > 0) {
                    result << el;
                    --inB[k];
                }
            }
        } else if (op == QLatin1String("MULTISET EXCEPT")) {
            for (const Var *el : la) {
                const QString k = elementKey(*el);
                // With DISTINCT a value found in b is dropped however often a has it. Without it,
                // each occurrence in b removes one in a.
                if (distinct ? inB.contains(k) : inB.value(k) > 0) {
                    --inB[k];
                    continue;
                }
                result << el;
            }
        } else {
            wrongArguments(e->Line, e->Col, op);
        }
        // Duplicates are removed last, in one place for all operators, and the first occurrence
        // stays. The elements are numbered anew from 1, without the gaps of a.
        QSet<QString> seen;
        for (const Var *el : result) {
            if (distinct) {
                const QString k = elementKey(*el);
                if (seen.contains(k))
                    continue;
                seen.insert(k);
            }
            out.Elems->Num.emplace(++out.Elems->Size, *el);
        }
        out.Null = false;
        tmp = out;
        return &tmp;
    }

    // A call of a function that returns a record or collection (its value in tmp).
    const Var *aggregateCall(const ExprP &e, Frame *f, Ctx &c, Var &tmp)
    {
        // Decides from the declared return types whether a call gives a record, collection or
        // cursor, before making it. If it were called to find out, a scalar function would run
        // here and a second time in eval(), with its effects doubled.
        if (e->Parts.isEmpty() || e->Parts[0].startsWith(QLatin1String("DBMS_")) || e->Parts[0].startsWith(QLatin1String("UTL_")))
            return nullptr;
        int used = 0;
        if (findVarParts(f, e->Parts, &used))
            return nullptr;
        // pkg.type(...) constructs; it calls nothing
        if (e->Parts.size() == 2) {
            PType pt;
            pt.User = true;
            pt.Qual = e->Parts[0];
            pt.Name = e->Parts[1];
            if (findType(f, pt))
                return nullptr;
        }
        Target t;
        if (!findLocal(f, e->Parts, t, 1) && !resolve(f, e->Parts, t))
            return nullptr;
        bool aggregate = false;
        // The return type is looked up where the routine was declared: in its block, in its
        // package or, for a standalone routine, from the caller.
        Frame *scope = t.Local ? t.Local : t.PackageFrame ? t.PackageFrame : f;
        for (const PRoutine *r : t.Candidates) {
            if (!r->IsFunction)
                continue;
            if (r->Return.RowType || (!r->Return.User && r->Return.Name == QLatin1String("SYS_REFCURSOR")))
                aggregate = true;
            // A subtype does not count, since a function returning one is treated as giving a
            // scalar.
            if (r->Return.User) {
                const PTypeDefP def = findType(scope, r->Return);
                aggregate = aggregate || (def && def->K != PTypeDef::Subtype);
            }
        }
        if (!aggregate)
            return nullptr;
        Value r;
        callTarget(t, e, f, c, &r);
        if (!r.Agg)
            return nullptr;
        tmp = *r.Agg;
        return &tmp;
    }

    // The one place where whole records, collections and cursor variables are assigned, with the
    // checks of type. Both sides must be of the same sort, or PLS-00382 is raised.
    void copyAggregate(Var &dst, const Var &src, int line, int col)
    {
        if (&dst == &src)
            return;
        if (dst.IsCursor && src.IsCursor) {
            // Both point to the same cursor; a strong type takes only its own.
            if (dst.Type && dst.Type->HasReturn && src.Type != dst.Type &&
                !(src.Type && src.Type->Name == dst.Type->Name && src.Type->HasReturn))
                wrongType(line, col);
            dst.Cursor = src.Cursor;
            return;
        }
        if (dst.IsCollection && src.IsCollection) {
            // The same definition object, or the same name and kind. Two types with the same
            // contents but different names are different in PL/SQL and are refused.
            if (dst.Type != src.Type && !(dst.Type->Name == src.Type->Name && dst.Type->K == src.Type->K))
                wrongType(line, col);
            dst.Elems = src.Elems;
            dst.Null = src.Null;
            return;
        }
        if (dst.IsRecord && src.IsRecord) {
            // Records are matched by position and number of fields; names may differ. Each scalar
            // is converted to the kind of the field that receives it.
            if (dst.Fields.size() != src.Fields.size())
                wrongType(line, col);
            QHash<QString, QVariant> values;
            for (int i = 0; i < dst.Fields.size(); ++i) {
                Var *inner = dst.AggFields.Find(dst.Fields[i]);
                const Var *from = src.AggFields.Find(src.Fields[i]);
                // An inner record or collection can only meet another one. The two negations turn
                // the pointers into yes and no, so the test is true when just one side has such a
                // field.
                if (!inner != !from)
                    wrongType(line, col);
                if (inner) {
                    copyAggregate(*inner, *from, line, col);
                    continue;
                }
                values.insert(dst.Fields[i], convertTo({src.FieldValues.value(src.Fields[i]), src.FieldKinds.value(src.Fields[i])},
                                                       dst.FieldKinds.value(dst.Fields[i]), -1, s));
            }
            // The scalar fields change together once all have been converted, so a failed
            // conversion does not leave half of them new.
            dst.FieldValues = values;
            return;
        }
        wrongType(line, col);
    }

    // target := valueExpr for records and collections; false for scalars.
    bool assignAggregate(const ExprP &target, const ExprP &valueExpr, Frame *f, Ctx &c)
    {
        // probe: the variable the target is, or is inside of
        if (target->K != Expr::Name && target->K != Expr::Func)
            return false;
        // First decides whether the target is a record, collection or cursor at all, without
        // evaluating its subscripts. False sends the statement on to the scalar assignment, so
        // nothing may have happened by then.
        int used = 0;
        Var *probe = findVarParts(f, target->Parts, &used);
        if (!probe)
            return false;
        if ((probe->IsRecord || probe->IsCollection) && multiLevel(*probe, stepsOf(*target, used))) {
            // For a longer path the prototypes tell what it leads to. A scalar field or an
            // impossible path answers false, and assign() then stores it or raises the error.
            const Var *shape = shapeAt(*probe, stepsOf(*target, used));
            if (!shape || !shape->IsAggregate())
                return false;
        } else if (target->K == Expr::Name) {
            if (used != target->Parts.size() || !probe->IsAggregate())
                return false;
        } else if (target->Member.isEmpty()) {
            if (!probe->IsCollection || !probe->Proto->IsAggregate())
                return false;
        } else {
            return false;
        }
        if (probe->Constant)
            throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00363: expression '%3' cannot be used as an "
                                               "assignment target").arg(target->Line).arg(target->Col).arg(target->Parts.join(u'.')));
        Var tmp;
        const Var *src = valueExpr->K == Expr::Null ? nullptr : aggregateValue(valueExpr, f, c, tmp);
        if (!src && valueExpr->K != Expr::Null)
            wrongType(valueExpr->Line, valueExpr->Col);
        // The value is whole before the target changes (v := v is a copy).
        const Var value = src ? *src : Var();
        // The place is looked up after the value has been computed, because the value's functions
        // may have changed the collection, and because a target element is to be made only when
        // there is something to store.
        Var *dst = aggregateTarget(target, f, c);
        if (!src) {
            // Assigning NULL depends on the sort: a cursor variable lets go of its cursor, a
            // nested table or varray becomes null, and a record loses its scalar values. An
            // associative array has no null state, so this is refused.
            if (dst->IsCursor) {
                dst->Cursor.reset();
            } else if (dst->IsCollection) {
                if (dst->Type->K == PTypeDef::Assoc)
                    wrongType(valueExpr->Line, valueExpr->Col);
                dst->Elems = ElementsBox();
                dst->Null = true;
            } else {
                dst->FieldValues.clear();
            }
            return true;
        }
        copyAggregate(*dst, value, valueExpr->Line, valueExpr->Col);
        return true;
    }

    // A value for a NUMBER(p,s) variable: rounded to its scale; too many
    // digits are ORA-06502 as Oracle gives them.
    static QVariant numberFor(const Var &var, const QVariant &value)
    {
        // Applies the declared precision to a value that is already converted. Times and intervals
        // use the same fields for their own scale and take their own path.
        if (IsTimeKind(var.Kind))
            return timeFor(var, value);
        if ((var.Precision < 0 && var.Scale < 0) || !value.isValid() || value.isNull())
            return value;
        try {
            // NUMBER(5,2) turns 123.456 into 123.46 and refuses 1234.5, which has more than three
            // digits before the point. SQL's error for a column, ORA-01438, is replaced by the
            // ORA-06502 that PL/SQL gives.
            return XeDecimal::FromVariant(value).ForColumn(var.Precision, var.Scale).ToVariant();
        } catch (const XeError &e) {
            if (e.Code() != 1438)
                throw;
            throw XeError(6502, QStringLiteral("PL/SQL: numeric or value error: number precision too large"));
        }
    }

    // A value for a TIMESTAMP(p) or INTERVAL variable (Scale: its time scale):
    // rounded to its digits; an interval must fit its leading ones.
    static QVariant timeFor(const Var &var, const QVariant &value)
    {
        // Handles TIMESTAMP and the two intervals; a negative Scale means that no digits were
        // declared, and the value passes. A timestamp is only rounded, while an interval can also
        // be too large.
        if (var.Scale < 0 || !value.isValid() || value.isNull())
            return value;
        if (var.Kind == XeKind::Timestamp) {
            XeTimestamp t;
            return ParseTimestampText(value.toString(), t) ? QVariant(TimestampText(RoundTimestamp(t, ScaleFraction(var.Scale))))
                                                           : value;
        }
        qint64 n = value.toLongLong();
        qint64 whole = n;
        if (var.Kind == XeKind::IntervalDS) {
            // Intervals are held in nanoseconds, so with 3 digits of fraction the unit is
            // 1,000,000. A value of 1,500,000 leaves a rest of 500,000, which is half a unit, and
            // becomes 2,000,000; negative values are rounded away from zero alike.
            qint64 unit = 1;
            for (int i = ScaleFraction(var.Scale); i < 9; ++i)
                unit *= 10;
            const qint64 rest = n % unit;
            n -= rest;
            if (2 * (rest < 0 ? -rest : rest) >= unit)
                n += rest < 0 ? -unit : unit;
            whole = n / (86400LL * 1000000000LL);
        } else {
            // Intervals of years and months are held in months, so twelve make the leading field.
            whole = n / 12;
        }
        // The limit is 10 to the power of the leading digits. With two digits it is 100: 99 days
        // fit, and 100 raise ORA-01873. It is tested after the rounding, which may carry into the
        // days.
        qint64 limit = 1;
        for (int i = 0; i < ScaleLead(var.Scale); ++i)
            limit *= 10;
        if ((whole < 0 ? -whole : whole) >= limit)
            throw XeError(1873, QStringLiteral("the leading precision of the interval is too small"));
        return QVariant(qlonglong(n));
    }

    // A value for a CHAR(n) variable: blank-padded to n.
    static QVariant charFor(const Var &var, const QVariant &value)
    {
        // A null is no text and passes unchanged, since CHAR variables pad values and not nulls. A
        // parameter has no length of its own and is not padded either.
        if (!var.Char || var.MaxLength <= 0 || value.typeId() != QMetaType::QString)
            return value;
        const QString t = value.toString();
        return t.size() < var.MaxLength ? QVariant(t.leftJustified(var.MaxLength, u' ')) : value;
    }

    // A scalar into a variable (or an element that is one).
    void setScalar(Var &var, const Value &v, int line, int col, const QString &name)
    {
        // The common way of storing a scalar, with its checks in order: constant, kind,
        // conversion, precision, padding and NOT NULL. Code that sets Value directly takes on
        // these checks itself.
        if (var.Constant)
            throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00363: expression '%3' cannot be used as an "
                                               "assignment target").arg(line).arg(col).arg(name));
        if (var.IsAggregate())
            wrongType(line, col);
        // The order counts: the length is checked inside the conversion, before blanks are added,
        // and precision is applied to a value that is already a number.
        const QVariant value = charFor(var, numberFor(var, convertTo(v, var.Kind, var.MaxLength, s)));
        if (var.NotNull && (!value.isValid() || value.isNull()))
            throw XeError(6502, QStringLiteral("PL/SQL: numeric or value error"));
        var.Value = value;
    }

    // BULK COLLECT INTO: rows into collections (one of records, or one per column).
    // mismatch: the error of a row that does not fit the targets (0: the
    // compile errors of a static statement).
    // append: the rows go after the elements there are (FORALL ... RETURNING
    // BULK COLLECT gathers every iteration's rows).
    void bulkAssign(const QList<ExprP> &into, const QList<QVariantList> &rows, const QList<XeKind> &kinds, int columns,
                    Frame *f, int line, int col, int mismatch = 0, bool append = false)
    {
        // Checks all targets before anything is stored, so that a list that does not fit leaves
        // every collection as it was. Each must be a whole collection with a number or nothing as
        // its key.
        QList<Var *> targets;
        for (const ExprP &e : into) {
            int used = 0;
            Var *v = e->K == Expr::Name ? findVarParts(f, e->Parts, &used) : nullptr;
            if (!v || used != e->Parts.size() || !v->IsCollection)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00497: cannot mix between single row and "
                                                   "multi-row (BULK) in INTO list").arg(e->Line).arg(e->Col));
            if (v->Type->K == PTypeDef::Assoc && v->Type->StringKey)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00657: Implementation restriction: bulk SQL "
                                                   "with associative arrays with VARCHAR2 key is not supported.")
                                        .arg(e->Line).arg(e->Col));
            targets << v;
        }
        // One collection of records takes whole rows. In all other cases there is one collection
        // for each column, and the numbers must agree.
        const bool records = targets.size() == 1 && targets[0]->Proto->IsRecord;
        if (records && targets[0]->Proto->Fields.size() != columns)
            throw XeError(6504, QStringLiteral("PL/SQL: Return types of Result Set variables or query do not match"));
        if (!records && mismatch && targets.size() != columns)
            throw XeError(mismatch, QStringLiteral("PL/SQL: Return types of Result Set variables or query do not match"));
        if (!records) {
            if (targets.size() < columns)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPL/SQL: ORA-00913: too many values").arg(line).arg(col));
            if (targets.size() > columns)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPL/SQL: ORA-00947: not enough values").arg(line).arg(col));
        }
        // A varray must have room for all rows. With append the slots already used count as well.
        for (Var *t : targets)
            if (t->Type->K == PTypeDef::Varray && rows.size() + (append ? t->Elems->Size : 0) > t->Type->Limit)
                collectionError(6532);
        for (int k = 0; k < targets.size(); ++k) {
            Var &t = *targets[k];
            // The new elements are gathered here and put into the target at the end, so an error
            // while converting a row leaves this collection with its old elements. Without append
            // the old ones are replaced.
            Elements el;
            if (append && !t.Null) {
                el = *t.Elems;
                // An associative array does not count slots as it grows, so the next number is
                // taken from its highest key.
                if (!el.Num.empty())
                    el.Size = qMax(el.Size, el.Num.rbegin()->first);
            }
            for (const QVariantList &row : rows) {
                Var e = *t.Proto;
                if (records) {
                    for (int i = 0; i < row.size(); ++i)
                        e.FieldValues.insert(e.Fields[i], convertTo({row[i], kinds.value(i)}, e.FieldKinds.value(e.Fields[i]), -1, s));
                } else {
                    setScalar(e, {row[k], kinds.value(k)}, line, col, QString());
                }
                el.Num.emplace(++el.Size, e);
            }
            *t.Elems = el;
            t.Null = false;
        }
    }

    // ---- units ----
    std::shared_ptr<Unit> parseUnit(const QString &text)
    {
        // Each parse starts from the text alone; keeping the result is left to unit().
        PParser p(text);
        return p.ParseUnit();
    }

    // Fetches the parsed form of a stored unit, from the cache if its source is unchanged. Null
    // means there is no such unit, and an invalid one raises the error Oracle gives for its type.
    std::shared_ptr<Unit> unit(const QString &owner, const QString &name, const QString &type)
    {
        const XeSourceDef *src = s.Catalog().Source(owner, name, type);
        if (!src)
            return nullptr;
        if (src->Status == QLatin1String("INVALID")) {
            if (type == QLatin1String("PACKAGE BODY"))
                throw XeError(4063, QStringLiteral("package body \"%1.%2\" has errors").arg(owner, name));
            if (type == QLatin1String("PACKAGE"))
                throw XeError(4063, QStringLiteral("package \"%1.%2\" has errors").arg(owner, name));
            throw XeError(6550, QStringLiteral("line 1, column 7:\nPLS-00905: object %1.%2 is invalid").arg(owner, name));
        }
        const QString key = owner + QLatin1Char('.') + name + QLatin1Char('.') + type;
        auto it = units.find(key);
        if (it != units.end() && it->Text == src->Text)
            return it->U;
        // The owner comes from the catalog and not from the text, since the stored text may name
        // none, and a call runs under this owner's names.
        std::shared_ptr<Unit> u = parseUnit(src->Text);
        u->Owner = owner;
        units.insert(key, {src->Text, u});
        return u;
    }

    // The package frame of name as seen from f (its own package first).
    Frame *packageFrameFor(Frame *f, const QString &name, bool quiet)
    {
        // Inside a stored unit names are resolved from its owner's schema, elsewhere from the
        // session's current one. The call starts the package if it has not been used yet.
        QString schema = f && !f->Schema.isEmpty() ? f->Schema : s.CurrentSchema();
        QString package = name;
        try {
            s.Catalog().ResolveSynonym(schema, package, false);
        } catch (const XeError &) {
            // With quiet set, a failure counts as no such package. Callers use it when the name
            // may just as well be something else, such as a table or a record.
            if (quiet)
                return nullptr;
            throw;
        }
        if (s.Catalog().ObjectType(schema, package) != QLatin1String("PACKAGE"))
            return nullptr;
        try {
            return packageFrame(schema, package);
        } catch (const XeError &) {
            if (quiet)
                return nullptr;
            throw;
        }
    }

    // Gives the state of a package, starting it at the first use: the declarations of the
    // specification, then those of the body, then the initialisation. Later calls get the same
    // frame with the values left in it.
    Frame *packageFrame(const QString &owner, const QString &name)
    {
        const QString key = owner + QLatin1Char('.') + name;
        const XeSourceDef *spec = s.Catalog().Source(owner, name, QStringLiteral("PACKAGE"));
        const XeSourceDef *body = s.Catalog().Source(owner, name, QStringLiteral("PACKAGE BODY"));
        // Both sources together identify the state. The zero character between them keeps the end
        // of one and the start of the other from being mistaken, and if either text changes the
        // package starts anew.
        const QString texts = (spec ? spec->Text : QString()) + QChar(0) + (body ? body->Text : QString());
        auto it = packages.find(key);
        if (it != packages.end() && packageTexts.value(key) == texts)
            return it->get();
        std::shared_ptr<Unit> su = unit(owner, name, QStringLiteral("PACKAGE"));
        if (!su)
            throw XeError(6508, QStringLiteral("PL/SQL: could not find program unit being called: \"%1\".\"%2\"").arg(owner, name));
        std::shared_ptr<Unit> bu = unit(owner, name, QStringLiteral("PACKAGE BODY"));
        auto frame = std::make_shared<Frame>();
        frame->Package = key;
        frame->Schema = owner;
        frame->CurrentUser = su->CurrentUser;
        frame->Source = su->Text;
        // The declarations run as the owner too, since their defaults may call functions and read
        // types of that schema. An invoker's package keeps the caller's schema.
        SchemaScope runAs(s, su->CurrentUser ? QString() : owner);
        Ctx c;
        // Both parts are declared in one frame, the specification first, because the body uses
        // what it declares. The Source is switched in between, as positions in the body refer to
        // the body's text.
        declare(su->Decls, frame.get(), c);
        if (bu) {
            frame->Source = bu->Text;
            declare(bu->Decls, frame.get(), c);
        }
        // The frame is registered before the initialisation runs. Its statements may call the
        // package's own routines, which look up the package again and must find this frame instead
        // of starting a second one.
        packages.insert(key, frame);
        packageTexts.insert(key, texts);
        if (bu && bu->Init)
            runBlock(bu->Init, frame.get(), c, bu->Text);
        return frame.get();
    }


    // Finds the stored routine parts names (null when none).
    bool resolve(Frame *f, const QStringList &partsIn, Target &t)
    {
        // Finds what a call names, from the nearest scope outwards: local routines, the package
        // the code is in, a standalone routine, then package.routine and schema forms. On success
        // t is filled; false means that nothing of that name was found.
        QStringList parts = partsIn;
        const QString schema = s.CurrentSchema();
        const XeCatalog &cat = s.Catalog();
        auto routinesOf = [&](const std::shared_ptr<Unit> &u, const QString &routine) {
            QList<const PRoutine *> out;
            // Only routines with a body are collected, so a forward declaration is not offered
            // beside the routine it announces. All overloads are kept for callTarget to choose
            // from.
            for (const PRoutine &r : u->Routines)
                if (r.Name == routine && r.Block)
                    out << &r;
            return out;
        };
        auto inPackage = [&](const QString &owner, const QString &pkg, const QString &routine) -> bool {
            if (cat.ObjectType(owner, pkg) != QLatin1String("PACKAGE"))
                return false;
            // Starts the package, which has to have its state before one of its routines runs.
            Frame *pf = packageFrame(owner, pkg);
            std::shared_ptr<Unit> body = unit(owner, pkg, QStringLiteral("PACKAGE BODY"));
            // A specification alone is enough to compile against but not to run, hence the error
            // for the missing body.
            if (!body)
                throw XeError(4068, QStringLiteral("existing state of packages has been discarded\nORA-04067: not executed, "
                                                   "package body \"%1.%2\" does not exist").arg(owner, pkg));
            t.U = body;
            t.Candidates = routinesOf(body, routine);
            t.PackageFrame = pf;
            t.Display = QStringLiteral("%1.%2").arg(pkg, routine);
            if (t.Candidates.isEmpty()) {
                // declared in the package header only: the body lacks it
                throw XeError(6550, QStringLiteral("line 1, column 7:\nPLS-00302: component '%1' must be declared").arg(routine));
            }
            return true;
        };
        auto standalone = [&](const QString &owner, const QString &name) -> bool {
            // The object type in the catalog decides which source is read. Procedures and
            // functions share one name space, so at most one of the two matches.
            for (const char *type : {"PROCEDURE", "FUNCTION"}) {
                if (cat.ObjectType(owner, name) == QLatin1String(type)) {
                    t.U = unit(owner, name, QLatin1String(type));
                    if (!t.U)
                        return false;
                    t.Candidates = routinesOf(t.U, name);
                    t.Display = name;
                    return !t.Candidates.isEmpty();
                }
            }
            return false;
        };
        if (findLocal(f, parts, t, -1))
            return true;
        if (parts.size() == 1) {
            // a routine of the package we are in
            if (f && !f->Package.isEmpty()) {
                // Package is written OWNER.PKG, so the part before the first dot is the owner. The
                // body is searched, which also finds the routines that the specification does not
                // declare.
                const QString owner = f->Package.section(u'.', 0, 0);
                const QString pkg = f->Package.section(u'.', 1);
                std::shared_ptr<Unit> body = unit(owner, pkg, QStringLiteral("PACKAGE BODY"));
                if (body && !routinesOf(body, parts[0]).isEmpty()) {
                    t.U = body;
                    t.Candidates = routinesOf(body, parts[0]);
                    t.PackageFrame = packageFrame(owner, pkg);
                    t.Display = parts[0];
                    return true;
                }
            }
            QString owner = f && !f->Schema.isEmpty() ? f->Schema : schema;
            QString name = parts[0];
            // A synonym for a procedure or function (own objects first).
            cat.ResolveSynonym(owner, name, false);
            return standalone(owner, name);
        }
        if (parts.size() == 2) {
            // Two parts can mean package.routine or schema.routine. The package is tried first; a
            // name that is also a user is not followed as a synonym unless an object of that name
            // exists.
            QString owner = f && !f->Schema.isEmpty() ? f->Schema : schema;
            QString pkg = parts[0];
            // A synonym for a package; else schema.routine (or schema.synonym).
            if (!cat.UserExists(parts[0]) || !cat.ObjectType(owner, pkg).isEmpty())
                cat.ResolveSynonym(owner, pkg, false);
            if (inPackage(owner, pkg, parts[1]))
                return true;
            // No package of that name, so the first part is taken as a schema if there is such a
            // user.
            if (cat.UserExists(parts[0])) {
                QString routineOwner = parts[0];
                QString routine = parts[1];
                cat.ResolveSynonym(routineOwner, routine, true);
                return standalone(routineOwner, routine);
            }
            return false;
        }
        if (parts.size() == 3) {
            // With three parts the first can only be the schema, so the synonym is looked for
            // there and nowhere else.
            QString owner = parts[0];
            QString pkg = parts[1];
            cat.ResolveSynonym(owner, pkg, true);
            return inPackage(owner, pkg, parts[2]);
        }
        return false;
    }

    // ---- evaluation ----
    Value eval(const ExprP &e, Frame *f, Ctx &c)
    {
        // Computes an expression. Literals, variables, record fields, binds and calls of stored
        // routines are answered directly; the rest is translated and run as a query by SQLite,
        // which gives SQL and PL/SQL the same functions and operators.
        switch (e->K) {
        case Expr::Null:
            return {QVariant(), XeKind::Unknown};
        case Expr::Number:
            // A point or an exponent makes the literal a number with decimals; without them it is
            // a whole number. The kind steers later conversions, not the value itself.
            return {ParseNumber(e->Text), e->Text.contains(u'.') || e->Text.contains(u'e') || e->Text.contains(u'E')
                                              ? XeKind::Number
                                              : XeKind::Integer};
        case Expr::String:
            // The empty literal is null, as in Oracle.
            return {e->Text.isEmpty() ? QVariant() : QVariant(e->Text), XeKind::String};
        case Expr::Boolean:
            return {qlonglong(e->Text == QLatin1String("TRUE") ? 1 : 0), XeKind::Bool};
        case Expr::Bind:
            if (c.Binds) {
                for (const XeBind &b : *c.Binds)
                    if (b.Name.compare(e->Text, Qt::CaseInsensitive) == 0)
                        return {XeBindSqlValue(b), KindOfXeType(b.Type)};
            }
            throw XeError(1008, QStringLiteral("not all variables bound"));
        case Expr::Name:
            if (e->Parts.size() == 1) {
                if (const Var *v = find(f, e->Parts[0]); v && !v->IsAggregate())
                    return {v->Value, v->Kind};
            }
            if (e->Parts.size() == 2) {
                if (const Var *v = find(f, e->Parts[0]); v && v->IsRecord && v->Fields.contains(e->Parts[1]))
                    return {v->FieldValues.value(e->Parts[1]), v->FieldKinds.value(e->Parts[1])};
            }
            // A name that is no variable may be a function without arguments, such as pkg.total.
            // The names SQL answers itself are excluded first, so that SYSDATE does not lead to a
            // search in the catalog.
            if (!isSqlName(e, f)) {
                Target t;
                if (resolve(f, e->Parts, t)) {
                    Value r;
                    callTarget(t, e, f, c, &r);
                    return scalarResult(r, *e);
                }
            }
            break;
        case Expr::Func: {
            Target t;
            // Names of one part are left to SQL even if they are functions of the user: the
            // translator asks evaluateCall for them, which knows local, packaged and stored
            // functions.
            if (!builtinFunction(e) && resolve(f, e->Parts, t)) {
                Value r;
                auto call = std::make_shared<Expr>(*e);
                call->Member.clear();
                callTarget(t, call, f, c, &r);
                return scalarResult(r, *e);
            }
            break;
        }
        default:
            break;
        }
        Vars vars(*this, f, c);
        XeTranslator tr(s, f->Source, c.Binds, &vars);
        // Tests for null on collections are replaced first, because SQL has no value it could test
        // for them.
        const XeSqlText t = tr.Scalar(foldCollectionNulls(e, f));
        const XeResult r = s.RunTranslated(t, true, true);
        // The query has one row with one column. Its kind comes from the translation, since
        // SQLite's own type would not tell a date from a text.
        return {r.Rows.isEmpty() ? QVariant() : r.Rows[0][0], t.Kinds.value(0)};
    }

    // A function's value where a scalar is wanted: f(x).field of a record.
    static Value scalarResult(const Value &r, const Expr &e)
    {
        // Here a scalar is wanted. A record is accepted when a field of it is named, and a field
        // named on a scalar is an error.
        if (!r.Agg) {
            if (!e.Member.isEmpty())
                wrongType(e.Line, e.Col);
            return r;
        }
        if (e.Member.isEmpty())
            wrongType(e.Line, e.Col);
        return scalarOf(*r.Agg, e.Member, e.Line, e.Col);
    }

    // These names could be looked up as routines, but SQL or the variables seen by it answer them,
    // so eval() goes on to the translation.
    bool isSqlName(const ExprP &e, Frame *f)
    {
        // SQLCODE, SYSDATE, USER and the like are answered by SQL.
        Q_UNUSED(f)
        static const QSet<QString> pseudo = {QStringLiteral("SQLCODE"), QStringLiteral("SQLERRM"), QStringLiteral("SYSDATE"),
                                             QStringLiteral("USER"), QStringLiteral("UID"), QStringLiteral("SYSTIMESTAMP"),
                                             QStringLiteral("LOCALTIMESTAMP"), QStringLiteral("CURRENT_TIMESTAMP")};
        return e->Parts.size() == 1 && pseudo.contains(e->Parts[0]);
    }

    static bool builtinFunction(const ExprP &e)
    {
        // True also for each name of one part, whether or not it is built in; eval() relies on
        // that to let SQL and its hooks decide about it.
        return e->Parts.size() == 1 || e->Parts.first().startsWith(QLatin1String("DBMS_")) ||
               e->Parts.first() == QLatin1String("SYS") || e->Parts.first() == QLatin1String("STANDARD");
    }

    // Whether an expression calls something (functions, collection methods):
    // AND and OR over such parts are taken in PL/SQL's order, left first,
    // the right side only when it decides.
    static bool callsSomething(const ExprP &e)
    {
        // Subqueries count as no call, since SQL runs them as a whole. A dotted name counts as
        // one, because v.COUNT and pkg.f look the same before they are resolved.
        if (!e)
            return false;
        if (e->K == Expr::Func || (e->K == Expr::Name && e->Parts.size() > 1))
            return true;
        if (e->K == Expr::Subquery || e->K == Expr::Exists || e->K == Expr::InQuery)
            return false;
        if (callsSomething(e->A) || callsSomething(e->B) || callsSomething(e->C))
            return true;
        for (const ExprP &a : e->Args)
            if (callsSomething(a))
                return true;
        return false;
    }

    // IS [NOT] NULL of a nested table or varray is PL/SQL's to answer: put
    // in the expression as TRUE or FALSE before SQL sees it (e itself when
    // there is none).
    ExprP foldCollectionNulls(const ExprP &e, Frame *f)
    {
        // Returns the same tree when there is nothing to replace. Expressions are shared by every
        // run of the block, so a change is made in copies along the path and never in the
        // original.
        if (!e || e->K == Expr::Subquery || e->K == Expr::Exists || e->K == Expr::InQuery)
            return e;
        if (e->K == Expr::IsNull && e->A && e->A->K == Expr::Name) {
            int used = 0;
            Var *v = findVarParts(f, e->A->Parts, &used);
            if (v && v->IsRecord && used < e->A->Parts.size()) {
                // r.list IS NULL: a collection field, however deep
                const QList<Step> steps = stepsOf(*e->A, used);
                const Var *shape = shapeAt(*v, steps);
                if (shape && shape->IsCollection) {
                    // The walk needs a context, but the path of a name has no subscripts to
                    // evaluate, so an empty one will do.
                    Ctx none;
                    v = walk(v, steps, f, none, false, e->A->Line, e->A->Col).V;
                    used = int(e->A->Parts.size());
                }
            }
            if (!v || used != e->A->Parts.size() || !v->IsCollection)
                return e;
            auto b = std::make_shared<Expr>(*e);
            b->K = Expr::Boolean;
            // The comparison covers both forms: for a null collection IS NULL gives TRUE and IS
            // NOT NULL gives FALSE, and for one that exists it is the other way round.
            b->Text = v->Null != e->Negated ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            return b;
        }
        const ExprP a = foldCollectionNulls(e->A, f);
        const ExprP b = foldCollectionNulls(e->B, f);
        const ExprP cc = foldCollectionNulls(e->C, f);
        bool changed = a != e->A || b != e->B || cc != e->C;
        QList<ExprP> args;
        for (const ExprP &x : e->Args) {
            args << foldCollectionNulls(x, f);
            changed = changed || args.last() != x;
        }
        if (!changed)
            return e;
        auto copy = std::make_shared<Expr>(*e);
        copy->A = a;
        copy->B = b;
        copy->C = cc;
        copy->Args = args;
        return copy;
    }

    // A condition's truth: 1 true, 0 false, -1 null.
    int truth(const ExprP &eIn, Frame *f, Ctx &c)
    {
        // Evaluates AND, OR and NOT with PL/SQL's short circuit when they contain calls. In
        // "v.EXISTS(3) AND v(3) > 0" the right side is not touched if the element is missing,
        // where SQL might evaluate both.
        const ExprP e = foldCollectionNulls(eIn, f);
        if ((e->K == Expr::And || e->K == Expr::Or) && callsSomething(e)) {
            const bool isAnd = e->K == Expr::And;
            const int a = truth(e->A, f, c);
            // A false side decides an AND and a true side decides an OR, whatever the other is, so
            // the right side is left alone.
            if (a == (isAnd ? 0 : 1))
                return a;
            const int b = truth(e->B, f, c);
            if (b == (isAnd ? 0 : 1))
                return b;
            // Neither side decided. If one is null the result is null; otherwise both are true for
            // AND or both false for OR, and either may be returned.
            return a == -1 || b == -1 ? -1 : a;
        }
        if (e->K == Expr::Not && callsSomething(e)) {
            const int a = truth(e->A, f, c);
            return a < 0 ? -1 : 1 - a;
        }
        if (e->K == Expr::Boolean)
            return e->Text == QLatin1String("TRUE") ? 1 : 0;
        if (e->K == Expr::Name && e->Parts.size() == 1) {
            if (const Var *v = find(f, e->Parts[0]); v && v->Kind == XeKind::Bool && !v->IsAggregate())
                return !v->Value.isValid() || v->Value.isNull() ? -1 : v->Value.toLongLong() != 0 ? 1 : 0;
        }
        Vars vars(*this, f, c);
        XeTranslator tr(s, f->Source, c.Binds, &vars);
        const XeSqlText t = tr.Scalar(e, true);
        const XeResult r = s.RunTranslated(t, true, true);
        if (r.Rows.isEmpty() || !r.Rows[0][0].isValid() || r.Rows[0][0].isNull())
            return -1;
        return r.Rows[0][0].toLongLong() == 1 ? 1 : 0;
    }

    // A condition counts as met when it is true; null counts as not met, which is what IF, WHILE
    // and WHEN need. Simple booleans are answered without a query.
    bool cond(const ExprP &eIn, Frame *f, Ctx &c)
    {
        const ExprP e = foldCollectionNulls(eIn, f);
        if ((e->K == Expr::And || e->K == Expr::Or || e->K == Expr::Not) && callsSomething(e))
            return truth(e, f, c) == 1;
        if (e->K == Expr::Boolean)
            return e->Text == QLatin1String("TRUE");
        if (e->K == Expr::Name && e->Parts.size() == 1) {
            if (const Var *v = find(f, e->Parts[0]); v && v->Kind == XeKind::Bool)
                return v->Value.isValid() && !v->Value.isNull() && v->Value.toLongLong() != 0;
        }
        Vars vars(*this, f, c);
        XeTranslator tr(s, f->Source, c.Binds, &vars);
        const XeSqlText t = tr.Scalar(e, true);
        const XeResult r = s.RunTranslated(t, true, true);
        return !r.Rows.isEmpty() && r.Rows[0][0].isValid() && !r.Rows[0][0].isNull() && r.Rows[0][0].toLongLong() == 1;
    }

    // Stores a scalar in a bind variable, a variable, a field, an element or a variable of a
    // package. Whole records and collections have been handled by assignAggregate before.
    void assign(const ExprP &target, const Value &v, Frame *f, Ctx &c)
    {
        if (target->K == Expr::Bind) {
            if (c.Binds) {
                for (XeBind &b : *c.Binds) {
                    if (b.Name.compare(target->Text, Qt::CaseInsensitive) == 0) {
                        // The name is compared without regard to case, and the value is converted
                        // to the host variable's own type.
                        b.Value = toBindValue(v, b.Type, s);
                        return;
                    }
                }
            }
            throw XeError(1008, QStringLiteral("not all variables bound"));
        }
        if (target->K == Expr::Name && target->Parts.size() == 1) {
            Var *var = find(f, target->Parts[0]);
            if (!var)
                throw undeclared(target->Line, target->Col, target->Parts[0]);
            setScalar(*var, v, target->Line, target->Col, target->Parts[0]);
            return;
        }
        if (target->K == Expr::Func || (target->K == Expr::Name && target->Parts.size() > 2)) {
            // v(i)(j) := x, r.f(j) := x, v(i).f.g := x, r.a.b := x
            int used = 0;
            Var *root = findVarParts(f, target->Parts, &used);
            if (root && (root->IsRecord || root->IsCollection) && multiLevel(*root, stepsOf(*target, used))) {
                // The constant is the outermost variable: an element or field of a constant may
                // not be changed either, though it carries no mark itself.
                if (root->Constant)
                    throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00363: expression '%3' cannot be used as an "
                                                       "assignment target").arg(target->Line).arg(target->Col).arg(target->Parts.join(u'.')));
                const Place p = walk(root, stepsOf(*target, used), f, c, true, target->Line, target->Col);
                if (!p.Method.isEmpty())
                    throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00363: expression '%3' cannot be used as an "
                                                       "assignment target").arg(target->Line).arg(target->Col).arg(p.Method));
                // Fields keep only a kind, so they are converted without a length. An element is a
                // Var and goes through setScalar with all its checks.
                if (!p.Field.isEmpty())
                    p.V->FieldValues.insert(p.Field, convertTo(v, p.V->FieldKinds.value(p.Field), -1, s));
                else
                    setScalar(*p.V, v, target->Line, target->Col, QString());
                return;
            }
        }
        if (target->K == Expr::Func) {
            // v(i) := x, v(i).field := x
            int used = 0;
            Var *coll = findVarParts(f, target->Parts, &used);
            if (!coll || !coll->IsCollection || used != target->Parts.size() || target->Args.size() != 1)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00363: expression '%3' cannot be used as an "
                                                   "assignment target").arg(target->Line).arg(target->Col)
                                        .arg(target->Parts.join(QLatin1Char('.'))));
            if (coll->Constant)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00363: expression '%3' cannot be used as an "
                                                   "assignment target").arg(target->Line).arg(target->Col).arg(target->Parts.join(u'.')));
            // The subscript is evaluated once, before the value is converted, and the same key
            // serves for storing.
            const Value key = eval(target->Args[0], f, c);
            // the value is converted before a missing element is made
            Var probe = *coll->Proto;
            if (target->Member.isEmpty()) {
                setScalar(probe, v, target->Line, target->Col, QString());
                // Reached when the conversion has worked. A value that does not fit thus leaves no
                // new, empty element behind that EXISTS would report.
                element(*coll, key, true)->Value = probe.Value;
                return;
            }
            const QString field = target->Member.value(0);
            if (target->Member.size() != 1 || !probe.IsRecord || !probe.Fields.contains(field))
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00302: component '%3' must be declared")
                                        .arg(target->Line).arg(target->Col).arg(target->Member.join(u'.')));
            const QVariant value = convertTo(v, probe.FieldKinds.value(field), -1, s);
            element(*coll, key, true)->FieldValues.insert(field, value);
            return;
        }
        if (target->K == Expr::Name && target->Parts.size() == 2) {
            Var *var = find(f, target->Parts[0]);
            if (var && var->IsRecord && var->Fields.contains(target->Parts[1])) {
                var->FieldValues.insert(target->Parts[1], convertTo(v, var->FieldKinds.value(target->Parts[1]), -1, s));
                return;
            }
            // The name of a package in front: the rest is assigned within the package's frame, by
            // the same rules as an ordinary variable there.
            if (Frame *pf = packageFrameFor(f, target->Parts[0], true)) {
                Frame *self = pf;
                ExprP inner = std::make_shared<Expr>(*target);
                inner->Parts = QStringList{target->Parts[1]};
                assign(inner, v, self, c);
                return;
            }
        }
        throw undeclared(target->Line, target->Col, target->Parts.join(QLatin1Char('.')));
    }

    // Record variable name: fields of the row.
    void assignRow(const QList<ExprP> &into, const QVariantList &row, const QList<XeKind> &kinds, const QList<XeColumn> &cols,
                   Frame *f, Ctx &c)
    {
        // Stores one row, either in one record, field by field in order, or in as many targets as
        // there are columns. Both sides must have the same number.
        if (into.size() == 1 && (into[0]->K == Expr::Name || into[0]->K == Expr::Func)) {
            Var *var = aggregateTarget(into[0], f, c);
            if (var && var->IsCollection)
                wrongType(into[0]->Line, into[0]->Col);
            if (var && var->IsRecord) {
                // The record must have as many fields as the row has columns. Their names are not
                // compared, as a query may name its columns otherwise.
                if (var->Fields.size() != row.size())
                    throw XeError(6504, QStringLiteral("PL/SQL: Return types of Result Set variables or query do not match"));
                for (int i = 0; i < row.size(); ++i)
                    var->FieldValues.insert(var->Fields[i], convertTo({row[i], kinds.value(i)}, var->FieldKinds.value(var->Fields[i]), -1, s));
                return;
            }
        }
        if (into.size() < row.size())
            throw XeError(913, QStringLiteral("too many values"));
        if (into.size() > row.size())
            throw XeError(947, QStringLiteral("not enough values"));
        Q_UNUSED(cols)
        for (int i = 0; i < row.size(); ++i)
            assign(into[i], {row[i], kinds.value(i)}, f, c);
    }

    // A variable of v's type as declared: no values, down to the inner
    // records and collections.
    static void emptied(Var &v)
    {
        // Keeps the shape and the limits and drops the values, going down through inner records.
        // %TYPE of a variable takes its type and not its present value.
        v.Value = QVariant();
        v.FieldValues.clear();
        v.Cursor.reset();
        if (v.IsCollection) {
            v.Elems = ElementsBox();
            v.Null = v.Type->K != PTypeDef::Assoc;
        }
        for (const QString &field : v.Fields)
            if (Var *inner = v.AggFields.Find(field))
                emptied(*inner);
    }

    // Makes an empty variable of a type: a cursor variable, a declared type, %ROWTYPE, %TYPE or a
    // built-in type. The names behind % are looked up at this moment, so an unknown one is noticed
    // when the declaration runs.
    Var makeVar(const PType &t, Frame *f)
    {
        Var v;
        if (!t.User && t.Of.isEmpty() && t.Name == QLatin1String("SYS_REFCURSOR")) {
            v.IsCursor = true;
            return v;
        }
        if (t.User) {
            const PTypeDefP def = findType(f, t);
            if (!def)
                throw XeError(6550, QStringLiteral("line 1, column 1:\nPLS-00201: identifier '%1' must be declared")
                                        .arg(t.Qual.isEmpty() ? t.Name : t.Qual + QLatin1Char('.') + t.Name));
            return makeFromType(def, f);
        }
        if (!t.Of.isEmpty()) {
            const XeCatalog &cat = s.Catalog();
            if (t.RowType) {
                v.IsRecord = true;
                // a cursor of this block, or [schema.]table
                if (t.Of.size() == 1) {
                    // For cursor%ROWTYPE the query is translated but not run, which is enough to
                    // learn its columns. The cursor's parameters stand in as empty variables, so
                    // that their names are not taken for unknown columns.
                    if (CursorState *cs = cursor(f, t.Of[0])) {
                        Ctx c;
                        Frame pf;
                        pf.Parent = f;
                        pf.Source = f->Source;
                        for (const PParam &p : cs->Decl.Params)
                            pf.Vars.insert(p.Name, Var{});
                        Vars vars(*this, &pf, c);
                        XeTranslator tr(s, f->Source, nullptr, &vars);
                        const XeSqlText q = tr.Query(*cs->Decl.Query);
                        for (int i = 0; i < q.Columns.size(); ++i) {
                            v.Fields << q.Columns[i].Name;
                            v.FieldKinds.insert(q.Columns[i].Name, q.Kinds[i]);
                        }
                        return v;
                    }
                }
                QString owner = t.Of.size() > 1 ? t.Of[0] : declaredIn(f);
                QString name = t.Of.last();
                cat.ResolveSynonym(owner, name, t.Of.size() > 1);
                const XeTableDef *tab = cat.Table(owner, name);
                if (!tab)
                    throw XeError(6550, QStringLiteral("line 1, column 1:\nPLS-00201: identifier '%1' must be declared")
                                            .arg(t.Of.join(QLatin1Char('.'))));
                // The columns in the order of the table. That order is what record inserts and
                // fetched rows rely on.
                for (const XeColumnDef &col : tab->Columns) {
                    v.Fields << col.Name;
                    v.FieldKinds.insert(col.Name, col.Kind());
                }
                return v;
            }
            // %TYPE: a column, or another variable
            if (t.Of.size() == 1) {
                // A variable of that name is tried before a column. The copy keeps length,
                // precision and NOT NULL, but neither the value nor the mark of a constant.
                if (const Var *other = find(f, t.Of[0])) {
                    Var copy = *other;
                    copy.Constant = false;
                    emptied(copy);
                    return copy;
                }
            }
            QString owner = t.Of.size() > 2 ? t.Of[0] : declaredIn(f);
            // The column is the last part and the table the one before it: hr.emp.sal gives the
            // schema HR, table EMP and column SAL. With a single part there is no table, and the
            // lookup ends in the error below.
            QString table = t.Of.size() >= 2 ? t.Of[t.Of.size() - 2] : QString();
            if (!table.isEmpty())
                cat.ResolveSynonym(owner, table, t.Of.size() > 2);
            const XeTableDef *tab = cat.Table(owner, table);
            const XeColumnDef *col = tab ? tab->Column(t.Of.last()) : nullptr;
            if (!col)
                throw XeError(6550, QStringLiteral("line 1, column 1:\nPLS-00201: identifier '%1' must be declared")
                                        .arg(t.Of.join(QLatin1Char('.'))));
            v.Kind = col->Kind();
            if (col->DataType == QLatin1String("VARCHAR2") || col->DataType == QLatin1String("CHAR"))
                v.MaxLength = col->Length;
            v.Char = col->CharLength() > 0;
            if (col->DataType == QLatin1String("NUMBER")) {
                v.Precision = col->Precision;
                v.Scale = col->Scale;
            }
            if (IsTimeKind(v.Kind))
                v.Scale = TimeScaleOfType(col->DataType);
            return v;
        }
        v.Kind = kindOf(t);
        if (IsTimeKind(v.Kind))
            v.Scale = TimeScaleOfType(t.Name);
        if (t.Name == QLatin1String("NUMBER")) {
            v.Precision = t.Precision;
            v.Scale = t.Scale;
        }
        // The length is kept for the types that have one. Other texts stay without a limit.
        if ((t.Name == QLatin1String("VARCHAR2") || t.Name == QLatin1String("CHAR") || t.Name == QLatin1String("NVARCHAR2") ||
             t.Name == QLatin1String("STRING") || t.Name == QLatin1String("NCHAR")) && t.Length > 0)
            v.MaxLength = t.Length;
        if (t.Name == QLatin1String("CHAR") || t.Name == QLatin1String("NCHAR") || t.Name == QLatin1String("CHARACTER")) {
            // CHAR without a length is CHAR(1)
            v.Char = true;
            if (v.MaxLength <= 0)
                v.MaxLength = 1;
        }
        return v;
    }

    // Runs the declarations in order, so a default can use the names declared before it and not
    // those after it. Types, routines and cursors are only registered; variables get their values
    // at once.
    void declare(const QList<PDecl> &decls, Frame *f, Ctx &c)
    {
        for (const PDecl &d : decls) {
            switch (d.K) {
            case PDecl::Variable: {
                Var v = makeVar(d.Type, f);
                v.NotNull = v.NotNull || d.NotNull;
                if (d.Init && v.IsAggregate()) {
                    Var tmp;
                    const Var *src = aggregateValue(d.Init, f, c, tmp);
                    if (!src)
                        wrongType(d.Init->Line, d.Init->Col);
                    copyAggregate(v, *src, d.Init->Line, d.Init->Col);
                } else if (d.Init) {
                    v.Value = charFor(v, numberFor(v, convertTo(eval(d.Init, f, c), v.Kind, v.MaxLength, s)));
                }
                // Set after the initial value has been stored, and before the variable is visible
                // under its name.
                v.Constant = d.Constant;
                f->Vars.insert(d.Name, v);
                break;
            }
            case PDecl::TypeDecl:
                f->Types.insert(d.Name, d.TypeDef);
                break;
            case PDecl::RoutineDecl:
                // A forward declaration is passed over. The body follows in the same section, and
                // being registered once avoids two candidates for one routine.
                if (d.Routine->Block)
                    f->Routines[d.Name].append(d.Routine);
                break;
            case PDecl::Cursor: {
                auto cs = std::make_shared<CursorState>();
                cs->Decl = d;
                f->Cursors.insert(d.Name, cs);
                break;
            }
            case PDecl::Exception:
                // The address makes the identity unique among the frames alive at the time, so a
                // recursive call has exceptions of its own, just as it has variables of its own.
                f->Exceptions.insert(d.Name, QStringLiteral("%1:%2").arg(quintptr(f)).arg(d.Name));
                break;
            case PDecl::ExceptionInit:
                // The sign goes, because XeError carries positive codes: -20001 is stored as 20001
                // and then compared with Code().
                if (!d.Name.isEmpty())
                    f->ExceptionCodes.insert(d.Name, std::abs(d.Code));
                break;
            }
        }
    }

    // ---- statements ----
    void execList(const QList<PStmtP> &list, Frame *f, Ctx &c)
    {
        for (const PStmtP &st : list) {
            try {
                exec(st, f, c);
            } catch (const XeError &) {
                // The error passes through every enclosing list on its way out. The first to see
                // it is the innermost, so the line is set once and left alone by the others.
                if (!c.RaiseLine)
                    c.RaiseLine = st->Line; // the innermost statement is where it was raised
                throw;
            }
        }
    }

    XeResult runCursorQuery(const SelectP &q, const QList<PParam> &params, const QList<ExprP> &args, Frame *f, Ctx &c,
                            XeSqlText &t)
    {
        // The parameters live in a frame around the query, so they hide variables of the same name
        // in the block. Arguments are evaluated outside that frame, in the block that opens the
        // cursor.
        Frame pf = innerFrame(f);
        if (args.size() > params.size())
            throw XeError(6550, QStringLiteral("line 1, column 1:\nPLS-00306: wrong number or types of arguments in call to cursor"));
        for (int i = 0; i < params.size(); ++i) {
            Var v = makeVar(params[i].Type, f);
            if (i < args.size())
                v.Value = convertTo(eval(args[i], f, c), v.Kind, -1, s);
            else if (params[i].Default)
                v.Value = convertTo(eval(params[i].Default, f, c), v.Kind, -1, s);
            pf.Vars.insert(params[i].Name, v);
        }
        Vars vars(*this, &pf, c);
        XeTranslator tr(s, f->Source, c.Binds, &vars);
        // The translation is handed back through t, because the caller needs the names and kinds
        // of the columns besides the rows.
        t = tr.Query(*q);
        return s.RunTranslated(t, true, true);
    }

    // One pass of a loop's body: false when an EXIT leaves this loop.
    bool loopPass(const PStmtP &st, Frame *f, Ctx &c)
    {
        try {
            execList(st->Body, f, c);
        } catch (const ExitSignal &x) {
            // Without a label the nearest loop is meant, which is this one. A label of an outer
            // loop is passed on, and each loop in between ends on the way.
            if (x.Label.isEmpty() || x.Label == st->Label)
                return false;
            throw;
        } catch (const ContinueSignal &x) {
            // A CONTINUE meant for this loop simply ends the pass, and the caller goes on with the
            // next one.
            if (!x.Label.isEmpty() && x.Label != st->Label)
                throw;
        }
        return true;
    }

    void exec(const PStmtP &st, Frame *f, Ctx &c)
    {
        // Asked before each statement, so a cancelled or endless block stops at the next
        // statement, and a loop without SQL can be interrupted too.
        s.CheckInterrupted();
        switch (st->K) {
        case PStmt::Null:
            return;
        case PStmt::Sql:
            runSql(st, f, c);
            return;
        case PStmt::Assign:
            // Whether the target is a record or collection is decided first, since eval() gives
            // scalars alone and would refuse such a value.
            if (assignAggregate(st->Target, st->Value, f, c))
                return;
            assign(st->Target, eval(st->Value, f, c), f, c);
            return;
        case PStmt::If:
            for (const auto &b : st->Branches) {
                if (cond(b.first, f, c)) {
                    execList(b.second, f, c);
                    return;
                }
            }
            if (st->HasElse)
                execList(st->Else, f, c);
            return;
        case PStmt::Case: {
            for (const auto &b : st->Branches) {
                bool hit = false;
                if (st->Value) {
                    // A simple CASE is turned into a comparison with =, so conversions follow
                    // SQL's rules, and a null selector matches no branch, not even WHEN NULL.
                    auto cmp = std::make_shared<Expr>();
                    cmp->K = Expr::Compare;
                    cmp->Text = QStringLiteral("=");
                    cmp->A = st->Value;
                    cmp->B = b.first;
                    hit = cond(cmp, f, c);
                } else {
                    hit = cond(b.first, f, c);
                }
                if (hit) {
                    execList(b.second, f, c);
                    return;
                }
            }
            if (!st->HasElse)
                throw XeError(6592, QStringLiteral("CASE not found while executing CASE statement"));
            execList(st->Else, f, c);
            return;
        }
        case PStmt::Call:
            call(st->CallExpr, f, c, nullptr);
            return;
        case PStmt::ExecImmediate:
            execImmediate(st, f, c);
            return;
        case PStmt::Raise:
            raise(st, f, c);
            return;
        case PStmt::Block: {
            runBlock(st->Inner, f, c, f->Source);
            return;
        }
        // Both loops share this code; a plain LOOP has no condition and ends by EXIT, RETURN or an
        // exception.
        case PStmt::Loop:
        case PStmt::While:
            while (true) {
                if (st->K == PStmt::While && !cond(st->Cond, f, c))
                    break;
                if (!loopPass(st, f, c))
                    break;
            }
            return;
        case PStmt::ForRange: {
            const Value lo = eval(st->Lo, f, c);
            const Value hi = eval(st->Hi, f, c);
            if (!lo.V.isValid() || lo.V.isNull() || !hi.V.isValid() || hi.V.isNull())
                throw XeError(6502, QStringLiteral("PL/SQL: numeric or value error"));
            // The bounds are evaluated and rounded once, before the first pass. Changing a
            // variable used in them inside the loop does not change the number of passes.
            const qint64 a = convertTo(lo, XeKind::Integer, -1, s).toLongLong();
            const qint64 b = convertTo(hi, XeKind::Integer, -1, s).toLongLong();
            Frame lf = innerFrame(f);
            Var iv;
            iv.Kind = XeKind::Integer;
            // The index can be read but not assigned: setScalar refuses it with PLS-00363. The
            // loop itself sets Value directly.
            iv.Constant = true;
            lf.Vars.insert(st->Var, iv);
            // REVERSE starts at the upper bound and goes down. With the lower bound above the
            // upper, as in 3..1, neither direction makes a pass.
            for (qint64 i = st->Reverse ? b : a; st->Reverse ? i >= a : i <= b; st->Reverse ? --i : ++i) {
                lf.Vars[st->Var].Value = qlonglong(i);
                if (!loopPass(st, &lf, c))
                    break;
            }
            return;
        }
        case PStmt::ForCursor: {
            XeSqlText t;
            XeResult r;
            if (st->Query) {
                r = runCursorQuery(st->Query, {}, {}, f, c, t);
            } else {
                CursorState *cs = cursor(f, st->Cursor);
                if (!cs)
                    throw undeclared(st->Line, st->Col, st->Cursor);
                // A cursor opened by hand cannot also be used by a FOR loop. The loop keeps its
                // rows apart and leaves the cursor's own state untouched.
                if (cs->Open)
                    throw XeError(6511, QStringLiteral("PL/SQL: cursor already open"));
                r = runCursorQuery(cs->Decl.Query, cs->Decl.Params, st->CursorArgs, f, c, t);
            }
            Frame lf = innerFrame(f);
            // The record takes its fields from the translated query, so it exists with the right
            // names even when there are no rows.
            Var rec;
            rec.IsRecord = true;
            for (int i = 0; i < t.Columns.size(); ++i) {
                rec.Fields << t.Columns[i].Name;
                rec.FieldKinds.insert(t.Columns[i].Name, t.Kinds[i]);
            }
            lf.Vars.insert(st->Var, rec);
            // The rows have all been read before the first pass, so changes the body makes to the
            // same table do not affect the loop.
            for (const QVariantList &row : r.Rows) {
                Var &rv = lf.Vars[st->Var];
                for (int i = 0; i < row.size() && i < rv.Fields.size(); ++i)
                    rv.FieldValues.insert(rv.Fields[i], row[i]);
                if (!loopPass(st, &lf, c))
                    break;
            }
            return;
        }
        case PStmt::Exit:
            if (!st->Cond || cond(st->Cond, f, c))
                throw ExitSignal{st->Name};
            return;
        case PStmt::Continue:
            if (!st->Cond || cond(st->Cond, f, c))
                throw ContinueSignal{st->Name};
            return;
        case PStmt::Open: {
            Var *variable = nullptr;
            CursorState *cs = cursor(f, st->Cursor, &variable);
            // A cursor variable needs FOR with a query, and a declared cursor already has one, so
            // each form with the other sort of cursor is an error of type.
            if (variable || st->OpenFor) {
                if (!variable || !st->OpenFor)
                    wrongType(st->Line, st->Col);
                openFor(st, *variable, f, c);
                return;
            }
            if (!cs)
                throw undeclared(st->Line, st->Col, st->Cursor);
            if (cs->Open)
                throw XeError(6511, QStringLiteral("PL/SQL: cursor already open"));
            XeSqlText t;
            const XeResult r = runCursorQuery(cs->Decl.Query, cs->Decl.Params, st->CursorArgs, f, c, t);
            // The whole result is taken over at OPEN. The counters are reset too, since the same
            // cursor may have been opened and closed before.
            cs->Rows = r.Rows;
            cs->Columns = t.Columns;
            cs->Kinds = t.Kinds;
            cs->Pos = 0;
            cs->RowCount = 0;
            cs->Found = -1;
            cs->Open = true;
            return;
        }
        case PStmt::Fetch: {
            Var *variable = nullptr;
            CursorState *cs = cursor(f, st->Cursor, &variable);
            if (!cs || !cs->Open)
                throw XeError(1001, QStringLiteral("invalid cursor"));
            // A cursor variable's row is known only now: a row that does not
            // fit the INTO list is ORA-06504.
            const int mismatch = variable ? 6504 : 0;
            if (st->Bulk) {
                // FETCH ... BULK COLLECT INTO [LIMIT n]: the next rows, all
                // of them without LIMIT; %NOTFOUND once fewer came than asked.
                qint64 limit = -1;
                if (st->Limit) {
                    const Value l = eval(st->Limit, f, c);
                    limit = convertTo(l, XeKind::Integer, -1, s).toLongLong();
                    // Tested after the conversion, which turns a null into 0, so null, zero and
                    // negative limits are all refused.
                    if (!l.V.isValid() || l.V.isNull() || limit < 1)
                        throw XeError(6502, QStringLiteral("PL/SQL: numeric or value error"));
                }
                const qint64 left = cs->Rows.size() - cs->Pos;
                // With 10 rows and LIMIT 4 the fetches bring 4, 4 and 2 rows. The last leaves
                // %NOTFOUND true although rows came, which is why such loops look at COUNT before
                // they leave.
                const qint64 take = limit < 0 ? left : qMin(limit, left);
                const QList<QVariantList> rows = cs->Rows.mid(cs->Pos, take);
                bulkAssign(st->Into, rows, cs->Kinds, int(cs->Columns.size()), f, st->Line, st->Col, mismatch);
                cs->Pos += int(take);
                cs->RowCount += take;
                cs->Found = limit > 0 && take == limit ? 1 : 0;
                return;
            }
            // Past the end the targets keep the values of the last row, and %ROWCOUNT does not
            // grow.
            if (cs->Pos >= cs->Rows.size()) {
                cs->Found = 0;
                return;
            }
            // Checked before the position moves on, so a row refused for its shape is not lost and
            // can be fetched into other targets.
            if (variable && !fitsInto(st->Into, int(cs->Columns.size()), f, c))
                throw XeError(6504, QStringLiteral("PL/SQL: Return types of Result Set variables or query do not match"));
            const QVariantList row = cs->Rows[cs->Pos++];
            assignRow(st->Into, row, cs->Kinds, cs->Columns, f, c);
            ++cs->RowCount;
            cs->Found = 1;
            return;
        }
        case PStmt::Close: {
            Var *variable = nullptr;
            CursorState *cs = cursor(f, st->Cursor, &variable);
            if (!cs && !variable)
                throw undeclared(st->Line, st->Col, st->Cursor);
            if (!cs || !cs->Open)
                throw XeError(1001, QStringLiteral("invalid cursor"));
            // The rows are let go at once, while the state itself stays, as the cursor may be
            // opened again and other variables may share it.
            cs->Open = false;
            cs->Rows.clear();
            return;
        }
        case PStmt::ForAll:
            forAll(st, f, c);
            return;
        case PStmt::Return: {
            ReturnSignal r;
            Var tmp;
            // A record, collection or cursor is tried first, as eval() refuses those. The value is
            // copied into the signal, since the variables of the routine are gone when it is
            // caught.
            if (st->Value && st->Value->K != Expr::Null) {
                if (const Var *agg = aggregateValue(st->Value, f, c, tmp)) {
                    r.Agg = std::make_shared<Var>(*agg);
                    throw r;
                }
            }
            if (st->Value) {
                const Value v = eval(st->Value, f, c);
                r.Value = v.V;
                r.Kind = v.K;
            }
            throw r;
        }
        }
    }

    // Runs a static SQL statement of the block and sets the SQL% values. Record inserts are
    // rewritten first, queries store their row, and DML may bring values back through RETURNING.
    void runSql(const PStmtP &st, Frame *f, Ctx &c)
    {
        if (st->RecordValues) {
            // the record's fields, in order, are the values of the table's columns
            Var tmp;
            const Var *rec = aggregateValue(st->RecordValues, f, c, tmp);
            if (!rec || !rec->IsRecord)
                wrongType(st->RecordValues->Line, st->RecordValues->Col);
            // The record is put in a frame of its own under a name that cannot clash with an
            // ordinary variable. Each of its fields then becomes the name XE$RECORD.field in the
            // statement, which the translator reads like any other record field.
            Frame rf = innerFrame(f);
            const QString name = QStringLiteral("XE$RECORD");
            rf.Vars.insert(name, *rec);
            // The statement belongs to the tree and will run again, perhaps with another record,
            // so the values go into a copy.
            auto ins = std::make_shared<Stmt>(*st->SqlStmt);
            QList<ExprP> row;
            for (const QString &field : rec->Fields) {
                auto e = std::make_shared<Expr>();
                e->K = Expr::Name;
                e->Parts = QStringList{name, field};
                e->Line = st->RecordValues->Line;
                e->Col = st->RecordValues->Col;
                row << e;
            }
            if (ins->K == Stmt::Update) {
                // SET ROW: each column of the table from the field in its place
                const QStringList &tn = ins->Table;
                QString tableOwner = tn.size() > 1 ? tn[0] : s.CurrentSchema();
                QString tableName = tn.last();
                s.Catalog().ResolveSynonym(tableOwner, tableName, tn.size() > 1);
                const XeTableDef *table = s.Catalog().Table(tableOwner, tableName);
                if (!table)
                    throw XeError(942, QStringLiteral("table or view does not exist"));
                // SET ROW needs one field per column. Too few fields give ORA-00947 and too many
                // ORA-00913, as in an insert.
                if (table->Columns.size() != row.size())
                    throw XeError(row.size() < table->Columns.size() ? 947 : 913,
                                  row.size() < table->Columns.size() ? QStringLiteral("not enough values") : QStringLiteral("too many values"));
                for (int i = 0; i < row.size(); ++i)
                    ins->Sets.append({QStringList{table->Columns[i].Name}, row[i]});
            } else {
                ins->Values = {row};
            }
            auto plain = std::make_shared<PStmt>(*st);
            // Cleared so that the call below takes the ordinary path and does not come back here.
            plain->RecordValues.reset();
            plain->SqlStmt = ins;
            runSql(plain, &rf, c);
            return;
        }
        Vars vars(*this, f, c, true);
        const StmtP &sql = st->SqlStmt;
        if (sql->K == Stmt::Query) {
            XeTranslator tr(s, f->Source, c.Binds, &vars);
            // The write transaction begins before the rows are read, so that what FOR UPDATE reads
            // cannot be changed by another session in between.
            if (sql->Sel->ForUpdate)
                s.BeginWrite(sql->Sel->NoWait);
            const XeSqlText t = tr.Query(*sql->Sel);
            const XeResult r = s.RunTranslated(t, true, true);
            if (sql->Sel->BulkInto) {
                bulkAssign(sql->Sel->Into, r.Rows, t.Kinds, int(t.Columns.size()), f, st->Line, st->Col);
                c.SqlRowCount = r.Rows.size();
                c.SqlFound = r.Rows.isEmpty() ? 0 : 1;
                return;
            }
            // The SQL% values are set before the exception is thrown, so a handler sees
            // SQL%ROWCOUNT as 0 here and as the number of rows found in the case below.
            if (r.Rows.isEmpty()) {
                c.SqlRowCount = 0;
                c.SqlFound = 0;
                throw XeError(1403, QStringLiteral("no data found"));
            }
            if (r.Rows.size() > 1) {
                c.SqlRowCount = r.Rows.size();
                c.SqlFound = 1;
                throw XeError(1422, QStringLiteral("exact fetch returns more than requested number of rows"));
            }
            assignRow(sql->Sel->Into, r.Rows[0], t.Kinds, t.Columns, f, c);
            c.SqlRowCount = 1;
            c.SqlFound = 1;
            return;
        }
        // RETURNING ... INTO variables of the block: through bind variables
        // of our own, read back after the statement.
        StmtP run = sql;
        QList<XeBind> binds;
        QList<std::pair<int, ExprP>> returned; // bind index, target
        int hostBinds = 0;
        bool returning = false;
        const bool bulk = sql->ReturningBulk;
        for (const ExprP &e : sql->ReturningInto) {
            // A host variable can be filled by the statement itself. As soon as one target is a
            // variable of the block, all go through a list of binds made here.
            returning = returning || e->K != Expr::Bind;
            if (bulk && e->K == Expr::Bind)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00497: cannot mix between single row and "
                                                   "multi-row (BULK) in INTO list").arg(e->Line).arg(e->Col));
        }
        if (returning) {
            // The host variables come first and keep their places, so that their new values can be
            // copied back by index after the statement.
            if (c.Binds)
                binds = *c.Binds;
            hostBinds = int(binds.size());
            auto copy = std::make_shared<Stmt>(*sql);
            copy->ReturningInto.clear();
            for (int i = 0; i < sql->ReturningInto.size(); ++i) {
                const ExprP &e = sql->ReturningInto[i];
                if (e->K == Expr::Bind) {
                    copy->ReturningInto << e;
                    continue;
                }
                XeBind b;
                b.Name = QStringLiteral("XE$RETURNING%1").arg(i);
                b.Type = bindTypeOf(bulk ? elementKind(e, f) : targetKind(e, f, c));
                if (bulk)
                    b.Value = QVariantList();
                auto be = std::make_shared<Expr>(*e);
                be->K = Expr::Bind;
                be->Text = b.Name;
                copy->ReturningInto << be;
                returned.append({int(binds.size()), e});
                binds.append(b);
            }
            run = copy;
        }
        const XeResult r = s.RunStatement(run, f->Source, returning ? &binds : c.Binds, &vars);
        if (returning) {
            // Copied back because the statement worked on a copy of the host variables and may
            // have changed them.
            for (int i = 0; c.Binds && i < hostBinds; ++i)
                (*c.Binds)[i] = binds[i];
            if (bulk) {
                // each target's list of values: the columns of the rows
                QList<ExprP> into;
                QList<QVariantList> rows;
                QList<XeKind> kinds;
                for (const auto &[index, target] : returned) {
                    const XeBind &b = binds[index];
                    const QVariantList values = b.Value.toList();
                    for (int k = 0; k < values.size(); ++k) {
                        // Each bind holds one column as a list, but bulkAssign wants rows. The
                        // lists are turned: with columns (1, 2) and (a, b) the rows become (1, a)
                        // and (2, b).
                        if (rows.size() <= k)
                            rows.append(QVariantList());
                        XeBind one = b;
                        one.Value = values[k];
                        rows[k] << XeBindSqlValue(one);
                    }
                    kinds << KindOfXeType(b.Type);
                    into << target;
                }
                // In a FORALL the first iteration replaces what the collections held, and the
                // later ones add to it. Outside a FORALL the iteration is 0, so the rows always
                // replace.
                bulkAssign(into, rows, kinds, int(into.size()), f, st->Line, st->Col, 0, c.ForAllIteration > 1);
                returned.clear();
            }
            for (const auto &[index, target] : returned) {
                const XeBind &b = binds[index];
                assign(target, {XeBindSqlValue(b), KindOfXeType(b.Type)}, f, c);
            }
        }
        // Statements of other kinds, COMMIT for instance, leave the values of the last DML as they
        // are.
        if (sql->K == Stmt::Insert || sql->K == Stmt::Update || sql->K == Stmt::Delete) {
            c.SqlRowCount = r.RowsProcessed;
            c.SqlFound = r.RowsProcessed > 0 ? 1 : 0;
            c.LastDml = r.RowsProcessed;
        }
    }

    // FORALL: the statement once per index, SQL%BULK_ROWCOUNT for each.
    void forAll(const PStmtP &st, Frame *f, Ctx &c)
    {
        // The indexes are worked out in full before the first statement runs. Each entry pairs the
        // key for SQL%BULK_ROWCOUNT with the value the index variable gets; the two differ only
        // for VALUES OF.
        QList<std::pair<qint64, qint64>> runs; // SQL%BULK_ROWCOUNT index, value of the loop's index
        if (st->ForAllKind == 0) {
            const Value lo = eval(st->Lo, f, c);
            const Value hi = eval(st->Hi, f, c);
            if (!lo.V.isValid() || lo.V.isNull() || !hi.V.isValid() || hi.V.isNull())
                throw XeError(6502, QStringLiteral("PL/SQL: numeric or value error"));
            const qint64 a = convertTo(lo, XeKind::Integer, -1, s).toLongLong();
            const qint64 b = convertTo(hi, XeKind::Integer, -1, s).toLongLong();
            for (qint64 i = a; i <= b; ++i)
                runs.append({i, i});
        } else {
            int used = 0;
            Var *coll = st->Coll->K == Expr::Name ? findVarParts(f, st->Coll->Parts, &used) : nullptr;
            if (!coll || !coll->IsCollection || used != st->Coll->Parts.size() || (coll->Type->K == PTypeDef::Assoc && coll->Type->StringKey))
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00306: wrong number or types of arguments in call "
                                                   "to 'FORALL'").arg(st->Line).arg(st->Col));
            if (coll->Null)
                collectionError(6531);
            // Without BETWEEN the bounds take in every possible index, so the loop below needs no
            // special case.
            qint64 lo = std::numeric_limits<qint64>::min();
            qint64 hi = std::numeric_limits<qint64>::max();
            if (st->Lo) {
                lo = convertTo(eval(st->Lo, f, c), XeKind::Integer, -1, s).toLongLong();
                hi = convertTo(eval(st->Hi, f, c), XeKind::Integer, -1, s).toLongLong();
            }
            // Walks the elements that exist, so gaps left by DELETE are skipped, which is the
            // purpose of INDICES OF.
            for (const auto &[key, el] : coll->Elems->Num) {
                if (key < lo || key > hi)
                    continue;
                if (st->ForAllKind == 1) {
                    runs.append({key, key});
                } else {
                    // For VALUES OF the elements are indexes themselves, and a null one points to
                    // nothing, which is ORA-22160.
                    if (!el.Value.isValid() || el.Value.isNull())
                        throw XeError(22160, QStringLiteral("element at index [%1] does not exist").arg(key));
                    runs.append({key, convertTo({el.Value, el.Kind}, XeKind::Integer, -1, s).toLongLong()});
                }
            }
        }
        Frame lf = innerFrame(f);
        Var iv;
        iv.Kind = XeKind::Integer;
        iv.Constant = true;
        lf.Vars.insert(st->Var, iv);
        // The statement is wrapped once as an ordinary SQL statement, so that runSql treats it the
        // same as outside a FORALL, record inserts included.
        auto dml = std::make_shared<PStmt>();
        dml->K = PStmt::Sql;
        dml->SqlStmt = st->SqlStmt;
        dml->RecordValues = st->RecordValues;
        dml->Line = st->Line;
        dml->Col = st->Col;
        c.BulkRowCount.clear();
        c.BulkExceptions.clear();
        // Puts the iteration back to 0 however the FORALL ends. A later RETURNING BULK COLLECT
        // would otherwise add to its collection instead of replacing it.
        struct Iterations {
            Ctx &c;
            ~Iterations() { c.ForAllIteration = 0; }
        } iterations{c};
        qint64 total = 0;
        qint64 iteration = 0;
        for (const auto &[index, value] : runs) {
            s.CheckInterrupted();
            ++iteration;
            c.ForAllIteration = iteration;
            lf.Vars[st->Var].Value = qlonglong(value);
            if (st->SaveExceptions) {
                // a failed iteration is noted and the next one runs
                try {
                    runSql(dml, &lf, c);
                } catch (const UserException &) {
                    throw;
                } catch (const XeError &e) {
                    // A cancelled call and a lost connection concern the whole run and not one
                    // row, so they end the FORALL even with SAVE EXCEPTIONS.
                    if (e.Code() == 1013 || e.Code() == 3113 || e.Code() == 3114)
                        throw;
                    // The number noted is that of the iteration, counted from 1, and not the value
                    // of the index: with 5..9 a failure at 7 is noted as 3.
                    c.BulkExceptions.append({iteration, e.Code()});
                    c.BulkRowCount[index] += 0;
                    continue;
                }
            } else {
                runSql(dml, &lf, c);
            }
            c.BulkRowCount[index] += c.SqlRowCount;
            total += c.SqlRowCount;
        }
        // The totals are set over all iterations, since runSql has left those of the last one. The
        // error for saved exceptions comes after that, so a handler can read both the counts and
        // the list.
        c.SqlRowCount = total;
        c.SqlFound = total > 0 ? 1 : 0;
        c.LastDml = total;
        if (!c.BulkExceptions.isEmpty())
            throw XeError(24381, QStringLiteral("error(s) in array DML"));
    }

    // The kind of an element of the collection e names (BULK COLLECT targets).
    XeKind elementKind(const ExprP &e, Frame *f)
    {
        // The collection must be named directly. Its prototype tells the kind even when it holds
        // no elements yet.
        int used = 0;
        Var *v = e->K == Expr::Name ? findVarParts(f, e->Parts, &used) : nullptr;
        if (!v || !v->IsCollection || used != e->Parts.size())
            throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00497: cannot mix between single row and "
                                               "multi-row (BULK) in INTO list").arg(e->Line).arg(e->Col));
        return v->Proto->Kind;
    }

    // The kind of value an assignment target takes.
    XeKind targetKind(const ExprP &e, Frame *f, Ctx &c)
    {
        Q_UNUSED(c)
        int used = 0;
        Var *v = findVarParts(f, e->Parts, &used);
        // An unknown name is not reported here. The value is then fetched as text, and assign()
        // raises the error with its position.
        if (!v)
            return XeKind::String;
        if (v->IsCollection && e->K == Expr::Func) {
            if (e->Member.isEmpty())
                return v->Proto->Kind;
            return v->Proto->FieldKinds.value(e->Member.value(0), XeKind::String);
        }
        if (v->IsRecord && used < e->Parts.size())
            return v->FieldKinds.value(e->Parts[used], XeKind::String);
        return v->Kind;
    }

    // Dynamic SQL: the text of st->Value run with st->Using bound to its
    // placeholders in order (each name once); OUT and IN OUT values come back.
    XeResult runDynamic(const PStmtP &st, Frame *f, Ctx &c, bool queryOnly)
    {
        // Shared by EXECUTE IMMEDIATE and the dynamic OPEN. The text is executed by the session
        // like a client's command, so it sees no variables of the block, just the values bound to
        // it.
        const Value v = eval(st->Value, f, c);
        QString text = v.V.toString().trimmed();
        if (text.isEmpty())
            throw XeError(900, QStringLiteral("invalid SQL statement"));
        const bool plsql = IsPlSqlText(text);
        // A SQL statement must not end with a semicolon, but a PL/SQL block has to, so the test
        // depends on what the text is.
        if (!plsql && text.endsWith(u';'))
            throw XeError(911, QStringLiteral("invalid character"));
        QList<XeBind> binds;
        QStringList names;
        const QList<Token> toks = Tokenize(text);
        if (queryOnly) {
            // OPEN ... FOR takes a query only, before anything runs
            int k = 0;
            while (k < toks.size() && toks[k].IsOp("("))
                ++k;
            if (plsql || k >= toks.size() || !(toks[k].IsWord("SELECT") || toks[k].IsWord("WITH")))
                throw XeError(900, QStringLiteral("invalid SQL statement"));
        }
        // Placeholders are matched to USING by their first occurrence. In "a = :x and b = :y and c
        // = :x" there are two names, and the first expression fills both places of :x.
        for (const Token &t : toks)
            if (t.Kind == Tok::Bind && !names.contains(t.Text.toUpper()))
                names << t.Text.toUpper();
        if (st->Using.size() < names.size())
            throw XeError(1008, QStringLiteral("not all variables bound"));
        for (int i = 0; i < names.size(); ++i) {
            // An OUT argument has no value to send, and reading it could fail, so it is not
            // evaluated and goes in as null text.
            const Value a = st->UsingModes.value(i) == QLatin1String("OUT") ? Value{} : eval(st->Using[i], f, c);
            XeBind b;
            b.Name = names[i];
            b.Type = bindTypeOf(a.K == XeKind::Unknown ? XeKind::String : a.K);
            b.Value = toBindValue(a, b.Type, s);
            binds.append(b);
        }
        // The binds are changed in place by the execution. The loop below writes those of OUT and
        // IN OUT back to their variables, while IN arguments are left alone.
        const XeResult r = s.ExecuteText(text, &binds, nullptr);
        for (int i = 0; i < names.size(); ++i) {
            if (st->UsingModes.value(i) == QLatin1String("IN"))
                continue;
            const XeBind &b = binds[i];
            Value out{XeBindSqlValue(b), KindOfXeType(b.Type)};
            assign(st->Using[i], out, f, c);
        }
        return r;
    }

    // A client's rows back in SQLite's form, with the kinds of their columns.
    static QList<QVariantList> sqliteRows(const XeResult &r, QList<XeKind> &kinds)
    {
        // The session gives rows in the client's types, such as real dates, but variables hold
        // values as SQLite does. Each value passes through a bind of its column's type to be
        // turned back.
        kinds.clear();
        for (const XeColumn &col : r.Columns)
            kinds << KindOfXeType(col.Type);
        QList<QVariantList> rows;
        rows.reserve(r.Rows.size());
        for (const QVariantList &in : r.Rows) {
            QVariantList row;
            for (int i = 0; i < r.Columns.size(); ++i) {
                XeBind tmp;
                tmp.Type = r.Columns[i].Type;
                tmp.Value = in.value(i);
                row << XeBindSqlValue(tmp);
            }
            rows << row;
        }
        return rows;
    }

    void execImmediate(const PStmtP &st, Frame *f, Ctx &c)
    {
        const XeResult r = runDynamic(st, f, c, false);
        if (!st->Into.isEmpty()) {
            // INTO needs a query; DML or DDL in the text has no row to give.
            if (!r.IsQuery)
                throw XeError(1007, QStringLiteral("variable not in select list"));
            QList<XeKind> kinds;
            const QList<QVariantList> rows = sqliteRows(r, kinds);
            if (st->Bulk) {
                // the row is known only now: one that does not fit is ORA-06504
                bulkAssign(st->Into, rows, kinds, int(r.Columns.size()), f, st->Line, st->Col, 6504);
                c.SqlRowCount = rows.size();
                c.SqlFound = rows.isEmpty() ? 0 : 1;
                return;
            }
            if (rows.isEmpty())
                throw XeError(1403, QStringLiteral("no data found"));
            if (rows.size() > 1)
                throw XeError(1422, QStringLiteral("exact fetch returns more than requested number of rows"));
            assignRow(st->Into, rows[0], kinds, r.Columns, f, c);
        }
        // Set after the row has been stored, so a failed assignment leaves the values of the
        // statement before.
        c.SqlRowCount = r.RowsProcessed;
        c.SqlFound = r.RowsProcessed > 0 ? 1 : 0;
        if (!r.IsQuery)
            c.LastDml = r.RowsProcessed;
    }

    // OPEN cursor_variable FOR query / FOR 'text' [USING ...]: the rows are
    // taken now; the variable (and every one sharing its cursor) sees them.
    void openFor(const PStmtP &st, Var &var, Frame *f, Ctx &c)
    {
        // A constant cursor variable includes an IN parameter, which a routine may fetch from but
        // not open.
        if (var.Constant)
            throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00363: expression '%3' cannot be used as an "
                                               "assignment target").arg(st->Line).arg(st->Col).arg(st->Cursor));
        const bool strong = var.Type && var.Type->HasReturn;
        QList<QVariantList> rows;
        QList<XeColumn> columns;
        QList<XeKind> kinds;
        if (st->Query) {
            XeSqlText t;
            const XeResult r = runCursorQuery(st->Query, {}, {}, f, c, t);
            rows = r.Rows;
            columns = t.Columns;
            kinds = t.Kinds;
        } else {
            // A strong cursor's rows must be known to fit when the block is compiled, which a text
            // cannot promise, so the form is refused whatever the text says.
            if (strong)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00455: cursor '%3' cannot be used in dynamic "
                                                   "SQL OPEN statement").arg(st->Line).arg(st->Col).arg(st->Cursor));
            const XeResult r = runDynamic(st, f, c, true);
            rows = sqliteRows(r, kinds);
            columns = r.Columns;
        }
        // The number of columns is compared with the RETURN type: as many as the record has
        // fields, or one for a scalar type.
        if (strong) {
            const Var shape = makeVar(var.Type->Elem, f);
            const int want = shape.IsRecord ? int(shape.Fields.size()) : 1;
            if (want != columns.size())
                throw XeError(6504, QStringLiteral("PL/SQL: Return types of Result Set variables or query do not match"));
        }
        // An existing cursor is filled again and not replaced, because other variables and
        // parameters may point to it and must see the new rows.
        if (!var.Cursor)
            var.Cursor = std::make_shared<CursorState>();
        CursorState &cs = *var.Cursor;
        cs.Rows = rows;
        cs.Columns = columns;
        cs.Kinds = kinds;
        cs.Pos = 0;
        cs.RowCount = 0;
        cs.Found = -1;
        cs.Open = true;
    }

    // Whether a row of n columns fits the INTO list of a FETCH: one record
    // of n fields, or n targets.
    bool fitsInto(const QList<ExprP> &into, int n, Frame *f, Ctx &c)
    {
        // Asked before a row is taken from a cursor variable. It answers without storing anything,
        // although a missing element named as the target is made on the way.
        if (into.size() == 1 && (into[0]->K == Expr::Name || into[0]->K == Expr::Func)) {
            Var *var = aggregateTarget(into[0], f, c);
            if (var && var->IsRecord)
                return var->Fields.size() == n;
        }
        return into.size() == n;
    }

    void raise(const PStmtP &st, Frame *f, Ctx &c)
    {
        if (st->Name.isEmpty()) {
            // Throws the very exception being handled, so its type and identity survive and an
            // outer handler for the user's exception still matches.
            if (c.Current)
                std::rethrow_exception(c.Current);
            throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00367: a RAISE statement with no exception "
                                               "name must be inside an exception handler").arg(st->Line).arg(st->Col));
        }
        // STANDARD is the package that holds the predefined exceptions. Its prefix of nine
        // characters is dropped, and the short name is looked up.
        const QString name = st->Name.startsWith(QLatin1String("STANDARD.")) ? st->Name.mid(9) : st->Name;
        for (Frame *x = f; x; x = x->Parent) {
            auto it = x->Exceptions.constFind(name);
            if (it != x->Exceptions.constEnd()) {
                // An exception tied to a number is raised as the Oracle error of that number. A
                // handler then catches it by the number, under whatever name its own scope has
                // given it.
                const int code = x->ExceptionCodes.value(name);
                if (code)
                    throw XeError(code, QStringLiteral("%1").arg(predefinedText(code)));
                throw UserException(it.value(), 0);
            }
        }
        // Reached when no block around declares the name, so a declared exception called like a
        // predefined one takes its place.
        if (predefined().contains(name)) {
            const int code = predefined().value(name);
            throw XeError(code, predefinedText(code));
        }
        throw undeclared(st->Line, st->Col, name);
    }

    // A user's exception is matched by identity, an Oracle error by number. OTHERS matches both,
    // but not EXIT, CONTINUE or RETURN, since these are no XeErrors and never arrive here.
    bool handles(const PHandler &h, const XeError &e, Frame *f)
    {
        const auto *user = dynamic_cast<const UserException *>(&e);
        for (const QString &n : h.Names) {
            if (n == QLatin1String("OTHERS"))
                return true;
            const QString name = n.startsWith(QLatin1String("STANDARD.")) ? n.mid(9) : n;
            if (!user && predefined().value(name, -1) == e.Code())
                return true;
            if (!user && e.Code() == 1403 && name == QLatin1String("NO_DATA_FOUND"))
                return true;
            for (Frame *x = f; x; x = x->Parent) {
                if (!x->Exceptions.contains(name))
                    continue;
                if (user && user->Id == x->Exceptions.value(name))
                    return true;
                if (!user && x->ExceptionCodes.value(name) == e.Code())
                    return true;
                // The nearest declaration of the name decides. One further out is hidden and must
                // not match, even if its number or identity would.
                break;
            }
        }
        return false;
    }

    // An autonomous block runs in a transaction of its own (XeAutonomous),
    // its handlers too; RETURN ends it normally.
    void runBlock(const PBlockP &b, Frame *parent, Ctx &c, const QString &source)
    {
        // The flag at the end of the autonomous transaction says whether the block ended normally.
        // RETURN is thrown but counts as a normal end, so it has a catch of its own before the
        // general one.
        if (!b->Autonomous) {
            runBlockBody(b, parent, c, source);
            return;
        }
        s.BeginAutonomous();
        try {
            runBlockBody(b, parent, c, source);
        } catch (const ReturnSignal &) {
            s.EndAutonomous(true);
            throw;
        } catch (...) {
            s.EndAutonomous(false);
            throw;
        }
        s.EndAutonomous(true);
    }

    // Runs a block in a new frame: declarations, statements and, on an error, the first handler
    // that fits. An error none of them handles goes on to the block around.
    void runBlockBody(const PBlockP &b, Frame *parent, Ctx &c, const QString &source)
    {
        Frame fr;
        fr.Parent = parent;
        fr.Source = source;
        if (parent) {
            fr.Package = parent->Package;
            fr.Schema = parent->Schema;
        }
        // Stands outside the try on purpose: an error in a declaration belongs to the enclosing
        // block, and this block's own handlers do not see it.
        declare(b->Decls, &fr, c);
        try {
            execList(b->Body, &fr, c);
        } catch (const XeError &e) {
            for (const PHandler &h : b->Handlers) {
                if (!handles(h, e, &fr))
                    continue;
                // What SQLCODE, SQLERRM and a bare RAISE refer to is saved, because a handler may
                // contain a block with handlers of its own, and the outer error must be current
                // again afterwards.
                const int savedCode = c.ErrCode;
                const QString savedMsg = c.ErrMsg;
                const std::exception_ptr savedCurrent = c.Current;
                if (dynamic_cast<const UserException *>(&e)) {
                    c.ErrCode = 1;
                    c.ErrMsg = QStringLiteral("User-Defined Exception");
                } else {
                    // SQLCODE is 100 for NO_DATA_FOUND and otherwise the negative number:
                    // ORA-00942 gives -942.
                    c.ErrCode = e.Code() == 1403 ? 100 : -e.Code();
                    c.ErrMsg = e.Message();
                }
                c.Current = std::current_exception();
                struct Restore {
                    Ctx &c;
                    int code;
                    QString msg;
                    std::exception_ptr cur;
                    // Runs when the handler is done and also when it throws, so that the code
                    // after the block no longer sees the handled error.
                    ~Restore()
                    {
                        c.ErrCode = code;
                        c.ErrMsg = msg;
                        c.Current = cur;
                    }
                } restore{c, savedCode, savedMsg, savedCurrent};
                c.RaiseLine = 0; // handled: a later error has its own place
                c.Trace.clear();
                // The handler runs in the frame of the block and sees its variables. An error it
                // raises leaves this block, as its other handlers are not asked again.
                execList(h.Body, &fr, c);
                return;
            }
            throw;
        }
    }

    // ---- calls ----
    bool builtin(const QStringList &parts, const ExprP &call, Frame *f, Ctx &c)
    {
        // Answers the built-in procedures by their full name. True means the call has been done;
        // false means the name is none of these and is to be looked up as a stored routine.
        const QString n = parts.join(QLatin1Char('.'));
        const QList<ExprP> args = call->K == Expr::Func ? call->Args : QList<ExprP>();
        auto arg = [&](int i) { return eval(args[i], f, c); };
        auto need = [&](int lo, int hi) {
            if (args.size() < lo || args.size() > hi)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00306: wrong number or types of arguments in "
                                                   "call to '%3'").arg(call->Line).arg(call->Col).arg(parts.last()));
        };
        if (n == QLatin1String("DBMS_OUTPUT.PUT_LINE")) {
            need(1, 1);
            s.PutOutput(text(arg(0), s), true);
        } else if (n == QLatin1String("DBMS_OUTPUT.PUT")) {
            need(1, 1);
            s.PutOutput(text(arg(0), s), false);
        } else if (n == QLatin1String("DBMS_OUTPUT.NEW_LINE")) {
            s.PutOutput(QString(), true);
        } else if (n == QLatin1String("DBMS_OUTPUT.ENABLE")) {
            need(0, 1);
            s.SetOutputEnabled(true);
        } else if (n == QLatin1String("DBMS_OUTPUT.DISABLE")) {
            s.SetOutputEnabled(false);
        } else if (n == QLatin1String("DBMS_OUTPUT.GET_LINE")) {
            need(2, 2);
            QString line;
            const bool got = s.TakeOutputLine(line);
            // An empty line is handed out as null, like any empty text. The status in the second
            // argument is 0 when a line came and 1 when there was none, and so tells the two cases
            // apart.
            assign(args[0], {got && !line.isEmpty() ? QVariant(line) : QVariant(), XeKind::String}, f, c);
            assign(args[1], {qlonglong(got ? 0 : 1), XeKind::Integer}, f, c);
        } else if (n == QLatin1String("DBMS_RANDOM.INITIALIZE") || n == QLatin1String("DBMS_RANDOM.SEED") ||
                   n == QLatin1String("DBMS_RANDOM.TERMINATE")) {
            // The arguments are evaluated for their errors and effects, and nothing else happens.
            for (int i = 0; i < args.size(); ++i)
                arg(i);
        } else if (n == QLatin1String("DBMS_UTILITY.COMPILE_SCHEMA")) {
            need(1, 3);
            compileSchema(text(arg(0), s).toUpper());
        } else if (n == QLatin1String("DBMS_STATS.GATHER_TABLE_STATS") || n == QLatin1String("DBMS_STATS.GATHER_SCHEMA_STATS")) {
            QString owner;
            QString table;
            // Arguments may be given by name or by place. Those that are neither the owner nor the
            // table are evaluated and ignored.
            for (int i = 0; i < args.size(); ++i) {
                const QString an = call->ArgNames.value(i).toUpper();
                const QString v = text(arg(i), s).toUpper();
                if (an == QLatin1String("OWNNAME") || (an.isEmpty() && i == 0))
                    owner = v;
                else if (an == QLatin1String("TABNAME") || (an.isEmpty() && i == 1))
                    table = v;
            }
            QStringList tables;
            // For a whole schema, the tables are taken from the dictionary, and each is analyzed
            // with a command of its own.
            if (n.endsWith(QLatin1String("TABLE_STATS")))
                tables << table;
            else
                for (const QVariantList &r : XeRows(s.Db(), QStringLiteral("SELECT TABLE_NAME FROM dict.\"XE$TAB\" WHERE OWNER = ?"), {owner}))
                    tables << r[0].toString();
            for (const QString &t : tables)
                s.ExecuteText(QStringLiteral("analyze table %1.%2 compute statistics").arg(XeQuote(owner), XeQuote(t)), nullptr, nullptr);
        } else if (n == QLatin1String("DBMS_LOCK.SLEEP")) {
            need(1, 1);
            const double seconds = convertTo(arg(0), XeKind::Number, -1, s).toDouble();
            const qint64 until = QDateTime::currentMSecsSinceEpoch() + qint64(seconds * 1000);
            // Sleeps in short pieces of 20 milliseconds, so that a cancelled call ends soon and
            // not after the full time.
            while (QDateTime::currentMSecsSinceEpoch() < until) {
                s.CheckInterrupted();
                QThread::msleep(20);
            }
        } else if (n == QLatin1String("RAISE_APPLICATION_ERROR")) {
            need(2, 3);
            const qint64 code = convertTo(arg(0), XeKind::Integer, -1, s).toLongLong();
            const QString msg = text(arg(1), s);
            // The allowed numbers run from -20999 to -20000. A number outside them is an error
            // itself and hides the message the caller meant to give.
            if (code > -20000 || code < -20999)
                throw XeError(21000, QStringLiteral("error number argument to raise_application_error of %1 is out of range").arg(code));
            throw XeError(int(-code), msg);
        } else if (n.startsWith(QLatin1String("DBMS_LOB.")) && lob(n.mid(9), call, args, f, c)) {
        } else if (n.startsWith(QLatin1String("DBMS_APPLICATION_INFO."))) {
            for (int i = 0; i < args.size(); ++i)
                arg(i);
        } else if (n == QLatin1String("DBMS_SESSION.SET_NLS")) {
            need(2, 2);
            // The call is the same as the ALTER SESSION command, so it is put together as one and
            // run by the session.
            s.ExecuteText(QStringLiteral("alter session set %1 = %2").arg(text(arg(0), s), text(arg(1), s)), nullptr, nullptr);
        } else if (n.startsWith(QLatin1String("DBMS_")) || n.startsWith(QLatin1String("UTL_")) ||
                   n.startsWith(QLatin1String("SYS.DBMS_"))) {
            // Other built-in packages are refused by name here, where a search in the catalog
            // would end in a message about an undeclared identifier.
            throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00999: implementation restriction (may be "
                                               "temporary) %3 is not supported by the XE stand-in")
                                    .arg(call->Line).arg(call->Col).arg(n));
        } else {
            return false;
        }
        return true;
    }

    // The procedures of DBMS_LOB on CLOB and BLOB variables (the functions
    // GETLENGTH, SUBSTR and INSTR are SQL's).
    bool lob(const QString &n, const ExprP &call, const QList<ExprP> &args, Frame *f, Ctx &c)
    {
        // True when n is one of these procedures. The LOB is changed in the variable itself, so
        // the first argument has to be a variable and not an expression.
        auto need = [&](int lo, int hi) {
            if (args.size() < lo || args.size() > hi)
                wrongArguments(call->Line, call->Col, n);
        };
        auto lobVar = [&]() -> Var & {
            int used = 0;
            Var *v = args.isEmpty() || args[0]->K != Expr::Name ? nullptr : findVarParts(f, args[0]->Parts, &used);
            // A plain variable of kind CLOB or BLOB is needed; fields and elements of collections
            // are refused as wrong arguments.
            if (!v || used != args[0]->Parts.size() || (v->Kind != XeKind::Clob && v->Kind != XeKind::Blob))
                wrongArguments(call->Line, call->Col, n);
            if (v->Constant)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00363: expression '%3' cannot be used as an "
                                                   "assignment target").arg(args[0]->Line).arg(args[0]->Col).arg(args[0]->Parts.join(u'.')));
            return *v;
        };
        auto isNull = [](const QVariant &v) { return !v.isValid() || v.isNull(); };
        auto integer = [&](int i) -> qint64 {
            const Value v = eval(args[i], f, c);
            if (isNull(v.V))
                throw XeError(21560, QStringLiteral("argument %1 is null, invalid, or out of range").arg(i + 1));
            return convertTo(v, XeKind::Integer, -1, s).toLongLong();
        };
        // A null LOB has no locator and cannot be written to, while an empty one can. That is why
        // CREATETEMPORARY stores a value that is empty but not null.
        auto located = [&](Var &v) {
            if (isNull(v.Value))
                throw XeError(22275, QStringLiteral("invalid LOB locator specified"));
        };
        if (n == QLatin1String("CREATETEMPORARY")) {
            need(2, 3);
            Var &v = lobVar();
            for (int i = 1; i < args.size(); ++i)
                eval(args[i], f, c);
            // Both expressions build empty values that are not null to Qt. The default
            // constructors would give null ones, and the next call on the LOB would fail with
            // ORA-22275.
            v.Value = v.Kind == XeKind::Blob ? QVariant(QByteArray("")) : QVariant(QString(QLatin1String("")));
        } else if (n == QLatin1String("FREETEMPORARY")) {
            need(1, 1);
            lobVar().Value = QVariant();
        } else if (n == QLatin1String("OPEN") || n == QLatin1String("CLOSE")) {
            need(1, 2);
            // Opening and closing have no state here. The calls merely check that there is a LOB.
            located(lobVar());
        } else if (n == QLatin1String("APPEND")) {
            need(2, 2);
            Var &v = lobVar();
            located(v);
            const Value src = eval(args[1], f, c);
            if (isNull(src.V))
                throw XeError(22275, QStringLiteral("invalid LOB locator specified"));
            if (v.Kind == XeKind::Blob)
                v.Value = v.Value.toByteArray() + convertTo(src, XeKind::Blob, -1, s).toByteArray();
            else
                v.Value = v.Value.toString() + convertTo(src, XeKind::Clob, -1, s).toString();
        } else if (n == QLatin1String("WRITEAPPEND") || n == QLatin1String("WRITE")) {
            const bool append = n == QLatin1String("WRITEAPPEND");
            need(append ? 3 : 4, append ? 3 : 4);
            Var &v = lobVar();
            located(v);
            // WRITEAPPEND has no offset: its buffer is the third argument, while WRITE has the
            // offset third and the buffer fourth.
            const qint64 amount = integer(1);
            const qint64 offset = append ? 0 : integer(2);
            const Value buffer = eval(args[append ? 2 : 3], f, c);
            // The same for both kinds of LOB; a gap past the end is filled
            // with zero bytes in a BLOB and blanks in a CLOB.
            auto write = [&](auto cur, auto data, auto fill) {
                if (amount < 1 || amount > data.size())
                    throw XeError(21560, QStringLiteral("argument 2 is null, invalid, or out of range"));
                // Offsets count from 1, positions in the value from 0. Writing 2 characters at
                // offset 6 of "abc" gives position 5: four blanks are added for a length of 7, and
                // the last two are replaced, so two blanks remain as the gap.
                const qint64 at = append ? cur.size() : offset - 1;
                if (at < 0)
                    throw XeError(21560, QStringLiteral("argument 3 is null, invalid, or out of range"));
                if (cur.size() < at + amount)
                    cur.append(decltype(cur)(at + amount - cur.size(), fill));
                cur.replace(at, amount, data.left(amount));
                v.Value = cur;
            };
            if (v.Kind == XeKind::Blob)
                write(v.Value.toByteArray(), convertTo(buffer, XeKind::Blob, -1, s).toByteArray(), '\0');
            else
                write(v.Value.toString(), convertTo(buffer, XeKind::Clob, -1, s).toString(), u' ');
        } else if (n == QLatin1String("TRIM")) {
            need(2, 2);
            Var &v = lobVar();
            located(v);
            const qint64 len = integer(1);
            const qint64 size = v.Kind == XeKind::Blob ? v.Value.toByteArray().size() : v.Value.toString().size();
            // Trimming can shorten a LOB but not lengthen it, so a length beyond its end is an
            // error.
            if (len < 0 || len > size)
                throw XeError(22926, QStringLiteral("specified trim length is greater than current LOB value's length"));
            if (v.Kind == XeKind::Blob)
                v.Value = v.Value.toByteArray().left(len);
            else
                v.Value = v.Value.toString().left(len);
        } else {
            return false;
        }
        return true;
    }

    // Tells the check before a run that a name needs no lookup. It goes by prefixes, so an
    // unsupported built-in passes the check and is refused when the call is reached.
    bool isBuiltinName(const QStringList &parts)
    {
        const QString n = parts.join(QLatin1Char('.'));
        return n.startsWith(QLatin1String("DBMS_")) || n.startsWith(QLatin1String("UTL_")) ||
               n.startsWith(QLatin1String("SYS.DBMS_")) || n == QLatin1String("RAISE_APPLICATION_ERROR");
    }

    // Judges each unit by whether it can be read; tables and calls in it are not looked up. The
    // parsing is done for all units before the transaction starts, so the dictionary is locked for
    // the updates alone.
    void compileSchema(const QString &schema)
    {
        // Every unit is read again; its status follows.
        const QList<QVariantList> rows =
            XeRows(s.Db(), QStringLiteral("SELECT NAME, TYPE, TEXT FROM dict.\"XE$SOURCE\" WHERE OWNER = ?"), {schema});
        QList<std::tuple<QString, QString, bool>> statuses;
        for (const QVariantList &r : rows) {
            bool ok = true;
            try {
                parseUnit(r[2].toString());
            } catch (const XeError &) {
                ok = false;
            }
            statuses.append({r[0].toString(), r[1].toString(), ok});
        }
        s.BeginDdl();
        try {
            for (const auto &[name, type, ok] : statuses)
                XeExec(s.Db(), QStringLiteral("UPDATE dict.\"XE$OBJ\" SET STATUS = ? WHERE OWNER = ? AND OBJECT_NAME = ? AND OBJECT_TYPE = ?"),
                       {ok ? QStringLiteral("VALID") : QStringLiteral("INVALID"), schema, name, type});
            s.EndDdl(true);
        } catch (...) {
            s.EndDdl(false);
            throw;
        }
    }

    // Runs a call statement. A method of a collection is tried first, as variables hide routines,
    // then the built-in procedures, then local and stored routines.
    void call(const ExprP &callExpr, Frame *f, Ctx &c, Value *result)
    {
        const QStringList parts = callExpr->Parts;
        // v.DELETE(i), v.EXTEND(n), v.TRIM; also of an element or field: v(i).EXTEND, r.f.DELETE
        int used = 0;
        if (Var *v = findVarParts(f, parts, &used); v && (v->IsRecord || v->IsCollection) && multiLevel(*v, stepsOf(*callExpr, used))) {
            const Place p = walk(v, stepsOf(*callExpr, used), f, c, false, callExpr->Line, callExpr->Col);
            // The path leads to a field or an element and not to a method, so there is nothing to
            // call.
            if (p.Method.isEmpty())
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00221: '%3' is not a procedure or is undefined")
                                        .arg(callExpr->Line).arg(callExpr->Col).arg(parts.join(u'.')));
            if (v->Constant)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00363: expression '%3' cannot be used as an "
                                                   "assignment target").arg(callExpr->Line).arg(callExpr->Col).arg(parts.mid(0, used).join(u'.')));
            // The arguments are evaluated before the method changes the collection, and method()
            // gets their values alone.
            QList<Value> args;
            for (const ExprP &a : p.MethodArgs)
                args << eval(a, f, c);
            method(*p.V, p.Method, args, true, callExpr->Line, callExpr->Col);
            return;
        }
        // The simple form, with the method's name directly after the variable. The variable's name
        // takes one part, or two for a variable of a package.
        if (Var *v = findVarParts(f, parts, &used); v && v->IsCollection && used == parts.size() - 1 && callExpr->Member.isEmpty()) {
            if (v->Constant)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00363: expression '%3' cannot be used as an "
                                                   "assignment target").arg(callExpr->Line).arg(callExpr->Col).arg(parts.mid(0, used).join(u'.')));
            QList<Value> args;
            if (callExpr->K == Expr::Func)
                for (const ExprP &a : callExpr->Args)
                    args << eval(a, f, c);
            method(*v, parts.last(), args, true, callExpr->Line, callExpr->Col);
            return;
        }
        if (builtin(parts, callExpr, f, c))
            return;
        Target t;
        if (!resolve(f, parts, t))
            throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00201: identifier '%3' must be declared\n"
                                               "ORA-06550: line %1, column %2:\nPL/SQL: Statement ignored")
                                    .arg(callExpr->Line).arg(callExpr->Col).arg(parts.join(QLatin1Char('.'))));
        callTarget(t, callExpr, f, c, result);
    }

    // Chooses the overload, binds the arguments, runs the routine and hands results back.
    // Arguments are evaluated in the caller's frame f, and the routine runs in a new frame that
    // does not see the caller's variables.
    void callTarget(const Target &t, const ExprP &callExpr, Frame *f, Ctx &c, Value *result)
    {
        const QList<ExprP> args = callExpr->K == Expr::Func ? callExpr->Args : QList<ExprP>();
        const QStringList argNames = callExpr->K == Expr::Func ? callExpr->ArgNames : QStringList();
        // The overload whose parameters take these arguments.
        const PRoutine *routine = nullptr;
        for (const PRoutine *r : t.Candidates) {
            // A caller that passes a place for the result wants a function, one that passes none a
            // procedure, and the other kind is not considered.
            if ((result != nullptr) != r->IsFunction)
                continue;
            // An overload fits by the number and the names of the arguments, and by whether the
            // missing ones have defaults. The first that fits is taken, in the order of the
            // source; types are not compared.
            bool fits = args.size() <= r->Params.size();
            QSet<QString> given;
            for (int i = 0; fits && i < args.size(); ++i) {
                const QString an = argNames.value(i);
                if (an.isEmpty()) {
                    given.insert(r->Params[i].Name);
                } else {
                    bool known = false;
                    for (const PParam &p : r->Params)
                        if (p.Name == an)
                            known = true;
                    // A named argument must exist and must not have been given already, by place
                    // or by name: f(1, a => 2) does not fit if a is the first parameter.
                    fits = known && !given.contains(an);
                    given.insert(an);
                }
            }
            for (const PParam &p : r->Params)
                if (fits && !given.contains(p.Name) && !p.Default)
                    fits = false;
            if (fits) {
                routine = r;
                break;
            }
        }
        if (!routine)
            throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00306: wrong number or types of arguments in call to '%3'\n"
                                               "ORA-06550: line %1, column %2:\nPL/SQL: Statement ignored")
                                    .arg(callExpr->Line).arg(callExpr->Col).arg(t.Display.section(u'.', -1)));
        // The guard that counts down is made after this test, so the count is taken back by hand
        // before the error is thrown.
        if (++c.Depth > 200) {
            --c.Depth;
            throw XeError(6500, QStringLiteral("PL/SQL: storage error"));
        }
        struct Depth {
            Ctx &c;
            ~Depth() { --c.Depth; }
        } depth{c};

        Frame rf;
        if (t.Local) {
            // a local routine sees the block that declares it
            rf.Parent = t.Local;
            rf.Source = t.Local->Source;
            rf.Package = t.Local->Package;
            rf.Schema = t.Local->Schema;
        } else {
            // The parent is the package's frame, or none for a standalone routine. The caller's
            // frame is no parent, so a stored routine cannot see the variables of whoever calls
            // it.
            rf.Parent = t.PackageFrame;
            rf.Source = t.U->Text;
            rf.Package = t.PackageFrame ? t.PackageFrame->Package : QString();
            rf.Schema = t.U->Owner;
        }
        // Sorts the arguments by the name of their parameter, whichever way they were given, so
        // the steps below need not tell the two apart.
        QHash<QString, ExprP> argOf;
        for (int i = 0; i < args.size(); ++i)
            argOf.insert(argNames.value(i).isEmpty() ? routine->Params[i].Name : argNames.value(i), args[i]);
        for (const PParam &p : routine->Params) {
            Var v = makeVar(p.Type, &rf);
            v.MaxLength = -1; // parameters take their argument's length
            const ExprP a = argOf.value(p.Name);
            // What comes back through OUT must be stored somewhere, so the argument has to be
            // something assignable. This is checked before the routine runs.
            if (p.Mode != QLatin1String("IN") && a && a->K != Expr::Name && a->K != Expr::Bind && a->K != Expr::Func)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00363: expression '%3' cannot be used as an "
                                                   "assignment target").arg(a->Line).arg(a->Col).arg(p.Name));
            if (v.IsAggregate()) {
                // records, collections and cursor variables are passed whole
                if (p.Mode != QLatin1String("OUT") && a) {
                    Var tmp;
                    const Var *src = aggregateValue(a, f, c, tmp);
                    if (!src)
                        wrongArguments(callExpr->Line, callExpr->Col, t.Display.section(u'.', -1));
                    copyAggregate(v, *src, a->Line, a->Col);
                }
            } else if (p.Mode != QLatin1String("OUT")) {
                if (a)
                    v.Value = convertTo(eval(a, f, c), v.Kind, -1, s);
                else if (p.Default)
                    v.Value = convertTo(eval(p.Default, &rf, c), v.Kind, -1, s);
            }
            // An IN parameter may not be changed inside the routine. An OUT parameter starts as
            // null, whatever its argument holds.
            v.Constant = p.Mode == QLatin1String("IN");
            rf.Vars.insert(p.Name, v);
        }
        QList<XeBind> *savedBinds = c.Binds;
        // The context is shared with the caller, so the host variables are hidden for the time of
        // the call and put back on each way out. A local routine is part of the block and keeps
        // them.
        if (!t.Local)
            c.Binds = nullptr; // a stored unit sees no host variables
        bool returned = false;
        ReturnSignal ret;
        // A stored unit's SQL resolves names as its owner unless it is of
        // AUTHID CURRENT_USER; the caller's arguments and results are the caller's.
        const bool invoker = t.Local || (t.PackageFrame ? t.PackageFrame->CurrentUser : t.U->CurrentUser);
        try {
            // The scope ends with the try block, also when an exception leaves it. The arguments
            // were evaluated before it and the results are stored after it, both under the
            // caller's names.
            SchemaScope runAs(s, invoker ? QString() : t.U->Owner);
            runBlock(routine->Block, &rf, c, rf.Source);
        } catch (const ReturnSignal &r) {
            returned = true;
            ret = r;
        } catch (const XeError &) {
            c.Binds = savedBinds;
            if (!t.Local) {
                const QString unitName = t.PackageFrame ? t.PackageFrame->Package : t.U->Owner + QLatin1Char('.') + t.U->Name;
                // Adds the line of this unit to the trace and sets the line back to 0, so the
                // statement that made the call is noted next, for the unit around. The trace thus
                // grows from the inside outwards.
                c.Trace << QStringLiteral("ORA-06512: at \"%1\", line %2").arg(unitName).arg(c.RaiseLine);
                c.RaiseLine = 0;
            }
            throw;
        } catch (...) {
            c.Binds = savedBinds;
            throw;
        }
        c.Binds = savedBinds;
        if (routine->IsFunction) {
            // The body came to its end without RETURN, which is an error for a function and the
            // normal end of a procedure.
            if (!returned)
                throw XeError(6503, QStringLiteral("PL/SQL: Function returned without value"));
            if (result) {
                const XeKind k = kindOf(routine->Return);
                // A variable of the declared return type tells whether a record or collection is
                // due, and the returned one is copied into it with the checks of an assignment.
                Var declared = makeVar(routine->Return, &rf);
                if (declared.IsAggregate()) {
                    if (!ret.Agg)
                        wrongType(callExpr->Line, callExpr->Col);
                    copyAggregate(declared, *ret.Agg, callExpr->Line, callExpr->Col);
                    result->Agg = std::make_shared<Var>(declared);
                } else if (ret.Agg) {
                    wrongType(callExpr->Line, callExpr->Col);
                } else {
                    // The value is converted to the declared type. With %TYPE the kind of the
                    // returned value is kept instead, because the type has no name to derive a
                    // kind from.
                    result->V = convertTo({ret.Value, ret.Kind}, routine->Return.Of.isEmpty() ? k : ret.Kind, -1, s);
                    result->K = routine->Return.Of.isEmpty() ? k : ret.Kind;
                }
            }
        }
        // Reached after a normal end alone: if the routine fails, the arguments keep the values
        // they had before the call, as PL/SQL does for parameters passed by copy.
        for (const PParam &p : routine->Params) {
            if (p.Mode == QLatin1String("IN"))
                continue;
            const ExprP a = argOf.value(p.Name);
            if (!a)
                continue;
            const Var &v = rf.Vars[p.Name];
            if (v.IsAggregate()) {
                Var *dst = aggregateTarget(a, f, c);
                if (!dst)
                    wrongArguments(callExpr->Line, callExpr->Col, t.Display.section(u'.', -1));
                copyAggregate(*dst, v, a->Line, a->Col);
                continue;
            }
            assign(a, {v.Value, v.Kind}, f, c);
        }
    }

    // ---- checks before a block runs ----
    void checkStatements(const QList<PStmtP> &list, Frame *f)
    {
        for (const PStmtP &st : list)
            check(st, f);
    }

    // The schema a unit's declarations and static SQL are compiled in: its
    // owner's, also for AUTHID CURRENT_USER (a block's: the session's).
    QString declaredIn(const Frame *f) const { return f && !f->Schema.isEmpty() ? f->Schema : s.CurrentSchema(); }

    // Looks each table up as the running statement will: through synonyms, then as table, view or
    // dictionary view. The error has Oracle's double form, with the statement ignored as the
    // second part.
    void checkTables(const QStringList &tables, int line, int col, const Frame *f)
    {
        const XeCatalog &cat = s.Catalog();
        for (const QString &t : tables) {
            const QStringList parts = t.split(u'.');
            QString owner = parts.size() > 1 ? parts[0] : declaredIn(f);
            QString name = parts.last();
            bool viaSynonym = false;
            try {
                // The name and owner are replaced by those of the object behind a synonym. The
                // last argument tells which names are views of the server, which have no entry of
                // their own in the catalog.
                viaSynonym = cat.ResolveSynonym(owner, name, parts.size() > 1, &XeDictionary::IsServerView);
            } catch (const XeError &e) {
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPL/SQL: ORA-%3: %4\nORA-06550: line %1, column %2:\n"
                                                   "PL/SQL: SQL Statement ignored")
                                        .arg(line)
                                        .arg(col)
                                        .arg(e.Code(), 5, 10, QLatin1Char('0'))
                                        .arg(e.Text()));
            }
            if (cat.Table(owner, name) || cat.View(owner, name))
                continue;
            if ((parts.size() == 1 || owner == QLatin1String("SYS") || owner == QLatin1String("PUBLIC") || viaSynonym) &&
                XeDictionary::Find(name))
                continue;
            throw XeError(6550, QStringLiteral("line %1, column %2:\nPL/SQL: ORA-00942: table or view does not exist\n"
                                               "ORA-06550: line %1, column %2:\nPL/SQL: SQL Statement ignored").arg(line).arg(col));
        }
    }

    // Looks for the tables and procedures a statement names before anything runs, so that a block
    // with an unknown name in its last line has not already changed data. Expressions are not
    // checked.
    void check(const PStmtP &st, Frame *f)
    {
        switch (st->K) {
        case PStmt::Sql:
            checkTables(tablesOf(st->SqlStmt), st->Line, st->Col, f);
            break;
        case PStmt::Call: {
            const QStringList parts = st->CallExpr->Parts;
            if (isBuiltinName(parts))
                break;
            // A name that is a variable is taken as the start of a method call, such as v.EXTEND.
            // The call itself is checked when it runs.
            if (find(f, parts[0]))
                break; // a method of a collection variable
            Target t;
            bool found = false;
            try {
                found = resolve(f, parts, t);
            } catch (const XeError &) {
                throw;
            }
            if (!found)
                throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00201: identifier '%3' must be declared\n"
                                                   "ORA-06550: line %1, column %2:\nPL/SQL: Statement ignored")
                                        .arg(st->Line).arg(st->Col).arg(parts.join(QLatin1Char('.'))));
            break;
        }
        case PStmt::If:
        case PStmt::Case:
            for (const auto &b : st->Branches)
                checkStatements(b.second, f);
            checkStatements(st->Else, f);
            break;
        case PStmt::Block: {
            // The block's names as they will be: variables (without values)
            // and its procedures and functions.
            Frame declared = innerFrame(f);
            // Names are collected first and the local routines checked after, since a routine may
            // call another that is declared later. The variables have no values here; it is enough
            // that their names exist.
            for (const PDecl &d : st->Inner->Decls) {
                if (d.K == PDecl::Cursor) {
                    auto q = std::make_shared<Stmt>();
                    q->K = Stmt::Query;
                    q->Sel = d.Query;
                    checkTables(tablesOf(q), d.Line, d.Col, f);
                }
                if (d.K == PDecl::Variable)
                    declared.Vars.insert(d.Name, Var{});
                if (d.K == PDecl::RoutineDecl && d.Routine->Block)
                    declared.Routines[d.Name].append(d.Routine);
            }
            for (const PDecl &d : st->Inner->Decls) {
                if (d.K != PDecl::RoutineDecl || !d.Routine->Block)
                    continue;
                // The parameters are added so that a method call on one of them is not mistaken
                // for an unknown procedure.
                Frame rf = innerFrame(&declared);
                for (const PParam &p : d.Routine->Params)
                    rf.Vars.insert(p.Name, Var{});
                auto body = std::make_shared<PStmt>();
                body->K = PStmt::Block;
                body->Inner = d.Routine->Block;
                check(body, &rf);
            }
            checkStatements(st->Inner->Body, &declared);
            for (const PHandler &h : st->Inner->Handlers)
                checkStatements(h.Body, &declared);
            break;
        }
        case PStmt::ForAll:
            checkTables(tablesOf(st->SqlStmt), st->Line, st->Col, f);
            break;
        case PStmt::Open:
            if (st->Query) {
                // OPEN cursor_variable FOR a static query: its tables are known now
                auto q = std::make_shared<Stmt>();
                q->K = Stmt::Query;
                q->Sel = st->Query;
                checkTables(tablesOf(q), st->Line, st->Col, f);
            }
            break;
        case PStmt::ForCursor:
            if (st->Query) {
                auto q = std::make_shared<Stmt>();
                q->K = Stmt::Query;
                q->Sel = st->Query;
                checkTables(tablesOf(q), st->Line, st->Col, f);
            }
            checkStatements(st->Body, f);
            break;
        case PStmt::Loop:
        case PStmt::While:
        case PStmt::ForRange:
            checkStatements(st->Body, f);
            break;
        default:
            break;
        }
    }

    // A block is checked as if it were a nested statement, so that declarations, body and handlers
    // go through the same code.
    void checkBlock(const PBlockP &b, Frame *f)
    {
        auto wrapper = std::make_shared<PStmt>();
        wrapper->K = PStmt::Block;
        wrapper->Inner = b;
        check(wrapper, f);
    }

    // ---- triggers ----
    QHash<QString, PBlockP> triggerBlocks; // body text -> parsed block

    // The frame a trigger body runs in: NEW and OLD (row triggers) and
    // INSERTING / UPDATING / DELETING.
    static void triggerFrame(Frame &top, const XeTriggerDef &t, const XeTableDef &table, const QString &event,
                             const QHash<QString, QVariant> *newRow, const QHash<QString, QVariant> *oldRow)
    {
        // The frame takes the place of an outer block, so the trigger's body finds NEW, OLD and
        // the three flags like variables declared around it.
        top.Source = t.Body;
        top.Schema = t.Owner;
        auto record = [&](const QHash<QString, QVariant> *values) {
            Var v;
            v.IsRecord = true;
            for (const XeColumnDef &c : table.Columns) {
                v.Fields << c.Name;
                v.FieldKinds.insert(c.Name, c.Kind());
                // Without a row, when the trigger is checked at CREATE or the event has no such
                // side, the record has all its columns with null values.
                v.FieldValues.insert(c.Name, values ? values->value(c.Name) : QVariant());
            }
            return v;
        };
        // A statement trigger has no row and does not get the two names, so using them there is an
        // error. The names are those chosen by REFERENCING.
        if (t.EachRow) {
            top.Vars.insert(t.NewName, record(newRow));
            top.Vars.insert(t.OldName, record(oldRow));
        }
        // The flags compare the first five letters: INSERTING and INSERT share INSER, UPDATING and
        // UPDATE share UPDAT, and DELETING and DELETE share DELET.
        for (const char *name : {"INSERTING", "UPDATING", "DELETING"}) {
            Var b;
            b.Kind = XeKind::Bool;
            b.Constant = true;
            // INSERTING for INSERT, UPDATING for UPDATE, DELETING for DELETE.
            b.Value = qlonglong(QLatin1String(name).left(5) == QStringView(event).left(5) ? 1 : 0);
            top.Vars.insert(QLatin1String(name), b);
        }
    }

    // Errors of two sorts are kept apart: a wrong name, table or privilege refuses the command,
    // while an error in the body is stored with the trigger and reported by ORA-24344.
    XeResult createTrigger(const QString &text)
    {
        const XeTriggerSource src = ParseTriggerSource(text, s.CurrentSchema());
        const XeTriggerDef &t = src.Def;
        // Creating for oneself on one's own table needs no further right. Another owner, of the
        // trigger or of the table, takes a DBA.
        if ((t.Owner != s.UserName() || t.TableOwner != s.UserName()) && !s.IsDba())
            throw XeError(1031, QStringLiteral("insufficient privileges"));
        const XeCatalog &cat = s.Catalog();
        const XeTableDef *table = cat.Table(t.TableOwner, t.Table);
        if (!table) {
            if (cat.View(t.TableOwner, t.Table))
                throw XeError(25001, QStringLiteral("cannot create this trigger type on views"));
            throw XeError(942, QStringLiteral("table or view does not exist"));
        }
        if (cat.Trigger(t.Owner, t.Name) && !src.OrReplace)
            throw XeError(4081, QStringLiteral("trigger '%1' already exists").arg(t.Name));
        for (const QString &c : t.UpdateColumns)
            if (!table->Column(c))
                throw XeError(904, QStringLiteral("\"%1\": invalid identifier").arg(c));
        const XeTableDef tableCopy = *table;

        // Compiled as Oracle does: errors are kept with the trigger, which
        // stays and is invalid; line numbers count from the body's first line.
        QList<std::tuple<int, int, QString>> errors;
        try {
            // The WHEN condition is only read here, to find errors of syntax. FireTrigger reads it
            // again when the trigger fires.
            if (!t.When.isEmpty()) {
                Parser p(t.When);
                p.ParseStandaloneExpression();
            }
            PParser pp(t.Body);
            const PBlockP b = pp.ParseAnonymous();
            if (t.EachRow)
                checkRowAssignments(b, t);
            Frame top;
            // The trigger is checked against the first of its events, with empty rows. The names
            // in the frame are the same for each event, and their values do not matter for the
            // check.
            triggerFrame(top, t, tableCopy, t.Events.value(0), nullptr, nullptr);
            checkBlock(b, &top);
        } catch (const XeError &e) {
            // Assigning to OLD, or to NEW in an AFTER trigger, refuses the command itself, and
            // nothing is stored.
            if (e.Code() == 4084 || e.Code() == 4085)
                throw; // the trigger is not created
            QString error = e.Code() == 6550 ? e.Text() : QStringLiteral("PL/SQL: ") + e.Message();
            int line = 1;
            int col = 1;
            static const QRegularExpression at(QStringLiteral("^line (\\d+), column (\\d+):\\n"));
            const auto m = at.match(error);
            if (m.hasMatch()) {
                line = m.captured(1).toInt();
                col = m.captured(2).toInt();
                error = error.mid(m.capturedLength());
            }
            errors.append({line, col, error.section(u'\n', 0, 0)});
        }
        s.BeginDdl();
        try {
            XeDdl ddl(s);
            ddl.StoreTrigger(src, text.mid(src.UnitOffset).trimmed(), errors);
            s.EndDdl(true);
        } catch (...) {
            s.EndDdl(false);
            throw;
        }
        // Cleared after the change is stored, so bodies that no trigger has any more do not stay
        // in memory.
        triggerBlocks.clear();
        if (!errors.isEmpty())
            throw XeError(24344, QStringLiteral("success with compilation error"));
        return {};
    }

    // Every statement of a block, nested ones included.
    static void forEachStatement(const QList<PStmtP> &list, const std::function<void(const PStmt &)> &fn)
    {
        // Visits a statement before those inside it, through branches, ELSE, loop bodies, inner
        // blocks and their handlers. Local routines declared in a block are not visited.
        for (const PStmtP &st : list) {
            fn(*st);
            for (const auto &b : st->Branches)
                forEachStatement(b.second, fn);
            forEachStatement(st->Else, fn);
            forEachStatement(st->Body, fn);
            if (st->Inner) {
                forEachStatement(st->Inner->Body, fn);
                for (const PHandler &h : st->Inner->Handlers)
                    forEachStatement(h.Body, fn);
            }
        }
    }

    // OLD is never assigned; NEW only in a BEFORE row trigger (Oracle refuses
    // the trigger at CREATE otherwise).
    static void checkRowAssignments(const PBlockP &b, const XeTriggerDef &t)
    {
        auto wrapper = std::make_shared<PStmt>();
        wrapper->K = PStmt::Block;
        wrapper->Inner = b;
        // Looks at names of two parts, such as NEW.sal, and compares the first with the names the
        // trigger uses for its rows. Anything else is no row value and passes.
        auto target = [&](const ExprP &e) {
            if (!e || e->K != Expr::Name || e->Parts.size() != 2)
                return;
            if (e->Parts[0] == t.OldName)
                throw XeError(4085, QStringLiteral("cannot change the value of an OLD reference variable"));
            if (e->Parts[0] == t.NewName && t.Timing != QLatin1String("BEFORE"))
                throw XeError(4084, QStringLiteral("cannot change NEW values for this trigger type"));
        };
        forEachStatement({wrapper}, [&](const PStmt &st) {
            if (st.K == PStmt::Assign)
                target(st.Target);
            // Values reach a variable by assignment and also through the INTO lists of FETCH,
            // EXECUTE IMMEDIATE and SELECT, so all three are looked at.
            for (const ExprP &e : st.Into)
                target(e);
            if (st.K == PStmt::Sql && st.SqlStmt->Sel)
                for (const ExprP &e : st.SqlStmt->Sel->Into)
                    target(e);
        });
    }

    // Bodies are kept by their text, so a trigger that fires for each of many rows is parsed once.
    // A body with the same text can share the tree, since running it does not change it.
    PBlockP triggerBlock(const QString &body)
    {
        auto it = triggerBlocks.constFind(body);
        if (it != triggerBlocks.constEnd())
            return *it;
        PParser p(body);
        PBlockP b = p.ParseAnonymous();
        triggerBlocks.insert(body, b);
        return b;
    }
};

Engine::Engine(XeServerSession &session) : d(std::make_unique<Impl>(session)) {}
Engine::~Engine() = default;

// The entry for a whole text: a CREATE is compiled and stored, and anything else is run as an
// anonymous block. Errors in a unit's body are stored with it and end in ORA-24344, so the object
// exists afterwards although the call throws.
XeResult Engine::RunText(const QString &text, QList<XeBind> *binds)
{
    XeServerSession &s = d->s;
    QList<Token> toks = Tokenize(text);
    const bool definition = !toks.isEmpty() && toks[0].IsWord("CREATE");
    if (definition) {
        int k = 1;
        if (toks.size() > k + 1 && toks[k].IsWord("OR"))
            k += 2;
        if (toks.size() > k && (toks[k].IsWord("EDITIONABLE") || toks[k].IsWord("NONEDITIONABLE")))
            ++k;
        if (toks.value(k).IsWord("TRIGGER"))
            return d->createTrigger(text);
        std::shared_ptr<Unit> u;
        QString error;
        int line = 1;
        int col = 1;
        try {
            u = d->parseUnit(text);
        } catch (const XeError &e) {
            // Code 6550 is an error of compilation, and the unit is kept as invalid with its
            // message. Any other code, such as 3001 for a feature that is not there, refuses the
            // command.
            if (e.Code() != 6550)
                throw; // not a PL/SQL compilation error: the statement fails as a whole
            error = e.Text();
            const QRegularExpression at(QStringLiteral("^line (\\d+), column (\\d+):\\n"));
            const auto m = at.match(error);
            if (m.hasMatch()) {
                line = m.captured(1).toInt();
                col = m.captured(2).toInt();
                error = error.mid(m.capturedLength());
            }
        }
        // Name and type from the head even when the body does not read.
        int i = 1;
        if (toks.size() > i + 1 && toks[i].IsWord("OR"))
            i += 2;
        if (toks.size() > i && (toks[i].IsWord("EDITIONABLE") || toks[i].IsWord("NONEDITIONABLE")))
            ++i;
        // Type and name are read from the tokens and not from the parsed unit, because there is
        // none when the body has errors and the object must be stored under its name all the same.
        QString type = toks.value(i).Text;
        ++i;
        if (type == QLatin1String("PACKAGE") && toks.value(i).IsWord("BODY")) {
            type += QStringLiteral(" BODY");
            ++i;
        }
        if (type == QLatin1String("TYPE") || type == QLatin1String("LIBRARY") ||
            type == QLatin1String("JAVA"))
            throw XeError(3001, QStringLiteral("unimplemented feature: %1 (the XE stand-in cannot run it)").arg(type));
        QStringList name{toks.value(i).Text};
        if (toks.value(i + 1).IsOp(".")) {
            name << toks.value(i + 2).Text;
        }
        const bool orReplace = toks.size() > 2 && toks[1].IsWord("OR");
        const QString owner = name.size() > 1 ? name[0] : s.CurrentSchema();
        const QString object = name.last();
        // Objects in another schema can be created by a DBA alone.
        if (owner != s.UserName() && !s.IsDba())
            throw XeError(1031, QStringLiteral("insufficient privileges"));
        const QString existing = s.Catalog().ObjectType(owner, object);
        // A package body shares its name with the specification, so a PACKAGE of that name is no
        // clash for it. Any other object of the name is one, and OR REPLACE does not help across
        // types.
        const bool sameKind = existing == type || (type == QLatin1String("PACKAGE BODY") && existing == QLatin1String("PACKAGE"));
        if (!existing.isEmpty() && !sameKind)
            throw XeError(955, QStringLiteral("name is already used by an existing object"));
        if (s.Catalog().Source(owner, object, type) && !orReplace)
            throw XeError(955, QStringLiteral("name is already used by an existing object"));
        // A body without its specification is stored as invalid. An error found earlier is kept in
        // its place, since it comes first in the text.
        if (type == QLatin1String("PACKAGE BODY") && !s.Catalog().Source(owner, object, QStringLiteral("PACKAGE")) && error.isEmpty()) {
            error = QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(object);
        }
        if (u && error.isEmpty()) {
            // The body's calls and tables must exist now, as Oracle compiles them.
            try {
                // A package keeps no cursor variables (its state outlives the cursors).
                QSet<QString> cursorTypes;
                // Types are collected in the order of the declarations, so a cursor type is known
                // when a variable of it follows. A qualified type is that of another package and
                // is not looked up here.
                for (const PDecl &d : u->Decls) {
                    if (d.K == PDecl::TypeDecl && d.TypeDef->K == PTypeDef::RefCursor)
                        cursorTypes.insert(d.Name);
                    if (d.K == PDecl::Variable && ((!d.Type.User && d.Type.Name == QLatin1String("SYS_REFCURSOR")) ||
                                                   (d.Type.User && d.Type.Qual.isEmpty() && cursorTypes.contains(d.Type.Name))))
                        throw XeError(6550, QStringLiteral("line %1, column %2:\nPLS-00994: Cursor Variables cannot be "
                                                           "declared as part of a package").arg(d.Line).arg(d.Col));
                }
                Frame f;
                f.Source = text;
                f.Schema = owner;
                if (type == QLatin1String("PACKAGE BODY"))
                    f.Package = owner + QLatin1Char('.') + object;
                for (const PRoutine &r : u->Routines) {
                    if (!r.Block)
                        continue;
                    Frame rf;
                    rf.Parent = &f;
                    rf.Source = text;
                    rf.Schema = owner;
                    for (const PParam &p : r.Params)
                        rf.Vars.insert(p.Name, Var{});
                    // Looks at the SQL statements that stand directly in the routine's body.
                    // Statements nested deeper and calls of procedures are resolved when they run.
                    for (const PStmtP &st : r.Block->Body)
                        if (st->K == PStmt::Sql)
                            d->check(st, &rf);
                }
            } catch (const XeError &e) {
                error = e.Text();
                const QRegularExpression at(QStringLiteral("^line (\\d+), column (\\d+):\\n"));
                const auto m = at.match(error);
                if (m.hasMatch()) {
                    line = m.captured(1).toInt();
                    col = m.captured(2).toInt();
                    error = error.mid(m.capturedLength());
                }
            }
        }
        // Oracle keeps the unit from its keyword on.
        const int from = u ? u->TextOffset : toks.value(orReplace ? 3 : 1).Pos;
        // From the keyword on, without CREATE OR REPLACE. Line numbers of later errors thus count
        // from the first line of this stored text.
        const QString stored = text.mid(from).trimmed();
        s.BeginDdl();
        try {
            XeDdl ddl(s);
            QList<std::tuple<int, int, QString>> errors;
            if (!error.isEmpty())
                errors.append({line, col, error.section(u'\n', 0, 0)});
            // The unit is stored in either case, and the flag sets whether it is valid. Of the
            // error its first line is kept.
            ddl.StoreUnit(owner, object, type, stored, error.isEmpty(), errors);
            s.EndDdl(true);
        } catch (...) {
            s.EndDdl(false);
            throw;
        }
        // Drops the state of the package, so that its variables start anew at the next use. It
        // happens after the change is stored, so a failed CREATE leaves the state alone.
        d->packages.remove(owner + QLatin1Char('.') + object);
        if (!error.isEmpty())
            throw XeError(24344, QStringLiteral("success with compilation error"));
        return {};
    }

    PParser p(text);
    const PBlockP block = p.ParseAnonymous();
    Frame top;
    top.Source = text;
    // The names are checked before the run, so a block with an unknown table or procedure changes
    // nothing.
    d->checkBlock(block, &top);
    Ctx c;
    c.Binds = binds;
    try {
        // A signal that reaches this level has passed every loop and routine. EXIT and CONTINUE
        // then had no loop, while RETURN is a proper way to end the block.
        d->runBlock(block, &top, c, text);
    } catch (const ExitSignal &) {
        throw XeError(6550, QStringLiteral("line 1, column 1:\nPLS-00376: illegal EXIT statement; it must appear inside a loop"));
    } catch (const ContinueSignal &) {
        throw XeError(6550, QStringLiteral("line 1, column 1:\nPLS-00376: illegal CONTINUE statement; it must appear inside a loop"));
    } catch (const ReturnSignal &) {
        // RETURN ends an anonymous block.
    }
    XeResult r;
    // The client is told the rows of the last DML in the block, also of one inside a called
    // procedure, since the context is the same.
    r.RowsProcessed = c.LastDml;
    return r;
}

// Runs one trigger for one event and row. The changed NEW values of a BEFORE row trigger come back
// through newRow; other changes to that record are lost with the frame.
void Engine::FireTrigger(const XeTriggerDef &t, const XeTableDef &table, const QString &event,
                         QHash<QString, QVariant> *newRow, const QHash<QString, QVariant> *oldRow)
{
    const QString qualified = t.Owner + QLatin1Char('.') + t.Name;
    // An invalid trigger stops the statement that fires it with ORA-04098; it is not skipped.
    if (!t.Valid)
        throw XeError(4098, QStringLiteral("trigger '%1' is invalid and failed re-validation").arg(qualified));
    Frame top;
    Impl::triggerFrame(top, t, table, event, newRow, oldRow);
    // A trigger runs as its owner, whoever changed the table.
    SchemaScope runAs(d->s, t.Owner);
    Ctx c;
    try {
        if (!t.When.isEmpty()) {
            Frame when = innerFrame(&top);
            // The condition was read from its own text, so positions in it refer to that text and
            // not to the body. The frame around still supplies NEW and OLD.
            when.Source = t.When;
            Parser p(t.When);
            if (!d->cond(p.ParseStandaloneExpression(), &when, c))
                return;
        }
        try {
            d->runBlock(d->triggerBlock(t.Body), &top, c, t.Body);
        } catch (const ReturnSignal &) {
        }
    } catch (const UserException &) {
        // A user's exception keeps its type and identity by being passed on as it is. Made into a
        // new XeError, it could no longer be matched by a handler that declares it.
        throw;
    } catch (const XeError &e) {
        // Keeps the code, so that a handler or client reacts to the original error, and adds the
        // line that names the trigger.
        throw XeError(e.Code(), e.Text() + QStringLiteral("\nORA-04088: error during execution of trigger '%1'").arg(qualified));
    }
    // The whole set of values is taken over, changed or not. It is reached after a normal end
    // only: an error has left the function before, and so has a WHEN condition that was not met.
    if (newRow && t.EachRow && t.Timing == QLatin1String("BEFORE"))
        *newRow = top.Vars.value(t.NewName).FieldValues;
}

// Finds out whether a name in SQL is a stored function and what SQL must know of it. False means
// the name is no function at all; a function that exists but cannot be used here raises its own
// error. Nothing is run.
bool Engine::SqlFunction(const QStringList &parts, int argc, XeStoredFunction &out)
{
    XeServerSession &s = d->s;
    const XeCatalog &cat = s.Catalog();
    const QString schema = s.CurrentSchema();
    QString owner;
    QString package;
    QString name;
    // A synonym (private, then public) for a function or a package.
    if (parts.size() <= 2) {
        QString synOwner = schema;
        QString synName = parts[0];
        // Starts again with the object the synonym stands for, now with its owner in front. The
        // parts after the first, such as the function within a package, are kept.
        if (cat.ResolveSynonym(synOwner, synName, false))
            return SqlFunction(QStringList{synOwner, synName} + parts.mid(1), argc, out);
    }
    if (parts.size() == 1 && cat.ObjectType(schema, parts[0]) == QLatin1String("FUNCTION")) {
        owner = schema;
        name = parts[0];
    } else if (parts.size() == 2 && cat.ObjectType(schema, parts[0]) == QLatin1String("PACKAGE")) {
        // With two parts, a package of the current schema comes before a function in a schema of
        // that name.
        owner = schema;
        package = parts[0];
        name = parts[1];
    } else if (parts.size() == 2 && cat.ObjectType(parts[0], parts[1]) == QLatin1String("FUNCTION")) {
        owner = parts[0];
        name = parts[1];
    } else if (parts.size() == 3 && cat.ObjectType(parts[0], parts[1]) == QLatin1String("PACKAGE")) {
        owner = parts[0];
        package = parts[1];
        name = parts[2];
    } else {
        return false;
    }
    QStringList quoted;
    for (const QString &p : parts)
        quoted << QLatin1Char('"') + p + QLatin1Char('"');
    // Made in advance because it serves twice: for a function without the right to execute it and
    // for a name the package does not declare. Both look to the caller like an unknown name.
    const XeError invisible(904, QStringLiteral("%1: invalid identifier").arg(quoted.join(u'.')));
    const QString object = package.isEmpty() ? name : package;
    if (owner != s.UserName() && !s.IsDba()) {
        // Another schema's unit needs EXECUTE, granted to us, a role of ours or PUBLIC.
        QStringList grantees = s.SessionRoles();
        // A grant may be made to the user, to one of the session's roles or to PUBLIC; one match
        // is enough. The owner and a DBA need none.
        grantees << s.UserName() << QStringLiteral("PUBLIC");
        bool granted = false;
        for (const QVariantList &r : XeRows(s.Db(), QStringLiteral("SELECT GRANTEE FROM dict.\"XE$GRANT\" WHERE OWNER = ? AND "
                                                                   "OBJECT_NAME = ? AND PRIVILEGE IN ('EXECUTE', 'ALL')"),
                                            {owner, object}))
            granted = granted || grantees.contains(r[0].toString());
        if (!granted)
            throw invisible;
    }
    const QString type = package.isEmpty() ? QStringLiteral("FUNCTION") : QStringLiteral("PACKAGE");
    const XeSourceDef *src = cat.Source(owner, object, type);
    if (!src || src->Status == QLatin1String("INVALID"))
        throw XeError(6575, QStringLiteral("Package or function %1 is in an invalid state").arg(object));
    // What SQL sees: the standalone function, or what the package's
    // header (CREATE PACKAGE) declares: the body's own routines are private.
    const std::shared_ptr<Unit> u = d->unit(owner, object, type);
    const PRoutine *routine = nullptr;
    bool named = false;
    for (const PRoutine &r : u->Routines) {
        if (r.Name != name || !r.IsFunction)
            continue;
        named = true;
        // The call fits if it has no more arguments than there are parameters and if each
        // parameter beyond them has a default. With three parameters and two arguments, only the
        // third is tested. The first overload that fits is used.
        bool fits = argc <= r.Params.size();
        for (int i = argc; fits && i < r.Params.size(); ++i)
            fits = r.Params[i].Default != nullptr;
        if (fits && !routine)
            routine = &r;
    }
    if (!named)
        throw invisible;
    if (!routine)
        throw XeError(6553, QStringLiteral("PLS-306: wrong number or types of arguments in call to '%1'").arg(name));
    // SQL has no variable that could take a value back, so a function with OUT or IN OUT
    // parameters cannot be used in it.
    for (const PParam &p : routine->Params)
        if (p.Mode != QLatin1String("IN"))
            throw XeError(6572, QStringLiteral("Function %1 has out arguments").arg(name));
    XeKind kind = XeKind::Unknown;
    if (routine->Return.Of.isEmpty() && !routine->Return.User) {
        kind = kindOf(routine->Return);
    } else {
        try {
            // The return type refers to something that must be looked up, so a variable of it is
            // made in the owner's schema and asked for its kind. SQL can use neither records nor
            // collections.
            Frame f;
            f.Schema = owner;
            f.Source = u->Text;
            const Var v = d->makeVar(routine->Return, &f);
            if (v.IsRecord || v.IsCollection)
                throw XeError(902, QStringLiteral("invalid datatype"));
            kind = v.Kind;
        } catch (const XeError &e) {
            // Other failures leave the kind unknown and do not stop the query here; if the type
            // really cannot be found, the call itself will report it.
            if (e.Code() == 902)
                throw;
        }
    }
    // SQL has no boolean type, so such a function can be called from PL/SQL alone.
    if (kind == XeKind::Bool)
        throw XeError(6552, QStringLiteral("PL/SQL: Statement ignored\nORA-06553: PLS-382: expression is of wrong type"));
    // Owner, package and name are joined with the separator character 0x1F, and the package is
    // empty for a standalone function. CallSqlFunction takes the key apart again, so both must
    // keep the three fields and their order.
    out.Key = owner + QChar(0x1f) + package + QChar(0x1f) + name;
    out.Kind = kind;
    out.Deterministic = routine->Deterministic;
    return true;
}

// Called back while a SQL statement runs, once for each value it needs. The arguments come as
// SQLite's values with their kinds, and the result goes back in the same form.
QVariant Engine::CallSqlFunction(const QString &key, const QList<XeKind> &kinds, const QVariantList &args)
{
    const QStringList k = key.split(QChar(0x1f));
    if (k.size() != 3)
        throw XeError(6550, QStringLiteral("line 1, column 1:\nPLS-00201: identifier '%1' must be declared").arg(key));
    const QString &owner = k[0];
    const QString &package = k[1];
    const QString &name = k[2];
    Impl::Target t;
    if (package.isEmpty()) {
        t.U = d->unit(owner, name, QStringLiteral("FUNCTION"));
        t.Display = name;
    } else {
        t.PackageFrame = d->packageFrame(owner, package);
        t.U = d->unit(owner, package, QStringLiteral("PACKAGE BODY"));
        if (!t.U)
            throw XeError(4068, QStringLiteral("existing state of packages has been discarded\nORA-04067: not executed, "
                                               "package body \"%1.%2\" does not exist").arg(owner, package));
        t.Display = package + QLatin1Char('.') + name;
    }
    if (!t.U)
        throw XeError(6575, QStringLiteral("Package or function %1 is in an invalid state").arg(name));
    // All functions of that name with a body are offered, and callTarget chooses among the
    // overloads by the arguments.
    for (const PRoutine &r : t.U->Routines)
        if (r.Name == name && r.Block && r.IsFunction)
            t.Candidates << &r;
    // The arguments reach the call as variables of a frame of their own.
    Frame top;
    top.Schema = d->s.CurrentSchema();
    auto call = std::make_shared<Expr>();
    call->K = Expr::Func;
    call->Parts = QStringList{name};
    for (int i = 0; i < args.size(); ++i) {
        Var v;
        v.Value = args[i];
        v.Kind = kinds.value(i, XeKind::Unknown);
        // Each argument becomes a variable under a name of its own, and the call is built with
        // those names. The routine is then called the same way as from a block, with the
        // conversions that belong to it.
        const QString var = QStringLiteral("XE$ARG%1").arg(i);
        top.Vars.insert(var, v);
        auto a = std::make_shared<Expr>();
        a->K = Expr::Name;
        a->Parts = QStringList{var};
        call->Args << a;
        call->ArgNames << QString();
    }
    Ctx c;
    Value r;
    try {
        d->callTarget(t, call, &top, c, &r);
    } catch (const XeError &e) {
        // SQL takes a function's NO_DATA_FOUND as no value, as Oracle does.
        if (e.Code() == 1403)
            return QVariant();
        // Without a trace the error did not come out of a stored unit and is passed on as it is.
        // Otherwise the ORA-06512 lines are added, so that the user of the query sees where it
        // arose.
        if (c.Trace.isEmpty())
            throw;
        throw XeError(e.Code(), e.Text() + QLatin1Char('\n') + c.Trace.join(QLatin1Char('\n')));
    }
    // SqlFunction refuses such functions where it can tell. This catches a record or collection
    // that turns up at the call.
    if (r.Agg)
        throw XeError(902, QStringLiteral("invalid datatype"));
    return r.V;
}

// Runs a single call, without a block around it. The host variables are bound for the arguments,
// and OUT values are written back to them by callTarget.
XeResult Engine::RunCall(const ExprP &call, const QString &source, QList<XeBind> *binds)
{
    Frame top;
    top.Source = source;
    Ctx c;
    c.Binds = binds;
    d->call(call, &top, c, nullptr);
    XeResult r;
    r.RowsProcessed = c.LastDml;
    return r;
}

} // namespace xe::plsql
