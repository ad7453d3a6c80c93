// A stand-in Oracle XE instance for tests.
//
// Every test program gets one template instance, made on first use by the
// built tool (build/bin/xe-standin create) with the demo product schema
// (demo/schema.sql) in a folder of the program-wide test root; it is never
// changed afterwards. CopyXeInstance gives a test its own copy of it in a
// folder of the test and registers that copy (xe-standin register) in the
// current NUV_REGISTRY_ROOT, so that the test's registry knows the service
// OracleServiceXE (running), the listener (running), the SID, the Oracle
// home, the drive root and HKLM\SOFTWARE\Veltro\InstalledComponents\SERVER
// with PATH = the Oracle home. Call it after the test's environment is set
// (inside a nuvtest::NuvTest test, not before SetUp).
//
// This file links nothing of the program: it drives xe-standin as an
// external program found through nuvtest::BinDir().
//
// Demo schema credentials: user DEMO, password "demo", holding the role
// UM_DEMO_ADMIN besides CONNECT and RESOURCE. The SYS password is made up
// per test program (see XeInstance::SysPassword). The demo program's
// version row is PROGRAM_VERSION_DEMO = 1.0.0.1 in dict_setting.
//
// Owned by the XE stand-in (XeStandin/).
#pragma once

#include "tests/support/TestEnv.h"

#include <QString>
#include <QStringList>

namespace nuvtest {

struct XeInstance {
    QString Root;        // the instance folder, registered as a drive root
    QString OracleHome;  // Root/ORACLEXE/APP/ORACLE/PRODUCT/10.2.0/SERVER
    QString BinDir;      // OracleHome/BIN: net, lsnrctl, sqlplus.exe
    QString DataDir;     // Root/ORACLEXE/ORADATA/XE: the *.DBF files
    QString Sid;         // "XE"
    QString User;        // "DEMO"
    QString Password;    // "demo"
    QString SysPassword; // SYS's password (AS SYSDBA)
};

struct XeInstanceOptions {
    // Time after "net start" during which logons answer ORA-01033.
    int StartDelayMs = 0;
};

// Copies the template instance into root (created; must not hold an
// instance yet) and registers it. Fails the current test (and returns an
// instance with an empty Root) when the tool fails.
XeInstance CopyXeInstance(const QString &root, const XeInstanceOptions &options = {});

// Result of one run of a tool.
struct XeToolRun {
    int ExitCode = -1; // -1: the program could not be started or crashed
    QString Output;    // standard output
    QString Errors;    // standard error
};

// Runs build/bin/xe-standin with the arguments (environment inherited),
// waiting at most timeoutMs.
XeToolRun RunXeStandin(const QStringList &arguments, int timeoutMs = 60000);
// Runs one tool of the instance's BIN folder ("net", "lsnrctl",
// "sqlplus.exe") with the arguments.
XeToolRun RunXeTool(const XeInstance &instance, const QString &tool, const QStringList &arguments,
                    int timeoutMs = 60000);
// "xe-standin sql" as the demo user: rows with tab-separated columns, one
// row per line in Output; on an error ExitCode 1 and the "ORA-..." message
// in Errors.
XeToolRun RunXeSql(const XeInstance &instance, const QString &statement);

// Puts the instance's BIN folder first on PATH for the rest of the test
// (the program finds "net", "lsnrctl" and "sqlplus.exe" there, as after an
// Oracle installation). A later call replaces the folder an earlier call
// put there, so PATH does not grow from test to test.
void PutXeBinOnPath(const XeInstance &instance);

// A test with an instance of its own in Path("xe"), copied in SetUp (the
// test stops there when that fails). A fixture for a differently set-up
// instance overrides Options(); a fixture with more set-up of its own
// starts its SetUp with ASSERT_NO_FATAL_FAILURE(XeTest::SetUp()).
class XeTest : public NuvTest {
protected:
    void SetUp() override;
    virtual XeInstanceOptions Options() const { return {}; }

    // "net <verb> OracleServiceXE" on the instance: verb "start" or "stop".
    XeToolRun NetService(const QString &verb) const;

    XeInstance xe;
};

} // namespace nuvtest
