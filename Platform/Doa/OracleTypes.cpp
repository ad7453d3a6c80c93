/*
 * Checks and names the variable type codes, finds colon variables in SQL and tells PL/SQL from
 * plain SQL by its first words. The scanners share SkipQuotedOrComment, which answers where a
 * quoted text or comment ends, or -1 when none starts at the position. FindVariableRefs jumps over
 * such stretches, and SkipCommentsAndBlanks uses it to reach the next word. A scan has to start at
 * the beginning of the text and move by these jumps, since a position inside a literal would be
 * read as code.
 */
#include "Platform/Doa/OracleTypes.h"

#include "Platform/Doa/OracleText.h"

#include <QSet>

bool IsValidOracleType(int type)
{
    switch (type) {
    case otSubst:
    case otInteger:
    case otFloat:
    case otString:
    case otDate:
    case otCLOB:
    case otBLOB:
        return true;
    default:
        return false;
    }
}

QString OracleTypeName(int type)
{
    switch (type) {
    case otSubst: return QStringLiteral("otSubst");
    case otInteger: return QStringLiteral("otInteger");
    case otFloat: return QStringLiteral("otFloat");
    case otString: return QStringLiteral("otString");
    case otDate: return QStringLiteral("otDate");
    case otCLOB: return QStringLiteral("otCLOB");
    case otBLOB: return QStringLiteral("otBLOB");
    // An unknown code is shown as its number, so 7 gives "7" and a message can still be built.
    default: return QString::number(type);
    }
}

namespace oratext {

bool IsIdentChar(QChar c)
{
    // The letter and digit test is Unicode-wide, so accented letters belong to a name too.
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

static QChar ClosingQuoteDelimiter(QChar open)
{
    // The four bracket kinds close with their partner; other characters close with themselves, as
    // in q'!text!'.
    switch (open.unicode()) {
    case u'[': return u']';
    case u'(': return u')';
    case u'{': return u'}';
    case u'<': return u'>';
    default: return open;
    }
}

// q'X...X' starts at pos (the q), also as nq'X...X'.
static bool IsQQuoteStart(const QString &text, int pos)
{
    // The q, the quote and the delimiter must all be present, which also makes the caller's read
    // at pos + 2 valid.
    if (pos + 2 >= text.size())
        return false;
    const QChar c = text[pos];
    if ((c != u'q' && c != u'Q') || text[pos + 1] != u'\'')
        return false;
    // A q that ends a longer word is no prefix: in seq'a' the quote opens an ordinary literal.
    if (pos == 0 || !IsIdentChar(text[pos - 1]))
        return true;
    const QChar before = text[pos - 1];
    // The n counts only when it starts the word itself, so nq'[a]' qualifies and xnq'[a]' does
    // not.
    return (before == u'n' || before == u'N') && (pos == 1 || !IsIdentChar(text[pos - 2]));
}

int SkipQuotedOrComment(const QString &text, int pos)
{
    const int n = text.size();
    if (pos >= n)
        return -1;
    const QChar c = text[pos];
    // Asked at every character of a scan: most start nothing.
    switch (c.unicode()) {
    case u'\'':
    case u'"':
    case u'-':
    case u'/':
    case u'q':
    case u'Q':
    case u'n':
    case u'N': break;
    default: return -1;
    }
    if (c == u'\'') {
        int i = pos + 1;
        while (i < n) {
            if (text[i] == u'\'') {
                // A doubled quote is a quote inside the literal. In 'it''s' the pair at 3 and 4 is
                // stepped over, the quote at 6 closes, and the answer is 7.
                if (i + 1 < n && text[i + 1] == u'\'') {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        // An unclosed literal takes the rest of the text, so no colon behind it is mistaken for a
        // variable.
        return n;
    }
    // Tested at the q. For nq'...' the call at the n ends in -1, and the scan's next step arrives
    // at the q, which looks back at the n.
    if (IsQQuoteStart(text, pos)) {
        const QChar close = ClosingQuoteDelimiter(text[pos + 2]);
        // Only the closing delimiter directly followed by a quote ends the text. In q'[a]b]' the
        // bracket at 4 is followed by b and passed, the one at 6 is followed by the quote, and the
        // answer is 8.
        for (int i = pos + 3; i + 1 < n; ++i) {
            if (text[i] == close && text[i + 1] == u'\'')
                return i + 2;
        }
        return n;
    }
    if (c == u'"') {
        // Doubled quotes need no case here: "a""b" is skipped as two quoted texts in a row, which
        // ends at the same place.
        const int end = text.indexOf(u'"', pos + 1);
        return end < 0 ? n : end + 1;
    }
    if (c == u'-' && pos + 1 < n && text[pos + 1] == u'-') {
        int i = pos + 2;
        while (i < n && text[i] != u'\n' && text[i] != u'\r')
            ++i;
        return i;
    }
    if (c == u'/' && pos + 1 < n && text[pos + 1] == u'*') {
        const int end = text.indexOf(QStringLiteral("*/"), pos + 2);
        return end < 0 ? n : end + 2;
    }
    return -1;
}

bool IsCommentStart(const QString &text, int pos)
{
    if (pos + 1 >= text.size())
        return false;
    return (text[pos] == u'-' && text[pos + 1] == u'-') || (text[pos] == u'/' && text[pos + 1] == u'*');
}

} // namespace oratext

using namespace oratext;

QList<TOracleVariableRef> FindVariableRefs(const QString &sql)
{
    QList<TOracleVariableRef> refs;
    // Every reference starts with a colon.
    if (!sql.contains(u':'))
        return refs;
    const int n = sql.size();
    int i = 0;
    while (i < n) {
        // Comes before the colon test, so colons inside literals and comments are not seen. An
        // answer of 0 or more lies beyond i, which keeps the loop moving.
        const int skipped = SkipQuotedOrComment(sql, i);
        if (skipped >= 0) {
            i = skipped;
            continue;
        }
        if (sql[i] != u':') {
            ++i;
            continue;
        }
        if (i + 1 >= n)
            break;
        const QChar next = sql[i + 1];
        // Both characters are stepped over together; otherwise the second colon of "::x" would
        // start a variable.
        if (next == u'=' || next == u':') {
            i += 2;
            continue;
        }
        if (next.isLetter() || next.isDigit()) {
            int end = i + 2;
            // A positional name takes digits only, so ":1a" gives the name "1" and the scan goes
            // on at the a.
            if (next.isDigit()) {
                while (end < n && sql[end].isDigit())
                    ++end;
            } else {
                while (end < n && IsIdentChar(sql[end]))
                    ++end;
            }
            // For "a=:id1" the colon is at 2 and end is 6, giving position 2, length 4 and the
            // name "id1".
            refs.append({i, end - i, sql.mid(i + 1, end - i - 1)});
            i = end;
            continue;
        }
        // A colon before anything else is passed alone, so that a quote or comment right behind it
        // is still recognised.
        ++i;
    }
    return refs;
}

QStringList FindVariables(const QString &sql, bool includeDuplicates)
{
    QStringList names;
    QSet<QString> seen;
    for (const TOracleVariableRef &ref : FindVariableRefs(sql)) {
        // Upper-casing before the duplicate test makes ":Id" and ":ID" one variable.
        const QString name = ref.Name.toUpper();
        if (!includeDuplicates) {
            if (seen.contains(name))
                continue;
            seen.insert(name);
        }
        names.append(name);
    }
    return names;
}

// The first position at or after i that is neither blank nor in a comment.
static int SkipCommentsAndBlanks(const QString &sql, int i)
{
    const int n = sql.size();
    while (i < n) {
        // The comment test comes first because SkipQuotedOrComment would skip quoted text as well;
        // after it the answer cannot be -1.
        if (sql[i].isSpace())
            ++i;
        else if (IsCommentStart(sql, i))
            i = SkipQuotedOrComment(sql, i);
        else
            break;
    }
    return i;
}

QString SkipLeadingCommentsAndBlanks(const QString &sql) { return sql.mid(SkipCommentsAndBlanks(sql, 0)); }

QStringList LeadingWords(const QString &sql, int count)
{
    QStringList words;
    const int n = sql.size();
    int i = SkipCommentsAndBlanks(sql, 0);
    // Stops at the first character that cannot belong to a word, even below count: "select a.b"
    // gives SELECT and A.
    while (i < n && words.size() < count && IsIdentChar(sql[i])) {
        int end = i;
        while (end < n && IsIdentChar(sql[end]))
            ++end;
        words.append(sql.mid(i, end - i).toUpper());
        i = SkipCommentsAndBlanks(sql, end);
    }
    return words;
}

// The first word of sql (after blanks and comments), without copying it.
static QStringView FirstWord(const QString &sql)
{
    const int n = sql.size();
    const int i = SkipCommentsAndBlanks(sql, 0);
    int end = i;
    while (end < n && IsIdentChar(sql[end]))
        ++end;
    // The view points into sql, so it must not outlive that string.
    return QStringView(sql).mid(i, end - i);
}

// word upper-cased equals upper (an upper-case ASCII keyword).
static bool WordIs(QStringView word, QLatin1StringView upper)
{
    for (const QChar c : word) {
        // Upper-casing other letters can give ASCII ones (U+0131 gives "I").
        if (c.unicode() > 127)
            return word.toString().toUpper() == upper;
    }
    return word.compare(upper, Qt::CaseInsensitive) == 0;
}

static bool IsUnitKeyword(const QString &word)
{
    static const QSet<QString> units = {QStringLiteral("PROCEDURE"), QStringLiteral("FUNCTION"),
                                        QStringLiteral("PACKAGE"),   QStringLiteral("TRIGGER"),
                                        QStringLiteral("TYPE"),      QStringLiteral("LIBRARY"),
                                        QStringLiteral("JAVA")};
    return units.contains(word);
}

bool IsPlSqlUnitDefinition(const QString &sql)
{
    // Asked for every statement: most are answered by their first word.
    if (!WordIs(FirstWord(sql), QLatin1StringView("CREATE")))
        return false;
    // Six words are enough to reach JAVA in CREATE OR REPLACE AND COMPILE JAVA.
    const QStringList words = LeadingWords(sql, 6);
    if (words.isEmpty() || words[0] != QLatin1String("CREATE"))
        return false;
    int i = 1;
    if (i + 1 < words.size() && words[i] == QLatin1String("OR") && words[i + 1] == QLatin1String("REPLACE"))
        i += 2;
    // These option words are skipped in whatever order and number they come. For CREATE OR REPLACE
    // EDITIONABLE FUNCTION, i goes from 1 to 3 to 4 and stops at FUNCTION.
    while (i < words.size() &&
           (words[i] == QLatin1String("EDITIONABLE") || words[i] == QLatin1String("NONEDITIONABLE") ||
            words[i] == QLatin1String("AND") || words[i] == QLatin1String("COMPILE") ||
            words[i] == QLatin1String("RESOLVE") || words[i] == QLatin1String("NOFORCE")))
        ++i;
    // The first word that is no option decides, so CREATE TABLE is refused and CREATE PACKAGE BODY
    // is accepted at PACKAGE.
    return i < words.size() && IsUnitKeyword(words[i]);
}

bool IsPlSqlText(const QString &sql)
{
    const QStringView word = FirstWord(sql);
    if (WordIs(word, QLatin1StringView("DECLARE")) || WordIs(word, QLatin1StringView("BEGIN")))
        return true;
    // CREATE alone is not enough, since it also starts plain statements such as CREATE TABLE.
    return WordIs(word, QLatin1StringView("CREATE")) && IsPlSqlUnitDefinition(sql);
}
