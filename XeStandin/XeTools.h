// The command-line tools of the XE stand-in, all in one program xe-standin
// that picks its personality by the name it is started as:
//
//   net start NAME | net stop NAME
//       Starts or stops a registered service (names case-insensitive).
//       Exit 0 on success; 2 for an unknown service or one already in that
//       state (with Windows' messages). Starting OracleService<SID> opens
//       the database (it stays mounted, logons answering ORA-01033, when a
//       file the control file lists is missing or damaged; the alert log
//       and standard error say which); the instance's start delay keeps
//       ORA-01033 for that long. Stopping shuts the instance down.
//   lsnrctl start|stop|status [LISTENER]
//       The listener (service OracleXETNSListener). Exit 0 on success, 1 on
//       failure (already started, not running, unknown listener name).
//   sqlplus.exe ...            see XeSqlPlus.h
//   xe-standin create --root DIR --user NAME --password PW [--sid XE]
//              [--sys-password PW] [--schema FILE]... [--role ROLE]...
//              [--start-delay-ms N]
//   xe-standin register --root DIR [--start-delay-ms N]
//   xe-standin sql [--root DIR] --user NAME --password PW [--database NAME]
//              [--sysdba] STATEMENT
//   xe-standin status [--root DIR]
//
// Every tool finds "its" instance through the registry named by
// NUV_REGISTRY_ROOT (HKLM\SOFTWARE\ORACLE\KEY_XE); --root must name that
// instance's folder (register makes it so). SYS's password is never built
// in: --sys-password, else the environment variable XE_STANDIN_SYS_PASSWORD,
// else a random one that create prints once.
#pragma once

#include <QStringList>

namespace xe {

int RunNet(const QStringList &arguments);
int RunLsnrctl(const QStringList &arguments);
int RunXeStandin(const QStringList &arguments);

} // namespace xe
