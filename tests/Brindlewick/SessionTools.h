// A recording stand-in for the listener control utility, put first on PATH
// for one test: every call lands as one line in Log() and the utility ends
// with the exit code set by SetExitCode.
#pragma once

#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace sessiontest {

class RecordingTool {
public:
    // Links the recorder as bin/<name> below folder and puts bin first on PATH.
    RecordingTool(const QString &folder, const QString &name) : m_path(qgetenv("PATH"))
    {
        const QString bin = folder + QStringLiteral("/bin");
        QDir().mkpath(bin);
        const QString helper = qEnvironmentVariable("NUV_TEST_BIN_DIR") + QStringLiteral("/helper_recording_tool");
        EXPECT_TRUE(QFile::link(helper, bin + QLatin1Char('/') + name)) << helper.toStdString();
        qputenv("PATH", (bin + QLatin1Char(':')).toUtf8() + m_path);
        m_log = folder + QStringLiteral("/tool.log");
        qputenv("NUV_TEST_TOOL_LOG", m_log.toUtf8());
        qunsetenv("NUV_TEST_TOOL_EXIT");
        qunsetenv("NUV_TEST_TOOL_FAIL_ON");
    }
    ~RecordingTool()
    {
        qputenv("PATH", m_path);
        qunsetenv("NUV_TEST_TOOL_LOG");
        qunsetenv("NUV_TEST_TOOL_EXIT");
        qunsetenv("NUV_TEST_TOOL_FAIL_ON");
    }
    void SetExitCode(int code) { qputenv("NUV_TEST_TOOL_EXIT", QByteArray::number(code)); }
    // Calls whose first argument is verb end with exit code 1.
    void FailOn(const QString &verb) { qputenv("NUV_TEST_TOOL_FAIL_ON", verb.toUtf8()); }
    // One entry per call: "lsnrctl[stop]".
    QStringList Log() const
    {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QByteArray m_path;
    QString m_log;
};

} // namespace sessiontest
