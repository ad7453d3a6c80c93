// The console plan command through the real patch executable (nuv-pack of
// the demo patch with its items, build/demo-patch) against a stand-in
// database of the test's own: the plan lists the items in the order the
// execute command then runs them and leaves every file of the test (the
// instance, its registry, TEMP) as it was, asks no update handler, names
// another connected program as a warning; a refused plan and a stopped
// database exit with -1 (255) and say why.
#include "Platform/Doa/OracleSession.h"
#include "tests/Brindlewick/PatchExeTools.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"
#include "tests/support/XeTestInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace {

using patchexetest::ExeRun;

class ConsolePlan : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        // The item library asks the database through sqlplus.exe.
        nuvtest::PutXeBinOnPath(xe);
        const QString built = QDir(nuvtest::BinDir() + QStringLiteral("/../demo-patch")).absolutePath();
        ASSERT_TRUE(QFileInfo::exists(built + QStringLiteral("/Init.ini")))
            << "build the demo_patch target: " << built.toStdString();
        // A copy, so that a test can add to it.
        patchDir = Path(QStringLiteral("patch"));
        QDirIterator it(built, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            nuvtest::WriteFile(patchDir + file.mid(built.size()), nuvtest::ReadFile(file));
        }
    }

    // verifying: the variant that asks the demo update handler library.
    void Pack(bool verifying = false)
    {
        exe = Path(QStringLiteral("bin/demo-patch"));
        patchexetest::PackDemoPatch(patchDir, exe, verifying);
    }

    // Runs the patch executable in the test's folder; no input: a prompt for
    // [Enter] would end at once.
    ExeRun Run(const QStringList &args, const QString &handlerLog = QString())
    {
        QMap<QString, QString> env;
        if (!handlerLog.isEmpty())
            env.insert(QStringLiteral("NUV_DEMO_UH_LOG"), handlerLog);
        return patchexetest::RunPatchExe(exe, args, env, Dir());
    }

    QString Sql(const QString &statement)
    {
        const nuvtest::XeToolRun r = nuvtest::RunXeSql(xe, statement);
        EXPECT_EQ(r.ExitCode, 0) << r.Errors.toStdString();
        return r.Output.trimmed();
    }

    // Every file and folder below the test's folder (the instance, the
    // registry, TEMP, the executable) with a hash of its bytes and its mode,
    // but for the instance's session list.
    QMap<QString, QString> Snapshot() const
    {
        QMap<QString, QString> files;
        const QString root = Dir();
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo fi(it.next());
            QString value = QString::number(int(fi.permissions()), 16);
            if (fi.isFile()) {
                QFile f(fi.filePath());
                EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << fi.filePath().toStdString();
                QCryptographicHash hash(QCryptographicHash::Sha256);
                hash.addData(&f);
                value += QLatin1Char(' ') + QString::fromLatin1(hash.result().toHex());
            } else {
                value += QStringLiteral(" dir");
            }
            const QString relative = fi.filePath().mid(root.size());
            // The server's list of sessions (v$session) and its serial
            // counter: every logon changes them, a reading one too.
            if (relative.contains(QLatin1String("/ADMIN/XE/SESSIONS/")))
                continue;
            files.insert(relative, value);
        }
        return files;
    }

    // The version folders and items of a plan, in the order printed: the
    // folder's name, then each item's caption.
    static QStringList PlanSequence(const QString &out)
    {
        static const QRegularExpression folder(QStringLiteral("^Папка версiї \\d+: (\\S+) \\(версiя [0-9.]+\\)$"));
        static const QRegularExpression item(QStringLiteral("^    \\d+\\. \\[[A-Z]+\\] (.+)$"));
        QStringList sequence;
        for (const QString &line : out.split(QLatin1Char('\n'))) {
            QRegularExpressionMatch m = folder.match(line);
            if (!m.hasMatch())
                m = item.match(line);
            if (m.hasMatch())
                sequence << m.captured(1);
        }
        return sequence;
    }

    // What the execute command reported as it ran: "HH:mm:ss>> text".
    static QStringList RunSequence(const QString &out)
    {
        static const QRegularExpression step(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d>> (.+)$"));
        QStringList sequence;
        for (const QString &line : out.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = step.match(line);
            if (m.hasMatch())
                sequence << m.captured(1);
        }
        return sequence;
    }

    // The paths whose entries differ between two snapshots, readable.
    static QString Changes(const QMap<QString, QString> &before, const QMap<QString, QString> &after)
    {
        QStringList changed;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (after.value(it.key()) != it.value())
                changed << QStringLiteral("changed or gone: ") + it.key();
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (!before.contains(it.key()))
                changed << QStringLiteral("new: ") + it.key();
        return changed.join(QLatin1Char('\n'));
    }

    QString InstalledVersion()
    {
        return Sql(QStringLiteral("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_DEMO'"));
    }

    QString patchDir;
    QString exe;
};

TEST_F(ConsolePlan, ListsTheItemsInTheOrderExecuteRunsThemAndChangesNothing)
{
    // A later group runs after the folder's own files, whatever its names.
    nuvtest::WriteFile(patchDir + QStringLiteral("/Upd1.0.0.3/SQL/015_count.sql"),
                       "select count(*) from dict_district;\n");
    ASSERT_NO_FATAL_FAILURE(Pack());
    const QString tablesBefore = Sql(QStringLiteral("select table_name from user_tables order by table_name"));
    const QMap<QString, QString> before = Snapshot();

    const ExeRun plan = Run({QStringLiteral("-plan")});
    EXPECT_EQ(plan.exitCode, 0) << plan.out.toStdString() << plan.err.toStdString();
    EXPECT_TRUE(plan.out.contains(QStringLiteral("Встановлена версiя: 1.0.0.1\n"))) << plan.out.toStdString();
    EXPECT_TRUE(plan.out.contains(QStringLiteral("Цiльова версiя: 1.0.0.3\n")));
    EXPECT_TRUE(plan.out.contains(QStringLiteral("Умови виконання: виконано.\n")));
    EXPECT_TRUE(plan.out.contains(QStringLiteral("  Група SQL, прiоритет 20:\n"
                                                 "    2. [SCRIPT] Upd1.0.0.2\\SQL\\020_dict_district_comment.sql\n")))
        << plan.out.toStdString();
    // One item of each kind, each with its kind.
    for (const char *line : {"] Upd1.0.0.3\\010_dict_district_more.sql", "[DLL] Upd1.0.0.3\\020_demo_check.dll",
                             "[RBZ] Upd1.0.0.3\\030_demo_reports.rbz", "[BFB] Upd1.0.0.3\\040_demo_lobs.bfb"})
        EXPECT_TRUE(plan.out.contains(QString::fromUtf8(line))) << line << "\n" << plan.out.toStdString();
    EXPECT_TRUE(plan.out.contains(QStringLiteral("Пiсля останньої папки записується версiя 1.0.0.3.\n")));
    EXPECT_TRUE(plan.out.contains(QStringLiteral("Сервiснi скрипти пiсля апдейту:\n  850_move_index.sql\n")))
        << plan.out.toStdString();
    EXPECT_TRUE(plan.out.contains(QStringLiteral("  слухач (listener) зупиняється на час виконання\n")));
    EXPECT_TRUE(plan.out.contains(QStringLiteral("  мiсця на диску для розпакування файлiв модифiкацiї достатньо\n")));
    EXPECT_TRUE(plan.out.endsWith(QStringLiteral("Апдейт може бути виконаний.\n"))) << plan.out.toStdString();

    // Not a byte changed: the instance's files (data, service and listener
    // state), the registry, TEMP.
    EXPECT_EQ(Changes(before, Snapshot()), QString());
    EXPECT_EQ(InstalledVersion(), QStringLiteral("1.0.0.1"));
    EXPECT_EQ(Sql(QStringLiteral("select table_name from user_tables order by table_name")), tablesBefore);

    // The run then does exactly what the plan listed, in that order.
    const QStringList planned = PlanSequence(plan.out);
    ASSERT_EQ(planned.size(), 9) << plan.out.toStdString();
    const ExeRun run = Run({QStringLiteral("-execute"), Path(QStringLiteral("run.out"))});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(RunSequence(run.out), planned) << run.out.toStdString();
    EXPECT_EQ(InstalledVersion(), QStringLiteral("1.0.0.3"));

    // At the target version nothing is left to run: refused, as execute is.
    const ExeRun again = Run({QStringLiteral("-plan")});
    EXPECT_EQ(again.exitCode, 255) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("Умови виконання: не виконано.\n"))) << again.out.toStdString();
}

TEST_F(ConsolePlan, SwitchesOfTheRunAreShown)
{
    ASSERT_NO_FATAL_FAILURE(Pack());
    const ExeRun plan = Run({QStringLiteral("-plan"), QStringLiteral("-backup"), QStringLiteral("-keeplistener")});
    EXPECT_EQ(plan.exitCode, 0) << plan.out.toStdString();
    EXPECT_TRUE(plan.out.contains(QStringLiteral("  перед змiнами робиться резервна копiя БД (ключ -backup)\n")))
        << plan.out.toStdString();
    EXPECT_TRUE(plan.out.contains(QStringLiteral("  слухач (listener) не зупиняється (ключ -keeplistener)\n")));
}

// Another program connected now does not change the verdict (users may
// still work before the maintenance window), but the plan says that the run
// would refuse it.
TEST_F(ConsolePlan, AnotherSessionIsNamedAsAWarning)
{
    ASSERT_NO_FATAL_FAILURE(Pack());
    const QString warning = QStringLiteral("  Увага: зараз до сервера iснує з'єднання з iншої програми");
    EXPECT_FALSE(Run({QStringLiteral("-plan")}).out.contains(warning));
    TOracleSession other;
    other.SetLogonUsername(xe.User);
    other.SetLogonPassword(xe.Password);
    other.LogOn();
    const ExeRun r = Run({QStringLiteral("-plan")});
    other.LogOff();
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(warning)) << r.out.toStdString();
}

// The update handler is named in the plan but never asked: the library
// writes down every call it gets, and gets none until the run.
TEST_F(ConsolePlan, UpdateHandlerIsNotAsked)
{
    ASSERT_NO_FATAL_FAILURE(Pack(true));
    const QString log = Path(QStringLiteral("uh.log"));
    const ExeRun plan = Run({QStringLiteral("-plan")}, log);
    EXPECT_EQ(plan.exitCode, 0) << plan.out.toStdString() << plan.err.toStdString();
    EXPECT_TRUE(plan.out.contains(
        QStringLiteral("  обробник оновлення перевiряє данi перед виконанням i перед кожною папкою\n")))
        << plan.out.toStdString();
    EXPECT_FALSE(QFile::exists(log));

    const ExeRun run = Run({QStringLiteral("-execute"), Path(QStringLiteral("run.out"))}, log);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(nuvtest::ReadFile(log)).contains(QStringLiteral("event 0"))) << run.out.toStdString();
}

TEST_F(ConsolePlan, RefusalsExitMinusOneWithTheReason)
{
    const struct {
        const char *name;
        std::function<void()> setUp;
        QString reason;
    } cases[] = {
        {"installed version outside the range",
         [this] {
             Sql(QStringLiteral(
                 "update dict_setting set setting_value = '1.0.0.3' where setting_id = 'PROGRAM_VERSION_DEMO'"));
         },
         QStringLiteral("Умови виконання: не виконано.\nПоточна версiя \"1.0.0.3\" продукту не потрапляє \n"
                        "в дiапазон модифiкацiї \"1.0.0.1 - 1.0.0.3\"\n\nАпдейт не може бути виконаний.\n")},
        {"a folder the settings do not name",
         [this] {
             Sql(QStringLiteral(
                 "update dict_setting set setting_value = '1.0.0.1' where setting_id = 'PROGRAM_VERSION_DEMO'"));
             nuvtest::WriteFile(patchDir + QStringLiteral("/Upd1.0.0.3/EXTRA/010_x.sql"), "select 1 from dual;\n");
         },
         QStringLiteral("Патч не може бути виконаний на цiй базi даних:\n"
                        "Директория \"EXTRA\", входящая в патч, не указана в настроечном файле")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        ASSERT_NO_FATAL_FAILURE(Pack());
        const QString versionBefore = InstalledVersion();
        const ExeRun r = Run({QStringLiteral("-plan")});
        EXPECT_EQ(r.exitCode, 255) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(c.reason)) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("Папка версiї"))) << r.out.toStdString();
        EXPECT_EQ(InstalledVersion(), versionBefore);
    }
}

TEST_F(ConsolePlan, StoppedDatabaseIsNamedAsTheReason)
{
    ASSERT_NO_FATAL_FAILURE(Pack());
    ASSERT_EQ(NetService(QStringLiteral("stop")).ExitCode, 0);
    const ExeRun r = Run({QStringLiteral("-plan")});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Неможливо встановити з'єднання з базою даних, план не складено.\n"
                                              "Можливi причини: сервiс БД зупинено")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("Апдейт не може бути виконаний.\n"))) << r.out.toStdString();
    ASSERT_EQ(NetService(QStringLiteral("start")).ExitCode, 0);
}

TEST_F(ConsolePlan, DetailedHelp)
{
    ASSERT_NO_FATAL_FAILURE(Pack());
    QProcess p;
    p.start(exe, {QStringLiteral("-help"), QStringLiteral("plan")});
    p.write("\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral(
        "DEMO-PATCH -PLAN [-PARAMS]\n\nКоманда плану виконання апдейту.\n\n"
        "Показує, що виконає команда -execute на цiй базi даних, i нiчого не змiнює:\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Якщо апдейт не може бути виконаний код повернення програми -1\n")));
}

} // namespace
