/*
 * Lets a repeated INSERT, UPDATE or DELETE reuse one translated statement by writing just its new
 * literal values into the parameters. Two lookups lead to the same entries: FindText matches a
 * masked copy of the text as written, while Find works from a lexed Shape. Put files a new
 * translation under the shape's key, and PutText then ties the raw text to it, so PutText has to
 * follow Find or Put. m_entries and m_texts share ownership of the entries, and a hit overwrites
 * the entry's Text.Params in place, so an entry holds the values of its latest hit.
 */
#include "XeStandin/XeStatementCache.h"

#include "XeStandin/XeSession.h"
#include "XeStandin/XeSqlite.h"

namespace xe {

using namespace xe::sql;

namespace {

// Enough for the shapes of a large patch; a script of ever new shapes
// (literals that stay fixed) starts over instead of growing without end.
constexpr qsizetype kMaxEntries = 2000;

// Accepts an optional minus and 1 to 18 ASCII digits. The limit keeps toLongLong from overflowing:
// 18 digits stay below 10^18, and a signed 64-bit integer reaches about 9.2 * 10^18.
bool isInteger(const QString &s)
{
    const int start = s.startsWith(u'-') ? 1 : 0;
    const qsizetype digits = s.size() - start;
    if (digits < 1 || digits > 18)
        return false;
    // isDigit is also true for the digits of other scripts, hence the second test.
    for (qsizetype i = start; i < s.size(); ++i)
        if (!s[i].isDigit() || s[i].unicode() > 127)
            return false;
    return true;
}

// A real as SQLite reads a numeric literal: digits with a point or an
// exponent (no sign: a sign is an operator of its own).
bool isDecimal(const QString &s)
{
    if (s.isEmpty() || !(s[0].isDigit() || s[0] == u'.'))
        return false;
    // Both flags are needed: "." passes the character test but has no digit, while "2.25" and
    // "1e5" set both.
    bool digit = false;
    bool pointOrExponent = false;
    for (const QChar c : s) {
        if (c.unicode() > 127)
            return false;
        if (c.isDigit())
            digit = true;
        else if (c == u'.' || c == u'e' || c == u'E')
            pointOrExponent = true;
        else if (c != u'+' && c != u'-')
            return false;
    }
    // Digits alone are an integer to SQLite as long as they fit 64 bits:
    // those are not a real's to bind.
    return digit && pointOrExponent;
}

// The single text literal in sql: its quotes' places, and its value.
bool oneTextLiteral(const QString &sql, qsizetype &open, qsizetype &close, QString &value)
{
    // For xe_number('1.5') this ends with open at 10, close at 14 and value 1.5.
    open = sql.indexOf(u'\'');
    if (open < 0)
        return false;
    value.clear();
    qsizetype i = open + 1;
    for (;;) {
        if (i >= sql.size())
            return false;
        if (sql[i] == u'\'') {
            // A doubled quote is one quote of the value. Without this step 'it''s' would end after
            // "it".
            if (i + 1 < sql.size() && sql[i + 1] == u'\'') {
                value += u'\'';
                i += 2;
                continue;
            }
            break;
        }
        value += sql[i++];
    }
    close = i;
    // Nothing quoted after it.
    return sql.indexOf(u'\'', close + 1) < 0;
}

// Also true for whatever is not a name at all, so callers can read false as "an ordinary column"
// and leave the literal fixed in every other case.
bool isPseudoColumn(const Expr &e)
{
    if (e.K != Expr::Name || e.Parts.isEmpty())
        return true;
    // The last part decides, so a sequence name in front of NEXTVAL does not hide it.
    const QString &last = e.Parts.last();
    return last == QLatin1String("ROWNUM") || last == QLatin1String("LEVEL") || last == QLatin1String("NEXTVAL") ||
           last == QLatin1String("CURRVAL");
}

bool isLiteral(const ExprP &e) { return e && (e->K == Expr::Number || e->K == Expr::String); }

// For a negative number the node taken is the number under the minus: -5 yields the 5, and the
// sign stays part of the statement. Expressions of other forms add nothing and so keep their
// literals fixed.
void valueItem(const ExprP &e, QSet<const Expr *> &out)
{
    if (isLiteral(e))
        out.insert(e.get());
    else if (e && e->K == Expr::Unary && e->Text == QLatin1String("-") && e->A && e->A->K == Expr::Number)
        out.insert(e->A.get());
}

// Comparisons of a column with a literal, under AND, OR and NOT.
void conditionLiterals(const ExprP &e, QSet<const Expr *> &out)
{
    if (!e)
        return;
    switch (e->K) {
    case Expr::And:
    case Expr::Or:
        conditionLiterals(e->A, out);
        conditionLiterals(e->B, out);
        break;
    case Expr::Not:
        conditionLiterals(e->A, out);
        break;
    case Expr::Compare:
        // Either side may be the column, so ID = 5 and 5 = ID both yield the 5. In ROWNUM <= 5
        // neither side passes as a column and the 5 stays fixed.
        if (e->A && e->B && !isPseudoColumn(*e->A))
            valueItem(e->B, out);
        else if (e->A && e->B && !isPseudoColumn(*e->B))
            valueItem(e->A, out);
        break;
    case Expr::InList:
        // The items are values, but their number is not: IN (1, 2) and IN (1, 2, 3) have different
        // tokens and so different keys.
        if (e->A && !isPseudoColumn(*e->A))
            for (const ExprP &x : e->Args)
                valueItem(x, out);
        break;
    default:
        break;
    }
}

} // namespace

bool XeSplitLiteral(const QString &sql, XeLiteralForm &form)
{
    form = XeLiteralForm();
    if (isInteger(sql)) {
        form.Value = QVariant(qlonglong(sql.toLongLong()));
        return true;
    }
    if (isDecimal(sql)) {
        // SQLite turns the text into a number with the reading it gives a
        // numeric literal; the sum has no affinity, as a literal has none.
        form.Prefix = QStringLiteral("(");
        form.Suffix = QStringLiteral(" + 0.0)");
        // The value stays text here, so SQLite does the one conversion: 2.25 is bound as the text
        // 2.25 between "(" and " + 0.0)".
        form.Value = QVariant(sql);
        return true;
    }
    qsizetype open = 0;
    qsizetype close = 0;
    QString value;
    if (!oneTextLiteral(sql, open, close, value))
        return false;
    // Everything outside the quotes survives as SQL: xe_number('1.5') leaves "xe_number(" in front
    // and ")" behind.
    form.Prefix = sql.left(open);
    form.Suffix = sql.mid(close + 1);
    form.Value = QVariant(value);
    return true;
}

QSet<const Expr *> XeValueLiterals(const Stmt &s)
{
    QSet<const Expr *> out;
    if (!s.ReturningExprs.isEmpty() || !s.ReturningInto.isEmpty())
        return out;
    switch (s.K) {
    case Stmt::Insert:
        for (const QList<ExprP> &row : s.Values)
            for (const ExprP &e : row)
                valueItem(e, out);
        break;
    case Stmt::Update:
        // A SET item with several columns on its left is passed over, and its literals stay fixed.
        for (const auto &set : s.Sets)
            if (set.first.size() == 1)
                valueItem(set.second, out);
        conditionLiterals(s.Where, out);
        break;
    case Stmt::Delete:
        conditionLiterals(s.Where, out);
        break;
    default:
        break;
    }
    return out;
}

// Defined here because the header only forward-declares XeStatement, and destroying the unique_ptr
// to it needs the complete type.
XeStatementCache::Entry::~Entry() = default;
XeStatementCache::XeStatementCache() = default;
XeStatementCache::~XeStatementCache() = default;

bool XeStatementCache::beginShape(const QString &text, Shape &out)
{
    out = Shape();
    try {
        // A lexical error is not reported from here; it only means that the text has no shape.
        out.Tokens = Tokenize(text);
    } catch (const XeError &) {
        return false;
    }
    if (out.Tokens.isEmpty() || out.Tokens.first().Kind != Tok::Ident)
        return false;
    const Token &first = out.Tokens.first();
    if (!first.IsWord("INSERT") && !first.IsWord("UPDATE") && !first.IsWord("DELETE"))
        return false;
    for (const Token &t : out.Tokens)
        if (t.Kind == Tok::Bind)
            return false;
    return true;
}

// The leading kind keeps a name and a string with the same characters apart, and the closing 0x1f
// marks where one token ends and the next starts.
void XeStatementCache::addToken(const Token &t, Shape &out)
{
    out.Key += QChar(u'0' + int(t.Kind));
    out.Key += t.Text;
    out.Key += QChar(0x1f);
}

// Two literals share a key only if token kind, XeKind, surrounding SQL and value type all agree.
// Translated as themselves, 1 and 2 agree, but 1 and 2.5 do not: the decimal has the "+ 0.0"
// wrapper and a text value.
void XeStatementCache::addLiteral(const Token &t, XeKind kind, const XeLiteralForm &form, Shape &out)
{
    // The form and kind of the literal, not its value.
    out.Key += QChar(0x01);
    out.Key += QChar(u'0' + int(t.Kind));
    out.Key += QChar(u'a' + int(kind));
    out.Key += form.Prefix;
    out.Key += QChar(0x02);
    out.Key += QString::number(form.Value.typeId());
    out.Key += form.Suffix;
    out.Key += QChar(0x1f);
}

// The cache owns the returned entry. Do not hold the pointer across a later Put or Clear, since
// either can destroy it.
XeStatementCache::Entry *XeStatementCache::Find(const Shape &shape)
{
    const auto it = m_entries.constFind(shape.Key);
    if (it == m_entries.constEnd())
        return nullptr;
    Entry &e = **it;
    if (e.Params.size() != shape.Literals.size())
        return nullptr;
    // All fixed literals are compared before any parameter is written, so a refused lookup leaves
    // the entry's values as they were.
    for (qsizetype k = 0; k < shape.Literals.size(); ++k)
        if (e.Params[k].isEmpty() && e.Fixed[k] != shape.Tokens[shape.Literals[k]].Text)
            return nullptr;
    // One literal may fill several parameters, so each index in its list gets the same value.
    for (qsizetype k = 0; k < shape.Literals.size(); ++k)
        for (const int p : e.Params[k])
            e.Text.Params[p] = shape.Forms[k].Value;
    return &e;
}

XeStatementCache::Entry *XeStatementCache::Put(const Shape &shape, Stmt::Kind kind, const XeSqlText &text,
                                               const QHash<const Expr *, QList<int>> &paramsOf)
{
    // Syntax nodes and tokens have only their position in the text in common, so that is what
    // joins them.
    QHash<int, QList<int>> byPos;
    for (auto it = paramsOf.constBegin(); it != paramsOf.constEnd(); ++it)
        byPos.insert(it.key()->Pos, it.value());
    auto e = std::make_shared<Entry>();
    e->Kind = kind;
    // Counts the literals tied to parameters. A parameter whose literal is not in shape.Literals
    // would never be set again and would repeat the first statement's value, so a mismatch below
    // stores nothing.
    qsizetype matched = 0;
    for (const int i : shape.Literals) {
        const Token &t = shape.Tokens[i];
        const auto p = byPos.constFind(t.Pos);
        if (p != byPos.constEnd() && !p->isEmpty()) {
            // Find and FindText index Text.Params with these numbers unchecked, so the range is
            // settled here.
            for (const int index : *p)
                if (index < 0 || index >= text.Params.size())
                    return nullptr;
            e->Params << *p;
            e->Fixed << QString();
            ++matched;
        } else {
            e->Params << QList<int>();
            e->Fixed << t.Text;
        }
    }
    // Every parameterized literal must be one the key abstracts.
    if (matched != byPos.size())
        return nullptr;
    e->Text = text;
    // Emptied before the insert, so the new entry survives; entries handed out earlier do not.
    if (m_entries.size() >= kMaxEntries)
        Clear();
    // Replaces an entry with the same key, as happens when Find refused it over a fixed literal.
    // Texts already tied to the old entry keep it alive and go on using it.
    m_entries.insert(shape.Key, e);
    return e.get();
}

void XeStatementCache::Clear()
{
    // Both maps must go together: m_texts holds shared pointers and would keep serving the old
    // translations.
    m_entries.clear();
    m_texts.clear();
}

namespace {

// As the lexer reads names.
bool isIdentStart(QChar c) { return c.isLetter(); }
bool isIdentPart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'; }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

constexpr char16_t kMark = 0x01; // starts a masked literal in a raw key

} // namespace

// Builds the key in one pass: VALUES (1, 'a') becomes the schema, a zero character, then "VALUES
// (", mark, I, ", ", mark, T, ")". False means the text has no raw key, and key and literals may
// then be half filled.
bool XeStatementCache::rawShape(const QString &text, const QString &schema, QString &key, QList<RawLiteral> &literals)
{
    // resize(0) rather than clear(), so the buffers reused by FindText can keep their memory.
    key.resize(0);
    literals.resize(0);
    key += schema;
    key += QChar(0);
    const QChar *p = text.constData();
    const qsizetype n = text.size();
    // Text as written goes in as one piece up to each literal; the mark
    // never appears in it, so keys cannot collide.
    qsizetype written = 0;
    auto copy = [&](qsizetype to) {
        for (qsizetype k = written; k < to; ++k)
            if (p[k].unicode() == kMark)
                return false;
        key.append(p + written, to - written);
        written = to;
        return true;
    };
    // Appends the pending text, then the mark and class in place of the literal, and moves written
    // past it so that its characters never reach the key.
    auto mask = [&](qsizetype from, qsizetype to, RawClass c) {
        if (!copy(from))
            return false;
        literals.append({from, to - from, c});
        key += QChar(kMark);
        key += QChar(char16_t(c));
        written = to;
        return true;
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = p[i];
        const char16_t u = c.unicode();
        qsizetype end = i + 1;
        // Comments are stepped over whole and stay in the key as written, so a quote or digit
        // inside one is not taken for a literal.
        if (u == u'-' && end < n && p[end] == u'-') {
            while (end < n && p[end] != u'\n')
                ++end;
        } else if (u == u'/' && end < n && p[end] == u'*') {
            const qsizetype close = text.indexOf(QLatin1String("*/"), i + 2);
            end = close < 0 ? n : close + 2;
        } else if (u == u'"') {
            const qsizetype close = text.indexOf(u'"', i + 1);
            if (close < 0)
                return false;
            end = close + 1;
        } else if (u == u'\'') {
            // N'', Q'' and the like start with a letter: not masked.
            if (i > 0 && isIdentPart(p[i - 1]))
                return false;
            // k stops at the closing quote; a doubled quote is jumped over as a pair.
            qsizetype k = i + 1;
            for (;; ++k) {
                if (k >= n)
                    return false;
                if (p[k] == u'\'') {
                    if (k + 1 < n && p[k + 1] == u'\'') {
                        ++k;
                        continue;
                    }
                    break;
                }
            }
            // '' is NULL: it stays in the key as written.
            if (k > i + 1) {
                if (!mask(i, k + 1, RawClass::Text))
                    return false;
                i = k + 1;
                continue;
            }
            end = k + 1;
        } else if (isIdentStart(c)) {
            // The whole name is consumed at once, so the 1 in T1 is not masked as a number.
            while (end < n && isIdentPart(p[end]))
                ++end;
        } else if (c.isDigit() || (u == u'.' && end < n && p[end].isDigit())) {
            // The lexer's number: digits, a point not followed by another,
            // digits, an exponent. Masked: up to 18 digits, or a decimal the
            // way NUMBER writes it (no zeros that change nothing, at most 15
            // significant digits, no exponent).
            qsizetype k = i;
            while (k < n && p[k].isDigit()) {
                // rawValue subtracts '0' from each character, which is only right for ASCII
                // digits.
                if (!isAsciiDigit(p[k]))
                    return false;
                ++k;
            }
            const qsizetype whole = k - i;
            qsizetype decimals = -1;
            // In 1..2 the number ends before the first point.
            if (k < n && p[k] == u'.' && !(k + 1 < n && p[k + 1] == u'.')) {
                const qsizetype point = k++;
                while (k < n && p[k].isDigit()) {
                    if (!isAsciiDigit(p[k]))
                        return false;
                    ++k;
                }
                decimals = k - point - 1;
            }
            if (k < n && (p[k] == u'e' || p[k] == u'E')) {
                // 1e5 and 1e+5 are refused. An e without digits after it does not belong to the
                // number.
                qsizetype m = k + 1;
                if (m < n && (p[m] == u'+' || p[m] == u'-'))
                    ++m;
                if (m < n && p[m].isDigit())
                    return false;
            }
            if (decimals < 0) {
                if (whole > 18)
                    return false;
                if (!mask(i, k, RawClass::Integer))
                    return false;
            } else {
                // Refuses .5, 5., 2.50 and 01.5, but lets 0.5 through.
                if (whole == 0 || decimals == 0 || p[k - 1] == u'0' || (whole > 1 && p[i] == u'0'))
                    return false;
                // Leading zeros do not count: 0.05 has one significant digit, 10.05 has four.
                qsizetype significant = 0;
                for (qsizetype d = i; d < k; ++d)
                    if (p[d] != u'.' && (significant > 0 || p[d] != u'0'))
                        ++significant;
                if (significant > 15)
                    return false;
                if (!mask(i, k, RawClass::Decimal))
                    return false;
            }
            i = k;
            continue;
        } else if (u == u':') {
            if (end < n && (isIdentStart(p[end]) || p[end].isDigit() || p[end] == u'"'))
                return false;
        } else if (u < 0x20 && !c.isSpace()) {
            return false;
        }
        i = end;
    }
    return copy(n);
}

QVariant XeStatementCache::rawValue(const QString &text, const RawLiteral &literal)
{
    const QStringView span = QStringView(text).mid(literal.Start, literal.Length);
    switch (literal.Class) {
    case RawClass::Integer: {
        // Cannot overflow, because rawShape masks at most 18 digits as Integer.
        qlonglong v = 0;
        for (const QChar c : span)
            v = v * 10 + (c.unicode() - u'0');
        return QVariant(v);
    }
    case RawClass::Decimal:
        return QVariant(span.toString());
    case RawClass::Text: {
        const QStringView inner = span.mid(1, span.size() - 2);
        if (!inner.contains(u'\''))
            return QVariant(inner.toString());
        QString value;
        value.reserve(inner.size());
        for (qsizetype k = 0; k < inner.size(); ++k) {
            value += inner[k];
            if (inner[k] == u'\'')
                ++k; // '' stands for '
        }
        return QVariant(value);
    }
    }
    return QVariant();
}

XeStatementCache::Entry *XeStatementCache::FindText(const QString &text, const QString &schema)
{
    // With no text remembered, the scan is skipped altogether.
    if (m_texts.isEmpty() || !rawShape(text, schema, m_rawKey, m_rawLiterals))
        return nullptr;
    const auto it = m_texts.constFind(m_rawKey);
    if (it == m_texts.constEnd() || it->Params.size() != m_rawLiterals.size())
        return nullptr;
    const RawEntry &r = *it;
    // As in Find, fixed literals are checked before any value is written. Here they are compared
    // as written, quotes included.
    for (qsizetype k = 0; k < m_rawLiterals.size(); ++k) {
        const RawLiteral &l = m_rawLiterals[k];
        if (r.Params[k].isEmpty() && QStringView(text).mid(l.Start, l.Length) != r.Fixed[k])
            return nullptr;
    }
    Entry &e = *r.Target;
    for (qsizetype k = 0; k < m_rawLiterals.size(); ++k) {
        if (r.Params[k].isEmpty())
            continue;
        const QVariant value = rawValue(text, m_rawLiterals[k]);
        for (const int p : r.Params[k])
            e.Text.Params[p] = value;
    }
    return &e;
}

void XeStatementCache::PutText(const QString &text, const QString &schema, const Shape &shape, const Entry *entry)
{
    // The entry must still be the one filed under this key; the lookup also yields the shared
    // pointer that RawEntry keeps.
    const auto found = m_entries.constFind(shape.Key);
    if (!entry || found == m_entries.constEnd() || found->get() != entry)
        return;
    QString key;
    QList<RawLiteral> literals;
    if (!rawShape(text, schema, key, literals))
        return;
    QHash<int, qsizetype> literalOfToken;
    for (qsizetype k = 0; k < shape.Literals.size(); ++k)
        literalOfToken.insert(shape.Literals[k], k);
    RawEntry r;
    r.Target = *found;
    qsizetype next = 0;
    // Walks the lexer's literals and the masked ones side by side. Any disagreement on start, end
    // or kind drops the text, because a later hit relies on the raw scan alone.
    for (int ti = 0; ti < shape.Tokens.size(); ++ti) {
        const Token &t = shape.Tokens[ti];
        if (t.Kind != Tok::Number && t.Kind != Tok::String)
            continue;
        if (next >= literals.size() || literals[next].Start != t.Pos) {
            // Only '' stays unmasked.
            if (t.Kind == Tok::String && t.Text.isEmpty() && QStringView(text).mid(t.Pos, t.End - t.Pos) == u"''")
                continue;
            return;
        }
        const RawLiteral &l = literals[next++];
        const auto k = literalOfToken.constFind(ti);
        if (l.Start + l.Length != t.End || k == literalOfToken.constEnd())
            return;
        if ((t.Kind == Tok::String) != (l.Class == RawClass::Text))
            return;
        // The form the shape gave this literal must be the one its class
        // gives every literal of the class.
        const XeLiteralForm &form = shape.Forms[*k];
        const QVariant value = rawValue(text, l);
        const bool plain = form.Prefix.isEmpty() && form.Suffix.isEmpty();
        // Types are compared too, since QVariant can call numbers of different types equal. Only
        // decimals may have SQL around the value; for the other classes the raw key would not show
        // it.
        if (form.Value.typeId() != value.typeId() || form.Value != value ||
            (l.Class != RawClass::Decimal && !plain))
            return;
        const QList<int> &params = r.Target->Params[*k];
        r.Params << params;
        r.Fixed << (params.isEmpty() ? QStringView(text).mid(l.Start, l.Length).toString() : QString());
    }
    // Every literal the shape abstracts is masked, so a hit sets them all.
    if (next != literals.size() || r.Params.size() != shape.Literals.size())
        return;
    // Only the raw texts are dropped; their entries stay reachable through Find.
    if (m_texts.size() >= kMaxEntries)
        m_texts.clear();
    m_texts.insert(key, r);
}

} // namespace xe
