// bench-standin-script USER PASSWORD FILE
// Logs on to the local default instance (the registry of NUV_REGISTRY_ROOT),
// runs FILE through TOracleScript without echo or feedback, commits, and
// exits 0 only when no command failed (the first error goes to stderr).
#include "Platform/Doa/OracleScript.h"
#include "Platform/Doa/OracleSession.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: bench-standin-script USER PASSWORD FILE\n");
        return 2;
    }
    QFile f(args[3]);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[3]));
        return 2;
    }
    try {
        TOracleSession session;
        session.SetLogonUsername(args[1]);
        session.SetLogonPassword(args[2]);
        session.LogOn();
        TOracleScript script;
        script.SetSession(&session);
        script.SetText(QString::fromUtf8(f.readAll()));
        script.OutputSQL = false;
        script.OutputCommands = false;
        script.OutputFeedback = false;
        script.OutputData = false;
        script.ScanVariables = false;
        script.OnError = [&](TOracleScript &s) {
            if (s.ErrorCount() == 1)
                std::fprintf(stderr, "%s\n", qPrintable(s.LastErrorMessage()));
        };
        script.Execute();
        session.Commit();
        return script.ErrorCount() == 0 ? 0 : 1;
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
}
