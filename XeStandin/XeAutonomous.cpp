/*
 * Runs a nested transaction on the session's one SQLite connection by taking the caller's changed
 * rows out of the tables, letting the unit work, and writing them back. The hook feeds rowids to
 * the newest log; Begin turns that log into row images, moves the tables to their committed state
 * and pushes a Frame and a Log; End pops both and rebuilds the caller's rows. So m_logs holds one
 * entry more than m_frames, and the last of each belongs to the running unit. Commit and Rollback
 * leave that unit ready to go on above savepoint xe_auto. If parking or giving back fails, lost()
 * ends the caller's transaction.
 */
#include "XeStandin/XeAutonomous.h"

#include "XeStandin/XeServerSession.h"
#include "XeStandin/XeSqlite.h"

#include <algorithm>
#include <cstring>
// Debian's libsqlite3 is built with the pre-update hook; its header declares
// it only on request.
#ifndef SQLITE_ENABLE_PREUPDATE_HOOK
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#endif
#include <sqlite3.h>

namespace xe {

namespace {

void preupdate(void *ctx, sqlite3 *, int op, const char *db, const char *table, sqlite3_int64 oldRowid,
               sqlite3_int64 newRowid)
{
    static_cast<XeAutonomous *>(ctx)->RowChanged(op, db, table, oldRowid, newRowid);
}

// Raised instead of waiting: the lock holder would be a caller in this same session, which cannot
// go on until the unit returns, so a wait would never end.
XeError deadlock() { return XeError(60, QStringLiteral("deadlock detected while waiting for resource")); }

// The verb goes into the SQL as it is and must be a literal; the name is quoted because user
// savepoints pass through here as well as xe_auto.
QString savepointSql(const char *verb, const QString &name)
{
    return QLatin1String(verb) + QLatin1Char(' ') + XeQuote(name);
}

} // namespace

// One frame per running unit. Apart from Pending, which speaks of the unit, it holds the state of
// the unit's caller; with nested units that caller is the unit in the frame below.
struct XeAutonomous::Frame {
    // The caller's transaction state, given back when the unit ends.
    bool CallerHadTransaction = false;
    bool CallSavepoint = false;
    bool UserSavepointInCall = false;
    QHash<QString, bool> Deferred;
    QSet<QString> ChildWrites;
    // Oldest first. P.States is one longer when a caller's transaction was parked: with savepoints
    // A and B it holds the rows at A, at B, and as left.
    QStringList Savepoints;
    Parked P;
    bool Pending = false; // the unit has work it has not committed
};

// Scope guard, so triggers and recording come back on when a step throws. The destructor switches
// both on without looking at their earlier state, so two of these must not be nested.
struct XeAutonomous::Quiet {
    XeAutonomous &a;
    explicit Quiet(XeAutonomous &au) : a(au)
    {
        a.m_recording = false;
        sqlite3_db_config(a.m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    }
    ~Quiet()
    {
        // Close() sets m_db to null, after which there is no connection left to configure.
        if (a.m_db)
            sqlite3_db_config(a.m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
        a.m_recording = true;
    }
};

XeAutonomous::XeAutonomous(XeServerSession &session) : m_s(session), m_db(session.Db())
{
    m_logs.emplace_back();
    m_logs.back().Complete = false; // no hook yet
}

void XeAutonomous::setHook(bool on)
{
    if (!m_db || on == m_hooked)
        return;
    // SQLite keeps one pre-update hook per connection; the context pointer is this object, so
    // Close() has to remove the hook before the object goes.
    sqlite3_preupdate_hook(m_db, on ? preupdate : nullptr, on ? this : nullptr);
    m_hooked = on;
    // The record is whole only from the start of a transaction on.
    if (!m_logs.empty())
        m_logs.back().Complete = on && !m_s.m_inTransaction;
}

void XeAutonomous::CatalogLoaded()
{
    // Once a unit has run, the hook stays on for the rest of the connection, whatever the stored
    // sources now say.
    if (!m_db || m_used)
        return;
    bool any = false;
    try {
        // LIKE ignores ASCII case by default. A match inside a comment or string only costs
        // needless recording, and a miss costs speed, since Begin() then falls back to comparing
        // whole tables.
        any = XeScalar(m_db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM dict.\"XE$SOURCE\" "
                                            "WHERE TEXT LIKE '%autonomous%transaction%')")).toBool();
    } catch (const XeSqliteError &) {
        any = true; // cannot tell: record
    }
    if (m_frames.empty())
        setHook(any);
}

XeAutonomous::~XeAutonomous() { Close(); }

void XeAutonomous::Close()
{
    // The hook goes first, while the connection is still there to take it off. Afterwards the null
    // m_db makes Begin, End, Commit and Rollback return at once.
    if (m_db && m_hooked)
        sqlite3_preupdate_hook(m_db, nullptr, nullptr);
    m_hooked = false;
    if (m_committed)
        XeClose(m_committed);
    m_committed = nullptr;
    m_db = nullptr;
    m_frames.clear();
    m_logs.clear();
    // One empty log stays behind, since RowChanged and Begin use m_logs.back() without a check.
    m_logs.emplace_back();
}

void XeAutonomous::RowChanged(int op, const char *db, const char *table, long long oldRowid, long long newRowid)
{
    // Only tables of the main database are parked. Changes to dict, to temporary tables and to
    // SQLite's own tables are left out of the log.
    if (!m_recording || std::strcmp(db, "main") != 0 || std::strncmp(table, "sqlite_", 7) == 0)
        return;
    Log &log = m_logs.back();
    // Caches the vector of the table last seen, as a statement often changes many rows of one
    // table. An unordered_map keeps its elements in place when it grows, so the pointer holds
    // until the map is cleared.
    if (!log.Last || log.LastTable != table) {
        log.LastTable = table;
        log.Last = &log.Rowids[log.LastTable];
    }
    if (op != SQLITE_INSERT)
        log.Last->push_back(oldRowid);
    // An update that moves a row from rowid 5 to 9 records both: 5 must be put back and 9 taken
    // away. Duplicates in the vector do no harm, as touched() gathers them in a set.
    if (op == SQLITE_INSERT || (op == SQLITE_UPDATE && newRowid != oldRowid))
        log.Last->push_back(newRowid);
    if (m_frames.empty())
        return;
    // A committed row some caller changed is locked by that caller in
    // Oracle. (A row the caller inserted is not there for the unit: a row
    // at its rowid is the unit's own.)
    if (op == SQLITE_INSERT)
        return;
    const QString name = QString::fromUtf8(table);
    // Looks at the frames of outer units too, because a nested unit can hit a row parked by a
    // caller further up. The hook only raises the flag; Guarded() or Commit() turns it into an
    // error.
    for (const auto &f : m_frames) {
        auto it = f->P.Committed.constFind(name);
        if (it != f->P.Committed.constEnd() && it->contains(oldRowid))
            m_conflict = true;
    }
}

void XeAutonomous::TransactionEnded()
{
    if (m_logs.empty())
        return;
    // While a unit runs, the last log is the unit's, so its COMMIT or ROLLBACK clears that one and
    // leaves the logs of its callers alone.
    Log &log = m_logs.back();
    log.Rowids.clear();
    // Last points into the map just cleared and would dangle.
    log.Last = nullptr;
    log.LastTable.clear();
    log.Complete = m_hooked;
}

void XeAutonomous::NoteWrite()
{
    // Only the innermost unit can be writing; its callers wait for it with their rows parked.
    if (!m_frames.empty())
        m_frames.back()->Pending = true;
}

void XeAutonomous::exec(const QString &sql)
{
    try {
        XeExec(m_db, sql);
    } catch (const XeSqliteError &e) {
        throw m_s.MapError(e);
    }
}

void XeAutonomous::beginImmediate()
{
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    // Another session may have changed the dictionary while we held no lock.
    try {
        // For one connection, data_version changes only when another connection commits to that
        // database. It is read after the write lock is taken, so the answer still holds when the
        // unit's statements run.
        if (XeScalar(m_db, QStringLiteral("PRAGMA dict.data_version")).toLongLong() != m_s.m_dictVersion)
            m_s.CatalogChanged();
    } catch (const XeSqliteError &e) {
        throw m_s.MapError(e);
    }
}

// ---- rows ------------------------------------------------------------------

XeAutonomous::RowSet XeAutonomous::touched(const Log &log)
{
    // An incomplete log would miss rows changed before the hook was installed. Those rows would
    // stay in the tables and be committed with the unit's work.
    if (!log.Complete)
        return differing();
    RowSet out;
    for (const auto &[table, rowids] : log.Rowids) {
        if (rowids.empty())
            continue;
        QSet<qint64> &set = out[QString::fromStdString(table)];
        for (const qint64 r : rowids)
            set.insert(r);
    }
    return out;
}

XeAutonomous::RowSet XeAutonomous::differing()
{
    // Every table, row by row in rowid order, against the last commit
    // (nobody else can commit while this session holds the write lock).
    RowSet out;
    const QList<QVariantList> tables =
        XeRows(m_db, QStringLiteral("SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'"));
    openCommitted();
    try {
        // One read transaction covers all the tables, so they are compared against a single
        // commit.
        XeExec(m_committed, QStringLiteral("BEGIN"));
        for (const QVariantList &t : tables) {
            const QString table = t.value(0).toString();
            const QString sql = QStringLiteral("SELECT rowid, * FROM main.%1 ORDER BY rowid").arg(XeQuote(table));
            XeStatement now(m_db, sql);
            XeStatement then(m_committed, sql);
            const int n = now.ColumnCount();
            bool a = now.Step();
            bool b = then.Step();
            while (a || b) {
                const qint64 ra = a ? now.Int(0) : 0;
                const qint64 rb = b ? then.Int(0) : 0;
                // A merge of two sorted lists. With rowids 1, 2, 4 now and 1, 3, 4 committed, 1 is
                // compared by value, 2 is only here now (inserted), 3 is only in the commit
                // (deleted), and 4 is compared by value.
                if (a && (!b || ra < rb)) {
                    out[table].insert(ra);
                    a = now.Step();
                } else if (b && (!a || rb < ra)) {
                    out[table].insert(rb);
                    b = then.Step();
                } else {
                    // Column 0 is the rowid, which is already known to match, and one differing
                    // value is enough to list the row.
                    for (int i = 1; i < n; ++i) {
                        if (now.Value(i) != then.Value(i)) {
                            out[table].insert(ra);
                            break;
                        }
                    }
                    a = now.Step();
                    b = then.Step();
                }
            }
        }
        XeExec(m_committed, QStringLiteral("COMMIT"));
    } catch (const XeSqliteError &e) {
        try {
            XeExec(m_committed, QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw committedError(e);
    }
    return out;
}

void XeAutonomous::openCommitted()
{
    // Opened on first need and kept until Close(), so sessions that never park rows have no second
    // connection.
    if (m_committed)
        return;
    try {
        m_committed = XeOpen(QString::fromUtf8(sqlite3_db_filename(m_db, "main")), true, false);
    } catch (const XeSqliteError &e) {
        throw m_s.MapError(e);
    }
    // No waiting: a lock met here may be held by this session's own transaction, which cannot end
    // while the call waits. The busy error comes at once and committedError() translates it.
    sqlite3_busy_timeout(m_committed, 0);
}

XeError XeAutonomous::committedError(const XeSqliteError &e)
{
    // Our own transaction has written its pages into the file (it
    // outgrew the cache): the last committed rows cannot be read.
    if (e.Code() == SQLITE_BUSY || e.Code() == SQLITE_LOCKED)
        return XeError(3001, QStringLiteral("unimplemented feature: PRAGMA AUTONOMOUS_TRANSACTION beside a transaction "
                                            "larger than the session's cache (the XE stand-in cannot run it)"));
    return m_s.MapError(e);
}

QStringList XeAutonomous::columnsOf(const QString &table)
{
    // Cached because read() and transition() ask for the same tables many times; Begin() empties
    // the cache, as table definitions may have changed between units.
    auto it = m_columns.constFind(table);
    if (it != m_columns.constEnd())
        return *it;
    QStringList cols;
    for (const QVariantList &row : XeRows(m_db, QStringLiteral("PRAGMA main.table_info(%1)").arg(XeQuote(table))))
        cols << row.value(1).toString();
    m_columns.insert(table, cols);
    return cols;
}

XeAutonomous::Image XeAutonomous::read(sqlite3 *db, const RowSet &rows)
{
    Image out;
    for (auto t = rows.constBegin(); t != rows.constEnd(); ++t) {
        const QStringList cols = columnsOf(t.key());
        QStringList quoted;
        for (const QString &c : cols)
            quoted << XeQuote(c);
        XeStatement st(db, QStringLiteral("SELECT %1 FROM main.%2 WHERE rowid = ?").arg(quoted.join(u','), XeQuote(t.key())));
        Rows &image = out[t.key()];
        for (const qint64 r : *t) {
            st.Reset();
            st.Bind(1, r);
            // A rowid with no row gets no entry. That absence is how transition() and renumbered()
            // see that a row was deleted or not yet inserted in this state.
            if (!st.Step())
                continue;
            QVariantList values;
            for (int i = 0; i < cols.size(); ++i)
                values << st.Value(i);
            image.insert(r, values);
        }
        st.Reset();
    }
    return out;
}

XeAutonomous::Image XeAutonomous::readCommitted(const RowSet &rows)
{
    if (rows.isEmpty())
        return {};
    openCommitted();
    try {
        // Keeps all tables at one commit. It is closed on both ways out, so no read lock is left
        // that could stand in the way of this session's COMMIT.
        XeExec(m_committed, QStringLiteral("BEGIN"));
        Image out;
        try {
            out = read(m_committed, rows);
        } catch (...) {
            XeExec(m_committed, QStringLiteral("ROLLBACK"));
            throw;
        }
        XeExec(m_committed, QStringLiteral("COMMIT"));
        return out;
    } catch (const XeSqliteError &e) {
        throw committedError(e);
    }
}

// Trusts `from` without reading the tables: if the database holds something else, the deletes and
// inserts miss or collide. Callers must therefore chain the states without a gap, each `to`
// becoming the next `from`.
void XeAutonomous::transition(const RowSet &rows, const Image &from, const Image &to)
{
    for (auto t = rows.constBegin(); t != rows.constEnd(); ++t) {
        const Rows noRows;
        const Rows &f = from.contains(t.key()) ? from[t.key()] : noRows;
        const Rows &g = to.contains(t.key()) ? to[t.key()] : noRows;
        QList<qint64> deletes;
        QList<qint64> inserts;
        for (const qint64 r : *t) {
            const auto a = f.constFind(r);
            const auto b = g.constFind(r);
            const bool inA = a != f.constEnd();
            const bool inB = b != g.constEnd();
            // Rows alike in both states are not written. A changed row counts as both a delete and
            // an insert: from {7: A, 8: B} to {7: B, 8: A}, both rows go first and then both come
            // back, so a unique key on the value is not broken halfway.
            if (inA && inB && *a == *b)
                continue;
            if (inA)
                deletes << r;
            if (inB)
                inserts << r;
        }
        if (deletes.isEmpty() && inserts.isEmpty())
            continue;
        const QString table = XeQuote(t.key());
        // Deletes first: a key the rows swap between them is free when written.
        if (!deletes.isEmpty()) {
            XeStatement del(m_db, QStringLiteral("DELETE FROM main.%1 WHERE rowid = ?").arg(table));
            for (const qint64 r : deletes) {
                del.Reset();
                del.Bind(1, r);
                del.Step();
            }
            del.Reset();
        }
        if (!inserts.isEmpty()) {
            const QStringList cols = columnsOf(t.key());
            // The rowid is written explicitly, because the images and the logs know a row by its
            // rowid alone. Parameter 1 is the rowid, and column i is bound at i + 2.
            QStringList names{QStringLiteral("rowid")};
            QStringList marks{QStringLiteral("?")};
            for (const QString &c : cols) {
                names << XeQuote(c);
                marks << QStringLiteral("?");
            }
            XeStatement ins(m_db, QStringLiteral("INSERT INTO main.%1 (%2) VALUES (%3)")
                                      .arg(table, names.join(u','), marks.join(u',')));
            for (const qint64 r : inserts) {
                ins.Reset();
                ins.Bind(1, r);
                const QVariantList &values = g[r];
                for (int i = 0; i < values.size(); ++i)
                    ins.Bind(i + 2, values[i]);
                ins.Step();
            }
            ins.Reset();
        }
    }
}

XeAutonomous::Parked XeAutonomous::renumbered(const Parked &p)
{
    const Image current = read(m_db, p.Rows);
    Parked out = p;
    for (auto t = p.Rows.constBegin(); t != p.Rows.constEnd(); ++t) {
        const Rows noRows;
        const Rows &now = current.contains(t.key()) ? current[t.key()] : noRows;
        const Rows &committed = p.Committed.contains(t.key()) ? p.Committed[t.key()] : noRows;
        QList<qint64> taken;
        for (const qint64 r : *t) {
            const auto a = now.constFind(r);
            const auto b = committed.constFind(r);
            const bool inNow = a != now.constEnd();
            const bool inCommitted = b != committed.constEnd();
            // Still as last committed, or absent in both: the parked changes can go back at this
            // rowid.
            if (inNow == inCommitted && (!inNow || *a == *b))
                continue;
            // The unit inserted a row of its own where the caller's new row
            // stood (SQLite hands out the next free rowid): the caller's row
            // moves. Any other difference is a change to a locked row.
            if (!inNow || inCommitted)
                throw deadlock();
            taken << r;
        }
        if (taken.isEmpty())
            continue;
        // Starts above both the table's highest rowid and every parked one. With 11 and 12 parked
        // and the unit's own row at 11, the maximum in the table is 11, next becomes 12, and the
        // caller's row 11 moves to 13.
        qint64 next = XeScalar(m_db, QStringLiteral("SELECT max(rowid) FROM main.%1").arg(XeQuote(t.key()))).toLongLong();
        for (const qint64 r : *t)
            next = std::max(next, r);
        QSet<qint64> &rows = out.Rows[t.key()];
        for (const qint64 r : taken) {
            const qint64 moved = ++next;
            // The old rowid leaves the set, so transition() no longer touches the unit's row
            // standing there.
            rows.remove(r);
            rows.insert(moved);
            // The same new rowid is used in each state that has the row, so it remains one row
            // across the savepoints. Committed needs no change, since the row was never in it.
            for (Image &state : out.States) {
                Rows &s = state[t.key()];
                if (s.contains(r))
                    s.insert(moved, s.take(r));
            }
        }
    }
    return out;
}

// ---- units -------------------------------------------------------------------

void XeAutonomous::Begin()
{
    if (!m_db)
        return;
    // A function called from SQL runs while its statement steps: the unit
    // could neither park rows under it nor commit beside it.
    bool stepping = m_s.m_sqlCalls > 0;
    // Finds statements that have been stepped but neither finished nor reset. The check comes
    // before any state is changed, so a refusal leaves the caller's transaction as it was.
    for (sqlite3_stmt *st = sqlite3_next_stmt(m_db, nullptr); st && !stepping; st = sqlite3_next_stmt(m_db, st))
        stepping = sqlite3_stmt_busy(st);
    if (stepping)
        throw XeError(3001, QStringLiteral("unimplemented feature: PRAGMA AUTONOMOUS_TRANSACTION in a function called "
                                               "from SQL (the XE stand-in cannot run it)"));
    m_columns.clear();
    // From now on this session records what its transactions change.
    m_used = true;
    // If this installs the hook in the middle of the caller's transaction, the log is marked
    // incomplete and touched() compares tables instead.
    setHook(true);
    auto f = std::make_unique<Frame>();
    f->CallerHadTransaction = m_s.m_inTransaction;
    f->CallSavepoint = m_s.m_callSavepoint;
    f->UserSavepointInCall = m_s.m_userSavepointInCall;
    f->Deferred = m_s.m_deferred;
    f->ChildWrites = m_s.m_childWrites;
    f->Savepoints = m_s.m_savepoints;
    if (!f->CallerHadTransaction) {
        beginImmediate();
        m_s.m_inTransaction = true;
    } else {
        f->P.Rows = touched(m_logs.back());
        // Read first what is not ours to change: nothing is undone yet if it fails.
        f->P.Committed = readCommitted(f->P.Rows);
        try {
            Quiet quiet(*this);
            const Image now = read(m_db, f->P.Rows);
            // Going back through the savepoints also takes back what is not
            // parked: sequence numbers handed out and the session's own
            // rows of temporary tables. They are kept as they stand.
            const Kept kept = f->Savepoints.isEmpty() ? Kept() : keep();
            // Newest savepoint first, since rolling back to an older one destroys those after it.
            // Prepending puts the states back in time order: for A and B the list ends as at A, at
            // B, now.
            for (int i = int(f->Savepoints.size()) - 1; i >= 0; --i) {
                exec(savepointSql("ROLLBACK TO", f->Savepoints[i]));
                f->P.States.prepend(read(m_db, f->P.Rows));
            }
            f->P.States << now;
            if (!f->Savepoints.isEmpty()) {
                // Releasing the oldest savepoint releases those set after it as well.
                exec(savepointSql("RELEASE", f->Savepoints.first()));
                putBack(kept);
                m_s.forgetServerViews();
            }
            // After the rollbacks the database holds the first state, so that is the `from`.
            // Without savepoints the first state is simply the rows as they stand now.
            transition(f->P.Rows, f->P.States.first(), f->P.Committed);
        } catch (...) {
            lost();
            throw;
        }
    }
    // Set after the caller's rows are parked, so rolling the unit back to it does not bring them
    // back. SQLite's transaction is still the caller's, but what it has done to the parked rows
    // now cancels out, so a COMMIT keeps just the unit's work.
    exec(QStringLiteral("SAVEPOINT xe_auto"));
    // The unit's own transaction: no call savepoint (the unit ends before
    // the call does), no savepoints, no deferred constraints of the caller.
    m_s.m_callSavepoint = true;
    m_s.m_userSavepointInCall = false;
    m_s.m_deferred.clear();
    m_s.m_childWrites.clear();
    m_s.m_savepoints = QStringList{QStringLiteral("xe_auto")};
    m_logs.emplace_back();
    // Pushed last: if parking fails, lost() must see the unit around this one, or none, as the
    // last frame.
    m_frames.push_back(std::move(f));
}

void XeAutonomous::End(bool ok)
{
    if (!m_db || m_frames.empty())
        return;
    std::unique_ptr<Frame> f = std::move(m_frames.back());
    // Both stacks are popped before anything is undone, so unpark() adds to the caller's log and
    // lost() restarts the caller, not the unit that is ending.
    m_frames.pop_back();
    m_logs.pop_back();
    const bool left = f->Pending;
    try {
        if (sqlite3_get_autocommit(m_db)) {
            // SQLite ended the transaction itself (an I/O error, a full disk).
            beginImmediate();
        } else {
            // Work not marked pending is not rolled back; only the savepoint is released.
            if (left)
                exec(QStringLiteral("ROLLBACK TO xe_auto"));
            exec(QStringLiteral("RELEASE xe_auto"));
        }
        if (f->CallerHadTransaction) {
            unpark(*f);
        } else {
            // Nothing of the caller's: what is left (sequence numbers) is kept.
            exec(QStringLiteral("COMMIT"));
        }
    } catch (...) {
        lost();
        throw;
    }
    m_conflict = false;
    m_s.m_inTransaction = f->CallerHadTransaction;
    m_s.m_callSavepoint = f->CallSavepoint;
    m_s.m_userSavepointInCall = f->UserSavepointInCall;
    m_s.m_deferred = f->Deferred;
    m_s.m_childWrites = f->ChildWrites;
    m_s.m_savepoints = f->Savepoints;
    if (!f->CallerHadTransaction)
        m_s.endTransactionState();
    // Raised only after the caller's transaction is whole again, so a handler in the caller finds
    // its own rows. With ok false nothing is raised here, as the unit has already failed with its
    // own error.
    if (ok && left)
        throw XeError(6519, QStringLiteral("active autonomous transaction detected and rolled back"));
}

XeAutonomous::Kept XeAutonomous::keep()
{
    Kept k;
    k.Sequences = XeRows(m_db, QStringLiteral("SELECT OWNER, SEQUENCE_NAME, LAST_NUMBER FROM dict.\"XE$SEQ\""));
    for (const QVariantList &t : XeRows(m_db, QStringLiteral("SELECT name FROM temp.sqlite_master WHERE type = 'table' "
                                                             "AND name NOT LIKE 'XE$%' AND name NOT LIKE 'sqlite%'"))) {
        const QString name = t.value(0).toString();
        // The rowid comes first, which matches the column order putBack() builds.
        k.Temp.insert(name, XeRows(m_db, QStringLiteral("SELECT rowid, * FROM temp.%1").arg(XeQuote(name))));
    }
    return k;
}

void XeAutonomous::putBack(const Kept &k)
{
    for (const QVariantList &r : k.Sequences)
        m_s.setSequenceLast(r.value(0).toString(), r.value(1).toString(), r.value(2));
    for (auto t = k.Temp.constBegin(); t != k.Temp.constEnd(); ++t) {
        const QString table = XeQuote(t.key());
        // A temporary table created after the first savepoint disappeared with the rollback, so it
        // has no place to take its rows back.
        if (XeScalar(m_db, QStringLiteral("SELECT count(*) FROM temp.sqlite_master WHERE type = 'table' AND name = ?"),
                     {t.key()}).toInt() == 0)
            continue;
        // The whole content is replaced, because rows the rollback brought back may since have
        // been deleted or changed.
        XeExec(m_db, QStringLiteral("DELETE FROM temp.%1").arg(table));
        QStringList names{QStringLiteral("rowid")};
        QStringList marks{QStringLiteral("?")};
        for (const QVariantList &c : XeRows(m_db, QStringLiteral("PRAGMA temp.table_info(%1)").arg(table))) {
            names << XeQuote(c.value(1).toString());
            marks << QStringLiteral("?");
        }
        XeStatement ins(m_db, QStringLiteral("INSERT INTO temp.%1 (%2) VALUES (%3)").arg(table, names.join(u','), marks.join(u',')));
        for (const QVariantList &row : *t) {
            ins.Reset();
            ins.BindAll(row);
            ins.Step();
        }
        ins.Reset();
    }
}

void XeAutonomous::lost()
{
    // The caller's work could not be parked or given back: its transaction
    // ends rolled back (a unit around it goes on in a new one).
    try {
        if (!sqlite3_get_autocommit(m_db))
            XeExec(m_db, QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
    m_conflict = false;
    m_s.forgetServerViews();
    m_s.endTransactionState();
    if (m_frames.empty())
        return;
    try {
        // The caller is itself a unit and will go on running, so it needs the write lock and its
        // xe_auto savepoint again. Its own parked rows live in its frame and are still there for
        // its End().
        beginImmediate();
        m_s.m_inTransaction = true;
        exec(QStringLiteral("SAVEPOINT xe_auto"));
        m_s.m_callSavepoint = true;
        m_s.m_savepoints = QStringList{QStringLiteral("xe_auto")};
    } catch (...) {
    }
    m_frames.back()->Pending = false;
}

void XeAutonomous::unpark(Frame &f)
{
    if (f.P.Rows.isEmpty() && f.Savepoints.isEmpty())
        return;
    Quiet quiet(*this);
    // Must come before any write, since it compares the tables with the committed images to see
    // what the unit has left there.
    f.P = renumbered(f.P);
    // Replays the caller's history. With savepoints A and B: committed to state 0, set A, state 0
    // to 1, set B, state 1 to 2. A later rollback to A then finds the rows as they were at A.
    transition(f.P.Rows, f.P.Committed, f.P.States.first());
    for (int i = 0; i < f.Savepoints.size(); ++i) {
        exec(savepointSql("SAVEPOINT", f.Savepoints[i]));
        transition(f.P.Rows, f.P.States[i], f.P.States[i + 1]);
    }
    // Rows that moved stay the caller's.
    Log &log = m_logs.back();
    for (auto t = f.P.Rows.constBegin(); t != f.P.Rows.constEnd(); ++t) {
        // Recording is off here, so the rowids are added by hand; otherwise a later unit of the
        // same caller would not park rows that have moved.
        std::vector<qint64> &rowids = log.Rowids[t.key().toStdString()];
        rowids.insert(rowids.end(), t->cbegin(), t->cend());
    }
    log.Last = nullptr;
    log.LastTable.clear();
}

// Tries it out: under a savepoint, each parked state is written beside the unit's uncommitted
// work, checked and taken back. It has to happen before the COMMIT, because a clash found in End()
// would come too late to refuse the unit.
void XeAutonomous::checkBeside(const Frame &unit)
{
    Q_UNUSED(unit)
    bool parked = false;
    for (const auto &g : m_frames)
        parked = parked || !g->P.Rows.isEmpty();
    if (!parked)
        return;
    const XeCatalog &cat = m_s.Catalog();
    exec(QStringLiteral("SAVEPOINT xe_trial"));
    bool conflict = false;
    try {
        Quiet quiet(*this);
        // Covers the callers of outer units too, as each frame holds the parked rows of one
        // caller.
        for (const auto &g : m_frames) {
            if (g->P.Rows.isEmpty())
                continue;
            const Parked p = renumbered(g->P);
            // Foreign keys between the caller's rows and the unit's: a unit's
            // child of a parent the caller deleted waits for the caller.
            QList<const XeConstraintDef *> keys;
            for (const XeConstraintDef *c : cat.AllConstraints()) {
                if (c->Type != QLatin1String("R") || !c->Enabled)
                    continue;
                const XeConstraintDef *ref = cat.Constraint(c->ROwner, c->RConstraint);
                const XeTableDef *child = cat.Table(c->Owner, c->Table);
                const XeTableDef *parent = ref ? cat.Table(ref->Owner, ref->Table) : nullptr;
                if (!child || !parent || !(p.Rows.contains(child->Physical()) || p.Rows.contains(parent->Physical())))
                    continue;
                auto d = g->Deferred.constFind(c->Qualified());
                // A SET for this constraint in the caller's transaction wins over the default in
                // its definition. Deferred keys are left out, since the caller may still put them
                // right before it commits.
                const bool deferred = d != g->Deferred.constEnd() ? *d : (c->Deferrable && c->InitiallyDeferred);
                if (!deferred)
                    keys << c;
            }
            // Every state is tried, not just the last: a key may clash at a savepoint and be gone
            // by the end, and unpark() has to write that state too.
            for (const Image &state : p.States) {
                exec(QStringLiteral("SAVEPOINT xe_state"));
                try {
                    transition(p.Rows, p.Committed, state);
                    m_s.checkDeferred(keys, 2291);
                } catch (const XeSqliteError &e) {
                    // The low byte is the primary code. A unique violation has the extended code
                    // 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
                    if ((e.Code() & 0xff) != SQLITE_CONSTRAINT)
                        throw;
                    conflict = true;
                } catch (const XeError &e) {
                    if (e.Code() != 2291 && e.Code() != 2292 && e.Code() != 1)
                        throw;
                    conflict = true;
                }
                exec(QStringLiteral("ROLLBACK TO xe_state; RELEASE xe_state"));
                if (conflict)
                    break;
            }
            if (conflict)
                break;
        }
    } catch (...) {
        try {
            // Going back to xe_trial also removes an xe_state left open by the throw.
            XeExec(m_db, QStringLiteral("ROLLBACK TO xe_trial; RELEASE xe_trial"));
        } catch (...) {
        }
        throw;
    }
    exec(QStringLiteral("ROLLBACK TO xe_trial; RELEASE xe_trial"));
    if (conflict)
        throw deadlock();
}

void XeAutonomous::Commit()
{
    if (!m_db || m_frames.empty())
        return;
    Frame &f = *m_frames.back();
    // Nothing pending means no transaction to end, so the unit stays in the one it has.
    if (!f.Pending)
        return;
    // The unit changed a parked row outside a guarded statement; committing it would overwrite
    // what the caller has locked.
    if (m_conflict) {
        Rollback();
        throw deadlock();
    }
    m_s.refreshCatalog();
    try {
        m_s.checkDeferred(m_s.deferredNow(), 2091);
    } catch (const XeError &) {
        Rollback();
        throw;
    }
    checkBeside(f);
    try {
        XeExec(m_db, QStringLiteral("COMMIT"));
    } catch (const XeSqliteError &e) {
        // Still open (a reader in the way): the unit's work stays pending.
        if (!sqlite3_get_autocommit(m_db))
            throw m_s.MapError(e);
        // SQLite has rolled the transaction back, so the unit's work is gone and it starts a new
        // one with nothing pending.
        f.Pending = false;
        beginImmediate();
        exec(QStringLiteral("SAVEPOINT xe_auto"));
        throw m_s.MapError(e);
    }
    f.Pending = false;
    TransactionEnded();
    m_s.m_deferred.clear();
    m_s.m_childWrites.clear();
    m_s.m_savepoints = QStringList{QStringLiteral("xe_auto")};
    // The caller's rows stay parked: the unit goes on in a new transaction
    // of its own, and the session keeps the write lock for the caller.
    beginImmediate();
    exec(QStringLiteral("SAVEPOINT xe_auto"));
}

void XeAutonomous::Rollback()
{
    if (!m_db || m_frames.empty())
        return;
    Frame &f = *m_frames.back();
    // SQLite has already ended the transaction, which leaves the tables at the last commit. The
    // caller's rows are in memory, so a new transaction is all that is needed.
    if (sqlite3_get_autocommit(m_db)) {
        beginImmediate();
    } else {
        // ROLLBACK TO leaves the savepoint on the stack, so it is released and then set again, the
        // same way as after a new BEGIN.
        exec(QStringLiteral("ROLLBACK TO xe_auto"));
        exec(QStringLiteral("RELEASE xe_auto"));
    }
    exec(QStringLiteral("SAVEPOINT xe_auto"));
    f.Pending = false;
    m_conflict = false;
    TransactionEnded();
    m_s.m_deferred.clear();
    m_s.m_childWrites.clear();
    m_s.m_savepoints = QStringList{QStringLiteral("xe_auto")};
    m_s.forgetServerViews();
}

bool XeAutonomous::Guarding() const
{
    for (const auto &f : m_frames)
        if (!f->P.Rows.isEmpty())
            return true;
    return false;
}

XeResult XeAutonomous::Guarded(const std::function<XeResult()> &run)
{
    // The flag is stacked because a guarded statement may run another inside it; each one starts
    // clean and gives the outer flag back.
    m_guards.push_back(m_conflict);
    m_conflict = false;
    exec(QStringLiteral("SAVEPOINT xe_stmt"));
    // Listed with the session's savepoints so that a unit beginning inside run() parks through it
    // and sets it again when it ends.
    m_s.m_savepoints << QStringLiteral("xe_stmt");
    auto undo = [&](bool rollback) {
        try {
            // If SQLite has ended the transaction, the savepoint went with it and naming it would
            // fail.
            if (!sqlite3_get_autocommit(m_db))
                XeExec(m_db, rollback ? QStringLiteral("ROLLBACK TO xe_stmt; RELEASE xe_stmt") : QStringLiteral("RELEASE xe_stmt"));
        } catch (...) {
        }
        m_s.dropSavepoint(QStringLiteral("xe_stmt"), false);
        m_conflict = m_guards.back();
        m_guards.pop_back();
    };
    XeResult r;
    try {
        r = run();
    } catch (...) {
        undo(true);
        throw;
    }
    // Read before undo(), which puts the outer flag back. After a conflict only this statement is
    // undone, and the unit may go on and commit the rest.
    const bool conflict = m_conflict;
    undo(conflict);
    if (conflict)
        throw deadlock();
    return r;
}

} // namespace xe
