/*
 * Splits the text of a SQL*Plus script into commands and runs them one after another in an Oracle
 * session, collecting output in the style of SQL*Plus. SplitScript cuts the whole text first;
 * Execute then hands the commands to RunCommand, which sends SQL*Plus lines to RunSqlPlus and
 * statements through Substitute to RunStatement. One query object, m_query, runs the script's
 * statements and holds the bind variables, so a value set by one command can be read by the next.
 * Defines, the SET switches and the collected output also stay in the object from one Execute to
 * the next. A session must be set before Execute.
 */
#include "Platform/Doa/OracleScript.h"

#include "Platform/Doa/OracleLob.h"
#include "Platform/Doa/OracleQuery.h"
#include "Platform/Doa/OracleSession.h"
#include "Platform/Doa/OracleText.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

using namespace oratext;

namespace {

// --- splitting -----------------------------------------------------------

bool IsLineBreak(QChar c) { return c == u'\n' || c == u'\r'; }

// Gives the position of the line break that ends pos's line, or s.size() on a last line without
// one.
int LineEnd(const QString &s, int pos)
{
    while (pos < s.size() && !IsLineBreak(s[pos]))
        ++pos;
    return pos;
}

// Takes "\r\n" as one break and a lone "\r" or "\n" as one too. On the last line the result is
// s.size(), so callers test it before reading a character there.
int NextLineStart(const QString &s, int pos)
{
    pos = LineEnd(s, pos);
    if (pos < s.size() && s[pos] == u'\r')
        ++pos;
    if (pos < s.size() && s[pos] == u'\n')
        ++pos;
    return pos;
}

// Walks back to just after the previous line break, or to 0. When pos is itself on a line break,
// the result is the start of the line which that break ends.
int LineStart(const QString &s, int pos)
{
    while (pos > 0 && !IsLineBreak(s[pos - 1]))
        --pos;
    return pos;
}

// The line starting at lineStart holds only "/" (and blanks).
bool IsSlashLine(const QString &s, int lineStart)
{
    // lineStart must really be the start of a line: text to the left of it is not looked at.
    // Callers with a position inside a line go through LineStart or AtLineStart.
    const int end = LineEnd(s, lineStart);
    return QStringView(s).mid(lineStart, end - lineStart).trimmed() == u"/";
}

// The line starting at lineStart holds only "." (and blanks).
bool IsDotLine(const QString &s, int lineStart)
{
    const int end = LineEnd(s, lineStart);
    return QStringView(s).mid(lineStart, end - lineStart).trimmed() == u".";
}

// Only blanks between the start of pos's line and pos.
bool AtLineStart(const QString &s, int pos)
{
    for (int i = LineStart(s, pos); i < pos; ++i) {
        if (!s[i].isSpace())
            return false;
    }
    return true;
}

QString TrimRight(const QString &s)
{
    int end = s.size();
    while (end > 0 && s[end - 1].isSpace())
        --end;
    return s.left(end);
}

// s from start to end without the blanks before end (one copy).
QString TrimmedRange(const QString &s, int start, int end)
{
    // Stopping at start keeps a range of blanks from running backwards; it gives an empty text,
    // which SplitScript uses to drop commands without content.
    while (end > start && s[end - 1].isSpace())
        --end;
    return s.mid(start, end - start);
}

// A word matches when it is a prefix of Name and at least MinLength long. For PROMPT with 3, "PRO"
// and "PROMPT" match, while "PR" and "PROMPTS" do not. The upper bound matters for SQL:
// "SAVEPOINT" is longer than SAVE and so remains a statement. The table order does not decide
// between START and STARTUP, as "STARTU" is too long for the one and too short for the other.
struct SqlPlusWord {
    const char *Name;
    int MinLength;
};

// SQL*Plus commands with the shortest abbreviation SQL*Plus accepts.
const SqlPlusWord kSqlPlusWords[] = {
    {"PROMPT", 3},   {"REMARK", 3},    {"DEFINE", 3},    {"UNDEFINE", 5},  {"SET", 3},       {"VARIABLE", 3},
    {"EXECUTE", 4},  {"EXIT", 4},      {"QUIT", 4},      {"SPOOL", 3},     {"SHOW", 3},      {"COLUMN", 3},
    {"TTITLE", 3},   {"BTITLE", 3},    {"REPHEADER", 4}, {"REPFOOTER", 4}, {"CLEAR", 2},     {"BREAK", 3},
    {"COMPUTE", 4},  {"PAUSE", 3},     {"TIMING", 4},    {"WHENEVER", 5},  {"DESCRIBE", 4},  {"PRINT", 3},
    {"ACCEPT", 3},   {"CONNECT", 4},   {"DISCONNECT", 4}, {"HOST", 2},     {"START", 3},     {"STARTUP", 7},
    {"SHUTDOWN", 8}, {"RECOVER", 7},   {"ARCHIVE", 7},   {"EDIT", 2},      {"GET", 3},       {"SAVE", 3},
    {"RUN", 3},      {"PASSWORD", 5},  {"COPY", 4},
};

// The full name of the SQL*Plus command a word abbreviates, or empty.
QString SqlPlusCommandName(const QString &word)
{
    // Asked for every command of a script: no text is made until one matches.
    for (const SqlPlusWord &w : kSqlPlusWords) {
        const QLatin1StringView name(w.Name);
        // The comparison is case-sensitive here, so the caller must pass the word in upper case.
        if (word.size() >= w.MinLength && word.size() <= name.size() && name.startsWith(word))
            return QString(name);
    }
    return QString();
}

// The word of name characters starting at pos.
QStringView WordAt(const QString &s, int pos)
{
    // The result is empty when pos is not on a name character. It is a view into s and must not
    // outlive it.
    int end = pos;
    while (end < s.size() && IsIdentChar(s[end]))
        ++end;
    return QStringView(s).mid(pos, end - pos);
}

bool IsAscii(QStringView word)
{
    return std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 128; });
}

// The SQL*Plus command starting at pos (full name), "@" or "!" for those
// characters, or empty for SQL.
QString SqlPlusCommandAt(const QString &s, int pos)
{
    if (s[pos] == u'@' || s[pos] == u'!')
        return QString(s[pos]);
    // Asked for every command of a script: an ASCII word is matched in place.
    const QStringView word = WordAt(s, pos);
    if (word.isEmpty())
        return QString();
    QString name;
    if (IsAscii(word)) {
        // Comparing the first letter rules out most table rows before the slower prefix test. The
        // cast to char loses nothing because IsAscii has just passed the word.
        const char first = char(word[0].toUpper().unicode());
        for (const SqlPlusWord &w : kSqlPlusWords) {
            const QLatin1StringView full(w.Name);
            if (w.Name[0] == first && word.size() >= w.MinLength && word.size() <= full.size() && full.startsWith(word, Qt::CaseInsensitive)) {
                name = QString(full);
                break;
            }
        }
    } else {
        // A word with other letters is not simply dismissed, because upper-casing can turn such a
        // letter into an ASCII one: a dotless "ı" becomes "I". It is therefore converted first and
        // then looked up.
        name = SqlPlusCommandName(word.toString().toUpper());
    }
    // SET is the one command word that SQL shares, so only for it is the next word read. The copy
    // is limited to 200 characters to keep the rest of a long script out of it.
    if (name != QLatin1String("SET"))
        return name;
    const QStringList words = LeadingWords(s.mid(pos, 200), 2);
    // Only whole words: "SET" followed by a letter is another word.
    if (words.size() > 1) {
        static const QStringList sqlSets = {QStringLiteral("TRANSACTION"), QStringLiteral("ROLE"),
                                            QStringLiteral("CONSTRAINT"), QStringLiteral("CONSTRAINTS")};
        // "SET ROLE x" goes to the server as SQL, while "SET DEFINE OFF" stays a SQL*Plus command
        // for RunSqlPlus.
        if (sqlSets.contains(words[1]))
            return QString();
    }
    return name;
}

// The command at pos may be PL/SQL: its first word is one a block or a
// unit definition starts with (the full test reads more words).
bool MayBePlSql(const QString &s, int pos)
{
    const QStringView word = WordAt(s, pos);
    // This is a filter only: true means that IsPlSqlText must still decide. A word that is not
    // plain ASCII is passed on to that test instead of being judged here.
    if (!IsAscii(word))
        return true;
    return word.compare(QLatin1StringView("DECLARE"), Qt::CaseInsensitive) == 0 ||
           word.compare(QLatin1StringView("BEGIN"), Qt::CaseInsensitive) == 0 ||
           word.compare(QLatin1StringView("CREATE"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Cuts the script in one pass. At each command start the order of the tests matters: a lone "/"
// line, a comment, a SQL*Plus word, and only then a statement. Text is what will be run and Source
// what is echoed; for "select 1 from dual;" Text lacks the semicolon and Source keeps it. Nothing
// is substituted here, so the value of a define cannot change where commands are cut.
QList<TScriptCommand> SplitScript(const QString &s)
{
    QList<TScriptCommand> commands;
    const int n = s.size();

    // Positions at which lines start, in rising order as the binary search in lineOf needs. The
    // "\r" of a "\r\n" pair is passed over so that the pair counts as one line break.
    std::vector<int> lineStarts{0};
    for (int i = 0; i < n; ++i) {
        if (s[i] == u'\n' || (s[i] == u'\r' && (i + 1 >= n || s[i + 1] != u'\n')))
            lineStarts.push_back(i + 1);
    }
    auto lineOf = [&](int pos) {
        return int(std::upper_bound(lineStarts.begin(), lineStarts.end(), pos) - lineStarts.begin());
    };

    int pos = 0;
    while (true) {
        // A byte order mark left by an editor counts as a blank.
        while (pos < n && (s[pos].isSpace() || s[pos] == QChar(0xFEFF)))
            ++pos;
        if (pos >= n)
            break;

        // A "/" line between commands runs nothing.
        if (s[pos] == u'/' && AtLineStart(s, pos) && IsSlashLine(s, LineStart(s, pos))) {
            // This covers the usual "/" after a statement already ended by ";". Without the skip
            // the slash would start a statement of its own.
            pos = NextLineStart(s, pos);
            continue;
        }

        const int start = pos;
        TScriptCommand command;
        command.Line = lineOf(start);

        if (IsCommentStart(s, pos)) {
            // Comments between commands, merged while only blanks separate them.
            int end = pos;
            while (true) {
                // Each turn starts on a comment, so the call moves end past it. "-- a", an empty
                // line and "-- b" become one Comment command, with the empty line kept in its
                // Source.
                end = SkipQuotedOrComment(s, end);
                int next = end;
                while (next < n && s[next].isSpace())
                    ++next;
                if (next < n && IsCommentStart(s, next))
                    end = next;
                else
                    break;
            }
            command.CommandKind = TScriptCommand::Comment;
            command.Source = TrimmedRange(s, start, end);
            command.Text = command.Source;
            commands.append(command);
            // Blanks after the last comment are left for the skip at the top of the outer loop.
            pos = end;
            continue;
        }

        if (!SqlPlusCommandAt(s, pos).isEmpty()) {
            // One line, continued by a trailing " -".
            int end = LineEnd(s, pos);
            while (true) {
                // Blanks after the hyphen are cut off before the test, so "PROMPT a -  " is still
                // continued on the next line. CommandArguments later removes the hyphen and the
                // line break.
                const QString line = TrimRight(s.mid(LineStart(s, end), end - LineStart(s, end)));
                if (line.endsWith(u'-') && end < n)
                    end = LineEnd(s, NextLineStart(s, end));
                else
                    break;
            }
            command.CommandKind = TScriptCommand::SqlPlus;
            command.Source = TrimmedRange(s, start, end);
            command.Text = command.Source;
            commands.append(command);
            pos = end;
            continue;
        }

        // The cheap first-word test comes first, so that the copy of up to 4000 characters is made
        // only for commands that may be PL/SQL. The answer decides whether a ";" ends the command
        // or belongs to the block.
        const bool plsql = MayBePlSql(s, pos) && IsPlSqlText(s.mid(pos, 4000));
        command.CommandKind = plsql ? TScriptCommand::PlSql : TScriptCommand::Sql;
        int i = pos;
        bool done = false;
        while (i < n) {
            // Quoted texts and comments are jumped over as a whole, so a ";" in 'a;b' does not end
            // the statement. A negative result means that neither starts at i.
            const int skipped = SkipQuotedOrComment(s, i);
            if (skipped >= 0) {
                i = skipped;
                continue;
            }
            const QChar c = s[i];
            // In PL/SQL semicolons are part of the code, so a block runs on until a "/" line, a
            // "." line or the end of the script.
            if (!plsql && c == u';') {
                command.Text = TrimmedRange(s, start, i);
                command.Source = s.mid(start, i + 1 - start);
                pos = i + 1;
                done = true;
                break;
            }
            if (IsLineBreak(c)) {
                // The terminator lines are looked for from the break before them, which is why i
                // always moves over a whole "\r\n" at once. The command itself ends at i, before
                // that break.
                const int next = NextLineStart(s, i);
                if (next < n && IsDotLine(s, next)) {
                    // "." ends the command into the buffer without running
                    // it; only a "/" line right after runs it.
                    command.Text = TrimmedRange(s, start, i);
                    command.Source = command.Text;
                    pos = NextLineStart(s, next);
                    int after = pos;
                    while (after < n && s[after].isSpace())
                        ++after;
                    // Blank lines between "." and "/" are allowed. If anything else follows, pos
                    // stays behind the "." line and the splitting goes on from there.
                    const bool run = after < n && s[after] == u'/' && IsSlashLine(s, LineStart(s, after));
                    if (run)
                        pos = NextLineStart(s, after);
                    else
                        command.Text.clear();
                    done = true;
                    break;
                }
                // A "/" line ends plain SQL as well as PL/SQL, so a query without a semicolon can
                // be closed by it. The slash goes into neither Text nor Source.
                if (next < n && IsSlashLine(s, next)) {
                    command.Text = TrimmedRange(s, start, i);
                    command.Source = command.Text;
                    pos = NextLineStart(s, next);
                    done = true;
                    break;
                }
                i = next;
                continue;
            }
            ++i;
        }
        // The script ended without a terminator: the remaining text still counts as a command, and
        // pos = n ends the outer loop.
        if (!done) {
            command.Text = TrimmedRange(s, start, n);
            command.Source = command.Text;
            pos = n;
        }
        // Besides a command closed by "." alone, this drops a stray ";", whose Text is empty.
        if (!command.Text.isEmpty())
            commands.append(command);
    }
    return commands;
}

// --- running ---------------------------------------------------------------

namespace {

// Gives "1 row created." for 1 and the plural for other counts, 0 included: "0 rows deleted."
QString Rows(qint64 n, const char *verb)
{
    if (n == 1)
        return QStringLiteral("1 row %1.").arg(QLatin1String(verb));
    return QStringLiteral("%1 rows %2.").arg(n).arg(QLatin1String(verb));
}

QString Capitalized(const QString &word)
{
    return word.left(1).toUpper() + word.mid(1).toLower();
}

// "Table", "Package body", "Database link", ... after CREATE/ALTER/DROP.
QString ObjectPhrase(const QStringList &words, int from)
{
    // Words that may stand between the verb and the kind of object. They are skipped, so "CREATE
    // OR REPLACE FORCE VIEW v" gives "View" and "CREATE GLOBAL TEMPORARY TABLE t" gives "Table".
    static const QStringList modifiers = {
        QStringLiteral("OR"),     QStringLiteral("REPLACE"), QStringLiteral("UNIQUE"),      QStringLiteral("BITMAP"),
        QStringLiteral("GLOBAL"), QStringLiteral("TEMPORARY"), QStringLiteral("PUBLIC"),    QStringLiteral("FORCE"),
        QStringLiteral("NOFORCE"), QStringLiteral("EDITIONABLE"), QStringLiteral("NONEDITIONABLE"),
        QStringLiteral("SHARED"), QStringLiteral("PRIVATE")};
    int i = from;
    while (i < words.size() && modifiers.contains(words[i]))
        ++i;
    // No object word is left, for example after a bare "DROP". Feedback then prints nothing for
    // CREATE, ALTER and DROP.
    if (i >= words.size())
        return QString();
    const QString object = words[i];
    const QString next = i + 1 < words.size() ? words[i + 1] : QString();
    // The kinds made of two or three words need a look ahead, else "PACKAGE BODY" would be
    // reported like the package itself.
    if ((object == QLatin1String("PACKAGE") || object == QLatin1String("TYPE")) && next == QLatin1String("BODY"))
        return Capitalized(object) + QStringLiteral(" body");
    if (object == QLatin1String("DATABASE") && next == QLatin1String("LINK"))
        return QStringLiteral("Database link");
    if (object == QLatin1String("MATERIALIZED") && next == QLatin1String("VIEW")) {
        const QString third = i + 2 < words.size() ? words[i + 2] : QString();
        return third == QLatin1String("LOG") ? QStringLiteral("Materialized view log") : QStringLiteral("Materialized view");
    }
    return Capitalized(object);
}

// What SQL*Plus prints after a statement that is no query succeeded.
QString Feedback(const QString &text, qint64 rows)
{
    // PL/SQL is tested before the verbs, because a CREATE of a stored unit has to be told from an
    // anonymous block, which has no object to name.
    if (IsPlSqlText(text)) {
        if (!IsPlSqlUnitDefinition(text))
            return QStringLiteral("PL/SQL procedure successfully completed.");
        return ObjectPhrase(LeadingWords(text, 8), 1) + QStringLiteral(" created.");
    }
    // Eight words reach past the modifiers to the object: in "CREATE OR REPLACE NONEDITIONABLE
    // PACKAGE BODY p" the word BODY is the sixth.
    const QStringList words = LeadingWords(text, 8);
    if (words.isEmpty())
        return QString();
    const QString &verb = words[0];
    const QString second = words.size() > 1 ? words[1] : QString();
    if (verb == QLatin1String("INSERT"))
        return Rows(rows, "created");
    if (verb == QLatin1String("UPDATE"))
        return Rows(rows, "updated");
    if (verb == QLatin1String("DELETE"))
        return Rows(rows, "deleted");
    if (verb == QLatin1String("MERGE"))
        return Rows(rows, "merged");
    if (verb == QLatin1String("CREATE") || verb == QLatin1String("ALTER") || verb == QLatin1String("DROP")) {
        const QString object = ObjectPhrase(words, 1);
        if (object.isEmpty())
            return QString();
        const char *done = verb == QLatin1String("CREATE") ? "created" : verb == QLatin1String("ALTER") ? "altered" : "dropped";
        return QStringLiteral("%1 %2.").arg(object, QLatin1String(done));
    }
    if (verb == QLatin1String("GRANT"))
        return QStringLiteral("Grant succeeded.");
    if (verb == QLatin1String("REVOKE"))
        return QStringLiteral("Revoke succeeded.");
    if (verb == QLatin1String("TRUNCATE"))
        return second == QLatin1String("CLUSTER") ? QStringLiteral("Cluster truncated.") : QStringLiteral("Table truncated.");
    if (verb == QLatin1String("COMMENT"))
        return QStringLiteral("Comment created.");
    if (verb == QLatin1String("COMMIT"))
        return QStringLiteral("Commit complete.");
    if (verb == QLatin1String("ROLLBACK"))
        return QStringLiteral("Rollback complete.");
    if (verb == QLatin1String("SAVEPOINT"))
        return QStringLiteral("Savepoint created.");
    if (verb == QLatin1String("LOCK"))
        return QStringLiteral("Table(s) Locked.");
    if (verb == QLatin1String("SET")) {
        if (second == QLatin1String("TRANSACTION"))
            return QStringLiteral("Transaction set.");
        if (second == QLatin1String("ROLE"))
            return QStringLiteral("Role set.");
        // The splitter treats SET as SQL only before TRANSACTION, ROLE, CONSTRAINT or CONSTRAINTS,
        // so the last two are what is left here.
        return QStringLiteral("Constraint set.");
    }
    if (verb == QLatin1String("ANALYZE"))
        return (second.isEmpty() ? QStringLiteral("Table") : Capitalized(second)) + QStringLiteral(" analyzed.");
    if (verb == QLatin1String("CALL"))
        return QStringLiteral("Call completed.");
    if (verb == QLatin1String("EXPLAIN"))
        return QStringLiteral("Explained.");
    if (verb == QLatin1String("RENAME"))
        return QStringLiteral("Table renamed.");
    if (verb == QLatin1String("PURGE")) {
        if (second == QLatin1String("RECYCLEBIN") || second == QLatin1String("DBA_RECYCLEBIN"))
            return QStringLiteral("Recyclebin purged.");
        return Capitalized(second) + QStringLiteral(" purged.");
    }
    if (verb == QLatin1String("FLASHBACK"))
        return QStringLiteral("Flashback complete.");
    if (verb == QLatin1String("AUDIT"))
        return QStringLiteral("Audit succeeded.");
    if (verb == QLatin1String("NOAUDIT"))
        return QStringLiteral("Noaudit succeeded.");
    // A verb without a message gives an empty text, and WriteFeedback then adds no line.
    return QString();
}

// Makes the text of one result cell; WriteRows measures the column widths on it. NULL becomes an
// empty text, dates get a fixed format whatever the session's own is, and bytes become two hex
// digits each.
QString CellText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray().toHex().toUpper());
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (d == qlonglong(d) && qAbs(d) < 1e15)
            return QString::number(qlonglong(d));
        // Fifteen significant digits hide the rounding of binary fractions: the sum of 0.1 and 0.2
        // shows as 0.3.
        return QString::number(d, 'g', 15);
    }
    default:
        return value.toString();
    }
}

// Maps the type word of a VARIABLE command to a type code. 0 means unsupported, and RunSqlPlus
// turns it into an error. A length is not part of the word, because the caller splits at the "(".
int VariableTypeFromSqlPlus(const QString &typeWord)
{
    const QString t = typeWord.toUpper();
    if (t == QLatin1String("NUMBER") || t == QLatin1String("BINARY_FLOAT") || t == QLatin1String("BINARY_DOUBLE"))
        return otFloat;
    if (t.startsWith(QLatin1String("VARCHAR")) || t.startsWith(QLatin1String("NVARCHAR")) ||
        t == QLatin1String("CHAR") || t == QLatin1String("NCHAR"))
        return otString;
    if (t == QLatin1String("CLOB") || t == QLatin1String("NCLOB"))
        return otCLOB;
    if (t == QLatin1String("BLOB"))
        return otBLOB;
    if (t == QLatin1String("DATE"))
        return otDate;
    return 0;
}

// The text after the command word of a SQL*Plus line, continuation joined.
QString CommandArguments(const QString &line)
{
    QString text = line;
    // The hyphen, the line break and the blanks around them become one space: "PROMPT a -",
    // followed by "  b" on the next line, is read as "PROMPT a b" and yields "a b".
    static const QRegularExpression continuation(QStringLiteral("\\s*-[ \\t]*(\\r\\n|\\n|\\r)\\s*"));
    text.replace(continuation, QStringLiteral(" "));
    text = text.trimmed();
    int i = 0;
    if (!text.isEmpty() && (text[0] == u'@' || text[0] == u'!')) {
        // "@" and "!" are no name characters, so they are stepped over by hand; "@@" counts as one
        // command word.
        i = 1;
        if (i < text.size() && text[i] == u'@')
            ++i;
    } else {
        while (i < text.size() && IsIdentChar(text[i]))
            ++i;
    }
    return text.mid(i).trimmed();
}

QString DropTrailingSemicolon(QString text)
{
    // Trimming first lets the semicolon of "p(1);  " be found behind the blanks.
    text = text.trimmed();
    while (text.endsWith(u';'))
        text.chop(1);
    return text.trimmed();
}

} // namespace

// The query is made once and kept for the life of the script object, since it carries the bind
// variables from command to command.
TOracleScript::TOracleScript(TOracleSession *session)
    : m_session(session), m_query(std::make_unique<TOracleQuery>(session))
{
}

// Defined here, where TOracleQuery is a complete type, as the unique_ptr needs that to destroy the
// query.
TOracleScript::~TOracleScript() = default;

void TOracleScript::SetSession(TOracleSession *session)
{
    // The script and its query must point to the same session: commits and server output go
    // through m_session, the statements through m_query.
    m_session = session;
    m_query->SetSession(session);
}

QString TOracleScript::Text() const { return m_lines.join(QStringLiteral("\r\n")); }

void TOracleScript::SetText(const QString &text)
{
    // The whole text is stored as one entry with its own line breaks. Text() puts "\r\n" only
    // between entries, so it returns exactly what was set here.
    m_lines.clear();
    if (!text.isEmpty())
        m_lines.append(text);
}

QString TOracleScript::Output() const { return m_output.join(QStringLiteral("\r\n")); }

// The variables are those of m_query. They can be declared here before a run or by a VARIABLE
// command within it, and changing the statement does not remove them.
void TOracleScript::DeclareVariable(const QString &name, int type) { m_query->DeclareVariable(name, type); }
void TOracleScript::DeleteVariable(const QString &name) { m_query->DeleteVariable(name); }
void TOracleScript::DeleteVariables() { m_query->DeleteVariables(); }
int TOracleScript::VariableCount() const { return m_query->VariableCount(); }
void TOracleScript::SetVariable(const QString &name, const QVariant &value) { m_query->SetVariable(name, value); }
QVariant TOracleScript::GetVariable(const QString &name) const { return m_query->GetVariable(name); }
void TOracleScript::SetComplexVariable(const QString &name, TLOBLocator *locator)
{
    m_query->SetComplexVariable(name, locator);
}

// Names are kept in upper case, and Substitute looks them up the same way, so "&Tbl" finds a
// define made as "tbl". Defining a name again replaces its value.
void TOracleScript::Define(const QString &name, const QString &value) { m_defines.insert(name.toUpper(), value); }
void TOracleScript::Undefine(const QString &name) { m_defines.remove(name.toUpper()); }

void TOracleScript::DoError()
{
    if (OnError)
        OnError(*this);
}

void TOracleScript::DoAfterCommand()
{
    if (AfterCommand)
        AfterCommand(*this);
}

void TOracleScript::Break()
{
    // Only passes the request to the session. Execute recognises a broken call by error code 1013
    // and then ends the script even without ExitOnError.
    if (m_session)
        m_session->BreakExecution();
}

void TOracleScript::Write(const QString &text)
{
    // Most texts are one line (an empty one after every command).
    if (!text.contains(u'\n') && !text.contains(u'\r')) {
        m_output.append(text);
        return;
    }
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\n|\\r"));
    // Each output line is its own entry, with empty lines kept, so Output() can join all of them
    // with "\r\n" whatever line breaks the text came with.
    m_output.append(text.split(lineBreak));
}

// Runs the commands in order and returns true when none of them failed; an EXIT before the end is
// no failure. Only Oracle errors are turned into a Failed outcome by the command methods, so other
// exceptions leave this method.
bool TOracleScript::Execute()
{
    if (!m_session)
        throw Exception(QStringLiteral("The script has no session"));
    m_query->SetSession(m_session);
    // The counters and the last error start afresh with every run. Output, defines, variables and
    // the SET switches are not reset.
    m_commandCount = 0;
    m_errorCount = 0;
    m_lastErrorCode = 0;
    m_lastErrorMessage.clear();
    m_rowsProcessed = 0;

    const QList<TScriptCommand> commands = SplitScript(Text());
    for (const TScriptCommand &command : commands) {
        m_current = command;
        const Outcome outcome = RunCommand(command);
        // Stop comes from EXIT or QUIT and does not touch the error count. After Failed the loop
        // goes on by default, as SQL*Plus does.
        if (outcome == Outcome::Stop)
            break;
        // A broken call stops the whole script, as Ctrl+C does in SQL*Plus.
        if (outcome == Outcome::Failed && (ExitOnError || m_lastErrorCode == 1013))
            break;
    }
    return m_errorCount == 0;
}

TOracleScript::Outcome TOracleScript::RunCommand(const TScriptCommand &command)
{
    switch (command.CommandKind) {
    case TScriptCommand::Comment:
        // Comments are not counted as commands and do not call AfterCommand.
        if (OutputCommands)
            Write(command.Source);
        return Outcome::Done;
    case TScriptCommand::SqlPlus:
        return RunSqlPlus(command);
    case TScriptCommand::Sql:
    case TScriptCommand::PlSql:
        break;
    }
    // Substitution takes place just before the run, so a DEFINE earlier in the script is already
    // in effect.
    return RunStatement(command, Substitute(command.Text));
}

// Replaces "&name" and "&&name" by the value of the define. With tbl defined as EMP, "&tbl._log"
// becomes "EMP_log" and "&tbl..ID" becomes "EMP.ID", as only the first dot is used up. An inserted
// value is not searched again for "&".
QString TOracleScript::Substitute(const QString &text) const
{
    if (!ScanVariables || !m_defineOn || m_defines.isEmpty() || !text.contains(u'&'))
        return text;
    QString result;
    const int n = text.size();
    int i = 0;
    while (i < n) {
        if (text[i] != u'&') {
            result += text[i++];
            continue;
        }
        int j = i + 1;
        if (j < n && text[j] == u'&')
            ++j;
        const int nameStart = j;
        while (j < n && IsIdentChar(text[j]))
            ++j;
        const QString name = text.mid(nameStart, j - nameStart).toUpper();
        const auto found = m_defines.constFind(name);
        if (name.isEmpty() || found == m_defines.constEnd()) {
            // An unknown name is no error: only the "&" is copied and the scan goes on behind it,
            // so the text comes out unchanged. With "&&x" the second "&" is then tried on its own.
            result += text[i++];
            continue;
        }
        result += found.value();
        // "." ends a name that is followed by letters ("&tbl._log").
        if (j < n && text[j] == u'.')
            ++j;
        i = j;
    }
    return result;
}

// Runs one statement and writes its echo, its result and an empty line, in that order. text is
// what is sent, after substitution; command.Source serves only for the echo. Every path ends with
// one call of AfterCommand, on an error through Fail.
TOracleScript::Outcome TOracleScript::RunStatement(const TScriptCommand &command, const QString &text)
{
    ++m_commandCount;
    m_rowsProcessed = 0;
    if (OutputSQL)
        Write(command.Source);
    try {
        m_query->SetSQL(text);
        m_query->Execute();
        // Must come before WriteFeedback, which reads this field for texts such as "3 rows
        // updated."
        m_rowsProcessed = m_query->RowsProcessed();
        if (m_query->IsQuery()) {
            WriteRows();
        } else {
            WriteServerOutput();
            WriteFeedback(command, text);
            // The commit stands inside the try, so an Oracle error raised by it is reported as a
            // failure of this command.
            if (AutoCommit)
                m_session->Commit();
        }
    } catch (const EOracleError &e) {
        m_query->Close();
        // What the failed command put out before it failed follows its error.
        return Fail(e.ErrorCode(), e.Message(), true);
    }
    // The rows are dropped before the handler is called; what a handler can still use is the
    // output and the counts.
    m_query->Close();
    Write(QString());
    DoAfterCommand();
    return Outcome::Done;
}

void TOracleScript::SetServerOutput(bool on)
{
    // A query of its own leaves the statement and variables of m_query alone.
    TOracleQuery q(m_session);
    q.SetSQL(on ? QStringLiteral("begin dbms_output.enable(1000000); end;") : QStringLiteral("begin dbms_output.disable; end;"));
    q.Execute();
    // Set only after the call succeeded: if it raises, the flag still tells what the session was
    // last switched to.
    m_serverOutput = on;
}

void TOracleScript::WriteServerOutput()
{
    if (!m_serverOutput)
        return;
    // Fetches the waiting lines one per call until the status is no longer 0. A separate query is
    // needed because m_query may still be in use by the caller, and the script's variables must
    // not mix with "line" and "status".
    TOracleQuery q(m_session);
    q.SetSQL(QStringLiteral("begin dbms_output.get_line(:line, :status); end;"));
    q.DeclareVariable(QStringLiteral("line"), otString);
    q.DeclareVariable(QStringLiteral("status"), otInteger);
    try {
        while (true) {
            q.Execute();
            if (q.GetVariable(QStringLiteral("status")).toInt() != 0)
                break;
            // The lines are fetched even when they are not shown; otherwise they would turn up
            // after a later command.
            if (OutputData)
                Write(q.GetVariable(QStringLiteral("line")).toString());
        }
    } catch (const EOracleError &) {
        // A session that cannot give its output lines still ran the command.
    }
}

// The common end of every failed command. The error fields are set before the handlers run, so
// OnError and then AfterCommand can read them. Since AfterCommand is called here, callers must
// return the result directly and not call it again. Errors of the script runner itself use code 0
// and still count.
TOracleScript::Outcome TOracleScript::Fail(int code, const QString &message, bool withServerOutput)
{
    ++m_errorCount;
    m_lastErrorCode = code;
    m_lastErrorMessage = message;
    if (OutputErrors)
        Write(message);
    if (withServerOutput)
        WriteServerOutput();
    Write(QString());
    DoError();
    DoAfterCommand();
    return Outcome::Failed;
}

// Works in two passes, as the widths are known only when all cells have been turned into text. It
// needs m_query executed and not yet closed.
void TOracleScript::WriteRows()
{
    const int rows = m_query->RecordCount();
    if (rows > 0 && OutputData) {
        const int columns = m_query->FieldCount();
        QList<int> widths;
        QList<bool> rightAligned;
        QList<QStringList> cells;
        for (int c = 0; c < columns; ++c) {
            // The heading sets the least width of its column; longer cells widen it below.
            widths.append(int(m_query->FieldName(c).size()));
            const int type = m_query->FieldType(c);
            rightAligned.append(type == otInteger || type == otFloat);
        }
        for (m_query->First(); !m_query->Eof(); m_query->Next()) {
            QStringList row;
            for (int c = 0; c < columns; ++c) {
                const QString text = CellText(m_query->Field(c));
                row.append(text);
                widths[c] = qMax(widths[c], int(text.size()));
            }
            cells.append(row);
        }
        // A ColumnWidth of 0 or less counts as 1, so no column disappears. With a limit of 30, a
        // value of 50 characters is cut to its first 30 by format.
        const int limit = qMax(1, ColumnWidth);
        for (int &w : widths)
            w = qMin(w, limit);
        auto format = [&](const QStringList &values) {
            QStringList parts;
            for (int c = 0; c < columns; ++c) {
                const QString v = values[c].left(widths[c]);
                // Numbers go to the right, other values to the left. With widths 5 and 4, "SMITH"
                // and "800" give "SMITH  800". Padding at the end of the line is trimmed off.
                parts.append(rightAligned[c] ? v.rightJustified(widths[c]) : v.leftJustified(widths[c]));
            }
            return TrimRight(parts.join(u' '));
        };
        QStringList heading;
        QStringList underline;
        for (int c = 0; c < columns; ++c) {
            heading.append(m_query->FieldName(c));
            underline.append(QString(widths[c], u'-'));
        }
        Write(QString());
        Write(format(heading));
        Write(underline.join(u' '));
        for (const QStringList &row : cells)
            Write(format(row));
    }
    // The count does not depend on OutputData, so it also appears when the rows themselves are not
    // shown. For 1 to 5 rows nothing is written.
    if (OutputFeedback) {
        // SQL*Plus counts selected rows from six rows on (SET FEEDBACK 6).
        if (rows == 0)
            Write(QStringLiteral("no rows selected"));
        else if (rows >= 6) {
            Write(QString());
            Write(QStringLiteral("%1 rows selected.").arg(rows));
        }
    }
}

void TOracleScript::WriteFeedback(const TScriptCommand &, const QString &text)
{
    if (!OutputFeedback)
        return;
    // Works on the substituted text, so the message fits the statement that really ran, even when
    // its verb or object came from a define.
    const QString feedback = Feedback(text, m_rowsProcessed);
    if (!feedback.isEmpty())
        Write(feedback);
}

// Carries out the SQL*Plus commands that matter to a script. REMARK and PROMPT return early: they
// are not counted and do not call AfterCommand. EXECUTE becomes a PL/SQL block, EXIT stops the
// run, some commands are refused, and the rest count as done.
TOracleScript::Outcome TOracleScript::RunSqlPlus(const TScriptCommand &command)
{
    const QString source = command.Source;
    // The name comes back in full, so "exec" and "EXECUTE" are the same below and the comparisons
    // need no abbreviations.
    const QString name = SqlPlusCommandAt(source, 0);
    const QString args = CommandArguments(source);
    auto echo = [&] {
        if (OutputCommands)
            Write(source);
    };

    if (name == QLatin1String("REMARK")) {
        echo();
        return Outcome::Done;
    }
    if (name == QLatin1String("PROMPT")) {
        Write(Substitute(args));
        return Outcome::Done;
    }
    ++m_commandCount;
    if (name == QLatin1String("EXECUTE")) {
        // The copy keeps Source, so the echo shows the line as written while the block is what
        // runs.
        TScriptCommand block = command;
        block.CommandKind = TScriptCommand::PlSql;
        // "exec p(1);" becomes "begin p(1); end;". The semicolon of the line is dropped first
        // because the block brings its own.
        block.Text = QStringLiteral("begin %1; end;").arg(DropTrailingSemicolon(args));
        --m_commandCount; // counted by RunStatement
        return RunStatement(block, Substitute(block.Text));
    }

    echo();
    // An exit code or other argument is ignored. The command has been echoed and counted, but
    // AfterCommand is not called for it.
    if (name == QLatin1String("EXIT") || name == QLatin1String("QUIT"))
        return Outcome::Stop;

    if (name == QLatin1String("DEFINE")) {
        const QString text = DropTrailingSemicolon(args);
        const int eq = text.indexOf(u'=');
        // Needs at least one character before the "=". "DEFINE" alone or "DEFINE x" changes
        // nothing and is still done.
        if (eq > 0) {
            QString value = text.mid(eq + 1).trimmed();
            // Quotes are removed only as a matching pair: 'a b' gives a b. The size test keeps a
            // single quote character from being taken for both ends.
            if (value.size() >= 2 && (value.startsWith(u'\'') || value.startsWith(u'"')) && value.endsWith(value[0]))
                value = value.mid(1, value.size() - 2);
            Define(text.left(eq).trimmed(), value);
        }
    } else if (name == QLatin1String("UNDEFINE")) {
        for (const QString &n : DropTrailingSemicolon(args).split(u' ', Qt::SkipEmptyParts))
            Undefine(n);
    } else if (name == QLatin1String("SET")) {
        const QStringList words = DropTrailingSemicolon(args).toUpper().split(u' ', Qt::SkipEmptyParts);
        // The prefix accepts both SERVEROUT and SERVEROUTPUT. Words after ON or OFF, such as a
        // size, are ignored.
        if (words.size() >= 2 && words[0].startsWith(QLatin1String("SERVEROUT")) &&
            (words[1] == QLatin1String("ON") || words[1] == QLatin1String("OFF"))) {
            try {
                SetServerOutput(words[1] == QLatin1String("ON"));
            } catch (const EOracleError &e) {
                // Returns at once, as Fail has already called AfterCommand.
                return Fail(e.ErrorCode(), e.Message());
            }
        } else if (words.size() >= 2 && (words[0].startsWith(QLatin1String("DEF")) || words[0] == QLatin1String("SCAN"))) {
            // A value other than ON or OFF leaves substitution as it was. The defines are kept
            // while it is off and apply again after ON.
            if (words[1] == QLatin1String("OFF"))
                m_defineOn = false;
            else if (words[1] == QLatin1String("ON"))
                m_defineOn = true;
        }
    } else if (name == QLatin1String("VARIABLE")) {
        // Splitting at "(" as well separates the type from its length: "x VARCHAR2(20)" gives "x",
        // "VARCHAR2" and "20)", of which only the first two are used.
        static const QRegularExpression separators(QStringLiteral("[\\s(]+"));
        const QStringList words = DropTrailingSemicolon(args).split(separators, Qt::SkipEmptyParts);
        if (words.size() >= 2) {
            const int type = VariableTypeFromSqlPlus(words[1]);
            if (type == 0) {
                const Outcome outcome = Fail(0, QStringLiteral("Bind variable type %1 is not supported by the script runner").arg(words[1]));
                return outcome;
            }
            // Declaring a name again clears its value, so a repeated VARIABLE line resets the
            // variable for the commands after it.
            m_query->DeclareVariable(words[0], type);
        }
    } else {
        // Passing over these silently would let the script go on as if they had worked, so they
        // are reported as errors. Whether the script then stops depends on ExitOnError.
        static const QStringList refused = {
            QStringLiteral("@"),       QStringLiteral("!"),        QStringLiteral("CONNECT"), QStringLiteral("DISCONNECT"),
            QStringLiteral("HOST"),    QStringLiteral("START"),    QStringLiteral("STARTUP"), QStringLiteral("SHUTDOWN"),
            QStringLiteral("RECOVER"), QStringLiteral("ARCHIVE"),  QStringLiteral("EDIT"),    QStringLiteral("GET"),
            QStringLiteral("SAVE"),    QStringLiteral("RUN"),      QStringLiteral("PASSWORD"), QStringLiteral("COPY")};
        if (refused.contains(name))
            return Fail(0, QStringLiteral("The SQL*Plus command %1 cannot be run by the script runner").arg(name));
        // Everything else only changes how SQL*Plus shows things: nothing to do.
    }
    // Reached only by commands that did not fail, so AfterCommand is called once for each of them.
    DoAfterCommand();
    return Outcome::Done;
}
