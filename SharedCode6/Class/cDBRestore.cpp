#include "SharedCode6/Class/cDBRestore.h"

#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"
#include "SharedCode6/Class/cDBInformation.h"
#include "SharedCode6/Class/cReportLoading.h"
#include "SharedCode6/Util/uUtilites.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

QString CopyOf(const QString &line) { return line.section(u'=', 0, 0); }
QString FileOf(const QString &line) { return line.section(u'=', 1); }

// Copies a database file into TEMP: the copy is created for this user only
// (0600) from its first byte, as everything under TEMP.
bool CopyPrivately(const QString &from, const QString &to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile::remove(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    for (;;) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty())
            return in.error() == QFileDevice::NoError && out.flush();
        if (out.write(chunk) != chunk.size())
            return false;
    }
}

} // namespace

// ---- TTargetFilesBackup ------------------------------------------------------

TTargetFilesBackup::TTargetFilesBackup(TcParentDBInformation *inventory, IShowProgress *progress)
    : m_inventory(inventory), m_progress(progress)
{
    NUV_ASSERT(inventory, QStringLiteral("{424735EA-24CF-4740-96B9-B88A92625024}"));
    NUV_ASSERT(progress, QStringLiteral("{424735EA-24CF-4740-96B9-B88A92625042}"));
    const QString temp = GetTempDir(true);
    QStringList files{inventory->InitFilePath(), inventory->PwdFilePath(), inventory->SpfilePath()};
    files << inventory->FilePaths;
    for (const QString &file : files)
        m_copies << temp + NewId(12) + QStringLiteral(".tmp=") + file;
}

bool TTargetFilesBackup::HasRoomForCopies() const
{
    quint64 total = 0;
    for (const QString &line : m_copies)
        total += GetFileSizeOf(Win::ResolvePath(FileOf(line)));
    if (total == 0)
        return true;
    return DiskFreeSpace(CopyOf(m_copies.first()), 0) > total;
}

bool TTargetFilesBackup::SaveCopies()
{
    const int n = int(m_copies.size());
    m_progress->SetDetailCaption(QStringLiteral("Збереження резервної копії"));
    m_progress->SetDetailRange(0, n, 0);
    bool all = true;
    for (int i = 0; i < n; ++i) {
        m_progress->SetDetailRange(0, n, i);
        const QString file = Win::ResolvePath(FileOf(m_copies[i]));
        if (!Win::FileExists(file))
            continue;
        const QString copy = CopyOf(m_copies[i]);
        if (!CopyPrivately(file, copy)) {
            QFile::remove(copy);
            all = false;
        }
    }
    m_progress->SetDetailRange(0, n, 0);
    return all;
}

void TTargetFilesBackup::RestoreCopies()
{
    const int n = int(m_copies.size());
    m_progress->SetDetailCaption(QStringLiteral("Відновлення резервної копії початкового стану"));
    m_progress->SetDetailRange(0, n, 0);
    for (int i = 0; i < n; ++i) {
        const QString copy = CopyOf(m_copies[i]);
        if (Win::FileExists(copy))
            Win::CopyFile(copy, Win::ResolvePath(FileOf(m_copies[i])), true);
        m_progress->SetDetailRange(0, n, i);
    }
    m_progress->SetDetailRange(0, n, n);
    DeleteCopies();
}

void TTargetFilesBackup::DeleteCopies()
{
    for (const QString &line : m_copies)
        QFile::remove(CopyOf(line));
}

// ---- TcFileIterator ----------------------------------------------------------

void TcFileIterator::Init(const QString &Folder, const QStringList &Masks, bool IncludeSubfolders)
{
    m_files.clear();
    m_position = -1;
    const QString folder = Win::ResolvePath(Folder);
    if (!Win::DirectoryExists(folder))
        return;
    for (const QString &mask : Masks) {
        QStringList found;
        QDirIterator it(folder, QStringList{mask},
                        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        IncludeSubfolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext())
            found << it.next();
        found.sort(Qt::CaseInsensitive);
        for (const QString &path : found)
            if (!m_files.contains(path))
                m_files << path;
    }
}

void TcFileIterator::First()
{
    if (!m_files.isEmpty())
        m_position = 0;
}

void TcFileIterator::Last()
{
    if (!m_files.isEmpty())
        m_position = int(m_files.size()) - 1;
}

void TcFileIterator::Next()
{
    if (!m_files.isEmpty())
        m_position = std::min(m_position + 1, int(m_files.size()));
}

void TcFileIterator::Prior()
{
    if (!m_files.isEmpty())
        m_position = std::max(m_position - 1, -1);
}

bool TcFileIterator::IsEnd() { return m_files.isEmpty() || m_position >= int(m_files.size()); }
bool TcFileIterator::IsEmpty() { return m_files.isEmpty(); }

void TcFileIterator::Current(QString &Path)
{
    if (m_files.isEmpty()) {
        Path.clear();
        return;
    }
    if (m_position < 0)
        m_position = 0;
    else if (m_position >= int(m_files.size()))
        m_position = int(m_files.size()) - 1;
    Path = m_files[m_position];
}
