// The password file checks passwords against PBKDF2-HMAC-SHA256 hashes:
// the published test vectors must check, a wrong password must not, and a
// password set here must read back from the file.
#include "XeStandin/XePasswordFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(PasswordFile, ChecksThePublishedPbkdf2Vectors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("PWDXE.ora"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // PBKDF2-HMAC-SHA256, password "password", salt "salt", 1 and 4096 rounds.
        f.write("ONE::pbkdf2-sha256:1:73616c74:120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b\n"
                "MANY:SYSDBA:pbkdf2-sha256:4096:73616c74:c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a\n");
    }
    xe::XePasswordFile pwd(path);
    ASSERT_TRUE(pwd.Load());
    EXPECT_TRUE(pwd.Check(QStringLiteral("ONE"), QStringLiteral("password")));
    EXPECT_TRUE(pwd.Check(QStringLiteral("many"), QStringLiteral("password")));
    EXPECT_TRUE(pwd.IsSysDba(QStringLiteral("MANY")));
    EXPECT_FALSE(pwd.Check(QStringLiteral("ONE"), QStringLiteral("Password")));
    EXPECT_FALSE(pwd.Check(QStringLiteral("MANY"), QStringLiteral("passwor")));
    EXPECT_FALSE(pwd.Check(QStringLiteral("NOBODY"), QStringLiteral("password")));

    pwd.SetPassword(QStringLiteral("NEW"), QStringLiteral("s3cret"), false);
    pwd.Save();
    xe::XePasswordFile again(path);
    ASSERT_TRUE(again.Load());
    EXPECT_TRUE(again.Check(QStringLiteral("NEW"), QStringLiteral("s3cret")));
    EXPECT_FALSE(again.Check(QStringLiteral("NEW"), QStringLiteral("s3cret ")));
    EXPECT_TRUE(again.Check(QStringLiteral("ONE"), QStringLiteral("password")));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_TRUE(bytes.contains("NEW::pbkdf2-sha256:"));
    EXPECT_FALSE(bytes.contains("s3cret"));
}
