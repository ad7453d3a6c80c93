// Triggers of the stand-in: reading CREATE TRIGGER, and DML on a table that
// has triggers.
//
// Row and statement triggers on tables: BEFORE/AFTER, INSERT, UPDATE [OF
// columns], DELETE joined by OR, REFERENCING NEW/OLD names, FOR EACH ROW,
// WHEN (condition), ENABLE/DISABLE; the body is a PL/SQL block (or CALL
// proc) run by the PL/SQL interpreter with NEW and OLD as records and
// INSERTING/UPDATING/DELETING as booleans. INSTEAD OF triggers and triggers
// on schema, database or DDL events are refused with ORA-03001.
//
// A DML statement on a table with enabled triggers is done row by row, so
// that BEFORE row triggers can change :NEW before the row is written: the
// rows it changes are selected first (Oracle's statement-level consistency),
// then each row goes through BEFORE row triggers, is written, and goes
// through AFTER row triggers; statement triggers fire before and after.
// An AFTER row trigger that assigns to NEW is refused when it is created
// (ORA-04084), as is one assigning to OLD (ORA-04085).
// Owned by the XE stand-in (XeStandin/).
#pragma once

#include "XeStandin/XeCatalog.h"
#include "XeStandin/XeSqlAst.h"

#include <QString>

namespace xe {

class XeServerSession;
class XeVariables;

// CREATE [OR REPLACE] TRIGGER as read from its text.
struct XeTriggerSource {
    XeTriggerDef Def;
    bool OrReplace = false;
    int UnitOffset = 0;      // where the word TRIGGER starts (the stored text)
    QString Description;     // the head from the name to the body
    QString WhenAsWritten;   // WHEN_CLAUSE
    QString BodyAsWritten;   // TRIGGER_BODY
};

// Reads the head and splits off the body. Raises XeError 3001 for trigger
// kinds the stand-in does not run, 4079 for a head it cannot read.
XeTriggerSource ParseTriggerSource(const QString &text, const QString &schema);

// Enabled triggers on owner.table (copies, since trigger bodies may reload
// the catalog).
QList<XeTriggerDef> EnabledTriggersOn(const XeCatalog &catalog, const QString &owner, const QString &table);

// While the row triggers of a statement run, its table is mutating: SQL
// they run (also through the functions they call) may neither read nor
// change it; ORA-04091 otherwise. A single-row INSERT ... VALUES leaves
// its table readable, as in Oracle.
void CheckNotMutating(const XeTableDef &table);

// Runs an INSERT, UPDATE or DELETE on table, firing triggers.
XeResult RunDmlWithTriggers(XeServerSession &s, const sql::Stmt &stmt, const QString &source, QList<XeBind> *binds,
                            const XeVariables *vars, const XeTableDef &table, const QList<XeTriggerDef> &triggers);

} // namespace xe
