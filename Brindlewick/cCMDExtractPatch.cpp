#include "Brindlewick/cCMDExtractPatch.h"

#include "Brindlewick/cUpdatePatchHelpers.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinResources.h"

#include <QFileInfo>
#include <QLocale>

QString TCMDExtractPatch::CommandName() { return QStringLiteral("extract"); }

QString TCMDExtractPatch::Description() { return QStringLiteral("видубуток файлу апдейту "); }

void TCMDExtractPatch::PrintHelp()
{
    TCustomCMDCommand::PrintHelp();
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Команда видобутку файлу апдейту."));
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Параметр \"назва файлу апдейту\":"));
    ConsoleWriteLn(QStringLiteral(" видобуток буде виконано у заданий параметром файл."));
}

QString TCMDExtractPatch::DefaultTargetName() { return QStringLiteral("patch.pdt"); }

namespace {

// First character in capitals, the rest in small letters, by the locale's
// rules.
QString capitalised(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QLocale locale;
    return locale.toUpper(text.left(1)) + locale.toLower(text.mid(1));
}

QString targetPath()
{
    const QString target = ParamStr(2);
    if (!target.isEmpty())
        return target;
    // Without a name the executable's folder is meant; the archive goes there
    // under the name the patch window gives it too.
    const QString folder = Win::IncludeTrailingSeparator(QFileInfo(Win::RunningExecutablePath()).absolutePath());
    return folder + TCMDExtractPatch::DefaultTargetName();
}

} // namespace

void TCMDExtractPatch::Execute()
{
    const QString target = targetPath();
    ConsoleWriteLn(capitalised(Description()));
    ConsoleWriteLn();
    ConsoleWriteLn(ReadCarriedFormCaption());
    ConsoleWriteLn();

    bool written = false;
    try {
        // A folder is not a file, whatever the copy would make of it. A name
        // whose bytes were not text in the console's code set arrives with
        // replacement characters: saving under that would write some other
        // file than the one asked for.
        if (!Win::DirectoryExists(target) && !target.contains(QChar::ReplacementCharacter)) {
            TUpdateUtils::SaveResourceToFile(Win::RES_PATCH, target);
            written = Win::FileExists(target);
        }
    } catch (const Win::EResourceError &) {
        throw;  // nothing carried: not a question of the target
    } catch (const Exception &) {
        written = false;
    }
    if (written)
        ConsoleWriteLn(QStringLiteral("Патч збережено в файл") + QLatin1Char(' ') + target);
    else
        ConsoleWriteLn(QStringLiteral("Неможливо записати файл ") + target);
}

namespace {
const bool registered = (RegisterCommand(ClassOf<TCMDExtractPatch>()), true);
}
