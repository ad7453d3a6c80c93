// Child program for the Windows stand-in tests. The first argument picks
// what it does:
//   exit N              ends with exit code N
//   print WORD...       words beginning with "o" go to standard output, the
//                       others to standard error, each flushed at once
//   waitfile PATH A B   prints A, waits until PATH exists, prints B
//   pwd                 prints the current folder
//   crash               aborts (killed by SIGABRT)
//   stdin               prints how many bytes standard input gave
//   readline            reads one console line and prints it in brackets
//   regwrite N PREFIX   writes N values PREFIX_i under HKCU\Software\NuvTest
//   resources           prints the names of its own carried resources and
//                       then the content of "Patch"
#include "Platform/Win/WinConsole.h"
#include "Platform/Win/WinRegistry.h"
#include "Platform/Win/WinResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 100;
    const QString mode = args.first();

    if (mode == QLatin1String("exit"))
        return args.value(1).toInt();

    if (mode == QLatin1String("print")) {
        for (const QString &word : args.mid(1)) {
            FILE *stream = word.startsWith(QLatin1Char('o')) ? stdout : stderr;
            std::fputs(word.toUtf8().constData(), stream);
            std::fputc('\n', stream);
            std::fflush(stream);
        }
        return 0;
    }

    if (mode == QLatin1String("waitfile")) {
        std::printf("%s\n", args.value(2).toUtf8().constData());
        std::fflush(stdout);
        while (!QFileInfo::exists(args.value(1)))
            QThread::msleep(10);
        std::printf("%s\n", args.value(3).toUtf8().constData());
        std::fflush(stdout);
        return 0;
    }

    if (mode == QLatin1String("pwd")) {
        std::printf("%s\n", QDir::currentPath().toUtf8().constData());
        return 0;
    }

    if (mode == QLatin1String("crash"))
        std::abort();

    if (mode == QLatin1String("stdin")) {
        std::size_t total = 0;
        char buffer[256];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
            total += n;
        std::printf("%zu\n", total);
        return 0;
    }

    if (mode == QLatin1String("readline")) {
        QString line;
        const bool ok = Win::ReadConsoleLine(line);
        Win::WriteConsoleLine(QStringLiteral("[%1]%2").arg(line, ok ? QString() : QStringLiteral("eof")));
        return 0;
    }

    if (mode == QLatin1String("regwrite")) {
        const int count = args.value(1).toInt();
        const QString prefix = args.value(2);
        Win::TRegistry reg;
        if (!reg.OpenKey(QStringLiteral("\\Software\\NuvTest"), true))
            return 2;
        for (int i = 0; i < count; ++i)
            reg.WriteInteger(QStringLiteral("%1_%2").arg(prefix).arg(i), i);
        return 0;
    }

    if (mode == QLatin1String("resources")) {
        try {
            const Win::TResourceBundle bundle = Win::TResourceBundle::FromRunningExecutable();
            std::printf("%s\n", bundle.Names().join(QLatin1Char(',')).toUtf8().constData());
            QByteArray patch;
            QString error;
            if (Win::LoadResource(QStringLiteral("patch"), patch, &error))
                std::printf("%s\n", patch.constData());
            else
                std::printf("error: %s\n", error.toUtf8().constData());
        } catch (const Exception &e) {
            std::printf("exception: %s\n", e.what());
            return 3;
        }
        return 0;
    }
    return 100;
}
