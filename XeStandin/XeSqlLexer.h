// Tokens of Oracle SQL and PL/SQL text.
//
// The stand-in reads every statement as Oracle does: unquoted names are
// upper-cased, "quoted" names keep their spelling, 'text' literals (also the
// q'[...]' form) hold their value with '' turned into ', and comments ("--"
// to the end of the line, "/* */") are dropped. Every token keeps its place
// in the text (offset, line and column, 1-based) for error messages and for
// the column names Oracle derives from the text of an expression.
#pragma once

#include <QList>
#include <QString>

namespace xe::sql {

enum class Tok {
    End,    // after the last token
    Ident,  // unquoted name, upper-cased
    QIdent, // "quoted" name, as written
    String, // text literal: the value
    Number, // numeric literal as written
    Bind,   // :name or :1 (Text: the name without the colon)
    Op,     // operators and punctuation
};

struct Token {
    Tok Kind = Tok::End;
    QString Text;
    int Pos = 0; // offset of the first character
    int End = 0; // offset after the last character
    int Line = 1;
    int Col = 1;

    bool Is(Tok kind) const { return Kind == kind; }
    // An unquoted name with that (upper-case) spelling.
    bool IsWord(const char *word) const { return Kind == Tok::Ident && Text == QLatin1String(word); }
    bool IsOp(const char *op) const { return Kind == Tok::Op && Text == QLatin1String(op); }
};

// Splits the text. Raises XeError 1756 for an unterminated literal and 911
// for a character that starts no token.
QList<Token> Tokenize(const QString &text);

// Line and column (1-based) of an offset in the text.
void LineAndColumn(const QString &text, int offset, int &line, int &col);

} // namespace xe::sql
