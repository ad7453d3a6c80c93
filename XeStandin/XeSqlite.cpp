/*
 * Runs SQL on a SQLite connection and carries values between QVariant and SQLite's storage
 * classes. A statement is prepared on construction, bound, stepped row by row and finalized on
 * destruction; the free functions wrap that cycle for callers wanting a change count, one value or
 * all rows. Failures in opening, preparing, binding or stepping surface as XeSqliteError, with the
 * message copied out of the connection first. Statements borrow the connection, which the caller
 * of XeOpen must hand to XeClose.
 */
#include "XeStandin/XeSqlite.h"

#include <QFile>
#include <sqlite3.h>

namespace xe {

XeSqliteError::XeSqliteError(int code, int extendedCode, const QString &message)
    : Exception(message), m_code(code), m_extended(extendedCode)
{
}

namespace {
// Must run before another call on db, whose message and extended code describe only the latest
// failure. The low byte of an extended code is the primary one: 2067 (unique constraint) & 0xff
// gives 19 (constraint).
[[noreturn]] void raise(sqlite3 *db, int rc)
{
    const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    const int ext = db ? sqlite3_extended_errcode(db) : rc;
    throw XeSqliteError(rc & 0xff, ext, msg);
}
} // namespace

XeStatement::XeStatement(sqlite3 *db, const QString &sql) : m_db(db)
{
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        if (qEnvironmentVariableIsSet("XE_STANDIN_TRACE"))
            qWarning("xe-standin: cannot prepare: %s\n  %s", sqlite3_errmsg(db), utf8.constData());
        // The destructor does not run when a constructor throws, but a failed prepare leaves
        // m_stmt null, so nothing leaks.
        raise(db, rc);
    }
}

XeStatement::~XeStatement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

void XeStatement::check(int rc) const
{
    if (rc != SQLITE_OK)
        raise(m_db, rc);
}

void XeStatement::Bind(int index, const QVariant &value)
{
    // Only an invalid or null variant becomes NULL; an empty text is bound as an empty text.
    if (!value.isValid() || value.isNull()) {
        check(sqlite3_bind_null(m_stmt, index));
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        check(sqlite3_bind_int64(m_stmt, index, value.toLongLong()));
        return;
    case QMetaType::Bool:
        check(sqlite3_bind_int64(m_stmt, index, value.toBool() ? 1 : 0));
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        check(sqlite3_bind_double(m_stmt, index, value.toDouble()));
        return;
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because b is gone when this returns, long
        // before Step reads them.
        check(sqlite3_bind_blob64(m_stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT));
        return;
    }
    default: {
        const QByteArray t = value.toString().toUtf8();
        check(sqlite3_bind_text64(m_stmt, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                  SQLITE_UTF8));
        return;
    }
    }
}

void XeStatement::BindAll(const QVariantList &values)
{
    // List positions start at 0, parameters at 1. Surplus values raise a range error; parameters
    // left without a value read as NULL.
    for (int i = 0; i < values.size(); ++i)
        Bind(i + 1, values[i]);
}

bool XeStatement::Step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The statement's own error code is in the connection after a failed step.
    const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
    const int ext = sqlite3_extended_errcode(m_db);
    // Ends the failed run, so that the statement can be bound and stepped again; code and message
    // are already saved.
    sqlite3_reset(m_stmt);
    throw XeSqliteError(ext & 0xff, ext, msg);
}

int XeStatement::ColumnCount() const { return sqlite3_column_count(m_stmt); }

QString XeStatement::ColumnName(int i) const { return QString::fromUtf8(sqlite3_column_name(m_stmt, i)); }

QString XeStatement::ColumnDeclType(int i) const
{
    const char *t = sqlite3_column_decltype(m_stmt, i);
    return t ? QString::fromUtf8(t) : QString();
}

// The type follows the value stored in the current row, not the column's declaration, so one
// column can give different types from row to row.
QVariant XeStatement::Value(int i) const
{
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_BLOB: {
        const void *p = sqlite3_column_blob(m_stmt, i);
        const int n = sqlite3_column_bytes(m_stmt, i);
        return QVariant(QByteArray(static_cast<const char *>(p), n));
    }
    default: {
        // The text is fetched before its length: fetching may convert the value to UTF-8, and the
        // byte count must be that of the converted text.
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
        const int n = sqlite3_column_bytes(m_stmt, i);
        return QVariant(QString::fromUtf8(p, n));
    }
    }
}

QString XeStatement::Text(int i) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i)) : QString();
}

qint64 XeStatement::Int(int i) const { return sqlite3_column_int64(m_stmt, i); }

void XeStatement::Reset()
{
    // Resetting alone keeps the old bindings, so they are cleared separately. The result is
    // ignored, as it only repeats the last step's error.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

void XeExec(sqlite3 *db, const QString &sql)
{
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(err);
        if (qEnvironmentVariableIsSet("XE_STANDIN_TRACE"))
            qWarning("xe-standin: cannot run: %s\n  %s", qPrintable(msg), qPrintable(sql));
        throw XeSqliteError(rc & 0xff, sqlite3_extended_errcode(db), msg);
    }
}

int XeExec(sqlite3 *db, const QString &sql, const QVariantList &params)
{
    XeStatement st(db, sql);
    st.BindAll(params);
    // Runs to the end even when rows come back, so that the statement completes before the changes
    // are counted.
    while (st.Step()) {
    }
    return sqlite3_changes(db);
}

QVariant XeScalar(sqlite3 *db, const QString &sql, const QVariantList &params)
{
    XeStatement st(db, sql);
    st.BindAll(params);
    if (st.Step())
        return st.Value(0);
    // No row and a NULL in the first row look the same to the caller.
    return QVariant();
}

QList<QVariantList> XeRows(sqlite3 *db, const QString &sql, const QVariantList &params)
{
    XeStatement st(db, sql);
    st.BindAll(params);
    QList<QVariantList> rows;
    while (st.Step()) {
        QVariantList row;
        for (int i = 0; i < st.ColumnCount(); ++i)
            row.append(st.Value(i));
        rows.append(row);
    }
    return rows;
}

sqlite3 *XeOpen(const QString &path, bool readOnly, bool create)
{
    sqlite3 *db = nullptr;
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (create && !readOnly)
        flags |= SQLITE_OPEN_CREATE;
    // Drops SQLite's own locking on the connection, so two threads must not use it at the same
    // time.
    flags |= SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        // SQLite usually hands out a connection even when opening fails, and it must still be
        // closed.
        if (db)
            sqlite3_close_v2(db);
        throw XeSqliteError(rc & 0xff, rc, msg);
    }
    sqlite3_extended_result_codes(db, 1);
    return db;
}

void XeClose(sqlite3 *db)
{
    // With statements still open, sqlite3_close_v2 defers the real close until the last one is
    // finalized.
    if (db)
        sqlite3_close_v2(db);
}

QString XeQuote(const QString &name)
{
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString XeLiteral(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

} // namespace xe
