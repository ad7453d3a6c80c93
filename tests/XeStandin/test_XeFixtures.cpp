// Oracle scripts run through the program's script runner on a fresh stand-in
// instance, compared with what they must print.
//
// Format: every tests/fixtures/xe/NAME.sql is one test case (XeFixtures/Script.Runs/NAME).
// - NAME.sql is an Oracle script as a patch carries it. It runs with
//   TOracleScript (default options) on a session logged on as DEMO/demo to
//   a copy of the demo instance made for this case alone.
// - NAME.expected is the script runner's whole output (Output(), "\r\n" read
//   as "\n"; a final line break in the file is ignored). Queries in the
//   script print their rows, so "checked row by row" means: after the work,
//   select what it must have left in the tables, ordered, and keep those rows
//   in the expected text.
// - A line "--@ logon USER/PASSWORD [as sysdba]" before the first command
//   logs on as that user instead (the line is an ordinary comment for the
//   runner, so it also appears in the output).
// - A line "--@ time-zone ZONE" (an IANA name such as Europe/Berlin) runs the
//   case with this process's local time zone set to ZONE, for dates around
//   the nights when clocks change.
// On a difference (or without NAME.expected) the test names the first line
// that differs and writes the output it got to build/tests/xe-fixtures/
// NAME.actual, for a look with diff.
// Adding a case is adding the two files; nothing here changes.
#include "Platform/Doa/OracleScript.h"
#include "Platform/Doa/OracleSession.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"
#include "tests/support/XeTestInstance.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <optional>

namespace {

QString FixtureDir() { return nuvtest::FixturePath(QStringLiteral("xe")); }

std::vector<std::string> FixtureNames()
{
    std::vector<std::string> names;
    const QStringList files = QDir(FixtureDir()).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    for (const QString &file : files)
        names.push_back(file.chopped(4).toStdString());
    return names;
}

QString ReadText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QString Normalized(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

class Script : public nuvtest::XeTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Script, Runs)
{
    const QString name = QString::fromStdString(GetParam());
    const QString script = ReadText(FixtureDir() + QLatin1Char('/') + name + QStringLiteral(".sql"));
    ASSERT_FALSE(script.isEmpty()) << name.toStdString() << ".sql is missing or empty";
    QFile expectedFile(FixtureDir() + QLatin1Char('/') + name + QStringLiteral(".expected"));
    const bool haveExpected = expectedFile.open(QIODevice::ReadOnly);
    const QString expected = Normalized(QString::fromUtf8(expectedFile.readAll()));

    QString user = xe.User;
    QString password = xe.Password;
    bool sysDba = false;
    static const QRegularExpression logonLine(QStringLiteral("^--@ logon (\\S+)/(\\S+)( as sysdba)?\\s*$"),
                                              QRegularExpression::MultilineOption |
                                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch logon = logonLine.match(script);
    if (logon.hasMatch()) {
        user = logon.captured(1);
        password = logon.captured(2);
        sysDba = logon.capturedLength(3) > 0;
        if (user.compare(QLatin1String("SYS"), Qt::CaseInsensitive) == 0)
            password = xe.SysPassword;
    }

    static const QRegularExpression zoneLine(QStringLiteral("^--@ time-zone (\\S+)\\s*$"),
                                             QRegularExpression::MultilineOption);
    const QRegularExpressionMatch zone = zoneLine.match(script);
    std::optional<nuvtest::ScopedTimeZone> localZone;
    if (zone.hasMatch())
        localZone.emplace(zone.captured(1));

    TOracleSession session;
    session.SetLogonUsername(user);
    session.SetLogonPassword(password);
    if (sysDba)
        session.SetConnectAs(caSYSDBA);
    ASSERT_NO_THROW(session.LogOn());
    TOracleScript runner(&session);
    runner.SetText(script);
    runner.Execute();
    const QString actual = Normalized(runner.Output());
    session.LogOff();

    if (haveExpected && actual == expected)
        return;
    const QString outDir = qEnvironmentVariable("NUV_TEST_BIN_DIR") + QStringLiteral("/xe-fixtures");
    QDir().mkpath(outDir);
    const QString actualPath = outDir + QLatin1Char('/') + name + QStringLiteral(".actual");
    QFile out(actualPath);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(actual.toUtf8() + '\n');
    if (!haveExpected) {
        ADD_FAILURE() << name.toStdString() << ".expected is missing; the output is in " << actualPath.toStdString();
        return;
    }
    const QStringList want = expected.split(u'\n');
    const QStringList got = actual.split(u'\n');
    int line = 0;
    while (line < want.size() && line < got.size() && want[line] == got[line])
        ++line;
    ADD_FAILURE() << name.toStdString() << ": output differs from line " << line + 1 << "\n  expected: "
                  << (line < want.size() ? want[line].toStdString() : std::string("<end>"))
                  << "\n  actual:   " << (line < got.size() ? got[line].toStdString() : std::string("<end>"))
                  << "\n  whole output in " << actualPath.toStdString();
}

INSTANTIATE_TEST_SUITE_P(XeFixtures, Script, ::testing::ValuesIn(FixtureNames()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string n = info.param;
                             for (char &c : n) {
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return n;
                         });

} // namespace
