/*
 * Turns a statement's text into a flat token list in one pass from left to right. The cursor i
 * stands at the next unread character; a branch that recognises something pushes its token and
 * moves i past it, while blanks and comments just move i. Line number and line start are kept up
 * to date on the way, so a token's column is a subtraction. The order of the branches matters:
 * comments come before operators, prefixed literals before names, and two-character operators
 * before single ones. A text that cannot be split throws XeError, so a caller sees a complete list
 * closed by an End token or none.
 */
#include "XeStandin/XeSqlLexer.h"

#include "XeStandin/XeSession.h"

namespace xe::sql {

namespace {

// A name must begin with a letter. The characters _, $ and # continue a name but cannot open one,
// so "_x" ends in error 911.
bool isIdentStart(QChar c) { return c.isLetter(); }
bool isIdentPart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'; }

// The four bracket pairs close with their partner; another delimiter closes itself, so q'!a!' ends
// at !'.
QChar closingQuote(QChar open)
{
    switch (open.unicode()) {
    case '[': return u']';
    case '{': return u'}';
    case '(': return u')';
    case '<': return u'>';
    default: return open;
    }
}

} // namespace

void LineAndColumn(const QString &text, int offset, int &line, int &col)
{
    line = 1;
    col = 1;
    for (int i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == u'\n') {
            ++line;
            col = 1;
        } else if (text[i] != u'\r') {
            ++col;
        }
    }
}

QList<Token> Tokenize(const QString &text)
{
    QList<Token> out;
    const int n = text.size();
    int i = 0;
    int line = 1;
    int lineStart = 0;
    // Literals and block comments may span lines but are passed in one jump, so the line breaks
    // inside them are counted here.
    auto advanceLines = [&](int from, int to) {
        for (int k = from; k < to; ++k)
            if (text[k] == u'\n') {
                ++line;
                lineStart = k + 1;
            }
    };
    // Uses line and lineStart as they are at the call. A token that may span lines must therefore
    // be pushed before advanceLines runs, or it would get the place of its last line.
    auto push = [&](Tok kind, const QString &value, int start, int end) {
        Token t;
        t.Kind = kind;
        t.Text = value;
        t.Pos = start;
        t.End = end;
        t.Line = line;
        t.Col = start - lineStart + 1;
        out.append(t);
    };

    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace()) {
            if (c == u'\n') {
                ++line;
                lineStart = i + 1;
            }
            ++i;
            continue;
        }
        if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            // Stops on the newline without consuming it, so that the blank branch above counts the
            // line.
            while (i < n && text[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const int close = text.indexOf(QLatin1String("*/"), i + 2);
            // A block comment without an end swallows the rest of the text and raises no error.
            const int end = close < 0 ? n : close + 2;
            advanceLines(i, end);
            i = end;
            continue;
        }
        const int start = i;
        // q'[...]' quoting
        if ((c == u'q' || c == u'Q' || c == u'n' || c == u'N') && i + 1 < n) {
            // Steps over the n of nq'...' so that j lands on the quote in both spellings.
            int j = i + 1;
            if ((c == u'n' || c == u'N') && j < n && (text[j] == u'q' || text[j] == u'Q'))
                ++j;
            if ((text[j - 1] == u'q' || text[j - 1] == u'Q') && j + 1 < n && text[j] == u'\'') {
                const QChar open = text[j + 1];
                const QChar close = closingQuote(open);
                // The value ends where the closing delimiter is directly followed by a quote. In
                // q'[it's]' the scan starts at offset 3, passes the lone quote at 5 and stops at
                // 7, giving it's.
                int k = j + 2;
                while (k + 1 < n && !(text[k] == close && text[k + 1] == u'\''))
                    ++k;
                if (k + 1 >= n)
                    throw XeError(1756, QStringLiteral("quoted string not properly terminated"));
                const QString value = text.mid(j + 2, k - (j + 2));
                push(Tok::String, value, start, k + 2);
                advanceLines(start, k + 2);
                i = k + 2;
                continue;
            }
            if ((c == u'n' || c == u'N') && text[i + 1] == u'\'') {
                ++i; // N'...' national literal: same as '...'
            }
        }
        // Looks at text[i] and not at c, because an N prefix has moved i onto the quote; start
        // still covers the prefix.
        if (text[i] == u'\'') {
            QString value;
            int k = i + 1;
            bool closed = false;
            while (k < n) {
                // Two quotes in a row stand for one quote in the value, a single one closes the
                // literal.
                if (text[k] == u'\'') {
                    if (k + 1 < n && text[k + 1] == u'\'') {
                        value += u'\'';
                        k += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                value += text[k];
                ++k;
            }
            if (!closed)
                throw XeError(1756, QStringLiteral("quoted string not properly terminated"));
            push(Tok::String, value, start, k + 1);
            advanceLines(start, k + 1);
            i = k + 1;
            continue;
        }
        if (c == u'"') {
            const int close = text.indexOf(u'"', i + 1);
            if (close < 0)
                throw XeError(1740, QStringLiteral("missing double quote in identifier"));
            const QString name = text.mid(i + 1, close - i - 1);
            if (name.isEmpty())
                throw XeError(1741, QStringLiteral("illegal zero-length identifier"));
            push(Tok::QIdent, name, start, close + 1);
            i = close + 1;
            continue;
        }
        if (isIdentStart(c)) {
            int k = i + 1;
            while (k < n && isIdentPart(text[k]))
                ++k;
            push(Tok::Ident, text.mid(i, k - i).toUpper(), start, k);
            i = k;
            continue;
        }
        if (c.isDigit() || (c == u'.' && i + 1 < n && text[i + 1].isDigit())) {
            int k = i;
            while (k < n && text[k].isDigit())
                ++k;
            // "1..5" is a range in PL/SQL: a dot followed by a dot ends the number.
            if (k < n && text[k] == u'.' && !(k + 1 < n && text[k + 1] == u'.')) {
                ++k;
                while (k < n && text[k].isDigit())
                    ++k;
            }
            // The exponent is taken only when a digit follows, so "1em" gives the number 1 and the
            // name EM.
            if (k < n && (text[k] == u'e' || text[k] == u'E')) {
                int m = k + 1;
                if (m < n && (text[m] == u'+' || text[m] == u'-'))
                    ++m;
                if (m < n && text[m].isDigit()) {
                    k = m;
                    while (k < n && text[k].isDigit())
                        ++k;
                }
            }
            push(Tok::Number, text.mid(i, k - i), start, k);
            i = k;
            continue;
        }
        if (c == u':' && i + 1 < n && (isIdentStart(text[i + 1]) || text[i + 1].isDigit())) {
            int k = i + 1;
            while (k < n && isIdentPart(text[k]))
                ++k;
            // The name of a bind keeps its spelling, unlike an unquoted name.
            push(Tok::Bind, text.mid(i + 1, k - i - 1), start, k);
            i = k;
            continue;
        }
        if (c == u':' && i + 1 < n && text[i + 1] == u'"') {
            const int close = text.indexOf(u'"', i + 2);
            if (close < 0)
                throw XeError(1740, QStringLiteral("missing double quote in identifier"));
            push(Tok::Bind, text.mid(i + 2, close - i - 2), start, close + 1);
            i = close + 1;
            continue;
        }
        // Tried before the single characters; otherwise "<=" would come out as "<" and "=".
        static const char *const twoChar[] = {"||", "<>", "!=", "^=", "~=", "<=", ">=", ":=", "=>", "..", "**", "<<", ">>"};
        bool matched = false;
        if (i + 1 < n) {
            for (const char *op : twoChar) {
                if (text[i] == QLatin1Char(op[0]) && text[i + 1] == QLatin1Char(op[1])) {
                    push(Tok::Op, QString::fromLatin1(op), start, i + 2);
                    i += 2;
                    matched = true;
                    break;
                }
            }
        }
        if (matched)
            continue;
        static const QString single = QStringLiteral("()+-*/=<>,.;%@:|");
        if (single.contains(c)) {
            push(Tok::Op, QString(c), start, i + 1);
            ++i;
            continue;
        }
        throw XeError(911, QStringLiteral("invalid character"));
    }
    // The closing End token lets the parser look ahead past the last real token.
    Token end;
    end.Kind = Tok::End;
    end.Pos = n;
    end.End = n;
    end.Line = line;
    end.Col = n - lineStart + 1;
    out.append(end);
    return out;
}

} // namespace xe::sql
