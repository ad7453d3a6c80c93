// xe-standin: the XE stand-in's tools; started as net, lsnrctl or
// sqlplus.exe (the links in an instance's BIN folder) it is that tool.
#include "XeStandin/XeSqlPlus.h"
#include "XeStandin/XeTools.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toLower();
    const QStringList args = app.arguments().mid(1);
    int code = 0;
    if (self == QLatin1String("net") || self == QLatin1String("net.exe")) {
        code = xe::RunNet(args);
    } else if (self == QLatin1String("lsnrctl") || self == QLatin1String("lsnrctl.exe")) {
        code = xe::RunLsnrctl(args);
    } else if (self == QLatin1String("sqlplus") || self == QLatin1String("sqlplus.exe")) {
        QTextStream out(stdout);
        code = xe::RunSqlPlus(args, out);
    } else {
        code = xe::RunXeStandin(args);
    }
    std::fflush(stdout);
    return code;
}
