// A server session for the access layer's tests that records what it is
// sent and answers through a handler the test gives.
#pragma once

#include "Platform/Doa/OracleSession.h"

#include <atomic>
#include <functional>
#include <memory>

namespace doatest {

struct SentCall {
    QString Sql;
    QList<TOracleDriverBind> Binds;
};

struct FakeServerState {
    QList<SentCall> Calls;
    int Commits = 0;
    int Rollbacks = 0;
    std::atomic<int> Breaks = 0;
    // Runs on the thread that breaks.
    std::function<void()> OnBreak;
    bool Connected = true;
    // Answers a call; may raise TOracleDriverError and change the binds.
    std::function<TOracleDriverResult(const QString &, QList<TOracleDriverBind> &)> Handler;
};

class FakeServer : public IOracleDriverSession {
public:
    explicit FakeServer(std::shared_ptr<FakeServerState> state) : m_state(std::move(state)) {}

    TOracleDriverResult Execute(const QString &sql, QList<TOracleDriverBind> &binds) override
    {
        if (!m_state->Connected)
            throw TOracleDriverError(3114, QStringLiteral("not connected to ORACLE"));
        m_state->Calls.append({sql, binds});
        if (m_state->Handler)
            return m_state->Handler(sql, binds);
        return {};
    }
    void Commit() override { ++m_state->Commits; }
    void Rollback() override { ++m_state->Rollbacks; }
    void Disconnect() override { m_state->Connected = false; }
    bool Connected() const override { return m_state->Connected; }
    void Break() override
    {
        ++m_state->Breaks;
        if (m_state->OnBreak)
            m_state->OnBreak();
    }
    QString UserName() const override { return QStringLiteral("OWNER"); }
    int Sid() const override { return 7; }

private:
    std::shared_ptr<FakeServerState> m_state;
};

// A session whose logon opens a FakeServer (or raises the given error).
class FakeSession : public TOracleSession {
public:
    std::shared_ptr<FakeServerState> State = std::make_shared<FakeServerState>();
    int LogonError = 0;
    int Logons = 0;

protected:
    std::unique_ptr<IOracleDriverSession> OpenServerSession(const QString &, const QString &, const QString &, bool) override
    {
        if (LogonError != 0)
            throw TOracleDriverError(LogonError, QStringLiteral("logon refused"));
        ++Logons;
        State->Connected = true;
        return std::make_unique<FakeServer>(State);
    }
};

inline TOracleDriverResult QueryResult(const QList<TOracleDriverColumn> &columns, const QList<QVariantList> &rows)
{
    TOracleDriverResult result;
    result.IsQuery = true;
    result.Columns = columns;
    result.Rows = rows;
    result.RowsProcessed = rows.size();
    return result;
}

inline TOracleDriverResult DmlResult(qint64 rows)
{
    TOracleDriverResult result;
    result.RowsProcessed = rows;
    return result;
}

} // namespace doatest
