// The data dictionary of the stand-in: what the schemas hold.
//
// The dictionary lives in SYSTEM.DBF as SQLite tables named XE$... (users,
// roles, objects, tables with their columns, constraints, indexes, LOB
// columns, sequences, views, PL/SQL sources, comments, grants). The user
// tables themselves live in USERS.DBF under the physical name
// "OWNER.TABLE"; their constraints are enforced by triggers and unique
// indexes the DDL runner (XeDdl) generates from the dictionary.
//
// XeCatalog is one session's read cache of the dictionary: loaded whole and
// reloaded when another connection changed SYSTEM.DBF (or after our own
// DDL).
#pragma once

#include "XeStandin/XeSession.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

struct sqlite3;

namespace xe {

// The kind of a value as the stand-in types expressions.
// Timestamp, IntervalDS and IntervalYM: see XeTime.h.
enum class XeKind { Unknown, Number, Integer, String, Date, Clob, Blob, Bool, RowId, Timestamp, IntervalDS, IntervalYM };
XeKind KindOfDataType(const QString &dataType, int precision, int scale);
XeType XeTypeOf(XeKind kind);
XeKind KindOfXeType(XeType type);

struct XeColumnDef {
    int Id = 0;
    QString Name;
    QString DataType; // VARCHAR2, NUMBER, DATE, CLOB, BLOB, CHAR, RAW, ...
    int Length = 0;   // DATA_LENGTH
    int Precision = -1;
    int Scale = -1;
    bool Nullable = true;
    QString Default; // Oracle expression text, empty when none
    XeKind Kind() const { return KindOfDataType(DataType, Precision, Scale); }
    // CHAR(n) and NCHAR(n): n (their values are blank-padded to it), else 0.
    int CharLength() const
    {
        return DataType == QLatin1String("CHAR") || DataType == QLatin1String("NCHAR") ? Length : 0;
    }
};

struct XeTableDef {
    QString Owner;
    QString Name;
    QString Tablespace;
    bool Temporary = false;
    bool PreserveRows = false;
    QList<XeColumnDef> Columns;
    QString Physical() const { return Owner + QLatin1Char('.') + Name; }
    const XeColumnDef *Column(const QString &name) const;
};

struct XeConstraintDef {
    QString Owner;
    QString Name;
    QString Type; // P, U, R, C
    QString Table;
    QStringList Columns;
    QString Search;      // CHECK condition text
    QString ROwner;      // R: the referenced constraint
    QString RConstraint;
    QString DeleteRule;  // NO ACTION, CASCADE, SET NULL
    bool Enabled = true;
    bool Deferrable = false;
    bool InitiallyDeferred = false;
    bool Generated = false;
    QString IndexName;
    QString Qualified() const { return Owner + QLatin1Char('.') + Name; }
};

struct XeIndexDef {
    QString Owner;
    QString Name;
    QString TableOwner;
    QString Table;
    bool Unique = false;
    QStringList Columns;
    QList<bool> Descending;
    QString Tablespace;
    QString Type = QStringLiteral("NORMAL");
    bool Generated = false;
    int PctFree = 10;
    int IniTrans = 2;
    int MaxTrans = 255;
    QString Physical() const { return Owner + QLatin1Char('.') + Name; }
};

struct XeSequenceDef {
    QString Owner;
    QString Name;
    qint64 MinValue = 1;
    qint64 MaxValue = 0;
    qint64 IncrementBy = 1;
    bool Cycle = false;
    qint64 LastNumber = 1;
};

// A synonym: Owner is the schema, or PUBLIC for a public synonym.
struct XeSynonymDef {
    QString Owner;
    QString Name;
    QString TableOwner;
    QString TableName;
};

struct XeViewDef {
    QString Owner;
    QString Name;
    QStringList Columns; // explicit column names, or empty
    QString Text;
};

struct XeSourceDef {
    QString Owner;
    QString Name;
    QString Type; // PROCEDURE, FUNCTION, PACKAGE, PACKAGE BODY
    QString Text;
    QString Status; // VALID / INVALID
};

// A trigger on a table. Body and When are as written, except that :NEW and
// :OLD (or the REFERENCING names) lose their colon, so that the body runs
// as a block with NEW and OLD as records.
struct XeTriggerDef {
    QString Owner;
    QString Name;
    QString TableOwner;
    QString Table;
    QString Timing; // BEFORE, AFTER
    bool EachRow = false;
    QStringList Events;        // INSERT, UPDATE, DELETE as written
    QStringList UpdateColumns; // UPDATE OF ...
    QString When;
    QString NewName = QStringLiteral("NEW");
    QString OldName = QStringLiteral("OLD");
    QString Body;
    bool Enabled = true;
    bool Valid = true;
    // TRIGGER_TYPE and TRIGGERING_EVENT as USER_TRIGGERS shows them.
    QString TriggerType() const;
    QString TriggeringEvent() const;
    // Fires for event (INSERT, UPDATE, DELETE); for UPDATE, setColumns
    // are the columns the statement sets.
    bool FiresOn(const QString &event, const QStringList &setColumns) const;
};

class XeCatalog {
public:
    // Creates the dictionary tables in a new SYSTEM.DBF.
    static void CreateDictionary(sqlite3 *db, qint64 dbid, const QString &dbName);
    // Users and roles, as CREATE USER / CREATE ROLE / GRANT write them
    // ("dict." prefix when attached).
    static void AddUser(sqlite3 *db, const QString &schema, const QString &user, const QString &tablespace);
    static void AddRole(sqlite3 *db, const QString &schema, const QString &role);
    static void GrantRole(sqlite3 *db, const QString &schema, const QString &grantee, const QString &role);
    // The synonyms' table (also for dictionaries made before synonyms were).
    static void CreateSynonymTable(sqlite3 *db, const QString &schema);
    // The expressions of function-based indexes (XE$IND_EXPR), made when
    // missing: dictionaries of earlier builds lack it.
    static void CreateIndexExpressionTable(sqlite3 *db, const QString &schema);
    static qint64 NextObjectId(sqlite3 *db, const QString &schema);
    static QString NextSystemName(sqlite3 *db, const QString &schema, const QString &prefix);

    // Loads the dictionary through db (SYSTEM.DBF attached as schema).
    void Load(sqlite3 *db, const QString &schema);

    const XeTableDef *Table(const QString &owner, const QString &name) const;
    const XeViewDef *View(const QString &owner, const QString &name) const;
    const XeSequenceDef *Sequence(const QString &owner, const QString &name) const;
    const XeSourceDef *Source(const QString &owner, const QString &name, const QString &type) const;
    const XeIndexDef *Index(const QString &owner, const QString &name) const;
    const XeConstraintDef *Constraint(const QString &owner, const QString &name) const;
    // Constraints on owner.table, and foreign keys of other tables pointing at it.
    QList<const XeConstraintDef *> ConstraintsOf(const QString &owner, const QString &table) const;
    QList<const XeConstraintDef *> ForeignKeysTo(const QString &owner, const QString &table) const;
    QList<const XeIndexDef *> IndexesOf(const QString &owner, const QString &table) const;
    QList<const XeConstraintDef *> AllConstraints() const;
    // Triggers (their own namespace per schema), and those on owner.table.
    const XeTriggerDef *Trigger(const QString &owner, const QString &name) const;
    QList<const XeTriggerDef *> TriggersOn(const QString &owner, const QString &table) const;
    // The type of the schema object called name, or empty (tables, views,
    // sequences, procedures, functions, packages, private synonyms; an
    // index has its own namespace: IndexExists).
    QString ObjectType(const QString &owner, const QString &name) const;
    // Synonyms: Owner PUBLIC for the public ones. A private synonym shares
    // its schema's namespace (ObjectType gives SYNONYM); public ones have
    // their own.
    const XeSynonymDef *Synonym(const QString &owner, const QString &name) const;
    QList<const XeSynonymDef *> Synonyms() const;
    // Resolves a name as Oracle does: a name qualified by its schema is
    // that schema's object; an unqualified one (owner = the current schema)
    // is the schema's own object, else its private synonym, else a public
    // synonym. A synonym is followed (through chains) to its object, and
    // owner and name become that object's: true then. ORA-00980 when the
    // chain ends at nothing, ORA-01775 when it loops. serverView tells
    // whether a name (of SYS) is one of the server's own views.
    bool ResolveSynonym(QString &owner, QString &name, bool qualified,
                        bool (*serverView)(const QString &name) = nullptr) const;
    // The GLOBAL TEMPORARY tables.
    QList<const XeTableDef *> TemporaryTables() const;
    bool UserExists(const QString &user) const;
    QStringList Users() const;
    // The roles enabled in a session of user (granted roles and the roles
    // they hold), upper-case, sorted.
    QStringList RolesOf(const QString &user) const;
    bool RoleExists(const QString &role) const;

private:
    static QString key(const QString &owner, const QString &name) { return owner + QLatin1Char('.') + name; }

    QHash<QString, XeTableDef> m_tables;
    QHash<QString, XeViewDef> m_views;
    QHash<QString, XeSequenceDef> m_sequences;
    QHash<QString, XeSourceDef> m_sources; // key owner.name.type
    QHash<QString, XeIndexDef> m_indexes;
    QHash<QString, XeConstraintDef> m_constraints;
    QHash<QString, XeTriggerDef> m_triggers;
    QHash<QString, XeSynonymDef> m_synonyms; // owner.name, PUBLIC.name for public ones
    QHash<QString, QString> m_objects; // owner.name -> type (tables, views, sequences, code, private synonyms)
    QStringList m_users;
    QStringList m_roles;
    QHash<QString, QStringList> m_grants; // grantee -> roles
};

} // namespace xe
