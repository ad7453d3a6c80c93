/*
 * Turns an object's stored properties into text and back through one virtual call,
 * DefineProperties, made with a different filer for each direction. Writing runs each property's
 * writer on a fresh TWriter and joins the results as lines. Reading splits the text into tokens,
 * groups them by property name, then lets the object pull its values through a TReader that walks
 * the tokens in order. The object decides the order of reading, so the order of properties in the
 * text is free.
 */
#include "Platform/Vcl/PropertyStream.h"

#include <QMap>

// --- TWriter ------------------------------------------------------------------

void TWriter::Item(const QString &text)
{
    // Items of a list stand one per line, indented by depth.
    if (m_depth > 0)
        m_text += QLatin1Char('\n') + QString(m_depth * 2, u' ');
    m_text += text;
}

void TWriter::WriteListBegin()
{
    // Written before the depth grows, so a top-level list opens on the line of its name and its
    // items start two spaces in.
    Item(QStringLiteral("("));
    ++m_depth;
}

void TWriter::WriteListEnd()
{
    // The closing bracket bypasses Item and follows the last item directly, so an empty list gives
    // "()". The guard keeps an unmatched end from making the depth negative.
    if (m_depth > 0)
        --m_depth;
    m_text += QLatin1Char(')');
}

void TWriter::WriteString(const QString &value)
{
    QString quoted = value;
    // Doubling is the only escape: it's becomes 'it''s', and Tokenize folds the pair back into one
    // quote.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    Item(QLatin1Char('\'') + quoted + QLatin1Char('\''));
}

void TWriter::WriteInteger(qint64 value)
{
    Item(QString::number(value));
}

void TWriter::WriteBoolean(bool value)
{
    Item(value ? QStringLiteral("True") : QStringLiteral("False"));
}

// --- tokens -------------------------------------------------------------------

namespace {

using TToken = TReader::TToken;

QList<TToken> Tokenize(const QString &text)
{
    QList<TToken> out;
    const int n = int(text.size());
    int line = 1;
    for (int i = 0; i < n;) {
        const QChar c = text[i];
        if (c == u'\n') {
            ++line;
            ++i;
        } else if (c.isSpace()) {
            ++i;
        } else if (c == u'=') {
            out.append({TToken::Equals, QStringLiteral("="), line});
            ++i;
        } else if (c == u'(') {
            out.append({TToken::Open, QStringLiteral("("), line});
            ++i;
        } else if (c == u')') {
            out.append({TToken::Close, QStringLiteral(")"), line});
            ++i;
        } else if (c == u'\'') {
            QString value;
            const int start = line;
            ++i;
            for (;;) {
                if (i >= n)
                    throw EReadError(QStringLiteral("Unterminated string at line %1").arg(start));
                if (text[i] == u'\'') {
                    if (i + 1 < n && text[i + 1] == u'\'') {
                        value += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (text[i] == u'\n')
                    ++line;
                value += text[i++];
            }
            out.append({TToken::String, value, start});
        } else if (c.isDigit() || c == u'-') {
            // Only the characters are checked here. A lone "-" or a number beyond 64 bits still
            // becomes an Integer token and is refused later by ReadInteger.
            int j = i + 1;
            while (j < n && text[j].isDigit())
                ++j;
            out.append({TToken::Integer, text.mid(i, j - i), line});
            i = j;
        } else if (c.isLetter() || c == u'_') {
            int j = i + 1;
            while (j < n && (text[j].isLetterOrNumber() || text[j] == u'_' || text[j] == u'.'))
                ++j;
            out.append({TToken::Name, text.mid(i, j - i), line});
            i = j;
        } else {
            throw EReadError(QStringLiteral("Invalid character '%1' at line %2").arg(c).arg(line));
        }
    }
    return out;
}

class TWritingFiler : public TFiler {
public:
    void DefineProperty(const QString &name, const TReaderProc &, const TWriterProc &write, bool hasData) override
    {
        if (!hasData || !write)
            return;
        TWriter w;
        write(w);
        Text += name + QStringLiteral(" = ") + w.Text() + QLatin1Char('\n');
    }
    QString Text;
};

// Entries are erased as the object defines them, so whatever is left in Values after
// DefineProperties is unknown to the object. Names keeps the spelling used in the text for the
// error message.
class TReadingFiler : public TFiler {
public:
    QMap<QString, QList<TToken>> Values; // by upper-cased name
    QMap<QString, QString> Names;
    void DefineProperty(const QString &name, const TReaderProc &read, const TWriterProc &, bool) override
    {
        const QString key = name.toUpper();
        auto it = Values.find(key);
        if (it == Values.end())
            return;
        if (read) {
            TReader r(*it, name);
            read(r);
            if (!r.AtEnd())
                throw EReadError(QStringLiteral("Error reading %1: unexpected value").arg(name));
        }
        Values.erase(it);
    }
};

} // namespace

// --- TReader ------------------------------------------------------------------

TReader::TReader(QList<TToken> tokens, QString property) : m_tokens(std::move(tokens)), m_property(std::move(property))
{
}

void TReader::Fail(const QString &what) const
{
    throw EReadError(QStringLiteral("Error reading %1: %2").arg(m_property, what));
}

const TReader::TToken &TReader::Take(TToken::Kind kind, const char *what)
{
    // The position moves only on a match. Fail never returns, so the index below is in range; the
    // returned reference points into m_tokens and must not outlive the reader.
    if (m_pos >= m_tokens.size() || m_tokens[m_pos].K != kind)
        Fail(QStringLiteral("%1 expected").arg(QLatin1String(what)));
    return m_tokens[m_pos++];
}

void TReader::ReadListBegin() { Take(TToken::Open, "list"); }

// Also false when the tokens have run out, so a loop on it must read an item each turn; that read
// then throws instead of the loop running on.
bool TReader::EndOfList() const { return m_pos < m_tokens.size() && m_tokens[m_pos].K == TToken::Close; }

void TReader::ReadListEnd() { Take(TToken::Close, "end of list"); }

QString TReader::ReadString() { return Take(TToken::String, "string").Text; }

qint64 TReader::ReadInteger()
{
    bool ok = false;
    const qint64 v = Take(TToken::Integer, "integer").Text.toLongLong(&ok);
    if (!ok)
        Fail(QStringLiteral("invalid integer"));
    return v;
}

bool TReader::ReadBoolean()
{
    const QString t = Take(TToken::Name, "boolean").Text;
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    Fail(QStringLiteral("boolean expected"));
}

// --- TPersistent --------------------------------------------------------------

TPersistent::~TPersistent() = default;

void TPersistent::Assign(const TPersistent &source)
{
    // The source does the copying, so a class supports a further target by overriding AssignTo;
    // the base version ends the chain with the error.
    source.AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent &dest) const
{
    throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2").arg(ClassName(), dest.ClassName()));
}

QString WriteProperties(TPersistent &object)
{
    TWritingFiler filer;
    object.DefineProperties(filer);
    return filer.Text;
}

void ReadProperties(TPersistent &object, const QString &text)
{
    const QList<TToken> tokens = Tokenize(text);
    TReadingFiler filer;
    for (int i = 0; i < tokens.size();) {
        if (tokens[i].K != TToken::Name || i + 1 >= tokens.size() || tokens[i + 1].K != TToken::Equals)
            throw EReadError(QStringLiteral("Property name expected at line %1").arg(tokens[i].Line));
        const QString name = tokens[i].Text;
        i += 2;
        QList<TToken> value;
        int depth = 0;
        // Takes exactly one value. A single token leaves depth at 0 and ends the loop at once,
        // while "( 'a' 'b' )" takes depth through 1, 1, 1, 0 and stops after its closing bracket.
        do {
            if (i >= tokens.size())
                throw EReadError(QStringLiteral("Error reading %1: value expected").arg(name));
            const TToken &t = tokens[i++];
            if (t.K == TToken::Open)
                ++depth;
            else if (t.K == TToken::Close && --depth < 0)
                throw EReadError(QStringLiteral("Error reading %1: unbalanced list").arg(name));
            else if (t.K == TToken::Equals)
                throw EReadError(QStringLiteral("Error reading %1: unexpected '='").arg(name));
            value.append(t);
        } while (depth > 0);
        // Replaces an earlier entry, so when a name occurs twice, in whatever case, the last value
        // counts.
        filer.Values.insert(name.toUpper(), value);
        filer.Names.insert(name.toUpper(), name);
    }
    // The object is untouched up to here, so an error in the structure of the text throws before
    // any property changes.
    object.DefineProperties(filer);
    // Known properties have already been read into the object at this point. firstKey is the first
    // in sorted upper-case order, not in text order.
    if (!filer.Values.isEmpty())
        throw EReadError(QStringLiteral("Error reading %1: Property %2 does not exist")
                             .arg(object.ClassName(), filer.Names.value(filer.Values.firstKey())));
}
