/*
 * Redirects the process's environment variables into temporary folders and holds the small file
 * and time zone helpers tests use. SetUp makes a test's folder and points the variables at it.
 * TearDown points them back at the root that main stored in NUV_TEST_PROGRAM_ROOT and then deletes
 * the folder.
 */
#include "tests/support/TestEnv.h"

#include <ctime>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace nuvtest {

namespace {
QString envOr(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}
} // namespace

QString BinDir() { return envOr("NUV_BIN_DIR", QStringLiteral(NUV_DEFAULT_BIN_DIR)); }

QString SourceDir() { return envOr("NUV_SOURCE_DIR", QStringLiteral(NUV_DEFAULT_SOURCE_DIR)); }

QString FixturePath(const QString &relative) { return SourceDir() + QStringLiteral("/tests/fixtures/") + relative; }

void PointEnvironmentAt(const QString &root)
{
    const auto set = [&](const char *name, const QString &sub) {
        const QString path = root + QLatin1Char('/') + sub;
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    };
    set("TEMP", QStringLiteral("tmp"));
    set("TMPDIR", QStringLiteral("tmp"));
    set("HOME", QStringLiteral("home"));
    set("XDG_DATA_HOME", QStringLiteral("home/.local/share"));
    set("XDG_CONFIG_HOME", QStringLiteral("home/.config"));
    set("NUV_REGISTRY_ROOT", QStringLiteral("registry"));
    set("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    // mkpath leaves the mode to the umask, while XDG_RUNTIME_DIR has to be a folder that its owner
    // alone can access (0700).
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void WriteFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void NuvTest::SetUp()
{
    // tempPath follows TMPDIR, which main and TearDown leave at the program-wide root, so the
    // folder becomes <root>/tmp/test-XXXXXX.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/test-XXXXXX"));
    ASSERT_TRUE(m_dir->isValid());
    PointEnvironmentAt(m_dir->path());
}

void NuvTest::TearDown()
{
    // Back to the program-wide root before the folder goes.
    PointEnvironmentAt(QString::fromLocal8Bit(qgetenv("NUV_TEST_PROGRAM_ROOT")));
    m_dir.reset();
}

QString NuvTest::Dir() const { return m_dir->path(); }

QString NuvTest::Path(const QString &relative) const { return m_dir->path() + QLatin1Char('/') + relative; }

// m_had is kept apart from m_old because qgetenv gives empty bytes both for an unset TZ and for an
// empty one.
ScopedTimeZone::ScopedTimeZone(const QString &zone)
    : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
{
    qputenv("TZ", zone.toUtf8());
    // The C library takes up the changed TZ here; the destructor calls it again for the same
    // reason.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (m_had)
        qputenv("TZ", m_old);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace nuvtest
