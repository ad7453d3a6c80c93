// Autonomous transactions of the stand-in (PRAGMA AUTONOMOUS_TRANSACTION),
// on the session's one SQLite connection (design in docs/xe-autonomous.md).
//
// SQLite takes one writer at a time, so a unit's own transaction cannot run
// on a second connection beside the caller's. Instead the caller's
// uncommitted work is parked while the unit runs: the rows it changed
// (recorded by SQLite's pre-update hook) are read as they stand, as they
// stood at each of its savepoints, and as last committed (through a second,
// read-only connection), then put back to their committed values. The unit
// thus reads committed data, and its COMMIT commits only its own work. When
// the unit ends, its pending work (if any) is rolled back and the caller's
// rows and savepoints are rebuilt as they were. A unit changing a row the
// caller changed, or colliding with the caller's keys, would wait for the
// caller in Oracle: ORA-00060 here. The hook is installed only while some
// stored unit has the pragma (or once the session ran a unit); a
// transaction it did not see from its start is compared table by table
// with the last commit instead.
//
// Owned by the XE stand-in (XeStandin/); XeServerSession owns one per
// connection and routes COMMIT, ROLLBACK and DML through it while a unit runs.
#pragma once

#include "XeStandin/XeSession.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace xe {

class XeServerSession;

class XeAutonomous {
public:
    explicit XeAutonomous(XeServerSession &session);
    ~XeAutonomous();
    XeAutonomous(const XeAutonomous &) = delete;
    XeAutonomous &operator=(const XeAutonomous &) = delete;

    // Called when an autonomous unit begins and ends. End(ok): the unit
    // returned normally; with work still pending it is rolled back and
    // ORA-06519 raised. End(false): the unit failed, its pending work goes.
    void Begin();
    void End(bool ok);
    bool InUnit() const { return !m_frames.empty(); }

    // The unit's COMMIT and ROLLBACK.
    void Commit();
    void Rollback();
    // BeginWrite inside a unit: it now has work pending.
    void NoteWrite();
    // The session's transaction ended (outside units): its record of
    // changed rows starts again.
    void TransactionEnded();
    // Runs one DML statement of a unit whose caller has parked rows: a
    // change to one of them is ORA-00060 and undoes the statement.
    XeResult Guarded(const std::function<XeResult()> &run);
    bool Guarding() const;
    // The connection closes (disconnect, kill): units still running lose
    // their work with it; later calls do nothing.
    void Close();

    // The dictionary was read again: rows are recorded only while some
    // stored unit has the pragma, or once this session ran a unit.
    void CatalogLoaded();

    // The pre-update hook's entry.
    void RowChanged(int op, const char *db, const char *table, long long oldRowid, long long newRowid);

private:
    // Rows by rowid (values in table column order), of one table.
    using Rows = QHash<qint64, QVariantList>;
    // Per table (physical name in the main database).
    using Image = QHash<QString, Rows>;
    struct Log {
        std::unordered_map<std::string, std::vector<qint64>> Rowids;
        std::string LastTable;
        std::vector<qint64> *Last = nullptr;
        bool Complete = true; // false: changes went unrecorded (compare the tables instead)
    };
    using RowSet = QHash<QString, QSet<qint64>>;
    // A caller's uncommitted work, parked while a unit runs.
    struct Parked {
        RowSet Rows;        // the rows it changed
        Image Committed;    // those rows as last committed
        QList<Image> States; // as they stood at each savepoint, then as left
    };
    struct Frame;

    RowSet touched(const Log &log);
    // Rows that differ from the last commit, found by reading every table.
    RowSet differing();
    void openCommitted();
    XeError committedError(const class XeSqliteError &e);
    void setHook(bool on);
    Image read(sqlite3 *db, const RowSet &rows);
    Image readCommitted(const RowSet &rows);
    // Writes to rows what `to` holds of them, where the database holds `from`.
    void transition(const RowSet &rows, const Image &from, const Image &to);
    QStringList columnsOf(const QString &table);
    // p with the rows the unit's committed inserts took over (same rowid)
    // given new rowids; ORA-00060 when a parked row changed otherwise.
    Parked renumbered(const Parked &p);
    // Would the caller's work still fit beside the unit's? ORA-00060 if not.
    void checkBeside(const Frame &f);
    void unpark(Frame &f);
    // What going back through the caller's savepoints must not take back.
    struct Kept {
        QList<QVariantList> Sequences;            // owner, name, next number
        QHash<QString, QList<QVariantList>> Temp; // temporary table -> rowid, values
    };
    Kept keep();
    void putBack(const Kept &k);
    void lost();
    void exec(const QString &sql);
    void beginImmediate();
    // While parked rows are written back: no triggers, no record of them.
    struct Quiet;

    XeServerSession &m_s;
    sqlite3 *m_db;
    sqlite3 *m_committed = nullptr; // read-only, sees the last commit
    std::deque<Log> m_logs;         // [0] the session's transaction, then one per unit
    bool m_recording = true;
    bool m_hooked = false;          // the pre-update hook is installed
    bool m_used = false;            // this session ran an autonomous unit
    bool m_conflict = false;        // a unit changed a parked row
    std::vector<bool> m_guards;      // the flag outside each guarded statement
    std::vector<std::unique_ptr<Frame>> m_frames;
    QHash<QString, QStringList> m_columns;
};

} // namespace xe
