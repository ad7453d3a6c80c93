// The rows of global temporary tables: private to each session.
//
// A global temporary table is defined once (dictionary, and an always
// empty table of the same name in USERS.DBF with its indexes and
// constraint triggers, made by XeDdl like any table's). Each session that
// uses it gets its own copy in its connection's TEMP schema, made from
// that table's SQLite definition; SQLite finds TEMP names first, so every
// statement reads and writes the session's copy. The copies follow
// Oracle's rules: ON COMMIT DELETE ROWS copies are emptied at commit,
// PRESERVE ROWS ones at the end of the session; rollbacks undo them as any
// change. The table in USERS.DBF refuses rows (a copy missing would
// otherwise share rows between sessions).
//
// A session that holds rows of a table ("uses" it) says so in a file
// "<sid>-<serial>.gtt" of the instance's sessions folder (one physical
// name a line), so that DDL in another session can refuse with ORA-14452
// as Oracle does. The file goes with the session; files of sessions no
// longer alive are ignored.
//
// Owned by the session (XeServerSession); the DDL runner asks it.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>

struct sqlite3;

namespace xe {

class XeCatalog;
class XeServerSession;
struct XeTableDef;

class XeTempTables {
public:
    explicit XeTempTables(XeServerSession &session);
    ~XeTempTables();
    XeTempTables(const XeTempTables &) = delete;
    XeTempTables &operator=(const XeTempTables &) = delete;

    // Registers the SQL function the copies' insert triggers call.
    void Attach(sqlite3 *db);

    // The definitions changed, or a rollback may have undone copies made
    // in it: Ensure looks again.
    void MarkDirty() { m_dirty = true; }
    // Makes this connection's copies match the definitions (cheap when
    // nothing changed). Errors leave it to the next call.
    void Ensure(const XeCatalog &catalog);

    // The transaction ended: DELETE ROWS copies lose their rows (commit),
    // and the use file is brought up to date.
    void AfterCommit();
    void AfterRollback();

    // DDL brackets: copies without rows go (DDL changes the definition
    // they were made from) and none are made until it ends.
    void BeginDdl();
    void EndDdl();

    // ORA-14452 when this session or another one uses the table.
    void CheckNotInUse(const XeTableDef &table);
    // The same for other sessions only.
    void CheckNotUsedByOthers(const XeTableDef &table);
    // TRUNCATE of a temporary table: this session's rows go.
    void Truncate(const XeTableDef &table);

    // The session ends: its use file goes.
    void Close();

    // Called (through SQL) for every row inserted into a copy.
    void Bound(const QString &physical);

private:
    bool hasCopy(const QString &physical) const { return m_copies.contains(physical); }
    bool copyHasRows(const QString &physical) const;
    void dropCopy(const QString &physical);
    // Sessions (other than ours) whose use files name physical.
    bool usedByOthers(const QString &physical) const;
    void writeUseFile();
    void tryWriteUseFile();
    QString useFilePath() const;

    XeServerSession &m_s;
    bool m_dirty = true;
    bool m_suspended = false;
    // physical name -> the SQLite definition its copy was made from
    QHash<QString, QString> m_copies;
    QSet<QString> m_deleteRows; // copies of ON COMMIT DELETE ROWS tables
    QSet<QString> m_bound;      // tables this session uses
    QSet<QString> m_written;    // what the use file says
    QString m_useFile;
};

} // namespace xe
