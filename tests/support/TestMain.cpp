// Main of every test program: a QApplication on the offscreen platform, with
// the environment pointed at a private folder for the whole run.
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/nuv-tests-XXXXXX"));
    if (!root.isValid())
        return 2;
    qputenv("NUV_TEST_PROGRAM_ROOT", QFile::encodeName(root.path()));
    nuvtest::PointEnvironmentAt(root.path());

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
