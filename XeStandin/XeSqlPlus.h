// The "sqlplus.exe" personality of xe-standin.
//
// sqlplus.exe [-S] [/nolog | user/password[@database] [as sysdba]] [@file]
// runs a script (the file, else standard input) as SQL*Plus does: CONNECT
// (also "/ as sysdba" for the owner of the instance's files), DISCONNECT,
// SHUTDOWN [IMMEDIATE|ABORT|NORMAL|TRANSACTIONAL], STARTUP [NOMOUNT|MOUNT|
// OPEN|FORCE], ALTER DATABASE MOUNT / OPEN / RENAME FILE 'old' TO 'new',
// SQL statements and PL/SQL blocks, SET SERVEROUTPUT, PROMPT, WHENEVER
// SQLERROR EXIT, EXIT/QUIT (committing, as SQL*Plus does). Other SQL*Plus
// settings are accepted and have no effect. Output is SQL*Plus's feedback
// ("Connected.", "Database mounted.", "ORA-..." after "ERROR:").
#pragma once

#include <QStringList>
#include <QTextStream>

namespace xe {

int RunSqlPlus(const QStringList &arguments, QTextStream &out);

} // namespace xe
