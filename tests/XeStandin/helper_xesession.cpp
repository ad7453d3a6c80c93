// A child process holding one stand-in session: logs on with the user and
// password given, prints "SID <sid>", and stays until its standard input
// ends (or it is killed).
#include "XeStandin/XeSession.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: helper_xesession USER PASSWORD\n");
        return 2;
    }
    try {
        auto session = xe::XeSession::Logon(args[1], args[2], QString());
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
