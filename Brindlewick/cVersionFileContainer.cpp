/*
 * Collects the archive items of one version folder into groups by sub-folder and hands the groups
 * out in priority order. AddFile splits the path and finds or creates the group; a new group is
 * entered once in a sorted index under its priority key. The index refers to groups by their
 * position in m_groups, which is appended to and never reordered, so the positions stay valid. The
 * iterator keeps no place of its own: the caller passes back the last key and Next looks it up.
 * Files must be added before First, which asserts on an empty index.
 */
#include "Brindlewick/cVersionFileContainer.h"

#include "Platform/Vcl/SysUtils.h"

#include <algorithm>

namespace {
int CompareText(const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive); }
} // namespace

TcVersionFileContainer::TcVersionFileContainer(IPriorityChecker *checker) : m_checker(checker) {}

TcVersionFileContainer::~TcVersionFileContainer() = default;

void TcVersionFileContainer::SetDefaultGroup(const QString &name) { m_defaultGroup = name; }

// The padding makes text order agree with number order: 20 becomes "0000020" and sorts before
// "0000100", whereas the bare "100" would sort before "20".
QString TcVersionFileContainer::PriorityKey(int priority)
{
    return QString::number(priority).rightJustified(7, QLatin1Char('0'));
}

QStringList TcVersionFileContainer::GroupNames() const
{
    QStringList names;
    for (const Group &g : m_groups)
        names << g.Name;
    return names;
}

int TcVersionFileContainer::FindGroup(const QString &upperName) const
{
    for (int i = 0; i < m_groups.size(); ++i)
        if (CompareText(m_groups[i].Name, upperName) == 0)
            return i;
    return -1;
}

int TcVersionFileContainer::FindKey(const QString &key) const
{
    const auto it = std::lower_bound(m_index.begin(), m_index.end(), key,
                                     [](const IndexEntry &e, const QString &k) { return CompareText(e.Key, k) < 0; });
    // lower_bound yields the first key that is not smaller, so a missing key would land on its
    // neighbour without this comparison.
    if (it == m_index.end() || CompareText(it->Key, key) != 0)
        return -1;
    return int(it - m_index.begin());
}

void TcVersionFileContainer::AddToIndex(const QString &key, int groupPosition)
{
    const auto it = std::lower_bound(m_index.begin(), m_index.end(), key,
                                     [](const IndexEntry &e, const QString &k) { return CompareText(e.Key, k) < 0; });
    if (it != m_index.end() && CompareText(it->Key, key) == 0) {
        it->GroupPositions.append(groupPosition);
        return;
    }
    // Inserting at the lower bound keeps the order that both binary searches rely on.
    m_index.insert(it, IndexEntry{key, {groupPosition}});
}

void TcVersionFileContainer::AddFile(const QString &relativePath, int archiveIndex)
{
    NUV_ASSERT(!relativePath.isEmpty(), QString());

    // The last separator decides: SQL\A\010.SQL gives the group SQL\A and the file 010.SQL.
    const int slash = relativePath.lastIndexOf(QLatin1Char('\\'));
    QString groupName = slash >= 0 ? relativePath.left(slash) : QString();
    const QString fileName = slash >= 0 ? relativePath.mid(slash + 1) : relativePath;
    // Reached without a separator or with a leading one. SetDefaultGroup must have been called by
    // then, or the next assertion fails.
    if (groupName.isEmpty())
        groupName = m_defaultGroup;
    NUV_ASSERT(!groupName.isEmpty(), QString());
    NUV_ASSERT(!fileName.isEmpty(), QString());

    const QString upperGroup = groupName.toUpper();
    int position = FindGroup(upperGroup);
    if (position < 0) {
        m_groups.append(Group{upperGroup, {}});
        position = int(m_groups.size()) - 1;
        // The priority is asked once, when the group first appears; later files of the group do
        // not change it.
        const int priority = m_checker ? m_checker->GetPriority(upperGroup) : 0;
        AddToIndex(PriorityKey(priority), position);
    }

    TVersionFileList &files = m_groups[position].Files;
    const bool duplicate = std::any_of(files.begin(), files.end(),
                                       [&](const TVersionFile &f) { return CompareText(f.FileName, fileName) == 0; });
    // Names that differ in case alone, such as a.sql and A.SQL, count as duplicates. The check
    // runs before the append, so the list keeps its first file.
    NUV_ASSERT(!duplicate, QStringLiteral("в патче присутствуют два файла с одинаковым названием!\r\n"));
    files.append(TVersionFile{fileName, archiveIndex});
}

void TcVersionFileContainer::ReturnGroup(int indexPosition, QString &groupName, TVersionFileList &files, QString &key)
{
    const IndexEntry &entry = m_index[indexPosition];
    NUV_ASSERT(!entry.GroupPositions.isEmpty(), QString());
    struct Item {
        TVersionFile File;
        QString RelativePath;
    };
    QList<Item> items;
    for (const int position : entry.GroupPositions) {
        NUV_ASSERT(position >= 0 && position < m_groups.size(), QString());
        const Group &group = m_groups[position];
        // The prefix serves the tie-break below; the files are handed out by bare name.
        const QString prefix =
            CompareText(group.Name, m_defaultGroup) == 0 ? QString() : group.Name + QLatin1Char('\\');
        for (const TVersionFile &f : group.Files)
            items.append(Item{f, prefix + f.FileName});
    }
    // Items run in name order; the archive index rides along. Equal names
    // from merged groups follow their paths.
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        const int byName = CompareText(a.File.FileName, b.File.FileName);
        return byName != 0 ? byName < 0 : CompareText(a.RelativePath, b.RelativePath) < 0;
    });
    files.clear();
    for (const Item &item : items)
        files.append(item.File);
    groupName = m_groups[entry.GroupPositions.first()].Name;
    key = entry.Key;
}

std::shared_ptr<IPriorIterator> TcVersionFileContainer::GetIterator()
{
    // The iterator stores nothing but the container pointer, so callers that share it do not
    // disturb one another.
    if (!m_iterator)
        m_iterator = std::make_shared<TcIPriorIterator>(this);
    return m_iterator;
}

TcIPriorIterator::TcIPriorIterator(TcVersionFileContainer *container) : m_container(container)
{
    NUV_ASSERT(container, QString());
}

void TcIPriorIterator::First(QString &groupName, TVersionFileList &files, QString &priorityKey)
{
    NUV_ASSERT(!m_container->m_index.isEmpty(), QString());
    m_container->ReturnGroup(0, groupName, files, priorityKey);
}

bool TcIPriorIterator::Next(const QString &currentKey, QString &groupName, TVersionFileList &files, QString &nextKey)
{
    const int i = m_container->FindKey(currentKey);
    // The key must be one that First or Next handed out.
    NUV_ASSERT(i >= 0, QString());
    // Capped at the last entry: with three entries and i = 2, next stays 2 and the walk ends.
    const int next = std::min<int>(i + 1, int(m_container->m_index.size()) - 1);
    if (next <= i)
        return false;
    m_container->ReturnGroup(next, groupName, files, nextKey);
    return true;
}
