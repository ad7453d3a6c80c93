// Shared by the runner and archive tests: settings documents and encrypted
// patch archives built the way the patch builder builds them, and the two
// interfaces the runner needs from its creator.
#pragma once

#include "Brindlewick/cPatchExecIntf.h"
#include "Platform/Doa/OracleSession.h"
#include "Platform/Zip/VCLZip.h"
#include "SharedCode6/Util/uUtilites.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

namespace runnertest {

// A settings document; an unset value leaves its element out.
struct Settings {
    std::optional<QString> ProgramName = QStringLiteral("DEMO");
    std::optional<QString> Type = QStringLiteral("3");
    std::optional<QString> User = QStringLiteral("DEMO");
    std::optional<QString> Begin = QStringLiteral("1.0.0.1");
    std::optional<QString> End = QStringLiteral("1.0.0.3");
    std::optional<QString> UpdProgramVersion = QStringLiteral("1.0.0.3");
    std::optional<QString> ParamName = QStringLiteral("PROGRAM_VERSION_DEMO");
    std::optional<QString> Module;
    std::optional<QString> MainModule;
    QString Algorithm; // raw XML inside <ALGORITHM>, empty: no element

    QByteArray Xml() const
    {
        QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PATCH>\n");
        const auto el = [&](const char *name, const std::optional<QString> &v) {
            if (v)
                x += QStringLiteral("  <%1>%2</%1>\n").arg(QLatin1String(name), v->toHtmlEscaped());
        };
        el("PROGRAM_NAME", ProgramName);
        el("TYPE", Type);
        if (User)
            x += QStringLiteral("  <DATABASE><USER>%1</USER></DATABASE>\n").arg(*User);
        x += QStringLiteral("  <VERSION>\n");
        if (Begin || End) {
            x += QStringLiteral("    <RANGE>");
            if (Begin)
                x += QStringLiteral("<BEGIN>%1</BEGIN>").arg(*Begin);
            if (End)
                x += QStringLiteral("<END>%1</END>").arg(*End);
            x += QStringLiteral("</RANGE>\n");
        }
        if (MainModule)
            x += QStringLiteral("    <MAIN_MODULE>%1</MAIN_MODULE>\n").arg(*MainModule);
        x += QStringLiteral("  </VERSION>\n");
        el("UPD_PROGRAM_VERSION", UpdProgramVersion);
        el("PROG_VER_PARAM_NAME", ParamName);
        el("MODULE", Module);
        if (!Algorithm.isEmpty())
            x += QStringLiteral("  <ALGORITHM>%1</ALGORITHM>\n").arg(Algorithm);
        x += QStringLiteral("</PATCH>\n");
        return x.toUtf8();
    }
};

const QString PackagePassword = QStringLiteral("Pkg-Secret7");

// Writes an archive with the entries in the given order ("\" or "/" between
// folders), encrypted under the patch archive password of packagePassword
// (empty: not encrypted).
inline void WriteArchive(const QString &path, const QList<QPair<QString, QByteArray>> &entries,
                         const QString &packagePassword = PackagePassword)
{
    TVCLZip zip;
    zip.SetZipName(path);
    if (!packagePassword.isEmpty())
        zip.SetPassword(PatchArchivePassword(packagePassword));
    for (const auto &e : entries)
        zip.ZipFromBuffer(e.first, e.second);
}

class NullProgress : public IProgressUpdater {
public:
    void Start(const TProgressParam &) override {}
    void Step(const TProgressParam &) override {}
    void SetStatus(const QString &) override {}
    bool IsStopRequested() override { return false; }
    void Finish(int) override {}
    void SaveLog(const QString &, const QString &) override {}
};

class SessionConnection : public IParamServerConnection {
public:
    explicit SessionConnection(TOracleSession *session = nullptr) : m_session(session) {}
    TOracleSession *GetSession() override { return m_session; }
    bool Connect() override { return false; }
    bool IsSchemaUser(const QString &) override { return false; }

private:
    TOracleSession *m_session;
};

// The main session as the patch window offers it: Connect answers whether
// it is connected, IsSchemaUser compares the logon user without regard to
// case.
class LiveConnection : public IParamServerConnection {
public:
    explicit LiveConnection(TOracleSession *session) : m_session(session) {}
    TOracleSession *GetSession() override { return m_session; }
    bool Connect() override { return m_session && m_session->Connected(); }
    bool IsSchemaUser(const QString &userName) override
    {
        return Connect() && m_session->LogonUsername().compare(userName, Qt::CaseInsensitive) == 0;
    }

private:
    TOracleSession *m_session;
};

// Writes down everything the engine reports: "Start <max> <kind>",
// "Step <kind> <position> <text>", "Finish <index>", and the logs by name
// in the order they were handed over. With StopAfter set, IsStopRequested
// answers true once the last Step text equals it (as the console reporter
// does with its stop target).
class RecordingProgress : public IProgressUpdater {
public:
    void Start(const TProgressParam &p) override
    {
        Events << QStringLiteral("Start %1 %2").arg(p.Position).arg(p.Kind);
    }
    void Step(const TProgressParam &p) override
    {
        Events << QStringLiteral("Step %1 %2 %3").arg(p.Kind).arg(p.Position).arg(p.Text);
        LastStep = p.Text;
    }
    void SetStatus(const QString &text) override { Events << QStringLiteral("Status ") + text; }
    bool IsStopRequested() override
    {
        ++StopQuestions;
        return !StopAfter.isEmpty() && LastStep == StopAfter;
    }
    void Finish(int lastFolderIndex) override { Events << QStringLiteral("Finish %1").arg(lastFolderIndex); }
    void SaveLog(const QString &logName, const QString &text) override { Logs.append({logName, text}); }

    // The names of the logs, in order.
    QStringList LogNames() const
    {
        QStringList names;
        for (const auto &l : Logs)
            names << l.first;
        return names;
    }
    // The text of the last log of that name (empty when none).
    QString Log(const QString &name) const
    {
        for (auto it = Logs.crbegin(); it != Logs.crend(); ++it)
            if (it->first == name)
                return it->second;
        return QString();
    }
    // Step texts of items (kind 1), in order.
    QStringList Items() const
    {
        QStringList items;
        for (const QString &e : Events)
            if (e.startsWith(QLatin1String("Step 1 ")))
                items << e.section(QLatin1Char(' '), 3);
        return items;
    }

    QStringList Events;
    QList<QPair<QString, QString>> Logs;
    QString StopAfter;
    QString LastStep;
    int StopQuestions = 0;
};

// A reporter that also offers the data verification of the patch window;
// Answers() is asked once per Verify, in order (the last answer repeats).
class VerifyingProgress : public RecordingProgress, public IPatchDataVerifier {
public:
    bool Verify() override
    {
        const bool answer = Answers.isEmpty() ? true : Answers[std::min<int>(Verifies, Answers.size() - 1)];
        ++Verifies;
        Events << QStringLiteral("Verify %1").arg(answer ? 1 : 0);
        return answer;
    }
    bool AskKeepInstalledVersion() override { return false; }

    QList<bool> Answers;
    int Verifies = 0;
};

} // namespace runnertest
