// The installer's own statements against a stand-in instance: they must get
// Oracle's answers.
#include "tests/XeStandin/XeFixture.h"

using xe::XeBind;
using xe::XeType;

namespace {

// Lines end in a bare carriage return, so the block also checks that such line ends count as
// blanks. Both sides of the name comparison are upper-cased. When the select finds no row, or more
// than one, the into fails and the others handler sets :result to null, so a caller can't tell a
// missing setting from a duplicated or a null one.
const QString kReadDictSetting = QStringLiteral(
    "  begin\r    select trim(setting_value)\r    into :result\r    from dict_setting\r"
    "    where upper(setting_id)=upper(:setting_name);\r  exception\r    when others then \r"
    "      :result := null;\r  end;");

// An update-or-insert: sql%rowcount holds the row count of the update just run, and 0 leads to the
// insert. :version and :update_key stand in the text twice but are bound once each, so binding has
// to go by name and not by position. The commit is inside the block, so the caller's open
// transaction ends with it.
const QString kOpeningBlock = QStringLiteral(
    "begin\r\n  update dict_setting\r\n     set setting_value = :version\r\n   where setting_id = :update_key;\r\n\r\n"
    "  if sql%rowcount = 0\r\n  then\r\n    insert into dict_setting\r\n      (setting_id, setting_value)\r\n"
    "    values\r\n      (upper(:update_key), :version);\r\n  end if;\r\n\r\n  commit;\r\n\r\nend;");

// The delete comes before the update, so sql%rowcount must report the update alone. If the
// delete's count leaked through, removing one update row would hide a missing program row and skip
// the insert. The blank before the first semicolon is part of what has to parse.
const QString kClosingBlock = QStringLiteral(
    "begin\r\ndelete from dict_setting d where d.setting_id = :update_key ;\r\n\r\n  update dict_setting\r\n"
    "     set setting_value = :version\r\n   where setting_id = :program_key;\r\n\r\n  if sql%rowcount = 0\r\n"
    "  then\r\n    insert into dict_setting\r\n      (setting_id, setting_value)\r\n    values\r\n"
    "      (upper(:program_key), :version);\r\n  end if;\r\n\r\n  commit;\r\n\r\nend;");

// The count runs over DUAL with an exists test, so the answer is 0 or 1 even where several objects
// share a name, as a package and its body do in user_objects.
const QString kObjectExists = QStringLiteral(
    "begin\n  select count(1)\n  into   :V_IS_ORACLE_OBJECT_EXISTS\n  from   dual\n  where  exists (select 1\n"
    "           from   user_objects uo\n           where  uo.object_name = upper(:ORACLE_OBJECT_NAME));\nend;");

// Each element starts with a line feed, extract drops the tags, and ltrim takes off the line feed
// before the first entry. The xmlagg has no order by, so the order of the lines is not fixed.
const QString kVersionList = QStringLiteral(
    "select ltrim(xmlagg(xmlelement(c, chr(10) || t.setting_id || ' = ' || t.setting_value)).extract('//text()')"
    ".getStringVal(), chr(10)) as version_list\r\nfrom   dict_setting t\r\nwhere  t.setting_id like '%VERSION%'\r\n"
    "and    t.setting_value is not null");

// The unquoted alias us comes back as the column name US. Sessions without a user name and killed
// ones that still linger in the view are left out of the count.
const QString kSingleSession = QStringLiteral(
    "select count(*) us from   v$session v where       v.TYPE = 'USER' and      v.username is not null and      "
    "v.STATUS != 'KILLED'");

// Combines dynamic SQL, whose text is joined from the user name and the current time, with a
// package call that takes a bind. The doubled quotes of ordinary SQL are not needed here, since
// the time mask is a literal of its own between the || operators.
const QString kTraceBlock = QStringLiteral(
    "begin\r  execute immediate 'alter session set tracefile_identifier='||user||'_'||to_char(sysdate, "
    "'yyyymmddhh24mi');\r  dbms_random.initialize(:Seed);\rend;");

// Runs the lookup and hands back the value that Execute wrote into the first bind. RESULT goes in
// without a value because the block only assigns it. The bind names are in capitals while the
// block writes them in lower case, so this also needs names to match without regard to case.
QVariant readSetting(xe::XeSession &s, const QString &name)
{
    QList<XeBind> binds{{QStringLiteral("RESULT"), XeType::String, QVariant()},
                        {QStringLiteral("SETTING_NAME"), XeType::String, name}};
    s.Execute(kReadDictSetting, binds);
    return binds[0].Value;
}

} // namespace

class ProgramBlocks : public XeFixture {};

TEST_F(ProgramBlocks, ReadDictSettingAnswersLikeOracle)
{
    auto s = Logon();
    Run(*s, QStringLiteral("insert into dict_setting values ('PADDED', '  2.0.0.1  ')"));
    // 'Twice' and 'TWICE' are different keys to the table, so both inserts succeed, but they are
    // equal once upper-cased. That is how the lookup of "twice" below meets two rows.
    Run(*s, QStringLiteral("insert into dict_setting values ('Twice', 'a')"));
    Run(*s, QStringLiteral("insert into dict_setting values ('TWICE', 'b')"));
    Run(*s, QStringLiteral("commit"));
    struct Case {
        const char *Name;
        QVariant Expected;
    } cases[] = {
        {"PROGRAM_VERSION_DEMO", QStringLiteral("1.0.0.1")},
        {"program_version_demo", QStringLiteral("1.0.0.1")}, // names match without regard to case
        {"padded", QStringLiteral("2.0.0.1")},               // the value comes trimmed
        {"NO_SUCH_SETTING", QVariant()},                      // no row: the handler gives null
        {"twice", QVariant()},                                // two rows: the handler gives null
    };
    for (const Case &c : cases)
        EXPECT_EQ(readSetting(*s, QString::fromLatin1(c.Name)), c.Expected) << c.Name;
}

TEST_F(ProgramBlocks, OpeningBlockInsertsThenUpdatesAndCommits)
{
    auto s = Logon();
    // A second session sees only committed data, so reading through it shows that the block's own
    // commit took effect. Reading through s would pass even without the commit.
    auto other = Logon();
    // The block runs on s each time with a fresh bind list, so nothing written back by one run can
    // reach the next.
    auto opening = [&](const QString &version, const QString &key) {
        QList<XeBind> binds{{QStringLiteral("version"), XeType::String, version},
                            {QStringLiteral("update_key"), XeType::String, key}};
        s->Execute(kOpeningBlock, binds);
    };
    const QString query = QStringLiteral("select setting_value from dict_setting where setting_id = 'UPDATE_VERSION_DEMO'");

    opening(QStringLiteral("1.0.0.2"), QStringLiteral("UPDATE_VERSION_DEMO")); // no row yet: inserted
    EXPECT_EQ(Value(*other, query), QVariant(QStringLiteral("1.0.0.2")));      // and committed

    opening(QStringLiteral("1.0.0.3"), QStringLiteral("UPDATE_VERSION_DEMO")); // updated in place
    EXPECT_EQ(Value(*other, query), QVariant(QStringLiteral("1.0.0.3")));
    // One row after two runs shows that the second run took the update branch and did not insert
    // again.
    EXPECT_EQ(Value(*other, QStringLiteral("select count(*) from dict_setting where setting_id like 'UPDATE%'")).toInt(), 1);

    // The update compares exactly, the insert upper-cases: a lower-case key of an
    // existing row collides with it, as on Oracle.
    QString message;
    // Here the update matches nothing, the row count is 0, and the insert of UPDATE_VERSION_DEMO
    // hits the primary key: ORA-00001. The error number comes back as a plain 1.
    EXPECT_EQ(ErrorCode([&] { opening(QStringLiteral("1.0.0.4"), QStringLiteral("update_version_demo")); }, &message), 1);
    EXPECT_TRUE(message.contains(QLatin1String("DEMO.PK_DICT_SETTING"))) << message.toStdString();
    // The error is raised before the block reaches its commit, so the row keeps the value of the
    // second run.
    EXPECT_EQ(Value(*other, query), QVariant(QStringLiteral("1.0.0.3")));
}

TEST_F(ProgramBlocks, ClosingBlockMovesTheVersionAndCommitsEarlierWork)
{
    auto s = Logon();
    auto other = Logon();
    Run(*s, QStringLiteral("insert into dict_setting values ('UPDATE_VERSION_DEMO', '1.0.0.2')"));
    // This row has nothing to do with the version and is left uncommitted on purpose: it can reach
    // the other session only if the commit inside the block covers the whole transaction, not just
    // the block's own statements.
    Run(*s, QStringLiteral("insert into dict_messages values ('X_TEST', null, 'uncommitted before the block')"));
    QList<XeBind> binds{{QStringLiteral("update_key"), XeType::String, QStringLiteral("UPDATE_VERSION_DEMO")},
                        {QStringLiteral("version"), XeType::String, QStringLiteral("1.0.0.2")},
                        {QStringLiteral("program_key"), XeType::String, QStringLiteral("PROGRAM_VERSION_DEMO")}};
    s->Execute(kClosingBlock, binds);

    EXPECT_EQ(Value(*other, QStringLiteral("select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_DEMO'")),
              QVariant(QStringLiteral("1.0.0.2")));
    EXPECT_EQ(Value(*other, QStringLiteral("select count(*) from dict_setting where setting_id = 'UPDATE_VERSION_DEMO'")).toInt(), 0);
    EXPECT_EQ(Value(*other, QStringLiteral("select count(*) from dict_messages where constraint_name = 'X_TEST'")).toInt(), 1);
}

TEST_F(ProgramBlocks, VersionBlocksWithFormattedValuesRunToo)
{
    auto s = Logon();
    // The values stand in the text as literals instead of binds. The three-argument arg() fills
    // the markers in a single pass, so the percent sign brought in by sql%rowcount is not taken
    // for another marker.
    QString block = QStringLiteral(
        "begin\r\n  update dict_setting\r\n     set setting_value = '%1'\r\n   where setting_id = '%2';\r\n\r\n"
        "  if %3 = 0\r\n  then\r\n    insert into dict_setting\r\n      (setting_id, setting_value)\r\n    values\r\n"
        "      (upper('%2'), '%1');\r\n  end if;\r\n\r\n  commit;\r\n\r\nend;")
                        .arg(QStringLiteral("1.0.0.5"), QStringLiteral("update_version_mod"), QStringLiteral("sql%rowcount"));
    Run(*s, block);
    // The key was given in lower case: the update finds no row, the insert upper-cases the key,
    // and so the row is looked up under its upper-case name.
    EXPECT_EQ(Value(*s, QStringLiteral("select setting_value from dict_setting where setting_id = 'UPDATE_VERSION_MOD'")),
              QVariant(QStringLiteral("1.0.0.5")));
}

TEST_F(ProgramBlocks, ObjectTestFindsObjectsOfTheSchemaWhateverTheirCase)
{
    auto s = Logon();
    // The names cover a table, a package and a procedure, in upper, lower and mixed case, plus one
    // that doesn't exist. The last must give a plain 0, not an error or a null.
    struct Case {
        const char *Name;
        qlonglong Expected;
    } cases[] = {{"DICT_SETTING", 1}, {"dict_setting", 1}, {"Pck_Report", 1}, {"USAGE_STATS_UPSERT", 1}, {"NO_SUCH_OBJECT", 0}};
    for (const Case &c : cases) {
        QList<XeBind> binds{{QStringLiteral("V_IS_ORACLE_OBJECT_EXISTS"), XeType::Integer, QVariant()},
                            {QStringLiteral("ORACLE_OBJECT_NAME"), XeType::String, QString::fromLatin1(c.Name)}};
        s->Execute(kObjectExists, binds);
        EXPECT_EQ(binds[0].Value.toLongLong(), c.Expected) << c.Name;
    }
}

TEST_F(ProgramBlocks, SessionSetUpAfterLogonRuns)
{
    auto s = Logon();
    // The order matters on Oracle: changing NLS_TERRITORY also brings in that territory's default
    // date format, so the explicit format has to come after it.
    for (const char *sql : {"alter session set nls_sort=UKRAINIAN", "alter session set nls_date_language=UKRAINIAN",
                            "alter session set NLS_TERRITORY = UKRAINE",
                            "alter session set nls_date_format='dd.mm.yyyy hh24:mi:ss'"})
        Run(*s, QString::fromLatin1(sql));
    QList<XeBind> seed{{QStringLiteral("Seed"), XeType::Integer, qlonglong(123456)}};
    s->Execute(kTraceBlock, seed);
    Run(*s, QStringLiteral("alter session set events '10046 trace name context forever, level 12'"));
    // The date format now reads and writes the program's dates.
    EXPECT_EQ(Value(*s, QStringLiteral("select to_char(to_date('01.02.2024 10:20:30'), 'yyyy-mm-dd hh24:mi:ss') from dual")),
              QVariant(QStringLiteral("2024-02-01 10:20:30")));
    // With no mask, to_date reads by the session's nls_date_format, so 01.02.2024 above is the
    // first of February. The month name follows nls_date_language, and fm removes the blanks that
    // would otherwise pad it.
    EXPECT_EQ(Value(*s, QStringLiteral("select to_char(to_date('15.03.2024 00:00:00'), 'fmMonth') from dual")),
              QVariant(QStringLiteral("Березень")));
}

TEST_F(ProgramBlocks, VersionListHasOneLinePerVersionSetting)
{
    auto s = Logon();
    // Of these three rows just this one belongs in the list. The next has a null value and is
    // dropped by the is not null test, and SHOW_TIPS doesn't contain VERSION. Together with the
    // existing PROGRAM_VERSION_DEMO that makes two lines.
    Run(*s, QStringLiteral("insert into dict_setting values ('PROGRAM_VERSION_MODULE', '1.0.0.7')"));
    Run(*s, QStringLiteral("insert into dict_setting values ('UPDATE_VERSION_MODULE', null)"));
    Run(*s, QStringLiteral("insert into dict_setting values ('SHOW_TIPS', '1')"));
    const xe::XeResult r = Run(*s, kVersionList);
    // An ASSERT, because the next line indexes the first column and must not run on an empty list.
    ASSERT_EQ(r.Columns.size(), 1);
    EXPECT_EQ(r.Columns[0].Name, QStringLiteral("VERSION_LIST"));
    // The lines are sorted before comparing since the query sets no order. A line feed left at the
    // front would give an empty first entry and fail the comparison, so the ltrim is checked too.
    QStringList lines = r.Rows.value(0).value(0).toString().split(QLatin1Char('\n'));
    lines.sort();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("PROGRAM_VERSION_DEMO = 1.0.0.1"), QStringLiteral("PROGRAM_VERSION_MODULE = 1.0.0.7")}));
}

TEST_F(ProgramBlocks, ExclusiveUseQueryCountsUserSessions)
{
    auto s = Logon();
    const xe::XeResult r = Run(*s, kSingleSession);
    ASSERT_EQ(r.Columns.value(0).Name, QStringLiteral("US"));
    // The asking session counts itself, so 1 means that nobody else is logged on.
    EXPECT_EQ(r.Rows.value(0).value(0).toInt(), 1);
    auto second = Logon();
    EXPECT_EQ(Value(*s, kSingleSession).toInt(), 2);
    // The count must drop as soon as the session disconnects, while the object second still
    // exists.
    second->Disconnect();
    EXPECT_EQ(Value(*s, kSingleSession).toInt(), 1);
}

TEST_F(ProgramBlocks, DeferredConstraintIsCheckedWhenSwitchedBackToImmediate)
{
    auto s = Logon();
    const QString defer = QStringLiteral("begin set_constraint_deferred(:constraint_name); end;");
    const QString immediate = QStringLiteral("begin set_constraint_immediate(:constraint_name); end;");
    auto call = [&](const QString &block) {
        // The same bind list serves both blocks, as each names its one bind :constraint_name.
        QList<XeBind> binds{{QStringLiteral("constraint_name"), XeType::String, QStringLiteral("FK_RM_REPORT_DFM")}};
        s->Execute(block, binds);
    };
    // A child row before its parent is fine while deferred...
    call(defer);
    Run(*s, QStringLiteral("begin pck_report.report_insert(i_report_id => 'R1', i_menu_caption => 'Report', i_dfm_id => 'D1'); end;"));
    Run(*s, QStringLiteral("insert into rm_dfm (dfm_id, title) values ('D1', 'Form')"));
    // Switching back to immediate checks the rows already written. D1 exists by now, so R1 passes;
    // without the rm_dfm insert above this call would fail as the one for R2 does below.
    call(immediate);
    Run(*s, QStringLiteral("commit"));
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from rm_report where dfm_id = 'D1'")).toInt(), 1);

    // ...an orphan is reported when checking resumes, and at commit.
    call(defer);
    Run(*s, QStringLiteral("insert into rm_report (report_id, dfm_id) values ('R2', 'NOPE')"));
    QString message;
    // ORA-02291, parent key not found. The failed switch leaves the constraint deferred and the
    // orphan row in place, so the commit that follows has to check it once more.
    EXPECT_EQ(ErrorCode([&] { call(immediate); }, &message), 2291);
    EXPECT_TRUE(message.contains(QLatin1String("DEMO.FK_RM_REPORT_DFM"))) << message.toStdString();
    // ORA-02091 says that the commit turned into a rollback, which is why R2 is gone in the next
    // check.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("commit")); }), 2091);
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from rm_report where report_id = 'R2'")).toInt(), 0);
    // Immediate checking is back after the transaction.
    EXPECT_EQ(ErrorCode([&] { Run(*s, QStringLiteral("insert into rm_report (report_id, dfm_id) values ('R3', 'NOPE')")); }), 2291);
}

TEST_F(ProgramBlocks, SchemaProceduresDoTheirWork)
{
    auto s = Logon();
    QList<XeBind> prefs{{QStringLiteral("setting_id"), XeType::String, QStringLiteral("show_additional_version")},
                        {QStringLiteral("setting_value"), XeType::String, QStringLiteral("Y")}};
    const QString prefBlock = QStringLiteral("begin pck_admin.change_global_preferences(i_setting_id => :setting_id, "
                                             "i_setting_value => :setting_value); end; ");
    s->Execute(prefBlock, prefs);
    // The first call creates the setting and the second must change it. The id is passed in lower
    // case, yet the row is found under the upper-case name.
    prefs[1].Value = QStringLiteral("N");
    s->Execute(prefBlock, prefs);
    EXPECT_EQ(Value(*s, QStringLiteral("select setting_value from dict_setting where setting_id = 'SHOW_ADDITIONAL_VERSION'")),
              QVariant(QStringLiteral("N")));

    const QString usage = QStringLiteral("begin\n  usage_stats_upsert(i_form_name => :FORM_NAME);\nend;");
    // The first call has to create the row and the next two add to it, giving a use_count of 3.
    // The form name keeps its mixed case, unlike the setting ids.
    for (int i = 0; i < 3; ++i) {
        QList<XeBind> b{{QStringLiteral("FORM_NAME"), XeType::String, QStringLiteral("fMainPatchExecute")}};
        s->Execute(usage, b);
    }
    EXPECT_EQ(Value(*s, QStringLiteral("select use_count from usage_stats where form_name = 'fMainPatchExecute'")).toInt(), 3);

    // A whole report goes with form_delete_all; its access rights stay.
    Run(*s, QStringLiteral("begin pck_report.menu_insert(i_menu_id => 'M1', i_menu_name => 'Menu'); "
                           "pck_report.folder_insert(i_folder_id => 'F1', i_menu_id => 'M1', i_folder_name => 'Folder'); end;"));
    // The form goes in before its report because FK_RM_REPORT_DFM is checked at once here.
    // empty_blob() is a value of zero length and not null, which gives clear_empty_blob something
    // to turn into null.
    Run(*s, QStringLiteral("insert into rm_dfm (dfm_id, title, report_icon) values ('D9', 'Form', empty_blob())"));
    Run(*s, QStringLiteral("begin pck_report.report_insert('R9', 'Sub', 'D9'); "
                           "pck_report.pipeline_insert('P9', 'select 1 from dual', 'main', 'R9', null); "
                           "pck_report.dfm_link_insert(i_dst_folder_id => 'F1', i_dfm_id => 'D9'); "
                           "pck_report.report_access_insert('ADMIN', 'D9', 'A9'); end;"));
    Run(*s, QStringLiteral("begin pck_report.clear_empty_blob; end;"));
    EXPECT_TRUE(Value(*s, QStringLiteral("select count(*) from rm_dfm where dfm_id = 'D9' and report_icon is null")).toInt() == 1);
    // No menu order was passed to dfm_link_insert; the first form linked into a folder gets 1.
    EXPECT_EQ(Value(*s, QStringLiteral("select menu_order from rmfolder_rmdfm where dfm_id = 'D9'")).toInt(), 1);
    QList<XeBind> del{{QStringLiteral("i_dfm_id"), XeType::String, QStringLiteral("D9")}};
    s->Execute(QStringLiteral("begin pck_report.form_delete_all(i_dfm_id => :i_dfm_id); end;"), del);
    // Counts can't be negative, so a sum of 0 proves that the form, its report, the report's
    // pipeline and the folder link are all gone. The pipeline hangs on R9, not on D9 directly, so
    // the delete has to go through the report.
    EXPECT_EQ(Value(*s, QStringLiteral("select (select count(*) from rm_dfm where dfm_id = 'D9') + (select count(*) from rm_report "
                                       "where dfm_id = 'D9') + (select count(*) from rm_pipeline where report_id = 'R9') + "
                                       "(select count(*) from rmfolder_rmdfm where dfm_id = 'D9') from dual")).toInt(),
              0);
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from rm_dfm_access where dfm_id = 'D9'")).toInt(), 1);
}

TEST_F(ProgramBlocks, ServiceScriptsRunAndMoveIndexesAndLobs)
{
    auto s = Logon();
    // The order has a reason: on Oracle, moving a LOB with alter table move also moves the table
    // and leaves its indexes unusable, and the third script rebuilds them. The second and third
    // scripts swallow the errors of single objects and go on; the first has no handler, so one
    // failed rebuild ends it.
    const QStringList scripts = {
        QStringLiteral("declare cursor c is select ui.* from user_indexes ui, user_tables ut where ui.index_type not in "
                       "('LOB', 'IOT - TOP') and ut.table_name = ui.table_name and ui.tablespace_name not in ('TVL_INDEX') "
                       "and ut.temporary = 'N'; v c%rowtype; begin open c; loop fetch c into v; exit when c%notfound; "
                       "dbms_output.put_line(v.index_name); execute immediate 'ALTER INDEX '||v.table_owner||'.'||v.index_name||"
                       "' REBUILD ' || ' LOGGING'|| ' PCTFREE '||v.pct_free|| ' INITRANS '||v.ini_trans|| ' MAXTRANS '||"
                       "v.max_trans|| ' TABLESPACE TVL_INDEX'; end loop; close c; end;"),
        QStringLiteral("declare cursor c is select ul.table_name, ul.column_name, ul.tablespace_name from user_lobs ul where "
                       "ul.tablespace_name <> 'TVL_BLOB'; v c%rowtype; begin open c; loop fetch c into v; exit when "
                       "c%notfound; begin execute immediate 'alter table ' || v.table_name || ' move lob(' || "
                       "v.column_name || ') store as (tablespace tvl_blob)'; exception when others then null; end; end "
                       "loop; close c; end;"),
        QStringLiteral("declare cursor c is select * from all_indexes where owner = user; v c%rowtype; begin open c; loop "
                       "fetch c into v; exit when c%notfound; begin execute immediate 'ALTER INDEX '||v.owner||'.'||"
                       "v.index_name||' REBUILD '; exception when others then null; end; end loop; close c; end;"),
        QStringLiteral("begin dbms_utility.compile_schema(user); end;"),
        QStringLiteral("begin for c in (select table_name from user_tables) loop execute immediate 'analyze table '||"
                       "c.table_name||' compute statistics'; end loop; end;"),
        QStringLiteral("begin execute immediate ('purge recyclebin'); end;"),
    };
    // put_line keeps nothing while output is disabled, so the buffer must be enabled before the
    // first script prints into it.
    Run(*s, QStringLiteral("begin dbms_output.enable(100000); end;"));
    // A result of 0 means that no error was raised. The first 60 characters of the script tell
    // which one failed.
    for (const QString &script : scripts)
        EXPECT_EQ(ErrorCode([&] { Run(*s, script); }), 0) << script.left(60).toStdString();

    // Running without an error proves little for scripts that swallow errors, so the dictionary is
    // asked whether the indexes, the LOBs and the table statistics really changed.
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from user_indexes where index_type <> 'LOB' and tablespace_name <> 'TVL_INDEX'")).toInt(), 0);
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from user_lobs where tablespace_name <> 'TVL_BLOB'")).toInt(), 0);
    EXPECT_EQ(Value(*s, QStringLiteral("select count(*) from user_tables where last_analyzed is null")).toInt(), 0);
    // 850 printed the name of every index it moved.
    QList<XeBind> line{{QStringLiteral("line"), XeType::String, QVariant()}, {QStringLiteral("status"), XeType::Integer, QVariant()}};
    s->Execute(QStringLiteral("begin dbms_output.get_line(:line, :status); end;"), line);
    // get_line sets the status to 0 when it returned a line and to 1 when the buffer was empty.
    EXPECT_EQ(line[1].Value.toInt(), 0);
    // The script's cursor has no order by, so the first name printed may be that of an ordinary
    // index, a primary key or a unique key.
    EXPECT_TRUE(line[0].Value.toString().startsWith(QLatin1String("IX_")) || line[0].Value.toString().startsWith(QLatin1String("PK_")) ||
                line[0].Value.toString().startsWith(QLatin1String("UK_")))
        << line[0].Value.toString().toStdString();
}
