// The owner's side of a backup or restore, recorded: messages, questions,
// progress with a cancel switch, and a connection manager over a session.
#pragma once

#include "Platform/Doa/OracleSession.h"
#include "Platform/Vcl/Forms.h"
#include "SharedCode6/Class/cDBDataStructure.h"
#include "SharedCode6/Util/uInterfaceShared.h"
#include "tests/support/XeTestInstance.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace backuptest {

struct Params : IApplicationParams {
    QStringList aborts, log, questions;
    int answer = mrYes;
    QString serverKey = QStringLiteral("SOFTWARE\\Veltro\\InstalledComponents\\SERVER");
    void ShowAbortMessage(const QString &t) override { aborts << t; }
    void AddLogLine(const QString &t) override { log << t; }
    int AskQuestion(const QString &t) override
    {
        questions << t;
        return answer;
    }
    void GetServerRegistryKey(QString &k) override { k = serverKey; }
};

struct Progress : IShowProgress {
    QStringList captions;
    QList<int> totals;
    std::function<bool()> cancelWhen = [] { return false; };
    bool finished = false;
    void StartProgress(const QString &t, const QString &) override { captions << t; }
    void SetTotalRange(qint32, qint32, qint32 p) override { totals << p; }
    void SetDetailRange(qint32, qint32, qint32) override {}
    void SetTotalCaption(const QString &t) override { captions << t; }
    void SetDetailCaption(const QString &t) override { captions << t; }
    void SetTotalPosition(qint32 p) override { totals << p; }
    void SetDetailPosition(qint32) override {}
    bool IsCancelled() override { return cancelWhen(); }
    void FinishProgress() override { finished = true; }
};

// The main session as the connection manager offers it; answers for the
// credentials question come from `answers` (empty: the user declines).
struct Connection : IManageBaseConnect {
    TOracleSession session;
    QString user = QStringLiteral("DEMO"), password = QStringLiteral("demo");
    std::function<bool(QString &, QString &)> ask = [](QString &, QString &) { return false; };
    int asked = 0;
    bool IsConnected() override { return session.Connected(); }
    void Disconnect() override { session.LogOff(); }
    void ConnectSession() override
    {
        session.SetLogonUsername(user);
        session.SetLogonPassword(password);
        session.LogOn();
    }
    TOracleSession *GetSession() override { return &session; }
    QString GetLogonUser() override { return user; }
    QString GetLogonPassword() override { return password; }
    bool AskLoginPassword(QString &u, QString &p) override
    {
        ++asked;
        return ask(u, p);
    }
};

// A test with a stand-in instance whose Oracle tools are on PATH, and the
// parameters, progress and connection every backup and restore is made with.
class BackupTest : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        nuvtest::PutXeBinOnPath(xe);
        params = std::make_shared<Params>();
        progress = std::make_shared<Progress>();
        connection = std::make_shared<Connection>();
    }
    // The instance answered through its own sqlplus: the trimmed output, or
    // "error: " and the error text.
    QString Sql(const QString &statement)
    {
        const nuvtest::XeToolRun r = nuvtest::RunXeSql(xe, statement);
        return r.ExitCode == 0 ? r.Output.trimmed() : QStringLiteral("error: ") + r.Errors.trimmed();
    }

    std::shared_ptr<Params> params;
    std::shared_ptr<Progress> progress;
    std::shared_ptr<Connection> connection;
};

} // namespace backuptest
