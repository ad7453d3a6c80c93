/*
 * Gives a session its own TEMP copies of the catalog's temporary tables, so that rows stay private
 * to its connection. Ensure builds or renews the copies when m_dirty is set. An insert into a copy
 * fires a trigger that calls Bound, which lists the table in a use file for other sessions to
 * read. AfterCommit and AfterRollback shorten that list, and the two Check methods refuse DDL on
 * its strength. Attach must have run on the connection before a copy takes rows, and each BeginDdl
 * needs its EndDdl.
 */
#include "XeStandin/XeTempTables.h"

#include "XeStandin/XeCatalog.h"
#include "XeStandin/XeServerSession.h"
#include "XeStandin/XeSqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <sqlite3.h>

namespace xe {

namespace {

// The guard on the shared (empty) table, and the copy's trigger that
// reports its rows: neither is copied from the definition.
const QLatin1String kGuardPrefix("XE$GT$");
const QLatin1String kBoundPrefix("XE$GB$");

// Runs inside SQLite's C code, which a C++ exception must not cross, so an XeError becomes the
// function's SQL error and fails the insert that fired the trigger. Code 1114 is padded to five
// digits: "ORA-01114: ...".
void boundFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    auto *self = static_cast<XeTempTables *>(sqlite3_user_data(ctx));
    if (argc != 1 || !self)
        return;
    try {
        self->Bound(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0]))));
        sqlite3_result_null(ctx);
    } catch (const XeError &e) {
        const QByteArray text = QStringLiteral("ORA-%1: %2").arg(e.Code(), 5, 10, QLatin1Char('0')).arg(e.Text()).toUtf8();
        sqlite3_result_error(ctx, text.constData(), int(text.size()));
    }
}

// The statements that make a TEMP copy of the table physical as USERS.DBF
// holds it (table, indexes, constraint triggers), or empty when it has none.
QStringList copyStatements(sqlite3 *db, const QString &physical)
{
    static const QRegularExpression table(QStringLiteral("^CREATE\\s+TABLE\\s+"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression index(QStringLiteral("^CREATE\\s+(UNIQUE\\s+)?INDEX\\s+"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression trigger(QStringLiteral("^CREATE\\s+TRIGGER\\s+"), QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    // The table comes first because its indexes and triggers need it. Indexes that SQLite makes
    // itself have no SQL and are left out; they come back with the table.
    const QList<QVariantList> rows =
        XeRows(db, QStringLiteral("SELECT type, name, sql FROM main.sqlite_master WHERE tbl_name = ? AND sql IS NOT NULL "
                                  "ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 ELSE 2 END, name"),
               {physical});
    for (const QVariantList &r : rows) {
        const QString type = r[0].toString();
        const QString name = r[1].toString();
        QString sql = r[2].toString();
        if (name.startsWith(kGuardPrefix))
            continue;
        if (type == QLatin1String("table"))
            sql.replace(table, QStringLiteral("CREATE TEMP TABLE "));
        else if (type == QLatin1String("index"))
            sql.replace(index, QStringLiteral("CREATE \\1INDEX temp."));
        else if (type == QLatin1String("trigger"))
            sql.replace(trigger, QStringLiteral("CREATE TEMP TRIGGER "));
        else
            continue;
        out << sql;
    }
    // Without a converted table statement in front, the rest would have nothing to attach to.
    if (out.isEmpty() || !out.first().startsWith(QLatin1String("CREATE TEMP TABLE")))
        return {};
    return out;
}

} // namespace

XeTempTables::XeTempTables(XeServerSession &session) : m_s(session) {}

XeTempTables::~XeTempTables()
{
    // An exception leaving a destructor would end the program.
    try {
        Close();
    } catch (...) {
    }
}

void XeTempTables::Attach(sqlite3 *db)
{
    // SQLite keeps the bare this pointer, so this object must outlive every use of the function on
    // db.
    sqlite3_create_function_v2(db, "xe_gtt_bound", 1, SQLITE_UTF8, this, boundFunction, nullptr, nullptr, nullptr);
}

void XeTempTables::Ensure(const XeCatalog &catalog)
{
    sqlite3 *db = m_s.Db();
    if (!m_dirty || m_suspended || !db)
        return;
    // Cleared up front; the handler below and dropCopy set it again when another pass is needed.
    m_dirty = false;
    const QList<const XeTableDef *> tables = catalog.TemporaryTables();
    if (tables.isEmpty() && m_copies.isEmpty())
        return;
    try {
        // Asks SQLite as well as m_copies, because a rollback can undo the creation of a TEMP
        // table while m_copies still lists it.
        QSet<QString> existing;
        for (const QVariantList &r : XeRows(db, QStringLiteral("SELECT name FROM temp.sqlite_master WHERE type = 'table'")))
            existing.insert(r[0].toString());
        QSet<QString> wanted;
        for (const XeTableDef *t : tables) {
            const QString phys = t->Physical();
            wanted.insert(phys);
            const QStringList statements = copyStatements(db, phys);
            const QString definition = statements.join(QLatin1Char('\n'));
            // The joined statements serve as the version of a copy: a changed column, index or
            // trigger gives another text and forces a rebuild.
            if (existing.contains(phys) && m_copies.value(phys) == definition)
                continue;
            if (existing.contains(phys))
                XeExec(db, QStringLiteral("DROP TABLE temp.%1").arg(XeQuote(phys)));
            // Forgotten before the rebuild, so a failure halfway leaves no record of a finished
            // copy.
            m_copies.remove(phys);
            if (statements.isEmpty())
                continue;
            for (const QString &sql : statements)
                XeExec(db, sql);
            // Fires for each inserted row; an insert of no rows does not mark the table as used.
            XeExec(db, QStringLiteral("CREATE TEMP TRIGGER %1 AFTER INSERT ON %2 BEGIN SELECT xe_gtt_bound(%3); END")
                           .arg(XeQuote(kBoundPrefix + phys), XeQuote(phys), XeLiteral(phys)));
            m_copies.insert(phys, definition);
            if (t->PreserveRows)
                m_deleteRows.remove(phys);
            else
                m_deleteRows.insert(phys);
        }
        // Copies of tables dropped meanwhile.
        for (const QString &phys : QStringList(m_copies.keys()))
            if (!wanted.contains(phys))
                dropCopy(phys);
    } catch (const XeSqliteError &) {
        // A statement still reading a copy keeps it; the next call retries.
        m_dirty = true;
    }
}

bool XeTempTables::copyHasRows(const QString &physical) const
{
    // A copy that cannot be read, for example because it is gone, counts as empty.
    try {
        return XeScalar(m_s.Db(), QStringLiteral("SELECT 1 FROM temp.%1 LIMIT 1").arg(XeQuote(physical))).isValid();
    } catch (const XeSqliteError &) {
        return false;
    }
}

void XeTempTables::dropCopy(const QString &physical)
{
    // The records go first and m_dirty is set, so the next Ensure rebuilds the copy even if only
    // its rows could be deleted here.
    m_copies.remove(physical);
    m_deleteRows.remove(physical);
    m_dirty = true;
    try {
        XeExec(m_s.Db(), QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(XeQuote(physical)));
    } catch (const XeSqliteError &) {
        // A cursor still reads it: its rows go all the same.
        XeExec(m_s.Db(), QStringLiteral("DELETE FROM temp.%1").arg(XeQuote(physical)));
    }
}

void XeTempTables::AfterCommit()
{
    if (m_bound.isEmpty())
        return;
    // Loops over a list of its own, since the body removes from m_bound. Tables that preserve rows
    // stay bound; for the others the whole copy goes and Ensure later makes an empty one.
    for (const QString &phys : QStringList(m_bound.values())) {
        if (m_deleteRows.contains(phys) || !hasCopy(phys)) {
            if (hasCopy(phys))
                dropCopy(phys);
            m_bound.remove(phys);
        }
    }
    tryWriteUseFile();
}

void XeTempTables::AfterRollback()
{
    // The rollback may have undone the creation of copies, so Ensure has to look again.
    m_dirty = true;
    if (m_bound.isEmpty())
        return;
    // A table that deletes its rows on commit has none from before this transaction, so it is free
    // now. One that preserves rows stays bound if earlier rows remain.
    for (const QString &phys : QStringList(m_bound.values()))
        if (m_deleteRows.contains(phys) || !copyHasRows(phys))
            m_bound.remove(phys);
    tryWriteUseFile();
}

void XeTempTables::BeginDdl()
{
    // Keeps Ensure from rebuilding copies until EndDdl. SQLite looks in temp before main for an
    // unqualified name, so an empty copy would otherwise hide the shared table.
    m_suspended = true;
    for (const QString &phys : QStringList(m_copies.keys()))
        if (!copyHasRows(phys))
            dropCopy(phys);
}

void XeTempTables::EndDdl()
{
    m_suspended = false;
    m_dirty = true;
}

void XeTempTables::CheckNotInUse(const XeTableDef &table)
{
    if (!table.Temporary)
        return;
    const QString phys = table.Physical();
    // Rows of this session count too, unlike in CheckNotUsedByOthers.
    if ((hasCopy(phys) && copyHasRows(phys)) || m_bound.contains(phys) || usedByOthers(phys))
        throw XeError(14452, QStringLiteral("attempt to create, alter or drop an index on temporary table already in use"));
}

void XeTempTables::CheckNotUsedByOthers(const XeTableDef &table)
{
    if (table.Temporary && usedByOthers(table.Physical()))
        throw XeError(14452, QStringLiteral("attempt to create, alter or drop an index on temporary table already in use"));
}

void XeTempTables::Truncate(const XeTableDef &table)
{
    // Affects this session's rows only; other sessions have copies of their own.
    const QString phys = table.Physical();
    if (hasCopy(phys))
        dropCopy(phys);
    m_bound.remove(phys);
    tryWriteUseFile();
}

void XeTempTables::Close()
{
    // Runs no SQL, because TEMP tables vanish with their connection; only the records and the use
    // file are cleared.
    m_copies.clear();
    m_deleteRows.clear();
    m_bound.clear();
    m_dirty = true;
    if (!m_useFile.isEmpty()) {
        QFile::remove(m_useFile);
        m_useFile.clear();
    }
    m_written.clear();
}

void XeTempTables::Bound(const QString &physical)
{
    // The trigger calls this for every row, so all but the first return at once.
    if (m_bound.contains(physical))
        return;
    m_bound.insert(physical);
    writeUseFile();
}

QString XeTempTables::useFilePath() const
{
    const XeSessionRegistry::Entry *e = m_s.Entry();
    if (!e)
        return QString();
    // Session 12 with serial 7 gets 12-7.gtt, the same name that usedByOthers builds from the live
    // sessions.
    return m_s.Instance().SessionsDir() + QStringLiteral("/%1-%2.gtt").arg(e->Sid()).arg(e->Serial());
}

void XeTempTables::writeUseFile()
{
    // m_written is what the file last held. It changes only after success, so a failed write is
    // tried again on the next call.
    if (m_bound == m_written)
        return;
    const QString path = useFilePath();
    if (path.isEmpty())
        return;
    if (m_bound.isEmpty()) {
        QFile::remove(path);
        m_useFile.clear();
        m_written.clear();
        return;
    }
    QStringList lines(m_bound.begin(), m_bound.end());
    lines.sort();
    // QSaveFile replaces the file on commit, so another session never reads a half-written list.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0 ||
        !f.commit())
        throw XeError(1114, QStringLiteral("IO error writing block to file %1").arg(QDir::toNativeSeparators(path)));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_useFile = path;
    m_written = m_bound;
}

void XeTempTables::tryWriteUseFile()
{
    // A file left saying more than is true only makes DDL refuse (ORA-14452)
    // until the session ends; the transaction's outcome stands either way.
    try {
        writeUseFile();
    } catch (const XeError &) {
    }
}

bool XeTempTables::usedByOthers(const QString &physical) const
{
    const QString own = QFileInfo(useFilePath()).fileName();
    QDir dir(m_s.Instance().SessionsDir());
    const QStringList files = dir.entryList({QStringLiteral("*.gtt")}, QDir::Files);
    if (files.isEmpty())
        return false;
    QSet<QString> live;
    // Read after the directory listing on purpose: a session that starts in between is not in
    // files, so its new file cannot be mistaken for a leftover and removed.
    for (const XeSessionInfo &i : m_s.Sessions().LiveSessions())
        live.insert(QStringLiteral("%1-%2.gtt").arg(i.Sid).arg(i.Serial));
    for (const QString &name : files) {
        const QString path = dir.filePath(name);
        if (name == own)
            continue;
        if (!live.contains(name)) {
            // Left by a session that died: its rows died with it.
            QFile::remove(path);
            continue;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Compares whole lines, so a table name that is part of a longer one does not match.
        if (lines.contains(physical))
            return true;
    }
    return false;
}

} // namespace xe
