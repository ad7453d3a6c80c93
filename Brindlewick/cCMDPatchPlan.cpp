/*
 * Shows what an update run would do on the connected database and sets exit code -1 when the run
 * is not possible. Execute takes an unseen patch window through its readiness check, fetches the
 * runner that check leaves behind, and has PlanLines turn the runner's plan into text. A stop on
 * the way goes through Refuse, which prints the reason and the fixed verdict and sets the exit
 * code. The checks of disk space and other connections come last and add text without touching the
 * exit code.
 */
#include "Brindlewick/cCMDPatchPlan.h"

#include "Brindlewick/cAlgorithmPatch.h"
#include "Brindlewick/cCMDPatchExecute.h"
#include "Brindlewick/cRunnerPath.h"
#include "Brindlewick/fMainPatchExecute.h"
#include "Platform/Doa/OracleSession.h"
#include "Platform/Vcl/SysUtils.h"

namespace {

// Messages of the engine carry "\r\n" between their lines.
void WriteLines(const QString &text)
{
    // Splitting at LF and chopping one CR accepts both kinds of line break. "a\r\n\r\nb" gives
    // "a", an empty line and "b", so blank lines between paragraphs survive.
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        ConsoleWriteLn(line);
    }
}

// Sets the exit code but does not end the command: the caller has to return right after it, or the
// plan would go on printing below the refusal.
void Refuse(const QString &reason)
{
    WriteLines(reason);
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Апдейт не може бути виконаний."));
    SetProcessExitCode(-1);
}

} // namespace

QString TCMDPatchPlan::CommandName() { return QStringLiteral("plan"); }

QString TCMDPatchPlan::Description() { return QStringLiteral("план виконання апдейту без змін у базі даних "); }

void TCMDPatchPlan::PrintHelp()
{
    TCustomCMDCommand::PrintHelp();
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Команда плану виконання апдейту."));
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Показує, що виконає команда -execute на цій базі даних, і нічого не змінює:"));
    ConsoleWriteLn(QStringLiteral("встановлену і цільову версії, результат перевірки умов виконання, папки версій"));
    ConsoleWriteLn(QStringLiteral("з групами і елементами в порядку виконання та сервісні скрипти."));
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Параметри не обов'язкові: -backup і -keeplistener, як для команди -execute."));
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Приклад:"));
    ConsoleWriteLn(QStringLiteral("nuv.exe -plan -backup"));
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Якщо апдейт не може бути виконаний код повернення програми -1"));
    ConsoleWriteLn();
}

// Works from the given plan alone, without window, session or console, and leaves the printing to
// Execute. A plan without folders is still valid: it yields the line that only the target version
// will be recorded, followed by the service scripts.
QStringList TCMDPatchPlan::PlanLines(const TRunPlan &plan)
{
    QStringList lines;
    if (plan.Folders.isEmpty()) {
        lines << QStringLiteral("Нових папок версій у патчі немає: буде записано лише версію %1.")
                     .arg(plan.TargetVersion);
    } else {
        lines << QStringLiteral("Папки версій у порядку виконання:");
        // Runs on through all groups and folders, while the folder number comes from i. Two groups
        // with 3 and 2 items are numbered 1 to 3 and 4 to 5, also when they lie in different
        // folders.
        int number = 0;
        for (int i = 0; i < plan.Folders.size(); ++i) {
            const TPlanFolder &folder = plan.Folders[i];
            lines << QString();
            // Name and version are filled in by one arg call, so a folder name that itself
            // contains "%3" is not taken for the place of the version.
            lines << QStringLiteral("Папка версії %1: %2 (версія %3)").arg(i + 1).arg(folder.Name, folder.Version);
            for (const TPlanGroup &group : folder.Groups) {
                lines << QStringLiteral("  Група %1, пріоритет %2:").arg(group.Name).arg(group.Priority);
                for (const TPlanItem &item : group.Items)
                    lines << QStringLiteral("    %1. [%2] %3").arg(++number).arg(item.Kind, item.Caption);
            }
        }
        lines << QString();
        lines << QStringLiteral("Після останньої папки записується версія %1.").arg(plan.TargetVersion);
    }
    lines << QString();
    if (plan.ServiceScripts.isEmpty()) {
        lines << QStringLiteral("Сервісних скриптів немає.");
    } else {
        lines << QStringLiteral("Сервісні скрипти після апдейту:");
        for (const QString &name : plan.ServiceScripts)
            lines << QStringLiteral("  ") + name;
    }
    return lines;
}

// Goes from the general to the particular: connection and patch, versions, conditions, plan, then
// the circumstances of a run. The first three obstacles (no runner, conditions not met, a plan
// that cannot be built) end the command with Refuse.
void TCMDPatchPlan::Execute()
{
    // The same unseen window as execute, so that the logon, the archive and
    // the conditions are those of a run. Nothing beyond its readiness check
    // is asked of it.
    TfrmPatchExecutor window;

    ConsoleWriteLn(QStringLiteral("План виконання апдейту %1. Нічого не виконується і не змінюється.")
                       .arg(window.Params().ProgName()));
    ConsoleWriteLn();

    // The result is kept and not tested at once: a missing runner and a refused condition both
    // need a refusal, but with different texts, and the versions can be shown only when there is a
    // runner.
    const bool ready = window.Prepare(true);
    TcRunnerPath *runner = window.Runner();
    if (!runner) {
        // Without a runner the state of the session tells the two causes apart: not connected
        // means the database could not be reached, connected means the patch itself could not be
        // read, and then the window's log gives the details.
        if (!window.GetSession()->Connected()) {
            Refuse(QStringLiteral("Неможливо встановити з'єднання з базою даних, план не складено.\r\n"
                                  "Можливі причини: сервіс БД зупинено або він працює некоректно, або сервер БД\r\n"
                                  "не використовується для обслуговування %1.")
                       .arg(window.Params().ProgName()));
        } else {
            Refuse(QStringLiteral("Патч неможливо прочитати, план не складено.\r\n") + window.GetLogText());
        }
        return;
    }

    const QString installed = runner->CurrentVersion().isEmpty() ? QStringLiteral("невідома")
                                                                 : runner->CurrentVersion();
    ConsoleWriteLn(QStringLiteral("Встановлена версія: ") + installed);
    ConsoleWriteLn(QStringLiteral("Цільова версія: ") + runner->GetTargetVersion());
    ConsoleWriteLn(QStringLiteral("Діапазон апдейту: від %1 до %2").arg(runner->RangeBegin(), runner->RangeEnd()));
    // Tested after the versions and the range are printed, so a refusal for a wrong version stands
    // below the numbers that explain it.
    if (!ready) {
        ConsoleWriteLn(QStringLiteral("Умови виконання: не виконано."));
        Refuse(runner->GetLastMessage());
        return;
    }
    ConsoleWriteLn(QStringLiteral("Умови виконання: виконано."));
    ConsoleWriteLn();

    TRunPlan plan;
    // The plan is complete before its first line is printed, so a refusal from here never follows
    // half a list.
    try {
        plan = runner->Plan();
    } catch (const Exception &e) {
        // What would end a run before its first item.
        Refuse(QStringLiteral("Патч не може бути виконаний на цій базі даних:\r\n") + e.Message());
        return;
    }
    for (const QString &line : PlanLines(plan))
        ConsoleWriteLn(line);

    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Під час виконання:"));
    // The keys are read from this command's own command line. The text therefore matches a later
    // run only if that run gets the same keys: "-plan -backup" describes "-execute -backup".
    ConsoleWriteLn(HasKeyParam(QStringLiteral("backup"))
                       ? QStringLiteral("  перед змінами робиться резервна копія БД (ключ -backup)")
                       : QStringLiteral("  резервна копія БД не робиться (без ключа -backup)"));
    ConsoleWriteLn(HasKeyParam(QStringLiteral("keeplistener"))
                       ? QStringLiteral("  слухач (listener) не зупиняється (ключ -keeplistener)")
                       : QStringLiteral("  слухач (listener) зупиняється на час виконання"));
    if (window.Params().IsNeedVerify())
        ConsoleWriteLn(QStringLiteral("  обробник оновлення перевіряє дані перед виконанням і перед кожною папкою"));
    // What the run checks only when it starts is reported, not judged: it
    // can change before the maintenance window.
    try {
        QString message;
        // On a false result message holds the reason, which may span several lines, hence
        // WriteLines. The warning prefix stands before the first of them.
        if (window.IsHaveFreeSpaceForModification(message))
            ConsoleWriteLn(QStringLiteral("  місця на диску для розпакування файлів модифікації достатньо"));
        else
            WriteLines(QStringLiteral("  Увага: ") + message);
    } catch (const Exception &e) {
        ConsoleWriteLn(QStringLiteral("  Не вдалося перевірити місце на диску: ") + e.Message());
    }
    // Has its own try block, apart from the disk check, so that a failure of one check neither
    // hides the other nor turns the verdict into a refusal.
    try {
        if (!runner->IsSingleSession())
            ConsoleWriteLn(QStringLiteral("  Увага: зараз до сервера існує з'єднання з іншої програми; "
                                          "перед виконанням закрийте усі програми, що під'єднані до даного сервера"));
    } catch (const Exception &e) {
        ConsoleWriteLn(QStringLiteral("  Не вдалося перевірити з'єднання інших програм: ") + e.Message());
    }
    ConsoleWriteLn();
    ConsoleWriteLn(QStringLiteral("Апдейт може бути виконаний."));
}

namespace {
// After execute in the command list: execute is registered first here (a
// second registration keeps its place), whatever order the modules start in.
const bool registered =
    (RegisterCommand(ClassOf<TCMDPatchExecute>()), RegisterCommand(ClassOf<TCMDPatchPlan>()), true);
} // namespace
