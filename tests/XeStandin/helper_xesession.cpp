// A child process holding one stand-in session: logs on with the user and
// password given, runs the statements given after them (then commits),
// prints "SID <sid>", and stays until its standard input ends (or it is
// killed).
#include "XeStandin/XeSession.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: helper_xesession USER PASSWORD [STATEMENT ...]\n");
        return 2;
    }
    try {
        auto session = xe::XeSession::Logon(args[1], args[2], QString());
        for (int i = 3; i < args.size(); ++i) {
            QList<xe::XeBind> binds;
            session->Execute(args[i], binds);
        }
        if (args.size() > 3)
            session->Commit();
        std::printf("SID %d\n", session->Sid());
        std::fflush(stdout);
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly))
            in.readAll();
        session->Disconnect();
    } catch (const xe::XeError &e) {
        std::printf("%s\n", e.what());
        return 1;
    }
    return 0;
}
