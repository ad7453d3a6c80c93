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
    // Where the built programs, the test helpers and the sources are; set
    // here rather than by ctest so a test program run by hand finds them too.
    const auto setDefault = [](const char *name, const char *value) {
        if (qEnvironmentVariableIsEmpty(name))
            qputenv(name, value);
    };
    setDefault("NUV_BIN_DIR", NUV_DEFAULT_BIN_DIR);
    setDefault("NUV_TEST_BIN_DIR", NUV_DEFAULT_TEST_BIN_DIR);
    setDefault("NUV_SOURCE_DIR", NUV_DEFAULT_SOURCE_DIR);
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/nuv-tests-XXXXXX"));
    if (!root.isValid())
        return 2;
    qputenv("NUV_TEST_PROGRAM_ROOT", QFile::encodeName(root.path()));
    nuvtest::PointEnvironmentAt(root.path());

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
