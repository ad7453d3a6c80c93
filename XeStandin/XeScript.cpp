/*
 * Cuts a script of SQL*Plus commands, SQL statements and PL/SQL blocks into a list of commands,
 * each with its kind, its text and a line number counted from 1. The splitter reads line by line
 * into a buffer; while the buffer is empty, the first word decides whether a line is a whole
 * command by itself or opens a statement or block. SQL then ends at a ";" outside quotes and
 * comments, whereas a block runs on to a line holding only "/" or ".". Quote and comment state is
 * carried from line to line until the buffer is emitted or dropped.
 */
#include "XeStandin/XeScript.h"

#include "XeStandin/XePlSql.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace xe {

namespace {

// Gives the key that is looked up in the command table, upper-cased so that matching ignores case.
// A line starting with any other character, such as a digit or "(", gives an empty string.
QString firstWord(const QString &line)
{
    const QString t = line.trimmed();
    // Tested before the single "@", which would match these lines too.
    if (t.startsWith(QLatin1String("@@")))
        return QStringLiteral("@@");
    if (t.startsWith(u'@'))
        return QStringLiteral("@");
    if (t.startsWith(u'!'))
        return QStringLiteral("!");
    // The leading run of ASCII letters and "_" (asked for every line).
    qsizetype end = 0;
    while (end < t.size() && t[end].unicode() < 128 && (t[end].isLetter() || t[end] == u'_'))
        ++end;
    return t.left(end).toUpper();
}

// Only blanks separate words, so punctuation stays attached; empty when the line has a single
// word.
QString secondWord(const QString &line)
{
    const QStringList parts = LeadingBlankSeparatedWords(line.trimmed(), 2);
    return parts.size() > 1 ? parts[1].toUpper() : QString();
}

// Whether the text so far leaves us inside a quote or block comment, and
// the offset of a statement-ending ";" (-1 when none).
int findTerminator(const QString &text, bool &inQuote, bool &inComment)
{
    // Both flags are read and updated, so a caller passes the same pair for successive pieces of
    // one statement. A doubled quote needs no case of its own: in 'it''s' the second quote closes
    // the literal and the third reopens it at once.
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inComment) {
            if (c == u'*' && i + 1 < text.size() && text[i + 1] == u'/') {
                inComment = false;
                ++i;
            }
            continue;
        }
        if (inQuote) {
            if (c == u'\'')
                inQuote = false;
            continue;
        }
        if (c == u'\'') {
            inQuote = true;
        } else if (c == u'-' && i + 1 < text.size() && text[i + 1] == u'-') {
            return -1; // the rest of the line is a comment
        } else if (c == u'/' && i + 1 < text.size() && text[i + 1] == u'*') {
            inComment = true;
            ++i;
        } else if (c == u';') {
            return i;
        }
    }
    return -1;
}

} // namespace

// Stops scanning once count words are found, so a long line costs no more than its beginning.
// Returns fewer words when the text runs out.
QStringList LeadingBlankSeparatedWords(const QString &text, int count)
{
    // ASCII blanks, as "\\s" of a regular expression reads them.
    auto blank = [](QChar c) { return c == u' ' || (c.unicode() >= 9 && c.unicode() <= 13); };
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (int(out.size()) < count) {
        while (i < n && blank(text[i]))
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && !blank(text[i]))
            ++i;
        out << text.mid(start, i - start);
    }
    return out;
}

namespace {

bool isSqlPlusCommand(const QString &line, const QString &w);

// A block or unit starts with one of three words (or a label); a line that
// starts with another word cannot start PL/SQL (the full test reads more).
bool mayStartPlSql(const QString &trimmed, const QString &w)
{
    // True means only "perhaps": it lets the full test run. A start that is not a letter, such as
    // a label's "<<", cannot be judged by its word and so must pass.
    if (trimmed.isEmpty() || !trimmed[0].isLetter())
        return true;
    // w is the leading run of ASCII letters and "_": the word itself only
    // when no other name character follows it.
    if (w.size() < trimmed.size()) {
        const QChar next = trimmed[w.size()];
        if (next.isLetterOrNumber() || next == u'$' || next == u'#')
            return true;
    }
    return w == QLatin1String("BEGIN") || w == QLatin1String("DECLARE") || w == QLatin1String("CREATE");
}

} // namespace

bool IsSqlPlusCommand(const QString &line) { return isSqlPlusCommand(line, firstWord(line)); }

namespace {

// Expects w to be firstWord(line); the line itself is read again only for words that also begin
// SQL.
bool isSqlPlusCommand(const QString &line, const QString &w)
{
    static const QSet<QString> words = {
        QStringLiteral("CONNECT"),  QStringLiteral("CONN"),     QStringLiteral("DISCONNECT"), QStringLiteral("DISC"),
        QStringLiteral("SHUTDOWN"), QStringLiteral("STARTUP"),  QStringLiteral("SET"),        QStringLiteral("EXIT"),
        QStringLiteral("QUIT"),     QStringLiteral("PROMPT"),   QStringLiteral("SPOOL"),      QStringLiteral("WHENEVER"),
        QStringLiteral("DEFINE"),   QStringLiteral("DEF"),      QStringLiteral("UNDEFINE"),   QStringLiteral("SHOW"),
        QStringLiteral("SHO"),      QStringLiteral("COLUMN"),   QStringLiteral("COL"),        QStringLiteral("REM"),
        QStringLiteral("REMARK"),   QStringLiteral("PAUSE"),    QStringLiteral("HOST"),       QStringLiteral("@"),
        QStringLiteral("@@"),       QStringLiteral("!"),        QStringLiteral("START"),      QStringLiteral("VARIABLE"),
        QStringLiteral("VAR"),      QStringLiteral("PRINT"),    QStringLiteral("EXEC"),       QStringLiteral("EXECUTE"),
        QStringLiteral("DESC"),     QStringLiteral("DESCRIBE"), QStringLiteral("CLEAR"),      QStringLiteral("BREAK"),
        QStringLiteral("TTITLE"),   QStringLiteral("BTITLE"),   QStringLiteral("TIMING"),     QStringLiteral("ACCEPT"),
        QStringLiteral("RECOVER"),  QStringLiteral("PASSWORD"), QStringLiteral("COMPUTE"),    QStringLiteral("HELP"),
    };
    if (!words.contains(w))
        return false;
    // SET TRANSACTION, SET CONSTRAINTS and SET ROLE are SQL statements, so they must go on to the
    // buffer and its terminator search.
    if (w == QLatin1String("SET")) {
        const QString s = secondWord(line);
        if (s == QLatin1String("TRANSACTION") || s == QLatin1String("CONSTRAINT") || s == QLatin1String("CONSTRAINTS") ||
            s == QLatin1String("ROLE"))
            return false;
    }
    // START WITH is a clause of a hierarchical query, not the command that starts a script.
    if (w == QLatin1String("START") && secondWord(line) == QLatin1String("WITH"))
        return false;
    // EXECUTE IMMEDIATE belongs to PL/SQL blocks, never to a command line.
    return true;
}

} // namespace

QList<XeScriptCommand> SplitSqlPlusScript(const QString &textIn)
{
    QString text = textIn;
    // The pair is replaced first; otherwise each CRLF would become two line ends, and the extra
    // blank line would end statements early.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n');
    QList<XeScriptCommand> out;
    QStringList buffer;
    int bufferLine = 0;
    bool plsql = false;
    bool inQuote = false;
    bool inComment = false;
    // Set for a comment between commands, whose lines are dropped; inComment is for one inside a
    // statement, whose text stays in the buffer.
    bool betweenComment = false;

    // Emits the buffer as one command and resets the state for the next. An empty text emits
    // nothing but still resets.
    auto flush = [&](XeScriptCommand::Kind kind) {
        QString t = buffer.size() == 1 ? buffer.first().trimmed() : buffer.join(u'\n').trimmed();
        if (!t.isEmpty())
            out.append({kind, t, bufferLine});
        buffer.clear();
        plsql = false;
        inQuote = false;
        inComment = false;
    };

    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        const QString trimmed = line.trimmed();
        if (buffer.isEmpty()) {
            if (betweenComment) {
                if (trimmed.contains(QLatin1String("*/")))
                    betweenComment = false;
                continue;
            }
            if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
                continue;
            if (trimmed.startsWith(QLatin1String("/*"))) {
                if (!trimmed.contains(QLatin1String("*/")))
                    betweenComment = true;
                continue;
            }
            // With nothing buffered, "/" becomes a command without text.
            if (trimmed == QLatin1String("/")) {
                out.append({XeScriptCommand::RunBuffer, QString(), n + 1});
                continue;
            }
            const QString word = firstWord(trimmed);
            if (word == QLatin1String("REM") || word == QLatin1String("REMARK"))
                continue;
            if (isSqlPlusCommand(trimmed, word)) {
                QString cmd = trimmed;
                // A trailing "-" continues the command: "PROMPT a -" followed by "b" gives "PROMPT
                // a b". Advancing n keeps the joined lines from being read again.
                while (cmd.endsWith(u'-') && n + 1 < lines.size())
                    cmd = cmd.left(cmd.size() - 1).trimmed() + QLatin1Char(' ') + lines[++n].trimmed();
                if (cmd.endsWith(u';'))
                    cmd.chop(1);
                out.append({XeScriptCommand::SqlPlus, cmd, n + 1});
                continue;
            }
            bufferLine = n + 1;
            // The next line is added because a unit's header may be split, with CREATE OR REPLACE
            // on one line and PROCEDURE on the next. The cheap word test goes first to spare most
            // lines the full one.
            plsql = mayStartPlSql(trimmed, word) &&
                    plsql::IsPlSqlText(trimmed + QLatin1Char(' ') + (n + 1 < lines.size() ? lines[n + 1] : QString()));
        }
        if (trimmed == QLatin1String(".") && !inQuote && !inComment) {
            // "." ends the statement or block into the buffer without
            // running it; only a "/" line right after runs it.
            int k = n + 1;
            while (k < lines.size() && lines[k].trimmed().isEmpty())
                ++k;
            if (k < lines.size() && lines[k].trimmed() == QLatin1String("/")) {
                flush(plsql ? XeScriptCommand::PlSql : XeScriptCommand::Sql);
                // Skips the "/" just used, which would otherwise be emitted again as a command of
                // its own.
                n = k;
            } else {
                // Cleared first, so that flush emits nothing and only resets the state.
                buffer.clear();
                flush(XeScriptCommand::Sql);
            }
            continue;
        }
        // Semicolons and blank lines belong to the block, so its lines are stored without looking
        // for a terminator.
        if (plsql) {
            if (trimmed == QLatin1String("/")) {
                flush(XeScriptCommand::PlSql);
                continue;
            }
            buffer << line;
            continue;
        }
        if (trimmed == QLatin1String("/")) {
            flush(XeScriptCommand::Sql);
            continue;
        }
        // Inside an open quote or comment a blank line is part of the text and falls through to
        // the buffer.
        if (trimmed.isEmpty() && !inQuote && !inComment) {
            // SQL*Plus keeps the statement in its buffer; "/" would run it.
            QString t = buffer.join(u'\n').trimmed();
            buffer.clear();
            if (!t.isEmpty()) {
                // the next "/" line runs it
                int k = n + 1;
                while (k < lines.size() && lines[k].trimmed().isEmpty())
                    ++k;
                if (k < lines.size() && lines[k].trimmed() == QLatin1String("/")) {
                    out.append({XeScriptCommand::Sql, t, bufferLine});
                    n = k;
                }
            }
            inQuote = false;
            inComment = false;
            continue;
        }
        QString rest = line;
        // One line may hold several statements. "DELETE t; COMMIT;" has its first ";" at 8, which
        // emits "DELETE t"; the rest, " COMMIT;", goes round again and emits "COMMIT". A piece
        // without ";" stays buffered for the next line.
        while (true) {
            const int semi = findTerminator(rest, inQuote, inComment);
            if (semi < 0) {
                buffer << rest;
                break;
            }
            buffer << rest.left(semi);
            flush(XeScriptCommand::Sql);
            rest = rest.mid(semi + 1);
            // Buffering a blank or comment tail would make the next line look like a continuation,
            // and a command there would not be recognized.
            if (rest.trimmed().isEmpty() || rest.trimmed().startsWith(QLatin1String("--")))
                break;
            bufferLine = n + 1;
            // A block may open after a statement on the same line; its own semicolons must not
            // split it, so the rest is stored whole and the following lines are read as PL/SQL.
            if (plsql::IsPlSqlText(rest)) {
                plsql = true;
                buffer << rest;
                break;
            }
        }
    }
    // A statement or block still open after the last line is emitted as if it had been terminated.
    if (!buffer.isEmpty())
        flush(plsql ? XeScriptCommand::PlSql : XeScriptCommand::Sql);
    return out;
}

} // namespace xe
