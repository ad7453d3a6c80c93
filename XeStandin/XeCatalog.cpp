/*
 * Keeps an Oracle-style data dictionary in SQLite tables and serves lookups from an in-memory copy
 * of it. The static functions write straight to the XE$ tables and leave the copy alone, so what
 * they add is seen after the next Load. Load empties and refills the hashes, keyed "owner.name",
 * and the const lookups then answer from those hashes without touching SQLite. Lookups hand out
 * pointers into the hashes, so none may be kept across a Load. The kind and type mappings at the
 * top are free functions that depend on no catalog state.
 */
#include "XeStandin/XeCatalog.h"

#include "XeStandin/XeSqlite.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>

namespace xe {

// Maps an Oracle type name to a kind by exact name, or by prefix where the name carries a
// precision. A name that matches nothing, VARCHAR2 for example, falls through to String, so a new
// type needs its own branch here to be treated otherwise.
XeKind KindOfDataType(const QString &dataType, int precision, int scale)
{
    const QString t = dataType.toUpper();
    // Scale decides for NUMBER alone: NUMBER(10,0) gives Integer, while NUMBER(10,2) and a plain
    // NUMBER, whose scale is held as -1, give Number. FLOAT and the binary types stay Number
    // whatever scale is passed.
    if (t == QLatin1String("NUMBER") || t == QLatin1String("FLOAT") || t == QLatin1String("BINARY_FLOAT") ||
        t == QLatin1String("BINARY_DOUBLE") || t == QLatin1String("REAL"))
        return (t == QLatin1String("NUMBER") && scale == 0) ? XeKind::Integer : XeKind::Number;
    if (t == QLatin1String("INTEGER") || t == QLatin1String("PLS_INTEGER") || t == QLatin1String("BINARY_INTEGER") ||
        t == QLatin1String("NATURAL") || t == QLatin1String("POSITIVE") || t == QLatin1String("SIGNTYPE") ||
        t == QLatin1String("SMALLINT"))
        return XeKind::Integer;
    if (t == QLatin1String("DATE"))
        return XeKind::Date;
    // A prefix test, since the name can go on, as in TIMESTAMP(6) WITH TIME ZONE. The INTERVAL
    // tests below do the same and stop after DAY or YEAR, which is enough to tell the two families
    // apart.
    if (t.startsWith(QLatin1String("TIMESTAMP")))
        return XeKind::Timestamp;
    if (t.startsWith(QLatin1String("INTERVAL DAY")))
        return XeKind::IntervalDS;
    if (t.startsWith(QLatin1String("INTERVAL YEAR")))
        return XeKind::IntervalYM;
    if (t == QLatin1String("CLOB") || t == QLatin1String("NCLOB") || t == QLatin1String("LONG") ||
        t == QLatin1String("XMLTYPE"))
        return XeKind::Clob;
    // LONG RAW has to be spelled out: the tests for LONG and RAW compare the whole name and so do
    // not catch it.
    if (t == QLatin1String("BLOB") || t == QLatin1String("RAW") || t == QLatin1String("LONG RAW"))
        return XeKind::Blob;
    if (t == QLatin1String("BOOLEAN"))
        return XeKind::Bool;
    if (t == QLatin1String("ROWID"))
        return XeKind::RowId;
    Q_UNUSED(precision)
    return XeKind::String;
}

// Narrows a kind to the smaller set of result types. Bool travels as Integer; RowId, Timestamp,
// both intervals and Unknown travel as String.
XeType XeTypeOf(XeKind kind)
{
    switch (kind) {
    case XeKind::Number: return XeType::Float;
    case XeKind::Integer: return XeType::Integer;
    case XeKind::Date: return XeType::Date;
    case XeKind::Clob: return XeType::Clob;
    case XeKind::Blob: return XeType::Blob;
    case XeKind::Bool: return XeType::Integer;
    default: return XeType::String;
    }
}

// Goes back from a result type to a kind, but is no full inverse of XeTypeOf: Bool comes back as
// Integer and Timestamp as String. Code that needs the exact kind must keep it rather than make
// the round trip.
XeKind KindOfXeType(XeType type)
{
    switch (type) {
    case XeType::Integer: return XeKind::Integer;
    case XeType::Float: return XeKind::Number;
    case XeType::Date: return XeKind::Date;
    case XeType::Clob: return XeKind::Clob;
    case XeType::Blob: return XeKind::Blob;
    default: return XeKind::String;
    }
}

// Compares names exactly, case included, and gives null when no column matches. The pointer leads
// into Columns and is lost once that list is changed.
const XeColumnDef *XeTableDef::Column(const QString &name) const
{
    for (const XeColumnDef &c : Columns)
        if (c.Name == name)
            return &c;
    return nullptr;
}

// Meant for a database that has no dictionary yet: apart from XE$META the tables are created
// without IF NOT EXISTS, so SQLite rejects a second run. Load names its columns in its queries,
// but AddUser, AddRole and GrantRole insert by position, so a column added to or moved in those
// tables must be matched there.
void XeCatalog::CreateDictionary(sqlite3 *db, qint64 dbid, const QString &dbName)
{
    XeExec(db, QStringLiteral(R"(
CREATE TABLE IF NOT EXISTS "XE$META" (NAME TEXT PRIMARY KEY, VALUE TEXT);
CREATE TABLE "XE$USER" (USER_ID INTEGER PRIMARY KEY, USERNAME TEXT UNIQUE, DEFAULT_TABLESPACE TEXT,
  TEMPORARY_TABLESPACE TEXT, CREATED TEXT, ACCOUNT_STATUS TEXT);
CREATE TABLE "XE$ROLE" (ROLE TEXT PRIMARY KEY);
CREATE TABLE "XE$ROLE_GRANT" (GRANTEE TEXT, ROLE TEXT, ADMIN_OPTION TEXT, PRIMARY KEY (GRANTEE, ROLE));
CREATE TABLE "XE$OBJ" (OBJECT_ID INTEGER PRIMARY KEY, OWNER TEXT, OBJECT_NAME TEXT, OBJECT_TYPE TEXT,
  CREATED TEXT, LAST_DDL_TIME TEXT, STATUS TEXT, TEMPORARY TEXT, GENERATED TEXT,
  UNIQUE (OWNER, OBJECT_NAME, OBJECT_TYPE));
CREATE TABLE "XE$TAB" (OWNER TEXT, TABLE_NAME TEXT, TABLESPACE_NAME TEXT, TEMPORARY TEXT, DURATION TEXT,
  PCT_FREE INTEGER, INI_TRANS INTEGER, MAX_TRANS INTEGER, LOGGING TEXT, NUM_ROWS INTEGER, LAST_ANALYZED TEXT,
  PRIMARY KEY (OWNER, TABLE_NAME));
CREATE TABLE "XE$COL" (OWNER TEXT, TABLE_NAME TEXT, COLUMN_ID INTEGER, COLUMN_NAME TEXT, DATA_TYPE TEXT,
  DATA_LENGTH INTEGER, DATA_PRECISION INTEGER, DATA_SCALE INTEGER, NULLABLE TEXT, DATA_DEFAULT TEXT,
  PRIMARY KEY (OWNER, TABLE_NAME, COLUMN_NAME));
CREATE TABLE "XE$CONS" (OWNER TEXT, CONSTRAINT_NAME TEXT, CONSTRAINT_TYPE TEXT, TABLE_NAME TEXT, COLUMNS TEXT,
  SEARCH_CONDITION TEXT, R_OWNER TEXT, R_CONSTRAINT_NAME TEXT, DELETE_RULE TEXT, STATUS TEXT, "DEFERRABLE" TEXT,
  "DEFERRED" TEXT, VALIDATED TEXT, GENERATED TEXT, INDEX_NAME TEXT, LAST_CHANGE TEXT,
  PRIMARY KEY (OWNER, CONSTRAINT_NAME));
CREATE TABLE "XE$IND" (OWNER TEXT, INDEX_NAME TEXT, INDEX_TYPE TEXT, TABLE_OWNER TEXT, TABLE_NAME TEXT,
  UNIQUENESS TEXT, COLUMNS TEXT, DESCEND TEXT, TABLESPACE_NAME TEXT, PCT_FREE INTEGER, INI_TRANS INTEGER,
  MAX_TRANS INTEGER, LOGGING TEXT, STATUS TEXT, GENERATED TEXT, LAST_ANALYZED TEXT,
  PRIMARY KEY (OWNER, INDEX_NAME));
CREATE TABLE "XE$LOB" (OWNER TEXT, TABLE_NAME TEXT, COLUMN_NAME TEXT, SEGMENT_NAME TEXT, INDEX_NAME TEXT,
  TABLESPACE_NAME TEXT, PRIMARY KEY (OWNER, TABLE_NAME, COLUMN_NAME));
CREATE TABLE "XE$SEQ" (OWNER TEXT, SEQUENCE_NAME TEXT, MIN_VALUE INTEGER, MAX_VALUE INTEGER,
  INCREMENT_BY INTEGER, CYCLE_FLAG TEXT, CACHE_SIZE INTEGER, LAST_NUMBER INTEGER,
  PRIMARY KEY (OWNER, SEQUENCE_NAME));
CREATE TABLE "XE$VIEW" (OWNER TEXT, VIEW_NAME TEXT, COLUMNS TEXT, TEXT TEXT, PRIMARY KEY (OWNER, VIEW_NAME));
CREATE TABLE "XE$SOURCE" (OWNER TEXT, NAME TEXT, TYPE TEXT, TEXT TEXT, PRIMARY KEY (OWNER, NAME, TYPE));
CREATE TABLE "XE$ERROR" (OWNER TEXT, NAME TEXT, TYPE TEXT, SEQUENCE INTEGER, LINE INTEGER, POSITION INTEGER,
  TEXT TEXT);
CREATE TABLE "XE$COMMENT" (OWNER TEXT, TABLE_NAME TEXT, COLUMN_NAME TEXT, COMMENTS TEXT,
  PRIMARY KEY (OWNER, TABLE_NAME, COLUMN_NAME));
CREATE TABLE "XE$GRANT" (OWNER TEXT, OBJECT_NAME TEXT, GRANTEE TEXT, PRIVILEGE TEXT, GRANTOR TEXT,
  PRIMARY KEY (OWNER, OBJECT_NAME, GRANTEE, PRIVILEGE));
CREATE TABLE "XE$TRIG" (OWNER TEXT, TRIGGER_NAME TEXT, TIMING TEXT, EACH_ROW TEXT, EVENTS TEXT,
  UPDATE_COLUMNS TEXT, TABLE_OWNER TEXT, TABLE_NAME TEXT, NEW_NAME TEXT, OLD_NAME TEXT, WHEN_CLAUSE TEXT,
  STATUS TEXT, DESCRIPTION TEXT, TRIGGER_BODY TEXT, RUN_BODY TEXT, RUN_WHEN TEXT, PRIMARY KEY (OWNER, TRIGGER_NAME));
)"));
    // These two tables have their own functions because older dictionaries get them later through
    // the same code. The empty schema means unqualified table names.
    CreateSynonymTable(db, QString());
    CreateIndexExpressionTable(db, QString());
    // Both counters hold the last number used, not the next one, because they are raised before
    // they are read. The first object id handed out is therefore 10001 and the first system name
    // number 4001. VALUE is a TEXT column, hence the casts wherever a counter is used.
    XeExec(db, QStringLiteral("INSERT OR REPLACE INTO \"XE$META\" VALUES ('NEXT_OBJECT_ID', '10000'), "
                              "('NEXT_SYS_C', '4000'), ('DBID', ?), ('DB_NAME', ?)"),
           {QString::number(dbid), dbName});
}

// Holds one row for each expression position of an index, as the primary key demands. schema is
// the name of an attached database without its dot; empty leaves the table name unqualified.
void XeCatalog::CreateIndexExpressionTable(sqlite3 *db, const QString &schema)
{
    const QString p = schema.isEmpty() ? QString() : schema + QLatin1Char('.');
    // Looks in the sqlite_master of the same schema that the CREATE names, so that a table of this
    // name in another attached database is not taken for this one.
    if (XeScalar(db, QStringLiteral("SELECT 1 FROM %1sqlite_master WHERE name = 'XE$IND_EXPR'").arg(p)).isValid())
        return;
    XeExec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1\"XE$IND_EXPR\" (OWNER TEXT, INDEX_NAME TEXT, TABLE_OWNER TEXT, "
                              "TABLE_NAME TEXT, COLUMN_POSITION INTEGER, COLUMN_EXPRESSION TEXT, SOURCE TEXT, DESCEND TEXT, "
                              "FUNCTIONS TEXT, STATUS TEXT, PRIMARY KEY (OWNER, INDEX_NAME, COLUMN_POSITION))").arg(p));
}

// Can be called again at any time, since an existing table is left as it is. The primary key
// allows one synonym per owner and name, with PUBLIC counting as an owner.
void XeCatalog::CreateSynonymTable(sqlite3 *db, const QString &schema)
{
    // Dictionaries made by earlier builds lack it: made on first use.
    const QString p = schema.isEmpty() ? QString() : schema + QLatin1Char('.');
    XeExec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1\"XE$SYN\" (OWNER TEXT, SYNONYM_NAME TEXT, TABLE_OWNER TEXT, "
                              "TABLE_NAME TEXT, PRIMARY KEY (OWNER, SYNONYM_NAME))").arg(p));
}

// Raises the counter in XE$META and returns the new value. The update must come before the read:
// after 10000 is stored, a call writes 10001 and returns 10001. The number comes from the database
// and not from the loaded copy, so no Load is needed between calls.
qint64 XeCatalog::NextObjectId(sqlite3 *db, const QString &schema)
{
    const QString t = schema.isEmpty() ? QStringLiteral("\"XE$META\"") : schema + QStringLiteral(".\"XE$META\"");
    XeExec(db, QStringLiteral("UPDATE %1 SET VALUE = CAST(VALUE AS INTEGER) + 1 WHERE NAME = 'NEXT_OBJECT_ID'").arg(t),
           {});
    return XeScalar(db, QStringLiteral("SELECT CAST(VALUE AS INTEGER) FROM %1 WHERE NAME = 'NEXT_OBJECT_ID'").arg(t))
        .toLongLong();
}

// Builds a generated name from a counter separate from the object ids. The two advance
// independently, so a system name tells nothing about the id of its object.
QString XeCatalog::NextSystemName(sqlite3 *db, const QString &schema, const QString &prefix)
{
    const QString t = schema.isEmpty() ? QStringLiteral("\"XE$META\"") : schema + QStringLiteral(".\"XE$META\"");
    XeExec(db, QStringLiteral("UPDATE %1 SET VALUE = CAST(VALUE AS INTEGER) + 1 WHERE NAME = 'NEXT_SYS_C'").arg(t), {});
    const qint64 n =
        XeScalar(db, QStringLiteral("SELECT CAST(VALUE AS INTEGER) FROM %1 WHERE NAME = 'NEXT_SYS_C'").arg(t)).toLongLong();
    // Pads to at least seven digits: with the prefix SYS_C, 4001 becomes SYS_C0004001. A number
    // with more digits is written in full and not cut.
    return prefix + QStringLiteral("%1").arg(n, 7, 10, QLatin1Char('0'));
}

// Adds the user with a plain INSERT, so a name that exists already breaks the UNIQUE rule on
// USERNAME instead of replacing the row. The temporary tablespace is TEMP and the status OPEN for
// each new user.
void XeCatalog::AddUser(sqlite3 *db, const QString &schema, const QString &user, const QString &tablespace)
{
    const QString p = schema.isEmpty() ? QString() : schema + QLatin1Char('.');
    const qint64 id = XeScalar(db, QStringLiteral("SELECT COALESCE(MAX(USER_ID), 0) + 1 FROM %1\"XE$USER\"").arg(p)).toLongLong();
    // SYS and SYSTEM get the fixed ids 0 and 5; others get the highest id plus 1 plus 30. With
    // just those two present the next user gets 5 + 1 + 30 = 36, and the one after it 36 + 1 + 30
    // = 67, so ids rise in steps of 31 and are not consecutive.
    XeExec(db,
           QStringLiteral("INSERT INTO %1\"XE$USER\" VALUES (?, ?, ?, 'TEMP', ?, 'OPEN')").arg(p),
           {user == QLatin1String("SYS") ? 0 : (user == QLatin1String("SYSTEM") ? 5 : id + 30), user, tablespace,
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
}

// Adding a role that exists already changes nothing, because OR IGNORE drops the row that would
// repeat the primary key.
void XeCatalog::AddRole(sqlite3 *db, const QString &schema, const QString &role)
{
    const QString p = schema.isEmpty() ? QString() : schema + QLatin1Char('.');
    XeExec(db, QStringLiteral("INSERT OR IGNORE INTO %1\"XE$ROLE\" VALUES (?)").arg(p), {role});
}

// Repeating a grant keeps the existing row, its ADMIN_OPTION included. The grantee may be a user
// or another role, which is how the role chains that RolesOf follows come about. Neither name is
// checked here against XE$USER or XE$ROLE.
void XeCatalog::GrantRole(sqlite3 *db, const QString &schema, const QString &grantee, const QString &role)
{
    const QString p = schema.isEmpty() ? QString() : schema + QLatin1Char('.');
    XeExec(db, QStringLiteral("INSERT OR IGNORE INTO %1\"XE$ROLE_GRANT\" VALUES (?, ?, 'NO')").arg(p), {grantee, role});
}

// Replaces the whole copy; nothing is merged. Every pointer given out by the lookups before this
// call is invalid afterwards.
void XeCatalog::Load(sqlite3 *db, const QString &schema)
{
    // schema must name an attached database here: unlike the static functions, Load has no case
    // for an empty one.
    const QString p = schema + QLatin1Char('.');
    // Every container has to be emptied, since the inserts below would leave dropped objects in
    // place and the lists of users, roles and grants would gain each entry a second time.
    m_tables.clear();
    m_views.clear();
    m_sequences.clear();
    m_sources.clear();
    m_indexes.clear();
    m_constraints.clear();
    m_triggers.clear();
    m_synonyms.clear();
    m_objects.clear();
    m_users.clear();
    m_roles.clear();
    m_grants.clear();

    // Tables come first because the column rows that follow are attached to the entries made here.
    // Each of the loops for tables, views, sequences, code and private synonyms also records its
    // type in m_objects, where a later insert under the same key would win.
    for (const QVariantList &r : XeRows(db, QStringLiteral("SELECT OWNER, TABLE_NAME, TABLESPACE_NAME, TEMPORARY, DURATION "
                                                             "FROM %1\"XE$TAB\"").arg(p))) {
        XeTableDef t;
        t.Owner = r[0].toString();
        t.Name = r[1].toString();
        t.Tablespace = r[2].toString();
        t.Temporary = r[3].toString() == QLatin1String("Y");
        t.PreserveRows = r[4].toString() == QLatin1String("SYS$SESSION");
        m_tables.insert(key(t.Owner, t.Name), t);
        m_objects.insert(key(t.Owner, t.Name), QStringLiteral("TABLE"));
    }
    // Ordering by COLUMN_ID makes the position in Columns follow the declared column order, as the
    // rows are simply appended.
    for (const QVariantList &r :
         XeRows(db, QStringLiteral("SELECT OWNER, TABLE_NAME, COLUMN_ID, COLUMN_NAME, DATA_TYPE, DATA_LENGTH, "
                                   "DATA_PRECISION, DATA_SCALE, NULLABLE, DATA_DEFAULT FROM %1\"XE$COL\" "
                                   "ORDER BY OWNER, TABLE_NAME, COLUMN_ID").arg(p))) {
        auto it = m_tables.find(key(r[0].toString(), r[1].toString()));
        // A column row whose table has no XE$TAB row is skipped, so no table without an owner and
        // name comes into being.
        if (it == m_tables.end())
            continue;
        XeColumnDef c;
        c.Id = r[2].toInt();
        c.Name = r[3].toString();
        c.DataType = r[4].toString();
        c.Length = r[5].toInt();
        // Null must become -1 and not 0, which toInt would give. With scale 0, KindOfDataType
        // would take a plain NUMBER for an Integer.
        c.Precision = r[6].isNull() ? -1 : r[6].toInt();
        c.Scale = r[7].isNull() ? -1 : r[7].toInt();
        c.Nullable = r[8].toString() != QLatin1String("N");
        c.Default = r[9].toString();
        it->Columns.append(c);
    }
    for (const QVariantList &r : XeRows(db, QStringLiteral("SELECT OWNER, VIEW_NAME, COLUMNS, TEXT FROM %1\"XE$VIEW\"").arg(p))) {
        XeViewDef v;
        v.Owner = r[0].toString();
        v.Name = r[1].toString();
        // The empty text is handled apart, since splitting it would give a list with one empty
        // name, while an empty list is what says that the view names no columns.
        v.Columns = r[2].toString().isEmpty() ? QStringList() : r[2].toString().split(QLatin1Char(','));
        v.Text = r[3].toString();
        m_views.insert(key(v.Owner, v.Name), v);
        m_objects.insert(key(v.Owner, v.Name), QStringLiteral("VIEW"));
    }
    for (const QVariantList &r :
         XeRows(db, QStringLiteral("SELECT OWNER, SEQUENCE_NAME, MIN_VALUE, MAX_VALUE, INCREMENT_BY, CYCLE_FLAG, "
                                   "LAST_NUMBER FROM %1\"XE$SEQ\"").arg(p))) {
        XeSequenceDef s;
        s.Owner = r[0].toString();
        s.Name = r[1].toString();
        s.MinValue = r[2].toLongLong();
        s.MaxValue = r[3].toLongLong();
        s.IncrementBy = r[4].toLongLong();
        s.Cycle = r[5].toString() == QLatin1String("Y");
        s.LastNumber = r[6].toLongLong();
        m_sequences.insert(key(s.Owner, s.Name), s);
        m_objects.insert(key(s.Owner, s.Name), QStringLiteral("SEQUENCE"));
    }
    // The status is kept in XE$OBJ, not beside the text. The LEFT JOIN keeps a source that has no
    // object row, and its missing status is then read as VALID.
    for (const QVariantList &r :
         XeRows(db, QStringLiteral("SELECT s.OWNER, s.NAME, s.TYPE, s.TEXT, o.STATUS FROM %1\"XE$SOURCE\" s "
                                   "LEFT JOIN %1\"XE$OBJ\" o ON o.OWNER = s.OWNER AND o.OBJECT_NAME = s.NAME "
                                   "AND o.OBJECT_TYPE = s.TYPE").arg(p))) {
        XeSourceDef s;
        s.Owner = r[0].toString();
        s.Name = r[1].toString();
        s.Type = r[2].toString();
        s.Text = r[3].toString();
        s.Status = r[4].toString().isEmpty() ? QStringLiteral("VALID") : r[4].toString();
        // The type is part of the key because a package and its body share owner and name. Source
        // builds the same key, for example HR.PKG.PACKAGE BODY.
        m_sources.insert(key(s.Owner, s.Name) + QLatin1Char('.') + s.Type, s);
        // A package body would otherwise overwrite the PACKAGE entry of the same name, and a
        // trigger could hide a table, since triggers have their own namespace.
        if (s.Type != QLatin1String("PACKAGE BODY") && s.Type != QLatin1String("TRIGGER"))
            m_objects.insert(key(s.Owner, s.Name), s.Type);
    }
    for (const QVariantList &r :
         XeRows(db, QStringLiteral("SELECT OWNER, INDEX_NAME, INDEX_TYPE, TABLE_OWNER, TABLE_NAME, UNIQUENESS, COLUMNS, "
                                   "DESCEND, TABLESPACE_NAME, GENERATED, PCT_FREE, INI_TRANS, MAX_TRANS "
                                   "FROM %1\"XE$IND\"").arg(p))) {
        XeIndexDef i;
        i.Owner = r[0].toString();
        i.Name = r[1].toString();
        i.Type = r[2].toString();
        i.TableOwner = r[3].toString();
        i.Table = r[4].toString();
        i.Unique = r[5].toString() == QLatin1String("UNIQUE");
        i.Columns = r[6].toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &d : r[7].toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
            i.Descending << (d == QLatin1String("DESC"));
        // Fills up with ascending so that Descending has a flag for each column. Columns A,B,C
        // with the stored text DESC give true, false, false, and code may index both lists with
        // one position.
        while (i.Descending.size() < i.Columns.size())
            i.Descending << false;
        i.Tablespace = r[8].toString();
        i.Generated = r[9].toString() == QLatin1String("Y");
        i.PctFree = r[10].toInt();
        i.IniTrans = r[11].toInt();
        i.MaxTrans = r[12].toInt();
        m_indexes.insert(key(i.Owner, i.Name), i);
    }
    for (const QVariantList &r :
         XeRows(db, QStringLiteral("SELECT OWNER, CONSTRAINT_NAME, CONSTRAINT_TYPE, TABLE_NAME, COLUMNS, SEARCH_CONDITION, "
                                   "R_OWNER, R_CONSTRAINT_NAME, DELETE_RULE, STATUS, \"DEFERRABLE\", \"DEFERRED\", GENERATED, "
                                   "INDEX_NAME FROM %1\"XE$CONS\"").arg(p))) {
        XeConstraintDef c;
        c.Owner = r[0].toString();
        c.Name = r[1].toString();
        c.Type = r[2].toString();
        c.Table = r[3].toString();
        c.Columns = r[4].toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        c.Search = r[5].toString();
        c.ROwner = r[6].toString();
        c.RConstraint = r[7].toString();
        c.DeleteRule = r[8].toString();
        // Anything but DISABLED counts as enabled, so an empty status leaves the constraint in
        // force. The flags below work the other way round and need their exact word to be set.
        c.Enabled = r[9].toString() != QLatin1String("DISABLED");
        c.Deferrable = r[10].toString() == QLatin1String("DEFERRABLE");
        c.InitiallyDeferred = r[11].toString() == QLatin1String("DEFERRED");
        c.Generated = r[12].toString() == QLatin1String("GENERATED NAME");
        c.IndexName = r[13].toString();
        m_constraints.insert(key(c.Owner, c.Name), c);
    }
    // Takes RUN_BODY and RUN_WHEN, the forms made for execution, and not TRIGGER_BODY and
    // WHEN_CLAUSE. The join supplies the compile status from XE$OBJ, which is a different thing
    // from the ENABLED state in t.STATUS.
    for (const QVariantList &r :
         XeRows(db, QStringLiteral("SELECT t.OWNER, t.TRIGGER_NAME, t.TIMING, t.EACH_ROW, t.EVENTS, t.UPDATE_COLUMNS, "
                                   "t.TABLE_OWNER, t.TABLE_NAME, t.NEW_NAME, t.OLD_NAME, t.RUN_WHEN, t.STATUS, t.RUN_BODY, "
                                   "o.STATUS FROM %1\"XE$TRIG\" t LEFT JOIN %1\"XE$OBJ\" o ON o.OWNER = t.OWNER "
                                   "AND o.OBJECT_NAME = t.TRIGGER_NAME AND o.OBJECT_TYPE = 'TRIGGER'").arg(p))) {
        XeTriggerDef t;
        t.Owner = r[0].toString();
        t.Name = r[1].toString();
        t.Timing = r[2].toString();
        t.EachRow = r[3].toString() == QLatin1String("Y");
        t.Events = r[4].toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        t.UpdateColumns = r[5].toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        t.TableOwner = r[6].toString();
        t.Table = r[7].toString();
        t.NewName = r[8].toString();
        t.OldName = r[9].toString();
        t.When = r[10].toString();
        t.Enabled = r[11].toString() == QLatin1String("ENABLED");
        t.Body = r[12].toString();
        // A trigger without an object row counts as valid, since just the word INVALID clears the
        // flag. Enabled, in contrast, needs the word ENABLED. Triggers are not entered in
        // m_objects, as they do not share the names of tables and code.
        t.Valid = r[13].toString() != QLatin1String("INVALID");
        m_triggers.insert(key(t.Owner, t.Name), t);
    }
    // An older dictionary may lack XE$SYN. Load does not create it but leaves m_synonyms empty,
    // which ResolveSynonym takes as nothing to translate.
    if (XeScalar(db, QStringLiteral("SELECT 1 FROM %1sqlite_master WHERE name = 'XE$SYN'").arg(p)).isValid()) {
        for (const QVariantList &r :
             XeRows(db, QStringLiteral("SELECT OWNER, SYNONYM_NAME, TABLE_OWNER, TABLE_NAME FROM %1\"XE$SYN\"").arg(p))) {
            XeSynonymDef d;
            d.Owner = r[0].toString();
            d.Name = r[1].toString();
            d.TableOwner = r[2].toString();
            d.TableName = r[3].toString();
            m_synonyms.insert(key(d.Owner, d.Name), d);
            // Public synonyms stay out of m_objects, so ObjectType gives an empty type for them.
            // ResolveSynonym counts on this and looks them up under the owner PUBLIC itself.
            if (d.Owner != QLatin1String("PUBLIC"))
                m_objects.insert(key(d.Owner, d.Name), QStringLiteral("SYNONYM"));
        }
    }
    for (const QVariantList &r : XeRows(db, QStringLiteral("SELECT USERNAME FROM %1\"XE$USER\"").arg(p)))
        m_users << r[0].toString();
    for (const QVariantList &r : XeRows(db, QStringLiteral("SELECT ROLE FROM %1\"XE$ROLE\"").arg(p)))
        m_roles << r[0].toString();
    // The first grant of a grantee creates its list, and further rows append to it.
    for (const QVariantList &r : XeRows(db, QStringLiteral("SELECT GRANTEE, ROLE FROM %1\"XE$ROLE_GRANT\"").arg(p)))
        m_grants[r[0].toString()] << r[1].toString();
}

// The definition stored under key, or null.
template <class Def>
static const Def *findDef(const QHash<QString, Def> &defs, const QString &key)
{
    // constFind neither inserts a missing key nor detaches the hash, so the address returned is
    // that of the stored entry and stays good until the hash is changed.
    auto it = defs.constFind(key);
    return it == defs.constEnd() ? nullptr : &*it;
}

// Needs owner and name exactly as stored, case included, and gives null when there is no such
// table. The other single-object lookups follow the same rule.
const XeTableDef *XeCatalog::Table(const QString &owner, const QString &name) const
{
    return findDef(m_tables, key(owner, name));
}

const XeTriggerDef *XeCatalog::Trigger(const QString &owner, const QString &name) const
{
    return findDef(m_triggers, key(owner, name));
}

// Matches on the owner of the table, not of the trigger, so a trigger kept in another schema is
// found too. Disabled and invalid triggers are in the list as well; Enabled and Valid tell them
// apart.
QList<const XeTriggerDef *> XeCatalog::TriggersOn(const QString &owner, const QString &table) const
{
    QList<const XeTriggerDef *> out;
    for (const XeTriggerDef &t : m_triggers)
        if (t.TableOwner == owner && t.Table == table)
            out << &t;
    // Oracle fires triggers of one kind in no promised order; by name keeps runs repeatable.
    std::sort(out.begin(), out.end(), [](const XeTriggerDef *a, const XeTriggerDef *b) { return a->Name < b->Name; });
    return out;
}

// Gives for example BEFORE EACH ROW or AFTER STATEMENT.
QString XeTriggerDef::TriggerType() const
{
    return Timing + (EachRow ? QStringLiteral(" EACH ROW") : QStringLiteral(" STATEMENT"));
}

QString XeTriggerDef::TriggeringEvent() const { return Events.join(QStringLiteral(" OR ")); }

// Decides by event and column names alone; Enabled, Valid and When play no part in the answer.
bool XeTriggerDef::FiresOn(const QString &event, const QStringList &setColumns) const
{
    if (!Events.contains(event))
        return false;
    // The column list narrows UPDATE alone. An INSERT OR UPDATE OF SAL trigger fires on every
    // INSERT, and an UPDATE trigger without a list fires whatever columns are set.
    if (event != QLatin1String("UPDATE") || UpdateColumns.isEmpty())
        return true;
    // One shared column is enough. With UPDATE OF SAL, COMM, a statement that sets ENAME and COMM
    // fires the trigger and one that sets ENAME alone does not. Being set counts, whether or not
    // the value changes.
    for (const QString &c : setColumns)
        if (UpdateColumns.contains(c))
            return true;
    return false;
}

const XeViewDef *XeCatalog::View(const QString &owner, const QString &name) const
{
    return findDef(m_views, key(owner, name));
}

const XeSequenceDef *XeCatalog::Sequence(const QString &owner, const QString &name) const
{
    return findDef(m_sequences, key(owner, name));
}

// The type must be the stored one, since it is the last part of the key: asking for PACKAGE does
// not find the PACKAGE BODY.
const XeSourceDef *XeCatalog::Source(const QString &owner, const QString &name, const QString &type) const
{
    return findDef(m_sources, key(owner, name) + QLatin1Char('.') + type);
}

const XeIndexDef *XeCatalog::Index(const QString &owner, const QString &name) const
{
    return findDef(m_indexes, key(owner, name));
}

const XeConstraintDef *XeCatalog::Constraint(const QString &owner, const QString &name) const
{
    return findDef(m_constraints, key(owner, name));
}

// A constraint has no separate table owner, so its own Owner is compared with that of the table.
// Sorting by name is needed because a QHash is walked in no fixed order.
QList<const XeConstraintDef *> XeCatalog::ConstraintsOf(const QString &owner, const QString &table) const
{
    QList<const XeConstraintDef *> out;
    for (const XeConstraintDef &c : m_constraints)
        if (c.Owner == owner && c.Table == table)
            out << &c;
    std::sort(out.begin(), out.end(), [](auto *a, auto *b) { return a->Name < b->Name; });
    return out;
}

// A foreign key records the constraint it refers to and not the table, so each one is followed
// through Constraint to learn its target. A key by which a table refers to itself is returned too,
// as are disabled ones.
QList<const XeConstraintDef *> XeCatalog::ForeignKeysTo(const QString &owner, const QString &table) const
{
    QList<const XeConstraintDef *> out;
    for (const XeConstraintDef &c : m_constraints) {
        if (c.Type != QLatin1String("R"))
            continue;
        const XeConstraintDef *ref = Constraint(c.ROwner, c.RConstraint);
        // A foreign key whose referenced constraint is not in the dictionary is passed over.
        if (ref && ref->Owner == owner && ref->Table == table)
            out << &c;
    }
    std::sort(out.begin(), out.end(), [](auto *a, auto *b) { return a->Name < b->Name; });
    return out;
}

// Goes by TableOwner, so an index that lives in a different schema from its table is still found.
QList<const XeIndexDef *> XeCatalog::IndexesOf(const QString &owner, const QString &table) const
{
    QList<const XeIndexDef *> out;
    for (const XeIndexDef &i : m_indexes)
        if (i.TableOwner == owner && i.Table == table)
            out << &i;
    std::sort(out.begin(), out.end(), [](auto *a, auto *b) { return a->Name < b->Name; });
    return out;
}

// Comes in hash order, unlike the sorted lists above; a caller that needs a stable order must sort
// it.
QList<const XeConstraintDef *> XeCatalog::AllConstraints() const
{
    QList<const XeConstraintDef *> out;
    for (const XeConstraintDef &c : m_constraints)
        out << &c;
    return out;
}

// An empty string means that no object in the shared namespace has this name. An index, a trigger
// or a public synonym alone under the name also gives the empty string.
QString XeCatalog::ObjectType(const QString &owner, const QString &name) const
{
    return m_objects.value(key(owner, name));
}

const XeSynonymDef *XeCatalog::Synonym(const QString &owner, const QString &name) const
{
    return findDef(m_synonyms, key(owner, name));
}

QList<const XeSynonymDef *> XeCatalog::Synonyms() const
{
    QList<const XeSynonymDef *> out;
    for (const XeSynonymDef &d : m_synonyms)
        out << &d;
    return out;
}

// False leaves owner and name untouched and means that no synonym applied; it does not say that
// the object exists. On a throw both may already hold a step of the chain, so a caller that wants
// the original name in its message must keep a copy.
bool XeCatalog::ResolveSynonym(QString &owner, QString &name, bool qualified, bool (*serverView)(const QString &)) const
{
    if (m_synonyms.isEmpty())
        return false;
    const QString type = ObjectType(owner, name);
    const XeSynonymDef *syn = nullptr;
    // A private synonym is followed even for a qualified name. A public one is tried just when the
    // name is unqualified and the schema has nothing of its own so called, so that a schema's own
    // object hides it.
    if (type == QLatin1String("SYNONYM"))
        syn = Synonym(owner, name);
    else if (type.isEmpty() && !qualified)
        syn = Synonym(QStringLiteral("PUBLIC"), name);
    if (!syn)
        return false;
    // Oracle gives up on a chain longer than its own limit as on a loop.
    for (int depth = 0; depth < 32; ++depth) {
        // Each pass takes one step. If A stands for B and B for table T, the first pass lands on
        // B, a synonym, and the second on T, which ends the search. A chain of 32 synonyms still
        // resolves; a longer one, or a loop, runs out of passes and reaches the error below.
        owner = syn->TableOwner;
        name = syn->TableName;
        const QString target = ObjectType(owner, name);
        if (target == QLatin1String("SYNONYM")) {
            syn = Synonym(owner, name);
            continue;
        }
        if (!target.isEmpty())
            return true;
        // A synonym may point at a public synonym, which ObjectType does not know, so it is looked
        // up directly. The assignment inside the test is intended: it sets syn for the next pass.
        if (owner == QLatin1String("PUBLIC") && (syn = Synonym(owner, name)))
            continue;
        // The server's own views have no entry in the dictionary, so the callback has to confirm
        // them. Without a callback, a synonym for such a view ends in the error below.
        if (owner == QLatin1String("SYS") && serverView && serverView(name))
            return true;
        throw XeError(980, QStringLiteral("synonym translation is no longer valid"));
    }
    throw XeError(1775, QStringLiteral("looping chain of synonyms"));
}

// Sorted by the physical OWNER.TABLE name, so the order is the same on each call and tables of one
// name in two schemas stay distinct.
QList<const XeTableDef *> XeCatalog::TemporaryTables() const
{
    QList<const XeTableDef *> out;
    for (const XeTableDef &t : m_tables)
        if (t.Temporary)
            out << &t;
    std::sort(out.begin(), out.end(), [](auto *a, auto *b) { return a->Physical() < b->Physical(); });
    return out;
}

bool XeCatalog::UserExists(const QString &user) const { return m_users.contains(user); }

QStringList XeCatalog::Users() const { return m_users; }

bool XeCatalog::RoleExists(const QString &role) const { return m_roles.contains(role); }

// Collects direct and inherited roles by working through a queue. If a user holds R1, R1 holds R2
// and R2 holds R1, the queue yields R1, then R2, then R1 again, which is skipped, and the result
// is R1, R2.
QStringList XeCatalog::RolesOf(const QString &user) const
{
    QSet<QString> seen;
    QStringList pending = m_grants.value(user);
    while (!pending.isEmpty()) {
        const QString r = pending.takeFirst();
        // Without this test, roles granted in a circle would keep the queue filled for ever.
        if (seen.contains(r))
            continue;
        seen.insert(r);
        pending << m_grants.value(r);
    }
    // The set has no fixed order, so the list is sorted before it is returned.
    QStringList out(seen.begin(), seen.end());
    out.sort();
    return out;
}

} // namespace xe
