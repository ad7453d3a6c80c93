// The owner's side of a backup or restore, recorded: messages, questions,
// progress with a cancel switch, and a connection manager over a session.
#pragma once

#include "Platform/Doa/OracleSession.h"
#include "Platform/Vcl/Forms.h"
#include "SharedCode6/Class/cDBDataStructure.h"
#include "SharedCode6/Util/uInterfaceShared.h"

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

} // namespace backuptest
