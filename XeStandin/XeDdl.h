// DDL of the stand-in: what CREATE, ALTER, DROP, TRUNCATE, COMMENT, GRANT,
// ANALYZE and the like do to the dictionary and to the SQLite tables.
//
// Every statement commits what the session had open, then runs in a
// transaction of its own (dictionary in SYSTEM.DBF and tables in USERS.DBF
// change together) and commits, as Oracle's DDL does. A table's
// constraints become SQLite objects generated from the dictionary:
// primary and unique keys unique indexes named OWNER.CONSTRAINT, NOT NULL,
// CHECK and length limits a BEFORE INSERT/UPDATE trigger raising
// ORA-01400/01407/02290/12899, foreign keys AFTER triggers on both tables
// raising ORA-02291/02292 (or cascading) unless the constraint is deferred
// in the session.
#pragma once

#include "XeStandin/XeSqlAst.h"

#include <QString>
#include <QStringList>

namespace xe {

class XeServerSession;
struct XeTableDef;

class XeDdl {
public:
    explicit XeDdl(XeServerSession &session);

    void Run(const sql::Stmt &s, const QString &source);

    // Records a PL/SQL unit (its text and status) as CREATE [OR REPLACE]
    // does; errors: line, position and text of each compilation error.
    void StoreUnit(const QString &owner, const QString &name, const QString &type, const QString &text,
                   bool valid, const QList<std::tuple<int, int, QString>> &errors);

    // Records a trigger (its definition, text, status and errors).
    void StoreTrigger(const struct XeTriggerSource &src, const QString &text,
                      const QList<std::tuple<int, int, QString>> &errors);

private:
    void createTable(const sql::Stmt &s, const QString &source);
    void createIndex(const sql::Stmt &s);
    void createSequence(const sql::Stmt &s);
    void createView(const sql::Stmt &s, const QString &source);
    void createUser(const sql::Stmt &s);
    void createRole(const sql::Stmt &s);
    // Synonyms: private ones in a schema's namespace, public ones (owner
    // PUBLIC) need the DBA role or CREATE PUBLIC SYNONYM.
    void createSynonym(const sql::Stmt &s);
    void dropSynonym(const sql::Stmt &s);
    void renameSynonym(const QString &owner, const QString &name, const QString &to);
    bool mayManagePublicSynonyms() const;
    void drop(const sql::Stmt &s);
    void dropTable(const QString &owner, const QString &name, bool cascade);
    void dropTrigger(const QString &owner, const QString &name);
    void alterTrigger(const sql::Stmt &s);
    void alterTable(const sql::Stmt &s);
    void alterIndex(const sql::Stmt &s);
    void alterSequence(const sql::Stmt &s);
    void alterUser(const sql::Stmt &s);
    void truncate(const sql::Stmt &s);
    void comment(const sql::Stmt &s);
    void grant(const sql::Stmt &s, bool grant);
    void analyze(const sql::Stmt &s);

    // Adds a constraint of owner.table to the dictionary (validating the
    // rows already there) and creates its index.
    void addConstraint(const QString &owner, const QString &table, sql::ConstraintSpec c, bool validate);
    void addColumn(const QString &owner, const QString &table, const sql::ColumnSpec &col, int id, bool tableIsNew,
                   const QString &tablespace);
    void dropConstraint(const QString &owner, const QString &name);
    static sql::ConstraintSpec namedNotNull(const sql::ConstraintSpec &k, const QString &column);
    static bool isNotNullOf(const struct XeConstraintDef &c, const QString &column);
    // Function-based indexes: made from their expressions (kept in
    // XE$IND_EXPR); a change of a function they call disables them, and
    // changes of their table then fail (ORA-30554) until a REBUILD.
    void createFunctionIndex(const sql::Stmt &s, const XeTableDef &t);
    void buildFunctionIndex(const QString &owner, const QString &name);
    void functionChanged(const QString &owner, const QString &unit);
    // The function-based indexes of owner.table whose expressions read column.
    QStringList functionIndexesUsing(const QString &owner, const QString &table, const QString &column);
    void dropFunctionIndex(const QString &owner, const QString &name);
    void disableFunctionIndex(const QString &owner, const QString &name);
    void createIndexObject(const QString &owner, const QString &name, const QString &tableOwner, const QString &table,
                           const QStringList &columns, const QList<bool> &desc, bool unique, const QString &tablespace,
                           bool generated, const QString &validationError = QString());

    // Triggers: every table a change of owner.table touches (itself and
    // the other ends of its foreign keys).
    QStringList relatedTables(const QString &owner, const QString &table);
    void dropTriggers(const QStringList &physicalTables);
    void padCharColumn(const QString &owner, const QString &table, const QString &column);
    void generateTriggers(const QStringList &physicalTables);
    void generateTriggers(const XeTableDef &t);

    QString ownerOf(const QStringList &name) const;
    const XeTableDef *temporaryTarget(const sql::Stmt &s);
    void requireRights(const QString &owner) const;
    void insertObject(const QString &owner, const QString &name, const QString &type, const QString &status = QStringLiteral("VALID"),
                      bool generated = false);
    void deleteObject(const QString &owner, const QString &name, const QString &type);
    void touch(const QString &owner, const QString &name, const QString &type);
    void reload();
    bool tableHasRows(const XeTableDef &t);

    XeServerSession &m_s;
};

} // namespace xe
