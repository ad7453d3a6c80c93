/*
 * Gives tests their own database instances by driving the xe-standin tool as a child process. The
 * first CopyXeInstance call in a program creates a template; each call that gets past the checks
 * copies the template's files and registers the copy. The template's state is shared by the whole
 * process, including its SYS password, which the copies keep. Failures are reported to GoogleTest
 * and leave the returned Root empty, which XeTest::SetUp checks.
 */
#include "tests/support/XeTestInstance.h"

#include "tests/support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>
#include <gtest/gtest.h>

namespace nuvtest {

namespace {

const char *const kHome = "ORACLEXE/APP/ORACLE/PRODUCT/10.2.0/SERVER";

// Tried with Ok false means that creation failed; Error then holds the text that each later
// CopyXeInstance call reports again.
struct Template {
    bool Tried = false;
    bool Ok = false;
    QString Root;
    QString SysPassword;
    QString Error;
};

Template &templateInstance()
{
    static Template t;
    return t;
}

QString programRoot()
{
    const QString root = qEnvironmentVariable("NUV_TEST_PROGRAM_ROOT");
    return root.isEmpty() ? QDir::tempPath() : root;
}

// Runs a program to its end and collects its output. ExitCode stays -1 when it cannot start, and
// is also -1 when it crashes or is killed at the timeout; Errors tells these cases apart.
XeToolRun run(const QString &program, const QStringList &arguments, int timeoutMs,
              const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    XeToolRun r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(program);
    p.setArguments(arguments);
    p.start();
    if (!p.waitForStarted(10000)) {
        r.Errors = QStringLiteral("cannot start %1: %2").arg(program, p.errorString());
        return r;
    }
    // Closing standard input gives a tool that reads it an end of file, so it does not wait there
    // until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to be gone, so that its remaining output and its exit
        // status can be read below.
        p.waitForFinished();
        r.Errors = QStringLiteral("%1 did not finish in %2 ms").arg(program).arg(timeoutMs);
    }
    r.Output = QString::fromUtf8(p.readAllStandardOutput());
    // Appended, so that a timeout message set above stays in front of the tool's own error text.
    r.Errors += QString::fromUtf8(p.readAllStandardError());
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

QString tool() { return BinDir() + QStringLiteral("/xe-standin"); }

bool ensureTemplate()
{
    Template &t = templateInstance();
    if (t.Tried)
        return t.Ok;
    // Set before the work starts, so a failed creation is not repeated by every following test, at
    // up to two minutes each.
    t.Tried = true;
    t.Root = programRoot() + QStringLiteral("/xe-template");
    // Id128 gives 32 hex digits without braces or dashes, of which the first 16 are kept.
    t.SysPassword = QUuid::createUuid().toString(QUuid::Id128).left(16);
    // The template gets a registry of its own, passed in the child's environment only. The current
    // NUV_REGISTRY_ROOT belongs to the running test and stays untouched.
    const QString registry = programRoot() + QStringLiteral("/xe-template-registry");
    // Without NUV_TEST_PROGRAM_ROOT the folder has a fixed name under the temp path, where an
    // earlier run may have left its files.
    QDir(t.Root).removeRecursively();
    QDir().mkpath(registry);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NUV_REGISTRY_ROOT"), registry);
    const XeToolRun r = run(tool(),
                            {QStringLiteral("create"), QStringLiteral("--root"), t.Root, QStringLiteral("--user"),
                             QStringLiteral("DEMO"), QStringLiteral("--password"), QStringLiteral("demo"),
                             QStringLiteral("--sys-password"), t.SysPassword, QStringLiteral("--role"),
                             QStringLiteral("UM_DEMO_ADMIN"), QStringLiteral("--schema"),
                             SourceDir() + QStringLiteral("/demo/schema.sql")},
                            120000, env);
    t.Ok = r.ExitCode == 0;
    if (!t.Ok)
        t.Error = QStringLiteral("xe-standin create failed (%1): %2%3").arg(r.ExitCode).arg(r.Output, r.Errors);
    return t.Ok;
}

// Copies the instance's files; the tool links and the session files are
// made anew by register and by the sessions themselves.
bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    if (!QDir().mkpath(to))
        return false;
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = QDir(from).relativeFilePath(path);
        if (info.isSymLink())
            continue;
        // Matches what lies below a SESSIONS folder but not the folder itself: "a/SESSIONS/1" is
        // skipped, while "a/SESSIONS" is still created, empty.
        if (rel.contains(QLatin1String("/SESSIONS/")))
            continue;
        const QString target = to + QLatin1Char('/') + rel;
        if (info.isDir()) {
            // QFile::copy makes no folders, so a file's directory has to exist before the file's
            // turn comes.
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

} // namespace

XeInstance CopyXeInstance(const QString &root, const XeInstanceOptions &options)
{
    if (!ensureTemplate()) {
        ADD_FAILURE() << templateInstance().Error.toStdString();
        return {};
    }
    // QFile::copy does not overwrite, so an existing instance would stop the copy partway; it is
    // refused before anything is written.
    if (QFileInfo::exists(root + QStringLiteral("/ORACLEXE"))) {
        ADD_FAILURE() << root.toStdString() << " already holds an instance";
        return {};
    }
    if (!copyTree(templateInstance().Root + QStringLiteral("/ORACLEXE"), root + QStringLiteral("/ORACLEXE"))) {
        ADD_FAILURE() << "cannot copy the template instance to " << root.toStdString();
        return {};
    }
    QStringList args{QStringLiteral("register"), QStringLiteral("--root"), root};
    if (options.StartDelayMs > 0)
        args << QStringLiteral("--start-delay-ms") << QString::number(options.StartDelayMs);
    // The tool inherits this process's environment, so the copy is registered under the
    // NUV_REGISTRY_ROOT in force now, which is the test's own once NuvTest::SetUp has run.
    const XeToolRun r = RunXeStandin(args);
    if (r.ExitCode != 0) {
        ADD_FAILURE() << "xe-standin register failed: " << (r.Output + r.Errors).toStdString();
        return {};
    }
    XeInstance inst;
    inst.Root = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    inst.OracleHome = inst.Root + QLatin1Char('/') + QLatin1String(kHome);
    inst.BinDir = inst.OracleHome + QStringLiteral("/BIN");
    inst.DataDir = inst.Root + QStringLiteral("/ORACLEXE/ORADATA/XE");
    inst.Sid = QStringLiteral("XE");
    inst.User = QStringLiteral("DEMO");
    inst.Password = QStringLiteral("demo");
    inst.SysPassword = templateInstance().SysPassword;
    return inst;
}

XeToolRun RunXeStandin(const QStringList &arguments, int timeoutMs) { return run(tool(), arguments, timeoutMs); }

XeToolRun RunXeTool(const XeInstance &instance, const QString &name, const QStringList &arguments, int timeoutMs)
{
    return run(instance.BinDir + QLatin1Char('/') + name, arguments, timeoutMs);
}

XeToolRun RunXeSql(const XeInstance &instance, const QString &statement)
{
    return RunXeStandin({QStringLiteral("sql"), QStringLiteral("--root"), instance.Root, QStringLiteral("--user"),
                         instance.User, QStringLiteral("--password"), instance.Password, statement});
}

void PutXeBinOnPath(const XeInstance &instance)
{
    // Remembers the folder across calls. After instance A, a call for B removes A's BIN and puts
    // B's first, leaving the other entries in their order.
    static QString added;
    QStringList parts = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (!added.isEmpty())
        parts.removeAll(added);
    parts.prepend(instance.BinDir);
    added = instance.BinDir;
    qputenv("PATH", QFile::encodeName(parts.join(QLatin1Char(':'))));
}

void XeTest::SetUp()
{
    // Has to come first: Path() needs the test's folder, and the registration needs the
    // environment pointed at it.
    NuvTest::SetUp();
    xe = CopyXeInstance(Path(QStringLiteral("xe")), Options());
    ASSERT_FALSE(xe.Root.isEmpty());
}

XeToolRun XeTest::NetService(const QString &verb) const
{
    // The service name ends in the SID, XE, which is the same for each copy; the registry in force
    // tells the copies apart.
    return RunXeTool(xe, QStringLiteral("net"), {verb, QStringLiteral("OracleServiceXE")});
}

} // namespace nuvtest
