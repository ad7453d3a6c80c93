/*
 * Does the text work of the string lists that does not depend on the type of their objects:
 * comparing, raising list errors, and turning entries into one text and back. JoinDelimited and
 * SplitDelimited undo each other only when given the same delimiter, quote and strict setting.
 * JoinLines does not mark line breaks inside an entry, so SplitLines returns such an entry as
 * several.
 */
#include "Platform/Vcl/Classes.h"

namespace vcl_classes {

namespace {
// Tab, CR, LF and the other control characters count as blank; a no-break space does not.
bool IsBlank(QChar c) { return c.unicode() <= 0x20; }
} // namespace

int CompareTexts(const QString &a, const QString &b, bool caseSensitive)
{
    const int r = QString::compare(a, b, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void RaiseIndexError(qsizetype index)
{
    throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

void RaiseSortedError() { throw EStringListError(QStringLiteral("Operation not allowed on sorted list")); }

void RaiseDuplicateError() { throw EStringListError(QStringLiteral("String list does not allow duplicates")); }

QString JoinDelimited(const QStringList &items, QChar delimiter, QChar quote, bool strict)
{
    // A single empty entry must not vanish on the way back.
    if (items.size() == 1 && items.front().isEmpty())
        return QString(2, quote);
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString &item = items[i];
        bool needsQuotes = false;
        for (QChar c : item) {
            // With a comma and strict off, the entries a b and c"d become "a b","c""d".
            if (c == quote || c == delimiter || (!strict && IsBlank(c))) {
                needsQuotes = true;
                break;
            }
        }
        if (i > 0)
            out += delimiter;
        if (needsQuotes) {
            QString doubled = item;
            doubled.replace(quote, QString(2, quote));
            out += quote + doubled + quote;
        } else {
            out += item;
        }
    }
    return out;
}

QStringList SplitDelimited(const QString &text, QChar delimiter, QChar quote, bool strict)
{
    QStringList out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        if (!strict)
            while (i < n && IsBlank(text[i]))
                ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (text[i] == quote) {
            ++i;
            // A quote that is not closed takes the rest of the text as its entry.
            while (i < n) {
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        item += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            const qsizetype start = i;
            // Standing on a delimiter, this loop takes nothing and yields an empty entry, so
            // "a,,b" gives three.
            while (i < n && text[i] != delimiter && (strict || !IsBlank(text[i])))
                ++i;
            item = text.mid(start, i - start);
        }
        out.append(item);
        skipBlanks();
        // No delimiter is required between entries: without strict, "a b" gives a and b.
        if (i < n && text[i] == delimiter) {
            ++i;
            if (i >= n)
                out.append(QString()); // "a," has an empty last entry
            skipBlanks();
        }
    }
    return out;
}

QString JoinLines(const QStringList &items)
{
    QString out;
    for (const QString &item : items) {
        out += item;
        out += QStringLiteral("\r\n");
    }
    return out;
}

QStringList SplitLines(const QString &text)
{
    QStringList out;
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            out.append(text.mid(start, i - start));
            // CR LF is one break, so "a\r\n\nb" gives a, an empty entry and b.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // Text ending in a break gets no extra empty entry, so what JoinLines writes reads back with
    // the same count.
    if (start < n)
        out.append(text.mid(start));
    return out;
}

} // namespace vcl_classes
