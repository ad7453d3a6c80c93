/*
 * Serves Oracle's dictionary and V$ views by copying their rows into SQLite temporary tables, one
 * for each view. A table of specs, built on first use, gives a view its columns and either a query
 * over the "dict" tables or a C++ function that makes the rows from the session, instance, catalog
 * or control file. Find looks a name up, Materialize creates and refills the temp table, and a
 * query then reads it under the name TempTable gives. The rows are a snapshot, so Materialize must
 * run again before a read that has to see newer state; static views are the exception. The session
 * holds the connection and the set of views whose tables exist.
 */
#include "XeStandin/XeDictionary.h"

#include "Platform/Win/WinFiles.h"
#include "XeStandin/XeFunctions.h"
#include "XeStandin/XeInstance.h"
#include "XeStandin/XeServerSession.h"
#include "XeStandin/XeSessionRegistry.h"
#include "XeStandin/XeSqlite.h"

#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <functional>
#include <tuple>

namespace xe {

namespace {

using Rows = QList<QVariantList>;
using Filler = std::function<Rows(XeServerSession &)>;

// One entry of the view table. Materialize looks at Sql first and calls Fill when Sql is empty, so
// an entry needs one of the two, and a Fill given beside a query would not run.
struct ViewSpec {
    XeDictView View;
    QString Sql;   // INSERT ... SELECT over the dictionary (":user" is the session user), or
    Filler Fill;   // rows made here
    // Meant for rows that depend on nothing in the session: Materialize skips the refill once the
    // table is recorded, so a later change would not show.
    bool Static = false; // filled once per connection
};

// Reads a list such as "SID:I,NAME:S" into columns in the order written, here SID as Integer and
// NAME as String. The order matters because SELECT lists and made rows are matched to these
// columns by position.
QList<XeRelColumn> columns(const char *spec)
{
    QList<XeRelColumn> out;
    // Empty parts are dropped, so a stray comma adds no nameless column.
    for (const QString &item : QString::fromLatin1(spec).split(u',', Qt::SkipEmptyParts)) {
        const QString name = item.section(u':', 0, 0).trimmed();
        const QString k = item.section(u':', 1, 1).trimmed();
        XeKind kind = XeKind::String;
        // A letter other than I, N, D or C, or a missing one, leaves the kind String; S has no
        // test of its own. A mistyped letter therefore passes silently as text.
        if (k == QLatin1String("I"))
            kind = XeKind::Integer;
        else if (k == QLatin1String("N"))
            kind = XeKind::Number;
        else if (k == QLatin1String("D"))
            kind = XeKind::Date;
        else if (k == QLatin1String("C"))
            kind = XeKind::Clob;
        out.append({name, kind});
    }
    return out;
}

// Used for V$INSTANCE and PRODUCT_COMPONENT_VERSION. The V$VERSION banners in buildViews spell the
// same number out, so a change has to be made there too.
const char *const kVersion = "10.2.0.1.0";

Rows productRows()
{
    return {{QStringLiteral("NLSRTL "), QLatin1String(kVersion), QStringLiteral("Production")},
            {QStringLiteral("Oracle Database 10g Express Edition "), QLatin1String(kVersion), QStringLiteral("Product")},
            {QStringLiteral("PL/SQL "), QLatin1String(kVersion), QStringLiteral("Production")},
            {QStringLiteral("TNS for 32-bit Windows: "), QLatin1String(kVersion), QStringLiteral("Production")}};
}

// Makes V$SESSION from two sources: a fixed list of background processes numbered from SID 1, then
// the sessions the registry reports as live. Both append calls must keep to the column order of
// the V$SESSION spec in buildViews, as the values carry no names.
Rows sessionRows(XeServerSession &s)
{
    Rows rows;
    static const char *const background[] = {"PMON", "PSP0", "MMAN", "DBW0", "LGWR", "CKPT", "SMON", "RECO", "CJQ0", "MMON"};
    const QString host = Win::LocalComputerName();
    int sid = 1;
    for (const char *p : background) {
        // The first column is the SID as eight upper-case hex digits, so SID 10 gives 0000000A.
        // The process number is made up as 1000 plus the SID, 1010 for that same row.
        rows.append({QStringLiteral("%1").arg(sid, 8, 16, QLatin1Char('0')).toUpper(), sid, 1, 0, QString(), 0, QVariant(), 0,
                     2147483644, QVariant(), QVariant(), QStringLiteral("ACTIVE"), QStringLiteral("DEDICATED"), 0,
                     QStringLiteral("SYS"), QStringLiteral("SYSTEM"), QString::number(1000 + sid), host, host,
                     QStringLiteral("ORACLE.EXE (%1)").arg(QLatin1String(p)), QStringLiteral("BACKGROUND"), QVariant(),
                     QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), 0, QStringLiteral("SYS$BACKGROUND")});
        ++sid;
    }
    const int own = s.Sid();
    for (const XeSessionInfo &i : s.Sessions().LiveSessions()) {
        // Killed is tested first, so a killed session shows KILLED even when it is the one asking.
        // Otherwise the asking session is ACTIVE and the others are INACTIVE.
        const QString status = i.Killed ? QStringLiteral("KILLED") : (i.Sid == own ? QStringLiteral("ACTIVE") : QStringLiteral("INACTIVE"));
        // AUDSID puts the SID above the serial number: SID 12 with serial 7 gives 1200007. The SID
        // is widened to 64 bits before the multiplication, since a 32-bit product would overflow
        // from SID 21475 on.
        rows.append({QStringLiteral("%1").arg(i.Sid, 8, 16, QLatin1Char('0')).toUpper(), i.Sid, i.Serial,
                     qlonglong(i.Sid) * 100000 + i.Serial, QString(), 0, i.UserName, i.Sid == own ? 3 : 0, 2147483644,
                     QVariant(), QVariant(), status, QStringLiteral("DEDICATED"), 0, i.UserName, i.OsUser,
                     QString::number(i.Process), i.Machine, i.Terminal, i.Program, QStringLiteral("USER"), QVariant(),
                     QVariant(), i.Program, QVariant(), QVariant(), DateToText(i.LogonTime),
                     qlonglong(i.LogonTime.secsTo(QDateTime::currentDateTime())), QStringLiteral("SYS$USERS")});
    }
    return rows;
}

// Lays values worked out here over a copy of the instance's parameters. An insert replaces an
// entry of the same name, so the session's date format wins over a configured one. QMap keeps its
// keys sorted, which makes the list alphabetical and gives parameterRows its numbering.
QList<std::pair<QString, QString>> parameterList(XeServerSession &s)
{
    const XeInstance &inst = s.Instance();
    QMap<QString, QString> p = inst.Parameters();
    const QString spfile = Win::ResolvePath(inst.SpfilePath());
    // The path is shown when a file really exists there; otherwise the value is empty, which
    // parameterRows turns into NULL.
    p.insert(QStringLiteral("spfile"), QFileInfo(spfile).isFile() ? spfile : QString());
    p.insert(QStringLiteral("instance_name"), inst.Sid());
    p.insert(QStringLiteral("service_names"), inst.Sid());
    p.insert(QStringLiteral("db_block_size"), QStringLiteral("8192"));
    p.insert(QStringLiteral("db_domain"), QString());
    p.insert(QStringLiteral("nls_date_format"), s.NlsDateFormat());
    p.insert(QStringLiteral("nls_date_language"), s.NlsDateLanguage());
    p.insert(QStringLiteral("nls_language"), QStringLiteral("AMERICAN"));
    p.insert(QStringLiteral("nls_territory"), QStringLiteral("AMERICA"));
    p.insert(QStringLiteral("local_listener"), QString());
    QList<std::pair<QString, QString>> out;
    // Names with a leading underscore are Oracle's hidden parameters. Dropping them here keeps
    // them out of V$PARAMETER, V$PARAMETER2 and V$SPPARAMETER alike, since the three views share
    // this list.
    for (auto it = p.constBegin(); it != p.constEnd(); ++it)
        if (!it.key().startsWith(u'_'))
            out.append({it.key(), it.value()});
    return out;
}

// With splitLists a value such as "A, B" gives two rows, "A" with ordinal 1 and "B" with ordinal
// 2, under the same NUM. Without it the value stays whole in a single row and no ordinal is added.
Rows parameterRows(XeServerSession &s, bool splitLists)
{
    Rows rows;
    int num = 1;
    for (const auto &[name, value] : parameterList(s)) {
        bool isNumber = false;
        value.toLongLong(&isNumber);
        // The type is decided on the undivided value, and the parts of a split list share it:
        // "8192" parses as a 64-bit integer and gives 3, while "AMERICAN" or an empty value does
        // not and gives 2.
        const int type = isNumber ? 3 : 2;
        QStringList values{value};
        if (splitLists && value.contains(u','))
            values = value.split(u',');
        int ordinal = 1;
        for (const QString &v : values) {
            // A blank value becomes a null QVariant, because Oracle does not tell an empty string
            // from NULL. VALUE and DISPLAY_VALUE hold the same trimmed text.
            QVariantList r{num, name, type, v.trimmed().isEmpty() ? QVariant() : QVariant(v.trimmed()),
                           v.trimmed().isEmpty() ? QVariant() : QVariant(v.trimmed()), QStringLiteral("FALSE"),
                           QStringLiteral("FALSE"), QStringLiteral("IMMEDIATE"), QStringLiteral("FALSE"),
                           QStringLiteral("FALSE"), QString()};
            // ORDINAL is the last column of V$PARAMETER2 and is missing from V$PARAMETER, so it
            // has to be appended after the shared columns.
            if (splitLists)
                r.append(ordinal++);
            rows.append(r);
        }
        // Advanced once per parameter and not per row, so that the parts of one list keep a common
        // number.
        ++num;
    }
    return rows;
}

// Reads the control file again at each call, so the views follow its present content. A caller
// that needs several of its lists keeps the result in a local object, so that they come from one
// reading.
XeControlFile controlFile(XeServerSession &s)
{
    XeControlFile cf;
    cf.Read(Win::ResolvePath(s.Instance().ControlFilePath()));
    return cf;
}

QHash<QString, int> tablespaceNumbers()
{
    // The numbers 0 to 9 are taken here, and datafileRows gives unlisted data tablespaces 10 plus
    // their file number. A new entry above 9 could clash with one of those.
    return {{QStringLiteral("SYSTEM"), 0},   {QStringLiteral("UNDO"), 1},     {QStringLiteral("SYSAUX"), 2},
            {QStringLiteral("TEMP"), 3},     {QStringLiteral("USERS"), 4},    {QStringLiteral("TVL_BLOB"), 5},
            {QStringLiteral("TVL_DICT"), 6}, {QStringLiteral("TVL_INDEX"), 7}, {QStringLiteral("TVL_WORK"), 8},
            {QStringLiteral("TVL_LOG"), 9}};
}

// Serves V$DATAFILE and V$TEMPFILE. Their column lists differ (the temp view has no change
// numbers), hence two append calls, each following its own spec in buildViews.
Rows datafileRows(XeServerSession &s, bool temp)
{
    Rows rows;
    const XeControlFile cf = controlFile(s);
    const auto numbers = tablespaceNumbers();
    for (const XeControlFile::File &f : temp ? cf.TempFiles : cf.DataFiles) {
        // The size is asked from the disk, and QFileInfo reports 0 for a missing file, so such a
        // file still gets a row, with 0 bytes and 0 blocks. A file of 104857600 bytes counts 12800
        // blocks of 8192; integer division drops a partial block.
        const qint64 bytes = QFileInfo(Win::ResolvePath(f.Path)).size();
        // An unlisted temporary tablespace falls back to 3, the number of TEMP. An unlisted data
        // tablespace in file 12 gets 22.
        if (temp)
            rows.append({f.Number, QVariant(), numbers.value(f.Tablespace, 3), f.Number, QStringLiteral("ONLINE"),
                         QStringLiteral("READ WRITE"), bytes, bytes / 8192, 8192, f.Path});
        else
            rows.append({f.Number, 1, QVariant(), numbers.value(f.Tablespace, 10 + f.Number), f.Number,
                         f.Number == 1 ? QStringLiteral("SYSTEM") : QStringLiteral("ONLINE"), QStringLiteral("READ WRITE"),
                         1000, bytes, bytes / 8192, 8192, f.Path});
    }
    return rows;
}

// DBA_DATA_FILES and DBA_TEMP_FILES declare the same columns, so one row shape does for both and
// the flag merely picks the list of files.
Rows dbaFileRows(XeServerSession &s, bool temp)
{
    Rows rows;
    const XeControlFile cf = controlFile(s);
    for (const XeControlFile::File &f : temp ? cf.TempFiles : cf.DataFiles) {
        const qint64 bytes = QFileInfo(Win::ResolvePath(f.Path)).size();
        rows.append({f.Path, f.Number, f.Tablespace, bytes, bytes / 8192, QStringLiteral("AVAILABLE"),
                     QStringLiteral("YES"), qlonglong(34359721984)});
    }
    return rows;
}

// Rows are made per file with the tablespace name taken from it, so there is one row per
// tablespace as long as each has a single file. Data files come first, then temp files, which are
// marked TEMPORARY and NOLOGGING.
Rows tablespaceRows(XeServerSession &s)
{
    Rows rows;
    const XeControlFile cf = controlFile(s);
    for (const XeControlFile::File &f : cf.DataFiles)
        rows.append({f.Tablespace, 8192, QStringLiteral("ONLINE"),
                     f.Tablespace == QLatin1String("UNDO") ? QStringLiteral("UNDO") : QStringLiteral("PERMANENT"),
                     QStringLiteral("LOGGING")});
    for (const XeControlFile::File &f : cf.TempFiles)
        rows.append({f.Tablespace, 8192, QStringLiteral("ONLINE"), QStringLiteral("TEMPORARY"), QStringLiteral("NOLOGGING")});
    return rows;
}

Rows logfileRows(XeServerSession &s)
{
    Rows rows;
    // The loop runs over a member of a temporary object. Binding to the member directly keeps the
    // whole object alive until the loop ends; going through a function that returns a reference to
    // the list would not.
    for (const XeControlFile::Log &l : controlFile(s).LogFiles)
        rows.append({l.Group, QVariant(), QStringLiteral("ONLINE"), l.Path, QStringLiteral("YES")});
    return rows;
}

Rows logRows(XeServerSession &s)
{
    Rows rows;
    // Sequence and change numbers are derived from the group, as no real log history is read:
    // group 2 shows sequence 102, first change 2000 and INACTIVE. Group 1 is the one shown as
    // CURRENT.
    for (const XeControlFile::Log &l : controlFile(s).LogFiles)
        rows.append({l.Group, 1, 100 + l.Group, 52428800, 1, QStringLiteral("NO"),
                     l.Group == 1 ? QStringLiteral("CURRENT") : QStringLiteral("INACTIVE"), 1000 * l.Group});
    return rows;
}

Rows controlfileRows(XeServerSession &s)
{
    return {{QVariant(), Win::ResolvePath(s.Instance().ControlFilePath()), QStringLiteral("NO"), 16384, 430}};
}

// STATUS is the instance state at the time of the refill, so a later change of state shows after
// the next Materialize. STARTUP_TIME is left null.
Rows instanceRows(XeServerSession &s)
{
    const XeInstance &inst = s.Instance();
    return {{1, inst.Sid(), Win::LocalComputerName(), QLatin1String(kVersion), QVariant(), DbStateName(inst.DbState()),
             QStringLiteral("ACTIVE"), QStringLiteral("PRIMARY_INSTANCE"), QStringLiteral("ALLOWED"), QStringLiteral("XE")}};
}

Rows databaseRows(XeServerSession &s)
{
    const XeControlFile cf = controlFile(s);
    return {{cf.Dbid, cf.DbName, QVariant(), QStringLiteral("NOARCHIVELOG"), QStringLiteral("READ WRITE"),
             QStringLiteral("Microsoft Windows IA (32-bit)")}};
}

// Fills both V$NLS_PARAMETERS and NLS_SESSION_PARAMETERS. Territory, sort order and the date
// settings are asked from the session at each refill, so a changed setting shows the next time;
// language, numeric characters and character set are constants.
Rows nlsRows(XeServerSession &s)
{
    return {{QStringLiteral("NLS_LANGUAGE"), QStringLiteral("AMERICAN")},
            {QStringLiteral("NLS_TERRITORY"), s.SysContext(QStringLiteral("USERENV"), QStringLiteral("NLS_TERRITORY"))},
            {QStringLiteral("NLS_DATE_FORMAT"), s.NlsDateFormat()},
            {QStringLiteral("NLS_DATE_LANGUAGE"), s.NlsDateLanguage()},
            {QStringLiteral("NLS_SORT"), s.SysContext(QStringLiteral("USERENV"), QStringLiteral("NLS_SORT"))},
            {QStringLiteral("NLS_NUMERIC_CHARACTERS"), QStringLiteral(".,")},
            {QStringLiteral("NLS_CHARACTERSET"), QStringLiteral("AL32UTF8")}};
}

Rows rolesRows(XeServerSession &s)
{
    Rows rows;
    QStringList roles = s.SessionRoles();
    // A SYSDBA session gets this fixed list in place of its own roles; the two are not merged.
    if (s.IsSysDba())
        roles = QStringList{QStringLiteral("CONNECT"), QStringLiteral("DBA"), QStringLiteral("RESOURCE")};
    for (const QString &r : roles)
        rows.append({r});
    return rows;
}

// Turns the stored text of a program unit into one row per line, as USER_SOURCE and ALL_SOURCE
// show it. With all set the owner is added as first column and the filter on the user is left out.
Rows sourceRows(XeServerSession &s, bool all)
{
    Rows rows;
    const QString user = s.UserName();
    // The WHERE clause and its bound value are chosen by the same flag; the number of placeholders
    // and the number of values have to stay equal.
    const QList<QVariantList> src =
        XeRows(s.Db(), QStringLiteral("SELECT OWNER, NAME, TYPE, TEXT FROM dict.\"XE$SOURCE\" %1 ORDER BY OWNER, NAME, TYPE")
                           .arg(all ? QString() : QStringLiteral("WHERE OWNER = ?")),
               all ? QVariantList{} : QVariantList{user});
    for (const QVariantList &r : src) {
        QString text = r[3].toString();
        // Windows line ends are replaced before lone carriage returns. In the other order "\r\n"
        // would become two line feeds, and each line break would add an empty line and shift the
        // numbers after it.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
        // Oracle keeps the unit from its keyword on: "CREATE OR REPLACE" is not part of it.
        const QStringList lines = text.split(u'\n');
        // Numbering starts again at 1 for each unit.
        int line = 1;
        for (const QString &l : lines) {
            QVariantList row;
            if (all)
                row << r[0];
            // The split removed the line feeds, so one is put back on each line, the last
            // included. Text that already ends in a line feed gives a final row holding just a
            // line feed, because the split leaves an empty last part.
            row << r[1] << r[2] << line++ << l + QLatin1Char('\n');
            rows.append(row);
        }
    }
    return rows;
}

// Builds the specs, keyed by the view's upper-case name. The INSERT in Materialize names no
// columns, so the column list of a view and its SELECT or row function must agree in number and
// order; a change to one needs the same change in the other.
QHash<QString, ViewSpec> buildViews()
{
    QHash<QString, ViewSpec> v;
    // Registers one view. A second call with the same name replaces the first entry. The name and
    // column texts are copied into QStrings, so the caller may pass buffers that live just for the
    // call.
    auto add = [&](const char *name, const char *cols, const QString &sql, Filler fill = {}, bool isStatic = false) {
        ViewSpec spec;
        spec.View.Name = QLatin1String(name);
        spec.View.Columns = columns(cols);
        spec.Sql = sql;
        spec.Fill = std::move(fill);
        spec.Static = isStatic;
        v.insert(spec.View.Name, spec);
    };
    const QString userFilter = QStringLiteral(" WHERE OWNER = :user");
    // USER_x and ALL_x (and DBA_x) over one query: %1 takes the owner column, which USER_x
    // leaves out, %2 the filter on the current user, which only USER_x has.
    auto addOwned = [&](const char *name, const char *cols, const QString &sql, bool withDba = true,
                        const char *ownerCol = "OWNER:S,") {
        // The owner part ends in its own comma and is put before the other columns, matching the
        // "OWNER, " that goes in for %1. Sequences pass SEQUENCE_OWNER instead, which renames the
        // shown column while the query still reads OWNER.
        const QByteArray allCols = QByteArray(ownerCol) + cols;
        const QString allSql = sql.arg(QStringLiteral("OWNER, "), QString());
        // arg replaces each occurrence of a marker, so in a UNION ALL query both halves get the
        // owner column and the filter.
        add((QByteArray("USER_") + name).constData(), cols, sql.arg(QString(), userFilter));
        add((QByteArray("ALL_") + name).constData(), allCols.constData(), allSql);
        if (withDba)
            add((QByteArray("DBA_") + name).constData(), allCols.constData(), allSql);
    };

    add("DUAL", "DUMMY:S", QString(), [](XeServerSession &) { return Rows{{QStringLiteral("X")}}; }, true);
    add("PRODUCT_COMPONENT_VERSION", "PRODUCT:S,VERSION:S,STATUS:S", QString(), [](XeServerSession &) { return productRows(); }, true);
    add("V$VERSION", "BANNER:S", QString(),
        [](XeServerSession &) {
            return Rows{{QStringLiteral("Oracle Database 10g Express Edition Release 10.2.0.1.0 - Product")},
                        {QStringLiteral("PL/SQL Release 10.2.0.1.0 - Production")},
                        {QStringLiteral("CORE\t10.2.0.1.0\tProduction")},
                        {QStringLiteral("TNS for 32-bit Windows: Version 10.2.0.1.0 - Production")},
                        {QStringLiteral("NLSRTL Version 10.2.0.1.0 - Production")}};
        },
        true);
    add("V$SESSION",
        "SADDR:S,SID:I,SERIAL#:I,AUDSID:I,PADDR:S,USER#:I,USERNAME:S,COMMAND:I,OWNERID:I,TADDR:S,LOCKWAIT:S,STATUS:S,"
        "SERVER:S,SCHEMA#:I,SCHEMANAME:S,OSUSER:S,PROCESS:S,MACHINE:S,TERMINAL:S,PROGRAM:S,TYPE:S,SQL_ADDRESS:S,"
        "SQL_HASH_VALUE:I,MODULE:S,ACTION:S,CLIENT_INFO:S,LOGON_TIME:D,LAST_CALL_ET:I,SERVICE_NAME:S",
        QString(), sessionRows);
    const char *paramCols = "NUM:I,NAME:S,TYPE:I,VALUE:S,DISPLAY_VALUE:S,ISDEFAULT:S,ISSES_MODIFIABLE:S,"
                            "ISSYS_MODIFIABLE:S,ISMODIFIED:S,ISADJUSTED:S,DESCRIPTION:S";
    add("V$PARAMETER", paramCols, QString(), [](XeServerSession &s) { return parameterRows(s, false); });
    // The spec is V$PARAMETER's with one more column at the end, matching the ordinal that
    // parameterRows appends when it splits lists.
    add("V$PARAMETER2", (QByteArray(paramCols) + ",ORDINAL:I").constData(), QString(),
        [](XeServerSession &s) { return parameterRows(s, true); });
    add("V$SPPARAMETER", "SID:S,NAME:S,VALUE:S,DISPLAY_VALUE:S,ISSPECIFIED:S,ORDINAL:I", QString(), [](XeServerSession &s) {
        // Values are listed whole with ordinal 1, so a comma list stays in one row here, unlike in
        // V$PARAMETER2.
        Rows rows;
        for (const auto &[name, value] : parameterList(s))
            rows.append({QStringLiteral("*"), name, value, value, QStringLiteral("TRUE"), 1});
        return rows;
    });
    add("V$DATAFILE",
        "FILE#:I,CREATION_CHANGE#:I,CREATION_TIME:D,TS#:I,RFILE#:I,STATUS:S,ENABLED:S,CHECKPOINT_CHANGE#:I,BYTES:I,"
        "BLOCKS:I,BLOCK_SIZE:I,NAME:S",
        QString(), [](XeServerSession &s) { return datafileRows(s, false); });
    add("V$TEMPFILE", "FILE#:I,CREATION_TIME:D,TS#:I,RFILE#:I,STATUS:S,ENABLED:S,BYTES:I,BLOCKS:I,BLOCK_SIZE:I,NAME:S",
        QString(), [](XeServerSession &s) { return datafileRows(s, true); });
    add("V$LOGFILE", "GROUP#:I,STATUS:S,TYPE:S,MEMBER:S,IS_RECOVERY_DEST_FILE:S", QString(), logfileRows);
    add("V$LOG", "GROUP#:I,THREAD#:I,SEQUENCE#:I,BYTES:I,MEMBERS:I,ARCHIVED:S,STATUS:S,FIRST_CHANGE#:I", QString(), logRows);
    add("V$CONTROLFILE", "STATUS:S,NAME:S,IS_RECOVERY_DEST_FILE:S,BLOCK_SIZE:I,FILE_SIZE_BLKS:I", QString(), controlfileRows);
    add("V$INSTANCE",
        "INSTANCE_NUMBER:I,INSTANCE_NAME:S,HOST_NAME:S,VERSION:S,STARTUP_TIME:D,STATUS:S,DATABASE_STATUS:S,"
        "INSTANCE_ROLE:S,LOGINS:S,EDITION:S",
        QString(), instanceRows);
    add("V$DATABASE", "DBID:I,NAME:S,CREATED:D,LOG_MODE:S,OPEN_MODE:S,PLATFORM_NAME:S", QString(), databaseRows);
    add("V$NLS_PARAMETERS", "PARAMETER:S,VALUE:S", QString(), nlsRows);
    add("NLS_SESSION_PARAMETERS", "PARAMETER:S,VALUE:S", QString(), nlsRows);
    add("SESSION_ROLES", "ROLE:S", QString(), rolesRows);
    add("SESSION_PRIVS", "PRIVILEGE:S", QString(), [](XeServerSession &s) {
        Rows rows{{QStringLiteral("CREATE SESSION")}, {QStringLiteral("CREATE TABLE")}, {QStringLiteral("CREATE SEQUENCE")},
                  {QStringLiteral("CREATE VIEW")}, {QStringLiteral("CREATE PROCEDURE")}};
        if (s.IsDba())
            rows.append({QStringLiteral("ALTER SYSTEM")});
        return rows;
    });

    // LOB segments are not in XE$OBJ, so the second half adds them from XE$LOB as objects of type
    // LOB, without ids or dates. TIMESTAMP is the time of the last DDL with its blanks turned into
    // colons. USER_OBJECTS ends up with :user twice, once per half, and Materialize binds both.
    const QString objects = QStringLiteral(
        "SELECT %1OBJECT_NAME, NULL, OBJECT_ID, OBJECT_ID, OBJECT_TYPE, CREATED, LAST_DDL_TIME, "
        "replace(LAST_DDL_TIME, ' ', ':'), STATUS, TEMPORARY, GENERATED, 'N' FROM dict.\"XE$OBJ\"%2 "
        "UNION ALL SELECT %1SEGMENT_NAME, NULL, NULL, NULL, 'LOB', NULL, NULL, NULL, 'VALID', 'N', 'Y', 'N' FROM dict.\"XE$LOB\"%2");
    const char *objCols = "OBJECT_NAME:S,SUBOBJECT_NAME:S,OBJECT_ID:I,DATA_OBJECT_ID:I,OBJECT_TYPE:S,CREATED:D,"
                          "LAST_DDL_TIME:D,TIMESTAMP:S,STATUS:S,TEMPORARY:S,GENERATED:S,SECONDARY:S";
    addOwned("OBJECTS", objCols, objects);

    const QString tables = QStringLiteral(
        "SELECT %1TABLE_NAME, TABLESPACE_NAME, NULL, NULL, 'VALID', PCT_FREE, 40, INI_TRANS, MAX_TRANS, LOGGING, 'N', "
        "NUM_ROWS, NULL, NULL, LAST_ANALYZED, TEMPORARY, 'N', 'NO', 'NO', NULL, DURATION, 'NO' FROM dict.\"XE$TAB\"%2");
    const char *tabCols = "TABLE_NAME:S,TABLESPACE_NAME:S,CLUSTER_NAME:S,IOT_NAME:S,STATUS:S,PCT_FREE:I,PCT_USED:I,"
                          "INI_TRANS:I,MAX_TRANS:I,LOGGING:S,BACKED_UP:S,NUM_ROWS:I,BLOCKS:I,AVG_ROW_LEN:I,LAST_ANALYZED:D,"
                          "TEMPORARY:S,SECONDARY:S,NESTED:S,PARTITIONED:S,IOT_TYPE:S,DURATION:S,DROPPED:S";
    addOwned("TABLES", tabCols, tables);
    add("TAB", "TNAME:S,TABTYPE:S,CLUSTERID:I",
        QStringLiteral("SELECT OBJECT_NAME, OBJECT_TYPE, NULL FROM dict.\"XE$OBJ\" WHERE OWNER = :user AND OBJECT_TYPE IN ('TABLE', 'VIEW')"));

    // DATA_LENGTH is selected twice, the second time for CHAR_LENGTH. The CASE has no ELSE, so
    // CHAR_USED is NULL for types that are not character types.
    const QString cols = QStringLiteral(
        "SELECT %1TABLE_NAME, COLUMN_NAME, DATA_TYPE, DATA_LENGTH, DATA_PRECISION, DATA_SCALE, NULLABLE, COLUMN_ID, "
        "DATA_DEFAULT, DATA_LENGTH, CASE WHEN DATA_TYPE IN ('VARCHAR2', 'CHAR', 'NVARCHAR2', 'NCHAR') THEN 'B' END "
        "FROM dict.\"XE$COL\"%2");
    const char *colCols = "TABLE_NAME:S,COLUMN_NAME:S,DATA_TYPE:S,DATA_LENGTH:I,DATA_PRECISION:I,DATA_SCALE:I,"
                          "NULLABLE:S,COLUMN_ID:I,DATA_DEFAULT:S,CHAR_LENGTH:I,CHAR_USED:S";
    addOwned("TAB_COLUMNS", colCols, cols);
    // The same columns and query as USER_TAB_COLUMNS, registered under a second name.
    add("USER_TAB_COLS", colCols, cols.arg(QString(), userFilter));

    // TEMPORARY is taken from the index's table, with 'N' when no such table row is found. The
    // aggregate max yields one row even over nothing, so FUNCIDX_STATUS is NULL for an index
    // without expressions. XE$IND must stay without an alias, since the subqueries refer to it by
    // its own name. The second half adds the indexes that belong to LOB columns.
    const QString indexes = QStringLiteral(
        "SELECT %1INDEX_NAME, INDEX_TYPE, TABLE_OWNER, TABLE_NAME, 'TABLE', UNIQUENESS, 'DISABLED', TABLESPACE_NAME, "
        "INI_TRANS, MAX_TRANS, PCT_FREE, LOGGING, STATUS, LAST_ANALYZED, "
        "coalesce((SELECT t.TEMPORARY FROM dict.\"XE$TAB\" t WHERE t.OWNER = \"XE$IND\".TABLE_OWNER AND "
        "t.TABLE_NAME = \"XE$IND\".TABLE_NAME), 'N'), GENERATED, "
        "(SELECT max(e.STATUS) FROM dict.\"XE$IND_EXPR\" e WHERE e.OWNER = \"XE$IND\".OWNER AND "
        "e.INDEX_NAME = \"XE$IND\".INDEX_NAME) FROM dict.\"XE$IND\"%2 "
        "UNION ALL SELECT %1INDEX_NAME, 'LOB', OWNER, TABLE_NAME, 'TABLE', 'UNIQUE', 'DISABLED', TABLESPACE_NAME, 2, 255, "
        "NULL, 'YES', 'VALID', NULL, 'N', 'Y', NULL FROM dict.\"XE$LOB\"%2");
    const char *indCols = "INDEX_NAME:S,INDEX_TYPE:S,TABLE_OWNER:S,TABLE_NAME:S,TABLE_TYPE:S,UNIQUENESS:S,COMPRESSION:S,"
                          "TABLESPACE_NAME:S,INI_TRANS:I,MAX_TRANS:I,PCT_FREE:I,LOGGING:S,STATUS:S,LAST_ANALYZED:D,"
                          "TEMPORARY:S,GENERATED:S,FUNCIDX_STATUS:S";
    addOwned("INDEXES", indCols, indexes);
    // The expressions of function-based indexes.
    const QString indExpr = QStringLiteral("SELECT %1INDEX_NAME, %2TABLE_NAME, COLUMN_EXPRESSION, COLUMN_POSITION "
                                           "FROM dict.\"XE$IND_EXPR\"%3");
    add("USER_IND_EXPRESSIONS", "INDEX_NAME:S,TABLE_NAME:S,COLUMN_EXPRESSION:S,COLUMN_POSITION:I",
        indExpr.arg(QString(), QString(), userFilter));
    // Here the markers take two different owners, that of the index and that of its table, which
    // is why addOwned with its single owner column does not fit.
    add("ALL_IND_EXPRESSIONS", "INDEX_OWNER:S,INDEX_NAME:S,TABLE_OWNER:S,TABLE_NAME:S,COLUMN_EXPRESSION:S,COLUMN_POSITION:I",
        indExpr.arg(QStringLiteral("OWNER, "), QStringLiteral("TABLE_OWNER, "), QString()));

    // Makes a row function for the views that show one row per column of an index or constraint.
    // The dictionary keeps those columns as one comma list: COLUMNS "ID,NAME" with DESCEND
    // "ASC,DESC" becomes ID at position 1 with ASC and NAME at position 2 with DESC.
    auto listRows = [](const QString &sql, bool all, bool withDesc) {
        // The query and flags are captured by value, because the returned function is stored in
        // the view table and runs long after buildViews has returned.
        return [sql, all, withDesc](XeServerSession &s) {
            Rows rows;
            const QList<QVariantList> src = XeRows(s.Db(), sql, all ? QVariantList{} : QVariantList{s.UserName()});
            for (const QVariantList &r : src) {
                // r: owner, name, table, columns (comma list), descend list
                const QStringList list = r[3].toString().split(u',', Qt::SkipEmptyParts);
                const QStringList desc = withDesc ? r[4].toString().split(u',', Qt::SkipEmptyParts) : QStringList();
                for (int i = 0; i < list.size(); ++i) {
                    QVariantList row;
                    if (all)
                        row << r[0];
                    row << r[1] << r[2] << list[i] << i + 1;
                    // Index views get COLUMN_LENGTH, given as 0, and the direction, which is ASC
                    // when the list has no entry for this column. Constraint views end at the
                    // position.
                    if (withDesc)
                        row << 0 << desc.value(i, QStringLiteral("ASC"));
                    if (all && withDesc)
                        row << r[0];
                    rows.append(row);
                }
            }
            return rows;
        };
    };
    // These queries go straight to XeRows with a "?" and its value. The :user marker is rewritten
    // by Materialize for the Sql of a spec alone and would not be replaced here.
    const QString indexSql = QStringLiteral("SELECT OWNER, INDEX_NAME, TABLE_NAME, COLUMNS, DESCEND FROM dict.\"XE$IND\"");
    add("USER_IND_COLUMNS", "INDEX_NAME:S,TABLE_NAME:S,COLUMN_NAME:S,COLUMN_POSITION:I,COLUMN_LENGTH:I,DESCEND:S", QString(),
        listRows(indexSql + QStringLiteral(" WHERE OWNER = ?"), false, true));
    add("ALL_IND_COLUMNS",
        "INDEX_OWNER:S,INDEX_NAME:S,TABLE_NAME:S,COLUMN_NAME:S,COLUMN_POSITION:I,COLUMN_LENGTH:I,DESCEND:S,TABLE_OWNER:S",
        QString(), listRows(indexSql, true, true));
    // The NULL fills the place of the descend list, so that both queries have the five columns
    // listRows describes; it is not read when withDesc is false.
    const QString consSql = QStringLiteral("SELECT OWNER, CONSTRAINT_NAME, TABLE_NAME, COLUMNS, NULL FROM dict.\"XE$CONS\"");
    add("USER_CONS_COLUMNS", "CONSTRAINT_NAME:S,TABLE_NAME:S,COLUMN_NAME:S,POSITION:I", QString(),
        listRows(consSql + QStringLiteral(" WHERE OWNER = ?"), false, false));
    add("ALL_CONS_COLUMNS", "OWNER:S,CONSTRAINT_NAME:S,TABLE_NAME:S,COLUMN_NAME:S,POSITION:I", QString(),
        listRows(consSql, true, false));

    // OWNER is shown in the USER_ view as well, so the three views share one column list and
    // differ in the filter alone; addOwned would leave the column out. DEFERRABLE and DEFERRED are
    // quoted because they are keywords in SQLite. INDEX_OWNER is NULL when the constraint has no
    // index.
    const QString cons = QStringLiteral(
        "SELECT OWNER, CONSTRAINT_NAME, CONSTRAINT_TYPE, TABLE_NAME, SEARCH_CONDITION, R_OWNER, R_CONSTRAINT_NAME, "
        "DELETE_RULE, STATUS, \"DEFERRABLE\", \"DEFERRED\", VALIDATED, GENERATED, NULL, 'NOT RELY', LAST_CHANGE, "
        "CASE WHEN INDEX_NAME IS NOT NULL THEN OWNER END, INDEX_NAME FROM dict.\"XE$CONS\"%1");
    const char *consCols = "OWNER:S,CONSTRAINT_NAME:S,CONSTRAINT_TYPE:S,TABLE_NAME:S,SEARCH_CONDITION:S,R_OWNER:S,"
                           "R_CONSTRAINT_NAME:S,DELETE_RULE:S,STATUS:S,DEFERRABLE:S,DEFERRED:S,VALIDATED:S,GENERATED:S,"
                           "BAD:S,RELY:S,LAST_CHANGE:D,INDEX_OWNER:S,INDEX_NAME:S";
    add("USER_CONSTRAINTS", consCols, cons.arg(userFilter));
    add("ALL_CONSTRAINTS", consCols, cons.arg(QString()));
    add("DBA_CONSTRAINTS", consCols, cons.arg(QString()));

    const QString lobs = QStringLiteral("SELECT %1TABLE_NAME, COLUMN_NAME, SEGMENT_NAME, TABLESPACE_NAME, INDEX_NAME, 8192, 10, "
                                        "'NO', 'YES', 'YES' FROM dict.\"XE$LOB\"%2");
    const char *lobCols = "TABLE_NAME:S,COLUMN_NAME:S,SEGMENT_NAME:S,TABLESPACE_NAME:S,INDEX_NAME:S,CHUNK:I,PCTVERSION:I,"
                          "CACHE:S,LOGGING:S,IN_ROW:S";
    addOwned("LOBS", lobCols, lobs);

    // A stored maximum of 0 means that no limit is kept, and a very large number is shown in its
    // place.
    const QString seqs = QStringLiteral(
        "SELECT %1SEQUENCE_NAME, MIN_VALUE, CASE WHEN MAX_VALUE = 0 THEN 999999999999999999999999999 ELSE MAX_VALUE END, "
        "INCREMENT_BY, CYCLE_FLAG, 'N', CACHE_SIZE, LAST_NUMBER FROM dict.\"XE$SEQ\"%2");
    const char *seqCols = "SEQUENCE_NAME:S,MIN_VALUE:N,MAX_VALUE:N,INCREMENT_BY:N,CYCLE_FLAG:S,ORDER_FLAG:S,CACHE_SIZE:N,LAST_NUMBER:N";
    addOwned("SEQUENCES", seqCols, seqs, false, "SEQUENCE_OWNER:S,");

    const QString views = QStringLiteral("SELECT %1VIEW_NAME, length(TEXT), TEXT FROM dict.\"XE$VIEW\"%2");
    addOwned("VIEWS", "VIEW_NAME:S,TEXT_LENGTH:I,TEXT:C", views, false);

    add("USER_SOURCE", "NAME:S,TYPE:S,LINE:I,TEXT:S", QString(), [](XeServerSession &s) { return sourceRows(s, false); });
    add("ALL_SOURCE", "OWNER:S,NAME:S,TYPE:S,LINE:I,TEXT:S", QString(), [](XeServerSession &s) { return sourceRows(s, true); });
    const QString errors = QStringLiteral("SELECT %1NAME, TYPE, SEQUENCE, LINE, POSITION, TEXT, 'ERROR', 0 FROM dict.\"XE$ERROR\"%2");
    const char *errCols = "NAME:S,TYPE:S,SEQUENCE:I,LINE:I,POSITION:I,TEXT:S,ATTRIBUTE:S,MESSAGE_NUMBER:I";
    addOwned("ERRORS", errCols, errors, false);
    // The type joins timing and level, as in "BEFORE EACH ROW", and the stored event list
    // "INSERT,UPDATE" is shown as "INSERT OR UPDATE".
    const QString triggers = QStringLiteral(
        "SELECT %1TRIGGER_NAME, TIMING || CASE EACH_ROW WHEN 'Y' THEN ' EACH ROW' ELSE ' STATEMENT' END, "
        "replace(EVENTS, ',', ' OR '), TABLE_OWNER, 'TABLE', TABLE_NAME, NULL, "
        "'REFERENCING NEW AS ' || NEW_NAME || ' OLD AS ' || OLD_NAME, WHEN_CLAUSE, STATUS, DESCRIPTION, 'PL/SQL', "
        "TRIGGER_BODY FROM dict.\"XE$TRIG\"%2");
    const char *trigCols = "TRIGGER_NAME:S,TRIGGER_TYPE:S,TRIGGERING_EVENT:S,TABLE_OWNER:S,BASE_OBJECT_TYPE:S,TABLE_NAME:S,"
                           "COLUMN_NAME:S,REFERENCING_NAMES:S,WHEN_CLAUSE:S,STATUS:S,DESCRIPTION:S,ACTION_TYPE:S,TRIGGER_BODY:S";
    addOwned("TRIGGERS", trigCols, triggers);
    // Package bodies are left out so that a package with a specification and a body is listed
    // once.
    add("USER_PROCEDURES", "OBJECT_NAME:S,PROCEDURE_NAME:S,OBJECT_TYPE:S",
        QStringLiteral("SELECT NAME, NULL, TYPE FROM dict.\"XE$SOURCE\" WHERE OWNER = :user AND TYPE <> 'PACKAGE BODY'"));

    add("USER_USERS", "USERNAME:S,USER_ID:I,ACCOUNT_STATUS:S,DEFAULT_TABLESPACE:S,TEMPORARY_TABLESPACE:S,CREATED:D",
        QStringLiteral("SELECT USERNAME, USER_ID, ACCOUNT_STATUS, DEFAULT_TABLESPACE, TEMPORARY_TABLESPACE, CREATED "
                       "FROM dict.\"XE$USER\" WHERE USERNAME = :user"));
    add("ALL_USERS", "USERNAME:S,USER_ID:I,CREATED:D",
        QStringLiteral("SELECT USERNAME, USER_ID, CREATED FROM dict.\"XE$USER\""));
    add("DBA_USERS",
        "USERNAME:S,USER_ID:I,PASSWORD:S,ACCOUNT_STATUS:S,DEFAULT_TABLESPACE:S,TEMPORARY_TABLESPACE:S,CREATED:D,PROFILE:S",
        QStringLiteral("SELECT USERNAME, USER_ID, NULL, ACCOUNT_STATUS, DEFAULT_TABLESPACE, TEMPORARY_TABLESPACE, CREATED, "
                       "'DEFAULT' FROM dict.\"XE$USER\""));
    add("USER_ROLE_PRIVS", "USERNAME:S,GRANTED_ROLE:S,ADMIN_OPTION:S,DEFAULT_ROLE:S,OS_GRANTED:S",
        QStringLiteral("SELECT GRANTEE, ROLE, ADMIN_OPTION, 'YES', 'NO' FROM dict.\"XE$ROLE_GRANT\" WHERE GRANTEE = :user"));
    add("DBA_ROLE_PRIVS", "GRANTEE:S,GRANTED_ROLE:S,ADMIN_OPTION:S,DEFAULT_ROLE:S",
        QStringLiteral("SELECT GRANTEE, ROLE, ADMIN_OPTION, 'YES' FROM dict.\"XE$ROLE_GRANT\""));
    add("DBA_ROLES", "ROLE:S,PASSWORD_REQUIRED:S", QStringLiteral("SELECT ROLE, 'NO' FROM dict.\"XE$ROLE\""));
    // XE$GRANT holds object and system privileges together; this view and USER_SYS_PRIVS divide it
    // by opposite tests on OBJECT_NAME. Object grants show to the owner as well as to the grantee,
    // so :user occurs twice.
    add("USER_TAB_PRIVS", "GRANTEE:S,OWNER:S,TABLE_NAME:S,GRANTOR:S,PRIVILEGE:S",
        QStringLiteral("SELECT GRANTEE, OWNER, OBJECT_NAME, GRANTOR, PRIVILEGE FROM dict.\"XE$GRANT\" WHERE OBJECT_NAME <> '' "
                       "AND (OWNER = :user OR GRANTEE = :user)"));
    add("USER_SYS_PRIVS", "USERNAME:S,PRIVILEGE:S,ADMIN_OPTION:S",
        QStringLiteral("SELECT GRANTEE, PRIVILEGE, 'NO' FROM dict.\"XE$GRANT\" WHERE OBJECT_NAME = '' AND GRANTEE = :user"));
    // The test on the comment's column name belongs to the join condition. In the WHERE clause it
    // would drop the tables that have no comment, which now appear with NULL.
    add("USER_TAB_COMMENTS", "TABLE_NAME:S,TABLE_TYPE:S,COMMENTS:S",
        QStringLiteral("SELECT t.TABLE_NAME, 'TABLE', c.COMMENTS FROM dict.\"XE$TAB\" t LEFT JOIN dict.\"XE$COMMENT\" c ON "
                       "c.OWNER = t.OWNER AND c.TABLE_NAME = t.TABLE_NAME AND c.COLUMN_NAME = '' WHERE t.OWNER = :user"));
    add("USER_COL_COMMENTS", "TABLE_NAME:S,COLUMN_NAME:S,COMMENTS:S",
        QStringLiteral("SELECT l.TABLE_NAME, l.COLUMN_NAME, c.COMMENTS FROM dict.\"XE$COL\" l LEFT JOIN dict.\"XE$COMMENT\" c ON "
                       "c.OWNER = l.OWNER AND c.TABLE_NAME = l.TABLE_NAME AND c.COLUMN_NAME = l.COLUMN_NAME WHERE l.OWNER = :user"));
    // From the session's catalog (dictionaries of earlier builds have no table of synonyms).
    auto synonymRows = [](bool all) {
        return [all](XeServerSession &s) {
            Rows rows;
            QList<const XeSynonymDef *> list = s.Catalog().Synonyms();
            // The list is a local one of pointers to catalog entries, so sorting it leaves the
            // catalog's own order alone. Owner comes first, then name.
            std::sort(list.begin(), list.end(), [](auto *a, auto *b) {
                return std::tie(a->Owner, a->Name) < std::tie(b->Owner, b->Name);
            });
            for (const XeSynonymDef *d : list) {
                if (!all && d->Owner != s.UserName())
                    continue;
                QVariantList row;
                if (all)
                    row << d->Owner;
                row << d->Name << d->TableOwner << d->TableName << QVariant();
                rows.append(row);
            }
            return rows;
        };
    };
    add("USER_SYNONYMS", "SYNONYM_NAME:S,TABLE_OWNER:S,TABLE_NAME:S,DB_LINK:S", QString(), synonymRows(false));
    add("ALL_SYNONYMS", "OWNER:S,SYNONYM_NAME:S,TABLE_OWNER:S,TABLE_NAME:S,DB_LINK:S", QString(), synonymRows(true));
    add("DBA_SYNONYMS", "OWNER:S,SYNONYM_NAME:S,TABLE_OWNER:S,TABLE_NAME:S,DB_LINK:S", QString(), synonymRows(true));
    // Always empty: Materialize still creates the table, so a query on it succeeds and finds no
    // rows.
    add("USER_RECYCLEBIN", "OBJECT_NAME:S,ORIGINAL_NAME:S,TYPE:S,DROPTIME:S", QString(), [](XeServerSession &) { return Rows(); });
    add("RECYCLEBIN", "OBJECT_NAME:S,ORIGINAL_NAME:S,TYPE:S,DROPTIME:S", QString(), [](XeServerSession &) { return Rows(); });
    add("DBA_DATA_FILES", "FILE_NAME:S,FILE_ID:I,TABLESPACE_NAME:S,BYTES:I,BLOCKS:I,STATUS:S,AUTOEXTENSIBLE:S,MAXBYTES:I",
        QString(), [](XeServerSession &s) { return dbaFileRows(s, false); });
    add("DBA_TEMP_FILES", "FILE_NAME:S,FILE_ID:I,TABLESPACE_NAME:S,BYTES:I,BLOCKS:I,STATUS:S,AUTOEXTENSIBLE:S,MAXBYTES:I",
        QString(), [](XeServerSession &s) { return dbaFileRows(s, true); });
    add("DBA_TABLESPACES", "TABLESPACE_NAME:S,BLOCK_SIZE:I,STATUS:S,CONTENTS:S,LOGGING:S", QString(), tablespaceRows);
    add("USER_TABLESPACES", "TABLESPACE_NAME:S,BLOCK_SIZE:I,STATUS:S,CONTENTS:S,LOGGING:S", QString(), tablespaceRows);
    return v;
}

// Built at the first call and not changed afterwards, so the pointers Find hands out stay valid
// for the rest of the program. C++ makes the initialization of a local static happen once even
// when threads race for it.
const QHash<QString, ViewSpec> &views()
{
    static const QHash<QString, ViewSpec> v = buildViews();
    return v;
}

// Brings the spellings of a V$ view to the one used as key: V_$SESSION, GV$SESSION and GV_$SESSION
// all become V$SESSION and so share one temp table. The prefixes are compared in upper case; other
// names come back unchanged.
QString canonical(const QString &name)
{
    // V_$SESSION is the table behind the public synonym V$SESSION.
    if (name.startsWith(QLatin1String("V_$")))
        return QStringLiteral("V$") + name.mid(3);
    if (name.startsWith(QLatin1String("GV$")))
        return QStringLiteral("V$") + name.mid(3);
    if (name.startsWith(QLatin1String("GV_$")))
        return QStringLiteral("V$") + name.mid(4);
    return name;
}

} // namespace

// Also true for the alias spellings, since Find resolves them.
bool XeDictionary::IsServerView(const QString &name) { return Find(name) != nullptr; }

// Gives null for an unknown name. For an alias the result carries the V$ name, which is what
// TempTable and Materialize build on.
const XeDictView *XeDictionary::Find(const QString &name)
{
    auto it = views().constFind(canonical(name));
    return it == views().constEnd() ? nullptr : &it->View;
}

// The prefix keeps these tables apart from user tables in the temp schema. The quotes are needed
// because names such as V$SESSION contain a dollar sign and are built as one identifier:
// temp."XE$D$V$SESSION".
QString XeDictionary::TempTable(const XeDictView &view)
{
    return QStringLiteral("temp.") + XeQuote(QStringLiteral("XE$D$") + view.Name);
}

// Leaves the view's temp table holding its current rows. The view should be one that Find
// returned: for a name outside the table the spec would have neither query nor function, and
// calling the empty function throws.
void XeDictionary::Materialize(XeServerSession &session, const XeDictView &view)
{
    // value returns a copy; binding it to a const reference keeps that copy alive to the end of
    // the function.
    const ViewSpec &spec = views().value(view.Name);
    sqlite3 *db = session.Db();
    const QString table = TempTable(view);
    const bool created = session.CreatedViews().contains(view.Name);
    // Both conditions are needed: a static view must still be created and filled on its first use.
    if (created && spec.Static)
        return;
    if (!created) {
        QStringList cols;
        // Integer and Number columns get NUMERIC affinity, so values compare as numbers; dates,
        // strings and CLOBs are kept as text.
        for (const XeRelColumn &c : view.Columns)
            cols << XeQuote(c.Name) + (c.Kind == XeKind::Integer || c.Kind == XeKind::Number ? QStringLiteral(" NUMERIC")
                                                                                           : QStringLiteral(" TEXT"));
        // IF NOT EXISTS covers a table that is still there although the session's set does not
        // list it.
        XeExec(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (%2)").arg(XeQuote(QStringLiteral("XE$D$") + view.Name),
                                                                               cols.join(QStringLiteral(", "))));
        session.CreatedViews().insert(view.Name);
    }
    // A table kept through a rollback to a savepoint still holds its rows.
    XeExec(db, QStringLiteral("DELETE FROM %1").arg(table));
    // A spec with a query is filled inside SQLite in one statement, without its rows passing
    // through C++.
    if (!spec.Sql.isEmpty()) {
        QString sql = spec.Sql;
        QVariantList params;
        int at;
        // Turns each :user into a positional marker and adds the user name once per marker, so a
        // query with two of them binds it twice. The 5 is the length of ":user". The search is
        // plain text, so the marker must not appear in a query for another purpose, not even
        // inside a string literal.
        while ((at = sql.indexOf(QLatin1String(":user"))) >= 0) {
            sql.replace(at, 5, QStringLiteral("?"));
            params << session.UserName();
        }
        // arg with two values fills both places in one pass, so a percent sign within the query
        // text is not taken for a marker.
        XeExec(db, QStringLiteral("INSERT INTO %1 %2").arg(table, sql), params);
        return;
    }
    const Rows rows = spec.Fill(session);
    // Returning here is correct because the old rows are already deleted: the table stays, empty.
    if (rows.isEmpty())
        return;
    QStringList marks;
    for (int i = 0; i < view.Columns.size(); ++i)
        marks << QStringLiteral("?");
    // One statement is prepared with a marker per column and used again for each row, which saves
    // parsing the INSERT every time.
    XeStatement st(db, QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(table, marks.join(QStringLiteral(", "))));
    for (const QVariantList &r : rows) {
        // SQLite counts parameters from 1, the list from 0. value gives an invalid QVariant past
        // the end of a short row where indexing would fail. All markers are bound anew, so nothing
        // of the previous row remains.
        for (int i = 0; i < view.Columns.size(); ++i)
            st.Bind(i + 1, r.value(i));
        st.Step();
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        st.Reset();
    }
}

} // namespace xe
