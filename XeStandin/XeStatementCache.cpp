#include "XeStandin/XeStatementCache.h"

#include "XeStandin/XeSession.h"
#include "XeStandin/XeSqlite.h"

namespace xe {

using namespace xe::sql;

namespace {

// Enough for the shapes of a large patch; a script of ever new shapes
// (literals that stay fixed) starts over instead of growing without end.
constexpr qsizetype kMaxEntries = 2000;

bool isInteger(const QString &s)
{
    const int start = s.startsWith(u'-') ? 1 : 0;
    const qsizetype digits = s.size() - start;
    if (digits < 1 || digits > 18)
        return false;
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
    open = sql.indexOf(u'\'');
    if (open < 0)
        return false;
    value.clear();
    qsizetype i = open + 1;
    for (;;) {
        if (i >= sql.size())
            return false;
        if (sql[i] == u'\'') {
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

bool isPseudoColumn(const Expr &e)
{
    if (e.K != Expr::Name || e.Parts.isEmpty())
        return true;
    const QString &last = e.Parts.last();
    return last == QLatin1String("ROWNUM") || last == QLatin1String("LEVEL") || last == QLatin1String("NEXTVAL") ||
           last == QLatin1String("CURRVAL");
}

bool isLiteral(const ExprP &e) { return e && (e->K == Expr::Number || e->K == Expr::String); }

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
        if (e->A && e->B && !isPseudoColumn(*e->A))
            valueItem(e->B, out);
        else if (e->A && e->B && !isPseudoColumn(*e->B))
            valueItem(e->A, out);
        break;
    case Expr::InList:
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
        form.Value = QVariant(sql);
        return true;
    }
    qsizetype open = 0;
    qsizetype close = 0;
    QString value;
    if (!oneTextLiteral(sql, open, close, value))
        return false;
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

XeStatementCache::Entry::~Entry() = default;
XeStatementCache::XeStatementCache() = default;
XeStatementCache::~XeStatementCache() = default;

bool XeStatementCache::beginShape(const QString &text, Shape &out)
{
    out = Shape();
    try {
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

void XeStatementCache::addToken(const Token &t, Shape &out)
{
    out.Key += QChar(u'0' + int(t.Kind));
    out.Key += t.Text;
    out.Key += QChar(0x1f);
}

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

XeStatementCache::Entry *XeStatementCache::Find(const Shape &shape)
{
    const auto it = m_entries.constFind(shape.Key);
    if (it == m_entries.constEnd())
        return nullptr;
    Entry &e = **it;
    if (e.Params.size() != shape.Literals.size())
        return nullptr;
    for (qsizetype k = 0; k < shape.Literals.size(); ++k)
        if (e.Params[k].isEmpty() && e.Fixed[k] != shape.Tokens[shape.Literals[k]].Text)
            return nullptr;
    for (qsizetype k = 0; k < shape.Literals.size(); ++k)
        for (const int p : e.Params[k])
            e.Text.Params[p] = shape.Forms[k].Value;
    return &e;
}

XeStatementCache::Entry *XeStatementCache::Put(const Shape &shape, Stmt::Kind kind, const XeSqlText &text,
                                               const QHash<const Expr *, QList<int>> &paramsOf)
{
    QHash<int, QList<int>> byPos;
    for (auto it = paramsOf.constBegin(); it != paramsOf.constEnd(); ++it)
        byPos.insert(it.key()->Pos, it.value());
    auto e = std::make_shared<Entry>();
    e->Kind = kind;
    qsizetype matched = 0;
    for (const int i : shape.Literals) {
        const Token &t = shape.Tokens[i];
        const auto p = byPos.constFind(t.Pos);
        if (p != byPos.constEnd() && !p->isEmpty()) {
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
    if (m_entries.size() >= kMaxEntries)
        Clear();
    m_entries.insert(shape.Key, e);
    return e.get();
}

void XeStatementCache::Clear() { m_entries.clear(); }

} // namespace xe
