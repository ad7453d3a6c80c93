// Text lists with an object per entry, as the program's lists of names need.
//
// TStringListOf<T> keeps entries of (text, object of type T). Typical uses:
//   TStringList                                   plain text, or text with an
//                                                 integer (archive index,
//                                                 priority, group position)
//   TStringListOf<TcExecutor *>                   text -> object owned elsewhere
//   TStringListOf<std::unique_ptr<TcContainer>>   text -> owned object; the
//                                                 object goes with its entry
//                                                 (delete, clear, destroy)
//
// Behaviour kept from VCL's TStringList:
//   - Texts compare without regard to case unless CaseSensitive is set
//     (ordinal comparison after case folding; no locale word ordering).
//   - Sorted lists stay sorted: Add inserts at the sorted place, Find is a
//     binary search, and Duplicates decides what Add does with a text that is
//     already there (dupIgnore: nothing, answers the existing index;
//     dupAccept: adds it; dupError: raises EStringListError). Unsorted lists
//     accept duplicates whatever Duplicates says.
//   - Insert, SetString and Exchange on a sorted list raise EStringListError.
//   - Name=value entries: Names, Values, ValueFromIndex, IndexOfName use the
//     first '='; SetValue with an empty value deletes the entry.
//   - Text joins entries with CR LF after each one; SetText splits on CR LF,
//     LF or CR.
//   - DelimitedText/CommaText quote an entry in QuoteChar when it holds the
//     quote, the delimiter or (unless StrictDelimiter) a character up to
//     blank; embedded quotes are doubled. Parsing does the reverse; without
//     StrictDelimiter blanks separate entries too.
//   - Index errors raise EStringListError ("List index out of bounds (%d)").
// Sorting is stable, so entries with equal texts keep their order.
//
// Owner: Platform/Vcl.
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

class EStringListError : public Exception {
public:
    using Exception::Exception;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

namespace vcl_classes {
// Shared, type-independent pieces of the list (Classes.cpp).
int CompareTexts(const QString &a, const QString &b, bool caseSensitive);
[[noreturn]] void RaiseIndexError(qsizetype index);
[[noreturn]] void RaiseSortedError();
[[noreturn]] void RaiseDuplicateError();
QString JoinDelimited(const QStringList &items, QChar delimiter, QChar quote, bool strict);
QStringList SplitDelimited(const QString &text, QChar delimiter, QChar quote, bool strict);
QString JoinLines(const QStringList &items);
QStringList SplitLines(const QString &text);
} // namespace vcl_classes

template <typename T>
class TStringListOf {
public:
    using ObjectType = T;
    // Comparison for CustomSort: negative, zero or positive, like CompareTexts.
    using TCompare = std::function<int(const TStringListOf &, int, int)>;

    TStringListOf() = default;
    TStringListOf(const TStringListOf &other) requires std::copyable<T> = default;
    TStringListOf &operator=(const TStringListOf &other) requires std::copyable<T> = default;
    TStringListOf(TStringListOf &&) noexcept = default;
    TStringListOf &operator=(TStringListOf &&) noexcept = default;

    // --- size and entries ---------------------------------------------------
    int Count() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }

    const QString &Strings(int index) const { return m_items[Checked(index)].text; }
    const QString &operator[](int index) const { return Strings(index); }
    // Replaces an entry's text; not allowed on a sorted list.
    void SetString(int index, const QString &text)
    {
        if (m_sorted)
            vcl_classes::RaiseSortedError();
        m_items[Checked(index)].text = text;
    }

    T &Objects(int index) { return m_items[Checked(index)].object; }
    const T &Objects(int index) const { return m_items[Checked(index)].object; }
    void SetObject(int index, T object) { m_items[Checked(index)].object = std::move(object); }

    // --- adding and removing ------------------------------------------------
    int Add(const QString &text) { return AddObject(text, T{}); }
    int AddObject(const QString &text, T object)
    {
        if (!m_sorted) {
            m_items.push_back({text, std::move(object)});
            return Count() - 1;
        }
        int index = 0;
        if (Find(text, index)) {
            switch (m_duplicates) {
            case TDuplicates::dupIgnore:
                return index;
            case TDuplicates::dupError:
                vcl_classes::RaiseDuplicateError();
            case TDuplicates::dupAccept:
                // After the equal entries, so equal texts keep the order added.
                while (index < Count() && Compare(m_items[index].text, text) == 0)
                    ++index;
                break;
            }
        }
        m_items.insert(m_items.begin() + index, Item{text, std::move(object)});
        return index;
    }
    void Insert(int index, const QString &text) { InsertObject(index, text, T{}); }
    void InsertObject(int index, const QString &text, T object)
    {
        if (m_sorted)
            vcl_classes::RaiseSortedError();
        if (index < 0 || index > Count())
            vcl_classes::RaiseIndexError(index);
        m_items.insert(m_items.begin() + index, Item{text, std::move(object)});
    }
    // Adds every text (not the objects) of a plain list.
    void AddStrings(const QStringList &texts)
    {
        for (const QString &t : texts)
            Add(t);
    }
    // Adds every entry of another list, objects included (copied).
    template <typename U>
    void AddStrings(const TStringListOf<U> &other) requires std::convertible_to<const U &, T>
    {
        for (int i = 0; i < other.Count(); ++i)
            AddObject(other.Strings(i), T(other.Objects(i)));
    }
    // Replaces the content with the other list's entries; keeps this list's
    // settings (sorted, duplicates, case), so a sorted list sorts the copy.
    template <typename U>
    void Assign(const TStringListOf<U> &other) requires std::convertible_to<const U &, T>
    {
        Clear();
        AddStrings(other);
    }
    void Assign(const QStringList &texts)
    {
        Clear();
        AddStrings(texts);
    }

    void Delete(int index) { m_items.erase(m_items.begin() + Checked(index)); }
    void Clear() { m_items.clear(); }
    void Exchange(int a, int b)
    {
        if (m_sorted)
            vcl_classes::RaiseSortedError();
        std::swap(m_items[Checked(a)], m_items[Checked(b)]);
    }
    void Move(int from, int to)
    {
        if (m_sorted)
            vcl_classes::RaiseSortedError();
        Checked(from);
        Checked(to);
        Item item = std::move(m_items[from]);
        m_items.erase(m_items.begin() + from);
        m_items.insert(m_items.begin() + to, std::move(item));
    }

    // --- searching ----------------------------------------------------------
    int IndexOf(const QString &text) const
    {
        if (m_sorted) {
            int index = 0;
            return Find(text, index) ? index : -1;
        }
        for (int i = 0; i < Count(); ++i)
            if (Compare(m_items[i].text, text) == 0)
                return i;
        return -1;
    }
    // Sorted lists only (asserted): binary search. Answers whether the text
    // is there; index is its first position or where it would be inserted.
    bool Find(const QString &text, int &index) const
    {
        NUV_ASSERT(m_sorted, QStringLiteral("TStringList.Find needs a sorted list"));
        int low = 0;
        int high = Count();
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (Compare(m_items[mid].text, text) < 0)
                low = mid + 1;
            else
                high = mid;
        }
        index = low;
        return low < Count() && Compare(m_items[low].text, text) == 0;
    }
    int IndexOfObject(const T &object) const requires std::equality_comparable<T>
    {
        for (int i = 0; i < Count(); ++i)
            if (m_items[i].object == object)
                return i;
        return -1;
    }

    // --- name=value entries -------------------------------------------------
    QString Names(int index) const
    {
        const QString &t = Strings(index);
        const qsizetype eq = t.indexOf(m_nameValueSeparator);
        return eq < 0 ? QString() : t.left(eq);
    }
    QString ValueFromIndex(int index) const
    {
        const QString &t = Strings(index);
        const qsizetype eq = t.indexOf(m_nameValueSeparator);
        return eq < 0 ? QString() : t.mid(eq + 1);
    }
    int IndexOfName(const QString &name) const
    {
        for (int i = 0; i < Count(); ++i) {
            const QString &t = m_items[i].text;
            const qsizetype eq = t.indexOf(m_nameValueSeparator);
            if (eq >= 0 && Compare(t.left(eq), name) == 0)
                return i;
        }
        return -1;
    }
    QString Values(const QString &name) const
    {
        const int i = IndexOfName(name);
        return i < 0 ? QString() : ValueFromIndex(i);
    }
    // Sets "name=value"; an empty value removes the entry.
    void SetValue(const QString &name, const QString &value)
    {
        const int i = IndexOfName(name);
        if (value.isEmpty()) {
            if (i >= 0)
                Delete(i);
            return;
        }
        const QString line = name + m_nameValueSeparator + value;
        if (i < 0) {
            Add(line);
        } else if (m_sorted) {
            // The name part is unchanged, so the entry stays in place.
            m_items[i].text = line;
        } else {
            SetString(i, line);
        }
    }
    QChar NameValueSeparator() const { return m_nameValueSeparator; }
    void SetNameValueSeparator(QChar c) { m_nameValueSeparator = c; }

    // --- whole-list texts ---------------------------------------------------
    QStringList ToStringList() const
    {
        QStringList out;
        out.reserve(Count());
        for (const Item &item : m_items)
            out.append(item.text);
        return out;
    }
    QString Text() const { return vcl_classes::JoinLines(ToStringList()); }
    void SetText(const QString &text) { Assign(vcl_classes::SplitLines(text)); }

    QString DelimitedText() const
    {
        return vcl_classes::JoinDelimited(ToStringList(), m_delimiter, m_quoteChar, m_strictDelimiter);
    }
    void SetDelimitedText(const QString &text)
    {
        Assign(vcl_classes::SplitDelimited(text, m_delimiter, m_quoteChar, m_strictDelimiter));
    }
    // Always ',' and '"', blanks separating too.
    QString CommaText() const { return vcl_classes::JoinDelimited(ToStringList(), u',', u'"', false); }
    void SetCommaText(const QString &text) { Assign(vcl_classes::SplitDelimited(text, u',', u'"', false)); }

    QChar Delimiter() const { return m_delimiter; }
    void SetDelimiter(QChar c) { m_delimiter = c; }
    QChar QuoteChar() const { return m_quoteChar; }
    void SetQuoteChar(QChar c) { m_quoteChar = c; }
    bool StrictDelimiter() const { return m_strictDelimiter; }
    void SetStrictDelimiter(bool on) { m_strictDelimiter = on; }

    // Same count and the same texts in the same order (exact comparison).
    template <typename U>
    bool Equals(const TStringListOf<U> &other) const
    {
        if (Count() != other.Count())
            return false;
        for (int i = 0; i < Count(); ++i)
            if (m_items[i].text != other.Strings(i))
                return false;
        return true;
    }

    // --- order and settings -------------------------------------------------
    bool Sorted() const { return m_sorted; }
    void SetSorted(bool on)
    {
        if (on && !m_sorted)
            SortItems();
        m_sorted = on;
    }
    TDuplicates Duplicates() const { return m_duplicates; }
    void SetDuplicates(TDuplicates d) { m_duplicates = d; }
    bool CaseSensitive() const { return m_caseSensitive; }
    void SetCaseSensitive(bool on)
    {
        if (on == m_caseSensitive)
            return;
        m_caseSensitive = on;
        if (m_sorted)
            SortItems();
    }
    // Sorts by text with the list's comparison (a sorted list is already so).
    void Sort()
    {
        if (!m_sorted)
            SortItems();
    }
    // Sorts with the caller's comparison of two entries by index; not for a
    // sorted list.
    void CustomSort(const TCompare &compare)
    {
        if (m_sorted)
            vcl_classes::RaiseSortedError();
        // Sort a permutation, then apply it, so the comparison sees the list
        // as it was.
        std::vector<int> order(m_items.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
        std::vector<Item> sorted;
        sorted.reserve(m_items.size());
        for (int i : order)
            sorted.push_back(std::move(m_items[i]));
        m_items = std::move(sorted);
    }

    // The list's comparison of two texts.
    int Compare(const QString &a, const QString &b) const
    {
        return vcl_classes::CompareTexts(a, b, m_caseSensitive);
    }

private:
    struct Item {
        QString text;
        T object{};
    };

    size_t Checked(int index) const
    {
        if (index < 0 || index >= Count())
            vcl_classes::RaiseIndexError(index);
        return static_cast<size_t>(index);
    }
    void SortItems()
    {
        std::stable_sort(m_items.begin(), m_items.end(),
                         [this](const Item &a, const Item &b) { return Compare(a.text, b.text) < 0; });
    }

    std::vector<Item> m_items;
    bool m_sorted = false;
    TDuplicates m_duplicates = TDuplicates::dupIgnore;
    bool m_caseSensitive = false;
    QChar m_nameValueSeparator = u'=';
    QChar m_delimiter = u',';
    QChar m_quoteChar = u'"';
    bool m_strictDelimiter = false;
};

// The everyday list: text with an optional integer per entry.
using TStringList = TStringListOf<std::intptr_t>;
