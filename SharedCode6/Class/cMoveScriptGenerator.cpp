/*
 * Compares the list of archived files with the list of the target's files and works out which ones
 * the database must be told have moved. The constructor sorts and checks the lists; Generate pairs
 * entries by name, then sends unpaired files to the preferred folder of their kind, and last turns
 * the collected pairs into statements and target paths. Pairing removes entries from both lists,
 * so what remains of the target list is what GetSurplusTargetFiles reports. The getters refuse to
 * answer unless Generate finished with something to relocate.
 */
#include "SharedCode6/Class/cMoveScriptGenerator.h"

#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"
#include "SharedCode6/Class/cDBDataStructure.h"

#include <QFileInfo>

#include <algorithm>

namespace {

struct MapEntry {
    QString name;  // NAME
    QString dir;   // DIR, blanks removed, no trailing separator
    QString group; // GROUP as written
    QString Full() const { return dir + u'/' + name; }
};

// Cuts at the first '=' and the first comma after it. For example, "A.DBF=/u01/ data/,1" gives the
// name "A.DBF", the folder "/u01/data" and the group "1".
MapEntry Split(const QString &entry)
{
    const int eq = entry.indexOf(u'=');
    const int comma = entry.indexOf(u',', eq + 1);
    // Each part must have some text: "=DIR,1", "N=,1" and "N=DIR," all fail here.
    NUV_ASSERT(eq > 0 && comma > eq + 1 && comma + 1 < entry.size(),
               QStringLiteral("Розробнику: невірний запис переліку файлів \"%1\"\r\n").arg(entry));
    MapEntry e;
    e.name = entry.left(eq);
    e.dir = entry.mid(eq + 1, comma - eq - 1);
    e.dir.remove(u' ');
    // Stops at one character, so the root folder "/" is not reduced to nothing.
    while (e.dir.size() > 1 && e.dir.endsWith(u'/'))
        e.dir.chop(1);
    e.group = entry.mid(comma + 1).trimmed();
    return e;
}

void SortCaseInsensitive(QStringList &list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

// Returns the first namesake, or -1. Callers use the index directly in removeAt, so it must refer
// to the list as it stands now.
int IndexOfName(const QStringList &map, const QString &name)
{
    for (int i = 0; i < map.size(); ++i)
        if (Split(map[i]).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Files of these groups need a rename statement when their folder changes; groups 2 and 4 only get
// a new target path. The test is on text, so "01" does not count as "1".
bool IsRelocatableKind(const QString &group)
{
    return group == QLatin1String("0") || group == QLatin1String("1") || group == QLatin1String("3");
}

} // namespace

// ---- TcGroupPath -------------------------------------------------------------

TcGroupPath::TcGroupPath(int kind, const QString &folder)
    : m_kind(kind)
{
    // Starting with one folder keeps the priority list from ever being empty, which
    // PreferredFolder relies on when it takes the last element.
    m_folders << folder;
    m_counts.push_back(1);
    RebuildPriority();
}

void TcGroupPath::AddFolder(const QString &folder)
{
    bool found = false;
    for (int i = 0; i < m_folders.size(); ++i)
        if (m_folders[i].compare(folder, Qt::CaseInsensitive) == 0) {
            // Counts and folders are parallel lists sharing one index. Folders differing only in
            // case count as one, under the spelling met first.
            ++m_counts[size_t(i)];
            found = true;
            break;
        }
    if (!found) {
        m_folders << folder;
        m_counts.push_back(1);
    }
    RebuildPriority();
}

void TcGroupPath::RebuildPriority()
{
    // Rebuilt from scratch after each change. Counts of 3, 1 and 3 give the order 1, 2, 0, so
    // folder 0 is the preferred one.
    m_priority.clear();
    for (int i = 0; i < m_folders.size(); ++i)
        m_priority.push_back(i);
    // The counts are ordered as texts (9 ranks above 10), as this always
    // did; of equal counts the folder met first ends up last, preferred.
    std::stable_sort(m_priority.begin(), m_priority.end(), [this](int a, int b) {
        const int c = QString::number(m_counts[size_t(a)]).compare(QString::number(m_counts[size_t(b)]));
        return c != 0 ? c < 0 : a > b;
    });
}

QString TcGroupPath::PreferredFolder() const
{
    return m_folders[m_priority.back()];
}

// ---- TcScriptGenerator -------------------------------------------------------

TcScriptGenerator::TcScriptGenerator(TVCLUnZip *archive, const QStringList &sourceMap, const QStringList &targetMap)
    : m_archive(archive), m_sourceMap(sourceMap), m_targetMap(targetMap)
{
    NUV_ASSERT(archive, QStringLiteral("Розробнику: не задано архів для генерації скриптів\r\n"));
    NUV_ASSERT(!sourceMap.isEmpty() && !targetMap.isEmpty(),
               QStringLiteral("Розробнику: не задано перелік файлів для генерації скриптів\r\n"));
    // Sorting makes the comparison below independent of the order in which the files were listed.
    SortCaseInsensitive(m_sourceMap);
    SortCaseInsensitive(m_targetMap);
    // Equality is judged on the raw entries. Lists that differ only in blanks inside a folder
    // count as different, but Generate then finds nothing to rename and leaves m_made false.
    m_mapsEqual = m_sourceMap.size() == m_targetMap.size();
    for (int i = 0; m_mapsEqual && i < m_sourceMap.size(); ++i)
        m_mapsEqual = m_sourceMap[i].compare(m_targetMap[i], Qt::CaseInsensitive) == 0;
    for (const QString &entry : m_targetMap) {
        const QString path = Split(entry).Full();
        NUV_ASSERT(Win::FileSize(Win::ResolvePath(path)) > 0,
                   QStringLiteral("Некорректный размер файла \"%1\". Размер файла = 0 Кб или файл поврежден.\r\n").arg(path));
    }
}

TcScriptGenerator::~TcScriptGenerator() = default;

void TcScriptGenerator::BuildKinds()
{
    for (const QString &entry : m_targetMap) {
        const MapEntry e = Split(entry);
        bool ok = false;
        const int kind = e.group.toInt(&ok);
        // A group that is not a number from 0 to 4 stops the work before any pairing is done.
        NUV_ASSERT(ok && kind >= 0 && kind <= 4, QStringLiteral("Вказаний тип файлу не вкючений в обробку\r\n"));
        auto it = m_kinds.find(kind);
        if (it == m_kinds.end())
            m_kinds.emplace(kind, std::make_unique<TcGroupPath>(kind, e.dir));
        else
            it->second->AddFolder(e.dir);
    }
}

// Finds the line by the file name at the end of the new path, so a relocation may change the
// folder but not the name. The lines must already have been filled from the source list.
void TcScriptGenerator::SetTargetPath(const QString &newPath)
{
    const QString name = QFileInfo(newPath).fileName();
    for (QString &line : m_targetPaths)
        if (line.section(u'=', 0, 0).compare(name, Qt::CaseInsensitive) == 0) {
            line = line.section(u'=', 0, 0) + u'=' + newPath;
            return;
        }
    NUV_ASSERT(false, QStringLiteral("Розробнику: файл %1 відсутній в переліку шляхів\r\n").arg(name));
}

void TcScriptGenerator::Generate()
{
    // Old results go first, so an early return or an exception leaves the getters refusing rather
    // than showing an earlier run.
    m_script.clear();
    m_targetPaths.clear();
    m_kinds.clear();
    m_made = false;
    if (m_mapsEqual)
        return;
    // Must come before the pairing, which removes target entries; the folder counts are meant to
    // cover all the target's files.
    BuildKinds();
    for (const QString &entry : m_sourceMap) {
        const MapEntry e = Split(entry);
        // Every archived file starts with its own source path, and only files that move are
        // overwritten later.
        m_targetPaths << e.name + u'=' + e.Full();
    }

    QStringList renames;
    // Runs backwards because removeAt shifts only the entries after the index, and those have been
    // visited.
    for (int i = m_sourceMap.size() - 1; i >= 0; --i) {
        const MapEntry s = Split(m_sourceMap[i]);
        const int t = IndexOfName(m_targetMap, s.name);
        if (t < 0) {
            if (s.group == QLatin1String("2"))
                throw EDoesntLikeCntrFile();
            continue;
        }
        const MapEntry target = Split(m_targetMap[t]);
        // A namesake of another group is not a match: both entries stay in their lists, and the
        // source one is handled with the unpaired files.
        if (s.group.compare(target.group, Qt::CaseInsensitive) != 0)
            continue;
        if (s.group == QLatin1String("2") || s.group == QLatin1String("4")) {
            SetTargetPath(target.Full());
        } else if (IsRelocatableKind(s.group)
                   && (s.name + u'=' + s.dir).compare(target.name + u'=' + target.dir, Qt::CaseInsensitive) != 0) {
            // A.DBF in /a on the source and in /b on the target gives "/a/A.DBF=/b/A.DBF". Folders
            // differing only in case give no rename.
            renames << s.Full() + u'=' + target.Full();
        }
        // The lists are used up here, so a second Generate on the same object would see only the
        // unpaired entries.
        m_sourceMap.removeAt(i);
        m_targetMap.removeAt(t);
    }

    QStringList moves;
    for (const QString &entry : m_sourceMap) {
        const MapEntry e = Split(entry);
        bool ok = false;
        const int kind = e.group.toInt(&ok);
        if (!ok || kind < 0 || kind > 4)
            throw ENotEnableFileGroup(kind);
        moves << e.group + u'=' + e.Full();
    }
    if (renames.isEmpty() && moves.isEmpty())
        return;

    m_made = true;
    try {
        moves.sort();
        for (const QString &move : moves) {
            const int kind = move.section(u'=', 0, 0).toInt();
            const QString path = move.section(u'=', 1);
            // A kind the target does not have offers no folder to move to, so it stops here.
            const auto it = m_kinds.find(kind);
            NUV_ASSERT(it != m_kinds.end(), QStringLiteral("Група не входить в визначений перелік. Зверніться до розробників\r\n"));
            NUV_ASSERT(it->second, QStringLiteral("Обьект групи не визначений. Зверніться до розробників\r\n"));
            if (kind == 0 || kind == 1 || kind == 3) {
                const QString preferred = it->second->PreferredFolder();
                const QFileInfo file(path);
                // With /b preferred, an unpaired /a/X.DBF becomes /b/X.DBF; a file already in /b
                // keeps its path and gets no statement.
                if (file.path().compare(preferred, Qt::CaseInsensitive) != 0)
                    renames << path + u'=' + preferred + u'/' + file.fileName();
            }
        }
        for (const QString &pair : renames) {
            const int eq = pair.indexOf(u'=');
            const QString from = pair.left(eq);
            const QString to = pair.mid(eq + 1);
            m_script << QStringLiteral("ALTER DATABASE RENAME FILE '%1' to '%2'\r\n/").arg(from, to);
            SetTargetPath(to);
        }
    } catch (...) {
        // The script may be half built at this point, and lowering the flag keeps the getters from
        // handing it out.
        m_made = false;
        throw;
    }
}

void TcScriptGenerator::IsScriptMaked() const
{
    if (!m_made)
        throw ENotScriptMaked();
}

void TcScriptGenerator::GetScript(QStringList *list) const
{
    IsScriptMaked();
    NUV_ASSERT(list, QStringLiteral("Assertion failure"));
    *list = m_script;
}

void TcScriptGenerator::GetTargetPaths(QStringList *list) const
{
    IsScriptMaked();
    NUV_ASSERT(list, QStringLiteral("Assertion failure"));
    *list = m_targetPaths;
}

void TcScriptGenerator::GetSurplusTargetFiles(QStringList *list) const
{
    IsScriptMaked();
    NUV_ASSERT(list, QStringLiteral("Assertion failure"));
    list->clear();
    for (const QString &entry : m_targetMap) {
        const MapEntry e = Split(entry);
        // Earlier entries may already be in the caller's list when this raises, so that list is
        // not a result after the exception.
        if (e.group == QLatin1String("2"))
            throw EDoesntLikeCntrFile();
        *list << e.Full();
    }
}
