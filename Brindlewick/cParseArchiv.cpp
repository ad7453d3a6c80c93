/*
 * Sorts the entries of a patch archive into one container per version folder, leaving out what
 * must not run. Parse filters each entry, cuts its path into version folder and remainder,
 * compares the folder's version with the installed one and files the entry under its archive
 * index.
 */
#include "Brindlewick/cParseArchiv.h"

#include "Brindlewick/cRunnerPath.h"
#include "Platform/Zip/VCLUnZip.h"
#include "SharedCode6/Util/uUtilites.h"

TcParseArchiv::TcParseArchiv(TVCLUnZip *archive, IPriorityChecker *checker) : m_archive(archive), m_checker(checker)
{
    NUV_ASSERT(archive, QString());
    NUV_ASSERT(checker, QString());
}

void TcParseArchiv::Exclude(const QString &entryPath) { m_exclusions.append(entryPath.toUpper()); }

void TcParseArchiv::Parse(TVersionFolderList *target)
{
    NUV_ASSERT(target, QString());
    // Built anew on every call, so a second parse starts empty.
    TVersionFolderList result;

    const int count = m_archive->Count();
    for (int i = 0; i < count; ++i) {
        const QString fileName = m_archive->Filename(i);
        const QString path = (m_archive->Pathname(i) + fileName).toUpper();

        if (fileName.isEmpty() && path.endsWith(QLatin1Char('\\')))
            continue; // a folder entry
        if (m_checker->IsServiceScript(fileName))
            continue; // the built-in copy runs instead
        if (m_exclusions.contains(path, Qt::CaseInsensitive))
            continue;

        QString folder;
        QString rest = path;
        for (int level = m_checker->GetLevelCount(); level > 0; --level) {
            const int slash = rest.indexOf(QLatin1Char('\\'));
            NUV_ASSERT(slash >= 0, QString());
            folder = rest.left(slash);
            rest = rest.mid(slash + 1);
            NUV_ASSERT(!folder.isEmpty(), QString());
            NUV_ASSERT(!rest.isEmpty(), QString());
        }

        // Folders at or below the installed version have run before.
        if (CompareVersions(m_checker->GetCurrentVersion(), ExtractFolderVersion(folder)) >= 0)
            continue;

        // The path was upper-cased above, so folders that differ only in letter case share one
        // container.
        int at = result.IndexOf(folder);
        if (at < 0) {
            auto container = std::make_unique<TcVersionFileContainer>(m_checker);
            container->SetDefaultGroup(folder);
            at = result.AddObject(folder, std::move(container));
        }
        result.Objects(at)->AddFile(rest, i);
    }

    // Done only after the whole directory is read, so an exception in the loop above leaves target
    // as it was.
    for (int i = 0; i < result.Count(); ++i)
        target->AddObject(result.Strings(i), std::move(result.Objects(i)));
}
