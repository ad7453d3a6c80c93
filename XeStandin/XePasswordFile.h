// The password file of an instance (ORACLE_HOME/DATABASE/PWD<SID>.ora).
//
// One line per account: the user name (percent-encoded, so quoted names
// with any character round-trip), the SYSDBA flag and a salted
// PBKDF2-HMAC-SHA256 hash of the password. A line that does not read is
// skipped (that account cannot log on) and kept as it is on rewrite. Passwords are never stored in
// the clear and are compared case-sensitively. The file is rewritten whole
// (write and rename) when an account is added or its password changes.
#pragma once

#include <QList>
#include <QString>

namespace xe {

class XePasswordFile {
public:
    explicit XePasswordFile(QString path);

    const QString &Path() const { return m_path; }

    // True when the file could be read; damaged lines are skipped.
    bool Load();
    // How many lines of the last Load did not read.
    int DamagedLines() const { return int(m_damaged.size()); }
    // Raises XeError 1031 (insufficient privileges) when it cannot be written.
    void Save() const;

    bool HasUser(const QString &user) const;
    // Adds the user or replaces their password (user names upper-cased).
    void SetPassword(const QString &user, const QString &password, bool sysDba);
    bool RemoveUser(const QString &user);
    // True when user exists and password matches.
    bool Check(const QString &user, const QString &password) const;
    bool IsSysDba(const QString &user) const;
    QStringList Users() const;

private:
    struct Entry {
        QString User;
        bool SysDba = false;
        int Iterations = 0;
        QByteArray Salt;
        QByteArray Hash;
    };
    const Entry *find(const QString &user) const;

    QString m_path;
    QList<Entry> m_entries;
    QList<QByteArray> m_damaged;
};

} // namespace xe
