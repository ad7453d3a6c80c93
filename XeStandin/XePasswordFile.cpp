#include "XeStandin/XePasswordFile.h"

#include "XeStandin/XeSession.h"

#include <QFile>
#include <openssl/evp.h>
#include <QRandomGenerator>
#include <QSaveFile>

namespace xe {

namespace {

constexpr int kIterations = 20000;
const QByteArray kScheme = "pbkdf2-sha256";

QByteArray pbkdf2(const QByteArray &password, const QByteArray &salt, int iterations)
{
    // One 32-byte block (the digest length). OpenSSL's PBKDF2 computes the
    // same as the definition, several times faster than HMAC objects made
    // per round: each logon pays for it.
    QByteArray out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), int(out.size()),
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        throw XeError(1031, QStringLiteral("insufficient privileges"));
    return out;
}

bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

XePasswordFile::XePasswordFile(QString path) : m_path(std::move(path)) {}

namespace {

// A quoted Oracle name may hold any character, the field separator and line
// ends included: the name is written percent-encoded so that every line
// reads back as it was written. Plain names (letters, digits, _) look the
// same either way, so older files still read.
QByteArray encodeUser(const QString &user) { return user.toUtf8().toPercentEncoding(); }

QString decodeUser(const QByteArray &field) { return QString::fromUtf8(QByteArray::fromPercentEncoding(field)); }

} // namespace

bool XePasswordFile::Load()
{
    m_entries.clear();
    m_damaged.clear();
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // A line that does not read costs only its own account; it is kept
        // as it is, so rewriting the file loses nothing.
        const QList<QByteArray> parts = line.split(':');
        Entry e;
        if (parts.size() == 6 && parts[2] == kScheme) {
            e.User = decodeUser(parts[0]);
            e.SysDba = parts[1] == "SYSDBA";
            e.Iterations = parts[3].toInt();
            e.Salt = QByteArray::fromHex(parts[4]);
            e.Hash = QByteArray::fromHex(parts[5]);
        }
        if (e.User.isEmpty() || e.Iterations <= 0 || e.Salt.isEmpty() || e.Hash.size() != 32) {
            m_damaged.append(line);
            continue;
        }
        m_entries.append(e);
    }
    return true;
}

void XePasswordFile::Save() const
{
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        throw XeError(1031, QStringLiteral("insufficient privileges"));
    QByteArray out = "# Oracle XE stand-in password file: user:privilege:scheme:iterations:salt:hash\n";
    for (const Entry &e : m_entries) {
        out += encodeUser(e.User) + ':' + (e.SysDba ? "SYSDBA" : "") + ':' + kScheme + ':' +
               QByteArray::number(e.Iterations) + ':' + e.Salt.toHex() + ':' + e.Hash.toHex() + '\n';
    }
    for (const QByteArray &line : m_damaged)
        out += line + '\n';
    f.write(out);
    if (!f.commit())
        throw XeError(1031, QStringLiteral("insufficient privileges"));
}

const XePasswordFile::Entry *XePasswordFile::find(const QString &user) const
{
    for (const Entry &e : m_entries)
        if (e.User.compare(user, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

bool XePasswordFile::HasUser(const QString &user) const { return find(user) != nullptr; }

void XePasswordFile::SetPassword(const QString &user, const QString &password, bool sysDba)
{
    Entry e;
    e.User = user.toUpper();
    e.SysDba = sysDba;
    e.Iterations = kIterations;
    e.Salt.resize(16);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(e.Salt.data()), 4);
    e.Hash = pbkdf2(password.toUtf8(), e.Salt, e.Iterations);
    for (Entry &old : m_entries) {
        if (old.User == e.User) {
            old = e;
            return;
        }
    }
    m_entries.append(e);
}

bool XePasswordFile::RemoveUser(const QString &user)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].User.compare(user, Qt::CaseInsensitive) == 0) {
            m_entries.removeAt(i);
            return true;
        }
    }
    return false;
}

bool XePasswordFile::Check(const QString &user, const QString &password) const
{
    const Entry *e = find(user);
    if (!e)
        return false;
    return constantTimeEqual(pbkdf2(password.toUtf8(), e->Salt, e->Iterations), e->Hash);
}

bool XePasswordFile::IsSysDba(const QString &user) const
{
    const Entry *e = find(user);
    return e && e->SysDba;
}

QStringList XePasswordFile::Users() const
{
    QStringList out;
    for (const Entry &e : m_entries)
        out << e.User;
    return out;
}

} // namespace xe
