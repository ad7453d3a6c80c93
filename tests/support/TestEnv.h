// Test support shared by every test program.
//
// The test main (TestMain.cpp) starts a QApplication on the offscreen
// platform and points TEMP, TMPDIR, HOME, XDG_* and NUV_REGISTRY_ROOT at a
// private folder for the whole program, so no test can touch the user's data.
// NuvTest gives each test a fresh folder of its own and re-points those
// variables at it for the test's duration.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace nuvtest {

// Folder holding the built programs (nuv, nuv-pack, xe-standin).
QString BinDir();
// The source tree (for demo/ and tests/fixtures/).
QString SourceDir();
QString FixturePath(const QString &relative);

// Points TEMP, TMPDIR, HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and
// NUV_REGISTRY_ROOT at folders below root (created as needed).
void PointEnvironmentAt(const QString &root);

// Writes data to path, creating folders; fails the test on error.
void WriteFile(const QString &path, const QByteArray &data);
QByteArray ReadFile(const QString &path);

// Sets this process's local time zone (TZ, an IANA name) for its lifetime
// and puts the one before it back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const QString &zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    bool m_had = false;
    QByteArray m_old;
};

class NuvTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The test's own folder, and a path inside it.
    QString Dir() const;
    QString Path(const QString &relative) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace nuvtest
