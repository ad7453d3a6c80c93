// Where the tests of the Windows stand-in find their child programs and
// libraries: NUV_TEST_BIN_DIR, else the folder of the running test program
// (they are built into the same folder).
#pragma once

#include <QCoreApplication>
#include <QString>

inline QString WinTestBinary(const QString &name)
{
    QString dir = qEnvironmentVariable("NUV_TEST_BIN_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    return dir + QLatin1Char('/') + name;
}
