// Fixture of the XE stand-in's tests: a fresh copy of the demo instance per
// test, and short ways to log on and run statements in this process.
#pragma once

#include "tests/support/TestEnv.h"
#include "tests/support/XeTestInstance.h"
#include "XeStandin/XeSession.h"

#include <gtest/gtest.h>
#include <memory>

// The instance copy (xe), its options and NetService come from
// nuvtest::XeTest.
class XeFixture : public nuvtest::XeTest {
protected:
    std::unique_ptr<xe::XeSession> Logon(const QString &user = QStringLiteral("DEMO"),
                                         const QString &password = QStringLiteral("demo"),
                                         const QString &database = QString(), bool sysDba = false)
    {
        return xe::XeSession::Logon(user, password, database, sysDba);
    }

    static xe::XeResult Run(xe::XeSession &s, const QString &sql, QList<xe::XeBind> binds = {})
    {
        return s.Execute(sql, binds);
    }

    // The first column of the first row (null when there is none).
    static QVariant Value(xe::XeSession &s, const QString &sql, QList<xe::XeBind> binds = {})
    {
        const xe::XeResult r = s.Execute(sql, binds);
        return r.Rows.isEmpty() ? QVariant() : r.Rows.first().value(0);
    }

    // The Oracle error code a call fails with (0 when it does not fail).
    template <typename F>
    static int ErrorCode(F f, QString *message = nullptr)
    {
        try {
            f();
        } catch (const xe::XeError &e) {
            if (message)
                *message = e.Message();
            return e.Code();
        }
        return 0;
    }

    static xe::XeBind Bind(const QString &name, const QVariant &value, xe::XeType type = xe::XeType::String)
    {
        xe::XeBind b;
        b.Name = name;
        b.Type = type;
        b.Value = value;
        return b;
    }
};
