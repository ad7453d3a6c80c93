// A session's cache of translated, prepared DML statements (owned by
// XeServerSession, one per session).
//
// A patch repeats one statement shape thousands of times with other
// literals (INSERT ... VALUES (1, 'a'), then (2, 'b'), ...). Parsing,
// translating and preparing each of them costs far more than SQLite's own
// work, so an INSERT, UPDATE or DELETE is translated and prepared once with
// the literals that only give values turned into parameters: the items of
// VALUES, the values of SET and the literal side of a comparison with a
// column in WHERE. A later statement of the same shape binds its own
// literals and runs.
//
// The key is the statement's token sequence with each such literal replaced
// by the form its translation takes (an integer, a text, a function of a
// text, ...) and its kind: a literal that changes what the statement means
// (NULL, '', a decimal instead of an integer) gives another key. Literals in
// any other place are kept in the entry and must match exactly. Texts with
// bind variables are not cached. The session keys by its current schema and
// clears the cache when its catalog is reloaded (any DDL, here or in another
// session) and when a session setting changes.
//
// A text whose shape was found is also remembered by its raw key: the text
// as written with each literal masked by its class (a whole number of up to
// 18 digits, a short decimal as the translator writes it, a text), made in
// one pass without lexing or translating. A later text with the same raw
// key lexes to the same tokens around literals of the same classes, so it
// takes the same entry with its own values. Anything the pass is not sure
// of (other number forms, q'' or N'' texts, bind variables) has no raw key.
#pragma once

#include "XeStandin/XeSqlAst.h"
#include "XeStandin/XeSqlLexer.h"
#include "XeStandin/XeSqlTranslator.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <memory>

namespace xe {

class XeStatement;

// A literal's SQL split around the one value it holds.
struct XeLiteralForm {
    QString Prefix; // SQL before the parameter
    QString Suffix; // SQL after it
    QVariant Value; // what the parameter is bound to
};

// Splits the SQL a literal translates to into a parameter with what is
// around it, so that the parameter bound to Value means exactly what the
// literal did: "42" (an integer of at most 18 digits), a text literal
// "'it''s'" or a call around one ("xe_number('1.5')"), a decimal "2.25"
// (as "(? + 0.0)", which SQLite reads with the same conversion as the
// literal and without an affinity). False for anything else (NULL, ...):
// such a literal stays in the statement text.
bool XeSplitLiteral(const QString &sql, XeLiteralForm &form);

// The literal nodes of a parsed INSERT, UPDATE or DELETE whose values may
// become parameters (see above); empty for other statements and for DML
// with RETURNING.
QSet<const sql::Expr *> XeValueLiterals(const sql::Stmt &stmt);

class XeStatementCache {
public:
    // One statement text, lexed, with its key.
    struct Shape {
        QString Key;
        QList<sql::Token> Tokens;
        QList<int> Literals;          // indices in Tokens of the literals the key abstracts
        QList<XeLiteralForm> Forms;   // their forms, in the same order
    };

    struct Entry {
        sql::Stmt::Kind Kind = sql::Stmt::Insert;
        XeSqlText Text; // its Params: those of the statement that made it
        std::unique_ptr<XeStatement> Prepared;
        // Per abstracted literal (Shape::Literals): the 0-based parameters
        // it fills, or none when it stays fixed (then Fixed holds its text).
        QList<QList<int>> Params;
        QStringList Fixed;
        ~Entry();
    };

    XeStatementCache();
    ~XeStatementCache();

    // Lexes text and makes its key (schema: the session's current one).
    // literalSql gives the SQL a Number or String literal translates to.
    // False when the text cannot be cached (not INSERT/UPDATE/DELETE, bind
    // variables, a lexical error).
    template <class LiteralSql>
    static bool MakeShape(const QString &text, const QString &schema, LiteralSql &&literalSql, Shape &out);

    // The entry for shape with its parameters set from shape's literals;
    // null when there is none or a fixed literal differs.
    Entry *Find(const Shape &shape);
    // Stores the translation of shape's statement: paramsOf gives, for each
    // literal node turned into parameters, the parameters it filled. Null
    // (nothing stored) when those nodes do not match shape's literals.
    Entry *Put(const Shape &shape, sql::Stmt::Kind kind, const XeSqlText &text,
               const QHash<const sql::Expr *, QList<int>> &paramsOf);
    // The entry for a text whose raw key was remembered, with its
    // parameters set from the text's literals; null when there is none or a
    // fixed literal differs. Only while whole-number literals translate to
    // themselves (the session's check).
    Entry *FindText(const QString &text, const QString &schema);
    // Remembers text's raw key for entry, the one Find or Put gave for
    // shape (made from text), when every literal the shape abstracts is
    // masked in the raw key in the form its class gives.
    void PutText(const QString &text, const QString &schema, const Shape &shape, const Entry *entry);
    void Clear();
    qsizetype Size() const { return m_entries.size(); }
    qsizetype TextCount() const { return m_texts.size(); }

private:
    enum class RawClass : char { Integer = 'I', Decimal = 'D', Text = 'T' };
    struct RawLiteral {
        qsizetype Start = 0;
        qsizetype Length = 0;
        RawClass Class = RawClass::Integer;
    };
    struct RawEntry {
        std::shared_ptr<Entry> Target;
        QList<QList<int>> Params; // per masked literal, as Entry::Params
        QStringList Fixed;        // per masked literal left fixed: its text as written
    };
    static bool rawShape(const QString &text, const QString &schema, QString &key, QList<RawLiteral> &literals);
    static QVariant rawValue(const QString &text, const RawLiteral &literal);
    QHash<QString, RawEntry> m_texts;
    QString m_rawKey;                  // reused from text to text
    QList<RawLiteral> m_rawLiterals;

    static bool beginShape(const QString &text, Shape &out);
    static void addToken(const sql::Token &t, Shape &out);
    static void addLiteral(const sql::Token &t, XeKind kind, const XeLiteralForm &form, Shape &out);
    QHash<QString, std::shared_ptr<Entry>> m_entries;
};

template <class LiteralSql>
bool XeStatementCache::MakeShape(const QString &text, const QString &schema, LiteralSql &&literalSql, Shape &out)
{
    if (!beginShape(text, out))
        return false;
    out.Key.reserve(schema.size() + 2 * text.size() + 16);
    out.Key.append(schema);
    out.Key += QChar(0);
    for (int i = 0; i < out.Tokens.size(); ++i) {
        const sql::Token &t = out.Tokens[i];
        if (t.Kind == sql::Tok::Number || t.Kind == sql::Tok::String) {
            XeKind kind = XeKind::Unknown;
            const QString sql = literalSql(t, kind);
            XeLiteralForm form;
            if (XeSplitLiteral(sql, form)) {
                out.Literals << i;
                out.Forms << form;
                addLiteral(t, kind, form, out);
                continue;
            }
        }
        addToken(t, out);
    }
    return true;
}

} // namespace xe
