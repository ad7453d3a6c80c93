// Thin C++ handles over SQLite for the stand-in (connections and prepared
// statements, values as QVariant). Errors raise XeSqliteError carrying
// SQLite's result code and message; the session maps them to Oracle errors.
// With the environment variable XE_STANDIN_TRACE set, a statement SQLite
// refuses is written to standard error with its text (for finding what the
// translation made of an Oracle statement).
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

namespace xe {

class XeSqliteError : public Exception {
public:
    XeSqliteError(int code, int extendedCode, const QString &message);
    int Code() const { return m_code; }
    int ExtendedCode() const { return m_extended; }
    QString SqliteMessage() const { return Message(); }

private:
    int m_code;
    int m_extended;
};

class XeStatement {
public:
    XeStatement(sqlite3 *db, const QString &sql);
    ~XeStatement();
    XeStatement(const XeStatement &) = delete;
    XeStatement &operator=(const XeStatement &) = delete;

    // 1-based, as sqlite3_bind_*: null QVariant NULL; integers; doubles;
    // QByteArray blob; everything else as text.
    void Bind(int index, const QVariant &value);
    void BindAll(const QVariantList &values);
    // True while there is a row.
    bool Step();
    int ColumnCount() const;
    QString ColumnName(int i) const;
    QString ColumnDeclType(int i) const;
    // Null QVariant for NULL, qlonglong, double, QString or QByteArray.
    QVariant Value(int i) const;
    QString Text(int i) const;
    qint64 Int(int i) const;
    void Reset();
    sqlite3_stmt *Handle() const { return m_stmt; }

private:
    void check(int rc) const;
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// Runs sql (several statements allowed, no parameters).
void XeExec(sqlite3 *db, const QString &sql);
// Runs one statement with parameters; the number of rows changed.
int XeExec(sqlite3 *db, const QString &sql, const QVariantList &params);
// First column of the first row (null when none).
QVariant XeScalar(sqlite3 *db, const QString &sql, const QVariantList &params = {});
// Every row.
QList<QVariantList> XeRows(sqlite3 *db, const QString &sql, const QVariantList &params = {});

// Opens a database file. readOnly: no writes; create: may create the file
// (otherwise a missing file raises SQLITE_CANTOPEN).
sqlite3 *XeOpen(const QString &path, bool readOnly, bool create);
void XeClose(sqlite3 *db);

// "name" with embedded quotes doubled, for SQLite identifiers.
QString XeQuote(const QString &name);
// 'text' with embedded quotes doubled.
QString XeLiteral(const QString &text);

} // namespace xe
