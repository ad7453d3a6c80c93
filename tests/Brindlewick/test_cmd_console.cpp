// The console commands of a patch executable built by nuv-pack, through the
// real process and its standard output.
#include "Platform/Win/WinResources.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

// Readable failures.

namespace {

// The lines as the console shows them: "і" and "І" are Latin letters there.
QString lines(const QStringList &l) { return l.join(QLatin1Char('\n')) + QLatin1Char('\n'); }

// The tail of each help output: two empty lines, then the prompt for [Enter].
const QStringList kClosing = {"", "", "Для завершення натиснiть [Enter]"};

// SetUp lays out a small patch folder and a version file, Pack turns them into a real executable,
// and Start runs it and collects what it prints. A test that needs more content in the patch must
// write it below src before calling Pack.
class CmdConsole : public nuvtest::NuvTest {
protected:
    void SetUp() override
    {
        nuvtest::NuvTest::SetUp();
        nuvtest::WriteFile(Path("src/settings.ini"), "[DATABASE]\r\nUSER=TELMAR\r\n");
        nuvtest::WriteFile(Path("src/Upd1.0.0.2/010_first.sql"), "select 1 from dual;\n");
        nuvtest::WriteFile(Path("version.ini"),
                           QStringLiteral("[VersionInfo]\nFileVersion=1.0.0.3\nProductName=Тельмар\n"
                                          "CompanyName=Veltro\nFileDescription=Оновлення\n")
                               .toUtf8());
    }

    // Builds Path(name) from the test's patch folder and a [Form] section.
    void Pack(const QString &name, const QString &formCaption, bool versionInfo = true)
    {
        // The parameter file is written anew on each call, so one test can pack several times with
        // different captions.
        nuvtest::WriteFile(Path("params.ini"),
                           (QStringLiteral("[Form]\nFormCaption=") + formCaption +
                            QStringLiteral("\nProgName=Тельмар\nPackagePassword=secret\n"))
                               .toUtf8());
        QStringList args{"--params", Path("params.ini"), "--patch", Path("src"), "--output", Path(name)};
        // Without this switch the executable carries no version resource, and its output starts
        // with an empty line instead of the two header lines.
        if (versionInfo)
            args << "--version-info" << Path("version.ini");
        // The name may contain a folder, as in "bin/patch", which has to exist before nuv-pack
        // writes there.
        QDir().mkpath(QFileInfo(Path(name)).absolutePath());
        QProcess p;
        p.start(nuvtest::BinDir() + QStringLiteral("/nuv-pack"), args);
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but
        // continues with its next statement.
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // Messages of the program go to standard error instead of a window.
    static void NoDisplay(QProcess &p)
    {
        // setProcessEnvironment replaces the whole environment of the child, so the variable is
        // added to a copy of the current one.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NUV_NO_DISPLAY"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
    }

    struct Run {
        int exitCode = -1;
        QString out;
    };
    // Runs the executable with the arguments and the given standard input.
    Run Start(const QString &exe, const QStringList &args, const QByteArray &input = "\n")
    {
        QProcess p;
        NoDisplay(p);
        p.start(exe, args);
        EXPECT_TRUE(p.waitForStarted());
        p.write(input);
        // The default input, one line break, answers the [Enter] prompt of the help. Closing the
        // channel then gives end of input, so a further read by the program cannot block the test.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        // Standard error is not kept; a test that needs it drives a QProcess of its own.
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
    }
};

TEST_F(CmdConsole, GeneralHelp)
{
    // The name with a hyphen shows that the usage line takes the file name of the executable in
    // capitals: patch-1 becomes PATCH-1.
    Pack(QStringLiteral("patch-1"), QStringLiteral("Вікно"));
    const Run r = Start(Path("patch-1"), {"-help"});
    EXPECT_EQ(r.exitCode, 0);
    const QStringList head = {"Тельмар [Версiя 1.0.0.3]",
                              "Veltro",
                              "",
                              "",
                              "Виконання операцiй у консольному режимi.",
                              "",
                              "Iнформацiя",
                              "",
                              "PATCH-1 -COMMAND [-PARAMS]",
                              "",
                              "Ключ -COMMAND одна з операцiй: ",
                              "  -HELP   iнформацiя про режими роботи консольного режиму",
                              "  -EXTRACT   видубуток файлу апдейту "};
    // Must stop the test on a mismatch, because the next check cuts the output at the length of
    // this head.
    ASSERT_TRUE(r.out.startsWith(lines(head))) << r.out.toStdString();
    // The commands after extract: execute, then plan and recover.
    EXPECT_EQ(r.out.mid(lines(head).size()),
              QStringLiteral("  -EXECUTE   виконання апдейту \n"
                             "  -PLAN   план виконання апдейту без змiн у базi даних \n"
                             "  -RECOVER   вiдновлення пiсля перерваного апдейту \n") +
                  lines(kClosing));
    // Slash as the switch character works the same.
    EXPECT_EQ(Start(Path("patch-1"), {"/help"}).out, r.out);
}

TEST_F(CmdConsole, DetailedHelp)
{
    Pack(QStringLiteral("patch"), QStringLiteral("Вікно"), false);
    const QStringList intro = {"", "", "Виконання операцiй у консольному режимi.", "", "Iнформацiя", ""};
    // The word after -help is matched exactly as typed: "extract" has a page, while "EXTRACT" is
    // reported as not supported and quoted in that spelling. Further words are ignored, as "more"
    // shows.
    const struct {
        QStringList args;
        QStringList body;
    } cases[] = {
        {{"-help", "extract"},
         {"PATCH -EXTRACT [-PARAMS]", "", "Команда видобутку файлу апдейту.", "", "Параметр \"назва файлу апдейту\":",
          " видобуток буде виконано у заданий параметром файл.", ""}},
        {{"-help", "help"},
         {"PATCH -HELP [-PARAMS]", "", "Iнформацiя про можливостi використання програми у консольному режимi.", "",
          "Без параметрiв:", " друк списку доступних команд", "Параметр \"назва команди\":",
          " друк iнформацiї про певну команду", "Параметр \"HELP\":", " друк цiєї сторiнки", ""}},
        {{"-help", "EXTRACT"},
         {"Команда EXTRACT не пiдтримується.",
          "Скористайтесь командою HELP щоб дiзнатись якi команди доступнi в командному режимi."}},
        {{"/help", "nothing", "more"},
         {"Команда nothing не пiдтримується.",
          "Скористайтесь командою HELP щоб дiзнатись якi команди доступнi в командному режимi."}},
    };
    for (const auto &c : cases) {
        const Run r = Start(Path("patch"), c.args);
        // No version resource: no header lines, only the empty line.
        EXPECT_EQ(r.out, lines(intro + c.body + kClosing)) << c.args.join(' ').toStdString();
        // An unknown command name still counts as a successful help call.
        EXPECT_EQ(r.exitCode, 0);
    }
}

TEST_F(CmdConsole, HelpWaitsForEnterAndExtractDoesNot)
{
    Pack(QStringLiteral("patch"), QStringLiteral("Вікно"));
    QProcess help;
    NoDisplay(help);
    help.start(Path("patch"), {"-help"});
    ASSERT_TRUE(help.waitForStarted());
    // waitForFinished returns false on a timeout, so this expects the program to be still waiting
    // for input after 700 ms. The line break written next is what lets it end.
    EXPECT_FALSE(help.waitForFinished(700));
    help.write("\n");
    EXPECT_TRUE(help.waitForFinished(60000));

    QProcess extract;
    NoDisplay(extract);
    extract.start(Path("patch"), {"-extract", Path("out.pdt")});
    ASSERT_TRUE(extract.waitForStarted());
    EXPECT_TRUE(extract.waitForFinished(60000));  // standard input stays open and empty
    EXPECT_EQ(extract.exitCode(), 0);
}

TEST_F(CmdConsole, ExtractWritesTheCarriedArchiveByteForByte)
{
    Pack(QStringLiteral("patch"), QStringLiteral("Інсталяція оновлення"));
    // The expected bytes are read straight from the resource in the executable, independently of
    // the extract command being tested.
    const QByteArray carried = Win::TResourceBundle::FromFile(Path("patch")).Read(Win::RES_PATCH);
    ASSERT_FALSE(carried.isEmpty());
    // A zip archive with entries begins with the letters PK, so this confirms that the resource
    // holds the archive itself.
    ASSERT_TRUE(carried.startsWith("PK"));

    // An existing, longer file is replaced, not appended to.
    nuvtest::WriteFile(Path("out.pdt"), QByteArray(carried.size() + 1000, 'x'));
    const Run r = Start(Path("patch"), {"-extract", Path("out.pdt")}, QByteArray());
    EXPECT_EQ(r.exitCode, 0);
    // The caption was packed with the Cyrillic "І" and "і" and is expected here with the Latin
    // letters.
    EXPECT_EQ(r.out, lines({"Тельмар [Версiя 1.0.0.3]", "Veltro", "", "Видубуток файлу апдейту ", "",
                            "Iнсталяцiя оновлення", "", "Патч збережено в файл " + Path("out.pdt")}));
    // The comparison covers the length too, so leftover "x" bytes from the longer old file would
    // show.
    EXPECT_EQ(nuvtest::ReadFile(Path("out.pdt")), carried);
}

TEST_F(CmdConsole, ExtractReportsATargetItCannotWrite)
{
    Pack(QStringLiteral("patch"), QStringLiteral("Вікно"), false);
    nuvtest::WriteFile(Path("file"), "x");
    // Three ways to be unwritable: the parent folder is missing, the target is itself a folder, or
    // its parent is a regular file. The loop creates the folder for the second one only.
    for (const QString &target : {Path("no/such/folder/out.pdt"), Path("patch-folder-is-not-a-file"), Path("file/out.pdt")}) {
        if (target.endsWith(QStringLiteral("not-a-file")))
            QDir().mkpath(target);
        const Run r = Start(Path("patch"), {"-extract", target}, QByteArray());
        // The failure is told by the console line alone; the exit code remains 0.
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, lines({"", "Видубуток файлу апдейту ", "", "Вiкно", "", "Неможливо записати файл " + target}))
            << target.toStdString();
        // Asks for a regular file and not for mere existence, since the second target does exist
        // as a folder.
        EXPECT_FALSE(QFileInfo(target).isFile());
    }
}

TEST_F(CmdConsole, ExtractPrintsTheCaptionLineBreaks)
{
    // The caption uses Delphi string notation: #13#10 is printed as a real carriage return and
    // line feed, and enclosing quotes are dropped.
    const struct {
        QString caption, shown;
    } cases[] = {
        {QStringLiteral("Один рядок"), QStringLiteral("Один рядок")},
        {QStringLiteral("Перший#13#10другий#13#10третій"), QStringLiteral("Перший\r\nдругий\r\nтретiй")},
        {QStringLiteral("'В лапках'"), QStringLiteral("В лапках")},
    };
    for (const auto &c : cases) {
        Pack(QStringLiteral("patch"), c.caption, false);
        const Run r = Start(Path("patch"), {"-extract", Path("out.pdt")}, QByteArray());
        EXPECT_EQ(r.out, lines({"", "Видубуток файлу апдейту ", "", c.shown, "", "Патч збережено в файл " + Path("out.pdt")}))
            << c.caption.toStdString();
    }
}

TEST_F(CmdConsole, ExtractWithoutTargetWritesBesideTheExecutable)
{
    // Packed into a subfolder so that the default target can be recognised: it takes the folder
    // and name of the executable plus .pdt, here bin/patch.pdt.
    Pack(QStringLiteral("bin/patch"), QStringLiteral("Вікно"), false);
    const Run r = Start(Path("bin/patch"), {"-extract"}, QByteArray());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("Патч збережено в файл %1\n").arg(Path("bin/patch.pdt"))))
        << r.out.toStdString();
    EXPECT_EQ(nuvtest::ReadFile(Path("bin/patch.pdt")),
              Win::TResourceBundle::FromFile(Path("bin/patch")).Read(Win::RES_PATCH));
}

// Tries three near misses: the command in second place, the switch in capitals, and a double dash.
// None of them may extract anything, even though the help text itself prints the commands in
// capitals.
TEST_F(CmdConsole, OnlyParameterOneNamesACommand)
{
    Pack(QStringLiteral("patch"), QStringLiteral("Вікно"), false);
    // Not a command: the interactive start, which refuses without an
    // installed product database and ends with exit code 0.
    for (const QStringList &args : {QStringList{"x", "-extract", Path("a.pdt")}, QStringList{"-EXTRACT", Path("a.pdt")},
                                    QStringList{"--extract", Path("a.pdt")}}) {
        QProcess p;
        NoDisplay(p);
        p.start(Path("patch"), args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        // The refusal must appear on standard error only, where messages go when there is no
        // display.
        EXPECT_EQ(p.readAllStandardOutput(), QByteArray()) << args.join(' ').toStdString();
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError())
                        .contains(QStringLiteral("Встановлення патчу можливе лише на компьютері зі встановленою БД")));
        EXPECT_FALSE(QFileInfo::exists(Path("a.pdt")));
    }
}

TEST_F(CmdConsole, ExtractKeepsTheOldTargetWhenTheDiskIsFull)
{
    // A patch well above the file size limit the shell sets below.
    QByteArray noise(256 * 1024, '\0');
    // A fixed-seed generator gives the same bytes on each run. Arithmetic wraps at 32 bits and the
    // top byte of each state is used: 12345 leads to 3554416254, whose top byte is 211. Such noise
    // hardly compresses, so the archive stays large; zeros would shrink far below the limit.
    quint32 x = 12345;
    for (char &c : noise)
        c = char((x = x * 1103515245u + 12345u) >> 24);
    // Has to be in the folder before Pack, which reads the folder as it is at that moment.
    nuvtest::WriteFile(Path("src/Upd1.0.0.2/020_blob.sql"), noise);
    Pack(QStringLiteral("patch"), QStringLiteral("Вікно"), false);
    QDir().mkpath(Path("out"));
    nuvtest::WriteFile(Path("out/old.pdt"), "the previous archive");

    // Writes beyond 64 KiB fail as they do on a full volume (EFBIG instead
    // of the signal).
    QProcess p;
    NoDisplay(p);
    // 128 blocks of 512 bytes make 65536 bytes. The limit and the ignored signal both survive
    // exec, and exec puts the patch in the place of the shell, so the exit code and output are its
    // own. The paths travel as $0 and $1 and need no escaping inside the script.
    p.start(QStringLiteral("/bin/sh"), {"-c", "trap '' XFSZ; ulimit -f 128; exec \"$0\" -extract \"$1\"", Path("patch"),
                                        Path("out/old.pdt")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput())
                    .endsWith(QStringLiteral("Неможливо записати файл ") + Path("out/old.pdt") + QLatin1Char('\n')));
    EXPECT_EQ(nuvtest::ReadFile(Path("out/old.pdt")), QByteArray("the previous archive"));
    // Hidden entries are listed as well, so a partly written temporary file left beside the target
    // would be noticed.
    EXPECT_EQ(QDir(Path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"old.pdt"});
}

TEST_F(CmdConsole, ExtractRefusesATargetNameThatIsNotText)
{
    Pack(QStringLiteral("patch"), QStringLiteral("Вікно"), false);
    QDir().mkpath(Path("out"));
    // "\xe9.pdt" is Windows-1251 "й.pdt", not UTF-8: no file may appear under
    // some other name while the console says it was saved.
    QProcess p;
    NoDisplay(p);
    // The shell builds the name because a QString holds Unicode text and not a lone raw byte.
    // Octal 351 is 3*64 + 5*8 + 1 = 233, which is 0xE9.
    p.start(QStringLiteral("/bin/sh"),
            {"-c", "exec \"$0\" -extract \"$1/$(printf '\\351').pdt\"", Path("patch"), Path("out")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("Неможливо записати файл "))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("Патч збережено в файл"))) << out.toStdString();
    // Looks at the whole folder, since a wrongly converted name could not be predicted.
    EXPECT_EQ(QDir(Path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(CmdConsole, CarriedParametersNeverReachTemp)
{
    // The parameters hold the schema and archive passwords: extract reads
    // them in memory, so it works with a TEMP nothing can be written to and
    // leaves nothing in a writable one.
    Pack(QStringLiteral("patch"), QStringLiteral("Вікно"), false);
    nuvtest::WriteFile(Path("not-a-folder"), "x");
    QDir().mkpath(Path("temp"));
    // The first path lies below a regular file, so it cannot be created; the second is an ordinary
    // empty folder.
    for (const QString &temp : {Path("not-a-folder/temp"), Path("temp")}) {
        QProcess p;
        // Built here instead of through NoDisplay, because TEMP has to go into the same
        // environment.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NUV_NO_DISPLAY"), QStringLiteral("1"));
        env.insert(QStringLiteral("TEMP"), temp);
        p.setProcessEnvironment(env);
        p.start(Path("patch"), {"-extract", Path("out.pdt")});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput())
                        .endsWith(QStringLiteral("Патч збережено в файл ") + Path("out.pdt") + QLatin1Char('\n')))
            << temp.toStdString();
    }
    // Checked after both runs, hidden entries included: the folder must be as empty as it was
    // created.
    EXPECT_EQ(QDir(Path("temp")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(CmdConsole, ExtractIntoTempIsPrivate)
{
    Pack(QStringLiteral("patch"), QStringLiteral("Вікно"), false);
    QDir().mkpath(Path("temp"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NUV_NO_DISPLAY"), QStringLiteral("1"));
    env.insert(QStringLiteral("TEMP"), Path("temp"));
    p.setProcessEnvironment(env);
    // Here the target itself lies inside TEMP, unlike the test above, where that folder had to
    // stay empty.
    p.start(Path("patch"), {"-extract", Path("temp/patch.pdt")});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_TRUE(QFileInfo::exists(Path("temp/patch.pdt")));
    // On Unix, Qt reports the rights of the current user in the User flags in addition to the
    // Owner flags, so those are masked out. What remains must be exactly read and write for the
    // owner, mode 0600; a single group or other bit fails the test.
    EXPECT_EQ(QFileInfo(Path("temp/patch.pdt")).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace
