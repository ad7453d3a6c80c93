// The report tables and pck_report of the demo schema, called the way the
// report loader calls them: PL/SQL blocks with named parameters bound to
// the columns of the same names, CLOBs and BLOBs through locators.
#include "Platform/Doa/OracleLob.h"
#include "Platform/Doa/OracleQuery.h"
#include "Platform/Doa/OracleSession.h"
#include "tests/support/TestText.h"
#include "tests/support/XeTestInstance.h"

#include <gtest/gtest.h>

namespace {

// A test logs on with its own session, fills the tables through Call and reads them back through
// Rows. Nothing here commits: the rows are seen because both helpers use the same session.
class ReportSchema : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp only returns from that function. This macro ends this
        // SetUp as well, so no logon is tried with connection data that was never filled in.
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        session.SetLogonUsername(xe.User);
        session.SetLogonPassword(xe.Password);
        session.LogOn();
    }

    // Runs "begin pck_report.<call>(i_x => :x, ...); end;" with string values
    // (a value starting with "clob:" goes in as a CLOB).
    void Call(const QString &procedure, const QList<QPair<QString, QString>> &args)
    {
        QStringList named;
        TOracleQuery q(&session);
        // The query gets bare pointers to the locators, so they must live until Execute has run.
        // Held through unique_ptr, a locator keeps its address when the vector grows.
        std::vector<std::unique_ptr<TLOBLocator>> lobs;
        for (const auto &a : args) {
            // Both %1 are replaced by the same name: menu_id becomes "i_menu_id => :menu_id".
            named << QStringLiteral("i_%1 => :%1").arg(a.first);
            if (a.second.startsWith(QStringLiteral("clob:")) || a.second.startsWith(QStringLiteral("blob:"))) {
                // Both prefixes are five characters long, so mid(5) below leaves the content. A
                // value of "clob:" alone binds an empty LOB, which is not the same as null.
                const int type = a.second.startsWith(QLatin1Char('c')) ? otCLOB : otBLOB;
                lobs.push_back(TLOBLocator::CreateTemporary(&session, type));
                lobs.back()->SetAsBytes(a.second.mid(5).toUtf8());
                q.DeclareVariable(a.first, type);
                q.SetComplexVariable(a.first, lobs.back().get());
            } else {
                q.DeclareVariable(a.first, otString);
                // An empty string is bound as null, so "" in the argument lists below means no
                // value.
                q.SetVariable(a.first, a.second.isEmpty() ? QVariant() : QVariant(a.second));
            }
        }
        // With no arguments the list is empty and the brackets stay, as in
        // pck_report.clear_empty_blob(), which PL/SQL allows.
        q.SetSQL(QStringLiteral("begin\r  pck_report.%1(%2);\rend;").arg(procedure, named.join(QStringLiteral(", "))));
        q.Execute();
    }
    // Returns one line for each row, with the columns joined by "|". A null is written as the word
    // null, so it can be told from an empty text.
    QString Rows(const QString &sql)
    {
        TOracleQuery q(&session);
        q.SetSQL(sql);
        q.Execute();
        QStringList rows;
        for (; !q.Eof(); q.Next()) {
            QStringList cols;
            for (int i = 0; i < q.FieldCount(); ++i)
                cols << (q.FieldIsNull(i) ? QStringLiteral("null") : q.FieldAsString(i));
            rows << cols.join(QLatin1Char('|'));
        }
        return rows.join(QLatin1Char('\n'));
    }

    // Fills the tables of one report. Parents go in before the rows that name their id: menu,
    // folder, form, report, pipeline. The variables come before the query variable and the
    // relation that use them, and the folder and the form before the link and the access rows.
    void LoadOneReport()
    {
        Call(QStringLiteral("menu_insert"), {{"menu_id", "M1"}, {"menu_name", "Звіти"}});
        Call(QStringLiteral("folder_insert"), {{"folder_id", "F1"}, {"menu_id", "M1"}, {"folder_name", "Продажі"}});
        // Three kinds of missing value appear here: pre_script and excel_template are empty LOBs,
        // post_script is null, and is_read_only is passed as null but stored as 0.
        Call(QStringLiteral("form_insert"),
             {{"dfm_id", "D1"}, {"title", "Продажі за місяць"}, {"dfm", "clob:object Form"}, {"pre_script", "clob:"},
              {"post_script", ""}, {"note", ""}, {"is_show", "1"}, {"short_title", "Продажі"}, {"report_icon", "blob:PNG"},
              {"report_type", "1"}, {"excel_template", "blob:"}, {"login", "DEMO"}, {"report_date", ""}, {"is_log", "0"},
              {"is_read_only", ""}});
        Call(QStringLiteral("report_insert"), {{"report_id", "R1"}, {"menu_caption", "Місяць"}, {"dfm_id", "D1"}});
        Call(QStringLiteral("pipeline_insert"), {{"pipeline_id", "P1"}, {"sql_text", "clob:select * from dual"},
                                                 {"pipeline_name", "main"}, {"report_id", "R1"}, {"master_pipeline_id", ""}});
        for (const char *id : {"V1", "V2"})
            Call(QStringLiteral("variables_insert"),
                 {{"variable_id", id}, {"sql_text", ""}, {"var_title", "Дата"}, {"var_type", "3"}, {"var_field_list", ""},
                  {"var_field", ""}, {"is_visible", "1"}, {"var_variants_type", ""}, {"default_value", ""},
                  {"is_centralized", ""}});
        Call(QStringLiteral("query_variables_insert"),
             {{"variable_id", "V1"}, {"report_id", "R1"}, {"caption", "Дата"}, {"variable_order", "1"}});
        Call(QStringLiteral("variables_relation_insert"),
             {{"variable_id_1", "V1"}, {"variable_id_2", "V2"}, {"report_id", "R1"}, {"relation_type_id", "1"}});
        // No order is passed; the procedure sets menu_order itself, 1 for this first form in F1.
        Call(QStringLiteral("dfm_link_insert"), {{"dst_folder_id", "F1"}, {"dfm_id", "D1"}});
        Call(QStringLiteral("report_access_insert"), {{"role_mask", "1000"}, {"dfm_id", "D1"}, {"rm_dfm_access_id", "A1"}});
        Call(QStringLiteral("folder_access_insert"), {{"role_mask", "1"}, {"folder_id", "F1"}, {"rm_folder_access_id", "FA1"}});
    }

    TOracleSession session;
};

TEST_F(ReportSchema, InsertCallsWriteOneRowEach)
{
    LoadOneReport();
    EXPECT_EQ(Rows(QStringLiteral("select menu_id, menu_name from rm_menu")), QStringLiteral("M1|Звіти"));
    EXPECT_EQ(Rows(QStringLiteral("select folder_id, menu_id, folder_name from rm_folder")), QStringLiteral("F1|M1|Продажі"));
    EXPECT_EQ(Rows(QStringLiteral("select dfm_id, title, dfm, is_read_only, is_show from rm_dfm")),
              QStringLiteral("D1|Продажі за місяць|object Form|0|1"));
    EXPECT_EQ(Rows(QStringLiteral("select pipeline_id, report_id, sql_text, pipeline_name from rm_pipeline")),
              QStringLiteral("P1|R1|select * from dual|main"));
    EXPECT_EQ(Rows(QStringLiteral("select variable_id, is_centralized from rm_variables order by 1")),
              QStringLiteral("V1|0\nV2|0"));
    EXPECT_EQ(Rows(QStringLiteral("select variable_id, report_id, caption, variable_order from rm_query_variables")),
              QStringLiteral("V1|R1|Дата|1"));
    EXPECT_EQ(Rows(QStringLiteral("select variable_id_1, variable_id_2, report_id from rm_variables_relation")),
              QStringLiteral("V1|V2|R1"));
    EXPECT_EQ(Rows(QStringLiteral("select folder_id, dfm_id, menu_order from rmfolder_rmdfm")), QStringLiteral("F1|D1|1"));
    EXPECT_EQ(Rows(QStringLiteral("select rm_dfm_access_id, dfm_id, role_mask from rm_dfm_access")),
              QStringLiteral("A1|D1|1000"));
    EXPECT_EQ(Rows(QStringLiteral("select rm_folder_access_id, folder_id from rm_folder_access")), QStringLiteral("FA1|F1"));

    // Empty LOBs stay empty until clear_empty_blob makes them null.
    EXPECT_EQ(Rows(QStringLiteral("select dbms_lob.getlength(pre_script), dbms_lob.getlength(excel_template) from rm_dfm")),
              QStringLiteral("0|0"));
    Call(QStringLiteral("clear_empty_blob"), {});
    // The empty LOBs turn into null, while the icon keeps its 3 bytes and, below, the DFM its
    // text.
    EXPECT_EQ(Rows(QStringLiteral("select pre_script, excel_template, dbms_lob.getlength(report_icon) from rm_dfm")),
              QStringLiteral("null|null|3"));
    EXPECT_EQ(Rows(QStringLiteral("select dfm from rm_dfm")), QStringLiteral("object Form"));
}

TEST_F(ReportSchema, UpdateCallsChangeTheRowTheyAreGiven)
{
    LoadOneReport();
    Call(QStringLiteral("menu_update"), {{"menu_id", "M1"}, {"menu_name", "Усі звіти"}});
    // Unlike form_insert, this call passes no is_read_only. The LOBs are bound again in full, and
    // the new content replaces the old: "object Form" becomes "object Form2".
    Call(QStringLiteral("form_update"),
         {{"dfm_id", "D1"}, {"title", "Нова назва"}, {"dfm", "clob:object Form2"}, {"pre_script", "clob:"},
          {"post_script", ""}, {"note", ""}, {"is_show", "1"}, {"short_title", "Продажі"}, {"report_icon", "blob:PNG"},
          {"report_type", "1"}, {"excel_template", "blob:"}, {"login", "DEMO"}, {"report_date", ""}, {"is_log", "0"}});
    // The update finds the pipeline by its id and is not given the report again; pipeline_order
    // and pipeline_type are passed here and not in the insert.
    Call(QStringLiteral("pipeline_update"), {{"pipeline_id", "P1"}, {"sql_text", "clob:select 2 from dual"},
                                             {"pipeline_name", "main"}, {"pipeline_order", "2"}, {"pipeline_type", ""},
                                             {"master_pipeline_id", ""}});
    // No report id is passed: V1 alone picks the row.
    Call(QStringLiteral("query_variables_update"), {{"variable_id", "V1"}, {"caption", "Дата звіту"}, {"variable_order", "3"}});
    EXPECT_EQ(Rows(QStringLiteral("select menu_name from rm_menu")), QStringLiteral("Усі звіти"));
    EXPECT_EQ(Rows(QStringLiteral("select title, dfm from rm_dfm")), QStringLiteral("Нова назва|object Form2"));
    EXPECT_EQ(Rows(QStringLiteral("select sql_text, pipeline_order from rm_pipeline")), QStringLiteral("select 2 from dual|2"));
    EXPECT_EQ(Rows(QStringLiteral("select caption, variable_order from rm_query_variables")), QStringLiteral("Дата звіту|3"));
}

// The call gets the form id alone, but must also reach the pipeline, the query variable and the
// relation, which name the report R1 and not the form D1.
TEST_F(ReportSchema, FormDeleteAllRemovesTheReportAndKeepsItsAccessRights)
{
    LoadOneReport();
    Call(QStringLiteral("form_delete_all"), {{"dfm_id", "D1"}});
    for (const char *table : {"rm_dfm", "rm_report", "rm_pipeline", "rm_query_variables", "rm_variables_relation",
                              "rmfolder_rmdfm"})
        EXPECT_EQ(Rows(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))), QStringLiteral("0")) << table;
    // The access row still names D1 after its form is gone, so a form inserted again under the
    // same id finds its old rights.
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from rm_dfm_access")), QStringLiteral("1"));
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from rm_menu")), QStringLiteral("1"));
    // variables_insert takes no form or report id, so both variables belong to no form and outlive
    // this one.
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from rm_variables")), QStringLiteral("2"));
}

} // namespace
