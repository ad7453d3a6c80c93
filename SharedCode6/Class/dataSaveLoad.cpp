/*
 * Builds the datasets and queries the report loader writes through, from a table of definitions.
 * The constructor makes one dataset per definition and gives it a handler; a posted row waits in
 * the cache until the updates are applied, and then the handler turns it into a call of a
 * pck_report procedure. Handlers that run before a post fill in ids out of the combined keys. The
 * module owns all its datasets and queries, and the public pointers are views of them that end
 * with it.
 */
#include "SharedCode6/Class/dataSaveLoad.h"

#include "Platform/Doa/OracleLob.h"
#include "Platform/Doa/OracleQuery.h"
#include "Platform/Doa/OracleSession.h"
#include "Platform/Vcl/SysUtils.h"
#include "SharedCode6/Lib/dataMain.h"

#include <QRegularExpression>

namespace {

// One dataset of the module: its rows, fields (name:type:size with S
// string, I integer, M CLOB, B BLOB, D date-time), key and the two calls.
// The rows carry their ROWID: the datasets are writable. A call lists its parameters; "i_x" is bound to the field X, "i_x=y" to
// the field Y, and "i_x=expr(:y)" puts the expression in place of ":y".
struct TDataSetDef {
    // Becomes the dataset's name and appears in the error text when a change is refused.
    const char *name;
    // A query containing ":dfm_id" gets that variable declared by the constructor, and its user
    // must set it before opening.
    const char *sql;
    // The size matters beyond storage: the report loader takes strings declared above 400 from
    // files of their own.
    const char *fields;
    // Returned by KeyField. It names one column, which is why some queries build a combined one
    // such as report_id_pipeline_id.
    const char *key;
    const char *insertProc;
    const char *insertArgs;
    // When this is empty, a changed row is refused with an error instead of being sent.
    const char *updateProc;
    const char *updateArgs;
};

// The order must be that of the targets array in the constructor, which pairs the two by position.
// A field reaches the database only through the argument lists: USER_NAME is declared for
// odsLoadDFM but no call passes it, so it just carries a value from the archive to the loader.
const TDataSetDef Defs[] = {
    {"odsLoadMenu", "select rowid, menu_id, menu_name from rm_menu", "MENU_ID:S:12,MENU_NAME:S:200", "MENU_ID",
     "menu_insert", "i_menu_id,i_menu_name", "menu_update", "i_menu_id,i_menu_name"},
    {"odsLoadFolder", "select rowid, folder_id, menu_id, folder_name from rm_folder",
     "FOLDER_ID:S:12,MENU_ID:S:12,FOLDER_NAME:S:200", "FOLDER_ID", "folder_insert", "i_folder_id,i_menu_id,i_folder_name",
     "folder_update", "i_folder_id,i_menu_id,i_folder_name"},
    {"odsLoadDFM",
     "select rowid, dfm_id, title, dfm, pre_script, post_script, note, is_show, short_title, report_icon, report_type,\r\n"
     "       excel_template, login, report_date, is_log, is_read_only, null user_name\r\n"
     "  from rm_dfm\r\n"
     " where dfm_id = :dfm_id",
     "DFM_ID:S:12,TITLE:S:200,DFM:M:0,PRE_SCRIPT:M:0,POST_SCRIPT:M:0,NOTE:S:4000,IS_SHOW:I:0,SHORT_TITLE:S:200,"
     "REPORT_ICON:B:0,REPORT_TYPE:I:0,EXCEL_TEMPLATE:B:0,LOGIN:S:30,REPORT_DATE:D:0,IS_LOG:I:0,IS_READ_ONLY:I:0,"
     "USER_NAME:S:30",
     "DFM_ID", "form_insert",
     "i_dfm_id,i_title,i_dfm,i_pre_script,i_post_script,i_note,i_is_show,i_short_title,i_report_icon,i_report_type,"
     "i_excel_template,i_login,i_report_date,i_is_log,i_is_read_only",
     "form_update",
     "i_dfm_id,i_title,i_dfm,i_pre_script,i_post_script,i_note,i_is_show,i_short_title,i_report_icon,i_report_type,"
     "i_excel_template,i_login,i_report_date,i_is_log"},
    {"odsLoadReport", "select rowid, report_id, menu_caption, dfm_id from rm_report where dfm_id = :dfm_id",
     "REPORT_ID:S:12,MENU_CAPTION:S:80,DFM_ID:S:12", "REPORT_ID", "report_insert", "i_report_id,i_menu_caption,i_dfm_id",
     "report_update", "i_report_id,i_menu_caption,i_dfm_id"},
    {"odsLoadPipeline",
     "select p.rowid, p.pipeline_id, p.report_id, p.sql_text, p.pipeline_name, p.pipeline_order, p.pipeline_type,\r\n"
     "       p.master_pipeline_id, p.report_id || '_' || p.pipeline_id report_id_pipeline_id\r\n"
     "  from rm_pipeline p\r\n"
     " where p.report_id in (select r.report_id from rm_report r where r.dfm_id = :dfm_id)",
     "PIPELINE_ID:S:12,REPORT_ID:S:12,SQL_TEXT:M:0,PIPELINE_NAME:S:40,PIPELINE_ORDER:I:0,PIPELINE_TYPE:I:0,"
     "MASTER_PIPELINE_ID:S:12,REPORT_ID_PIPELINE_ID:S:25",
     "REPORT_ID_PIPELINE_ID", "pipeline_insert", "i_pipeline_id,i_sql_text,i_pipeline_name,i_report_id,i_master_pipeline_id",
     "pipeline_update", "i_pipeline_id,i_sql_text,i_pipeline_name,i_pipeline_order,i_pipeline_type,i_master_pipeline_id"},
    {"odsLoadVariables",
     "select rowid, variable_id, sql_text, var_title, var_type, var_field_list, var_field, is_visible, var_variants_type,\r\n"
     "       default_value, is_centralized\r\n"
     "  from rm_variables",
     "VARIABLE_ID:S:12,SQL_TEXT:S:4000,VAR_TITLE:S:200,VAR_TYPE:I:0,VAR_FIELD_LIST:S:4000,VAR_FIELD:S:100,"
     "IS_VISIBLE:I:0,VAR_VARIANTS_TYPE:I:0,DEFAULT_VALUE:S:4000,IS_CENTRALIZED:I:0",
     "VARIABLE_ID", "variables_insert",
     "i_variable_id,i_sql_text,i_var_title,i_var_type,i_var_field_list,i_var_field,i_is_visible,i_var_variants_type,"
     "i_default_value,i_is_centralized=nvl(:is_centralized,0)",
     "variables_update",
     "i_variable_id,i_sql_text,i_var_title,i_var_type,i_var_field_list,i_var_field,i_is_visible,i_var_variants_type,"
     "i_default_value"},
    {"odsLoadQueryVariable",
     "select q.rowid, q.variable_id, q.report_id, q.caption, q.variable_order,\r\n"
     "       r.dfm_id || '_' || q.report_id || '_' || q.variable_id dfm_report_variables_id, null pipeline_id\r\n"
     "  from rm_query_variables q, rm_report r\r\n"
     " where r.report_id = q.report_id\r\n"
     "   and r.dfm_id = :dfm_id",
     "VARIABLE_ID:S:12,REPORT_ID:S:12,CAPTION:S:80,VARIABLE_ORDER:I:0,DFM_REPORT_VARIABLES_ID:S:38,PIPELINE_ID:S:12",
     "DFM_REPORT_VARIABLES_ID", "query_variables_insert", "i_variable_id,i_report_id,i_caption,i_variable_order",
     "query_variables_update", "i_variable_id,i_caption,i_variable_order"},
    {"odsLoadReportAccess", "select rowid, rm_dfm_access_id, dfm_id, role_mask from rm_dfm_access where dfm_id = :dfm_id",
     "RM_DFM_ACCESS_ID:S:12,DFM_ID:S:12,ROLE_MASK:S:40", "DFM_ID", "report_access_insert",
     "i_role_mask,i_dfm_id,i_rm_dfm_access_id", "report_access_update", "i_role_mask,i_dfm_id,i_rm_dfm_access_id"},
    {"odsLoadFolderAccess",
     "select rowid, rm_folder_access_id, folder_id, role_mask\r\n"
     "  from rm_folder_access\r\n"
     " where folder_id in (select l.folder_id from rmfolder_rmdfm l where l.dfm_id = :dfm_id)",
     "RM_FOLDER_ACCESS_ID:S:12,FOLDER_ID:S:12,ROLE_MASK:S:40", "", "folder_access_insert",
     "i_role_mask,i_folder_id,i_rm_folder_access_id", "folder_access_update", "i_role_mask,i_folder_id,i_rm_folder_access_id"},
    {"odsLoadLinks", "select rowid, rmfolder_rmdfm_id, folder_id, dfm_id, menu_order from rmfolder_rmdfm where dfm_id = :dfm_id",
     "RMFOLDER_RMDFM_ID:S:12,FOLDER_ID:S:12,DFM_ID:S:12,MENU_ORDER:I:0", "RMFOLDER_RMDFM_ID", "dfm_link_insert",
     "i_dst_folder_id=folder_id,i_dfm_id", "", ""},
    {"odsLoadVarRelations",
     "select rowid, rm_variablesrelation_id, variable_id_1, variable_id_2, report_id, relation_type_id\r\n"
     "  from rm_variables_relation\r\n"
     " where report_id in (select r.report_id from rm_report r where r.dfm_id = :dfm_id)",
     "RM_VARIABLESRELATION_ID:S:12,VARIABLE_ID_1:S:12,VARIABLE_ID_2:S:12,REPORT_ID:S:12,RELATION_TYPE_ID:I:0",
     "RM_VARIABLESRELATION_ID", "variables_relation_insert", "i_variable_id_1,i_variable_id_2,i_report_id,i_relation_type_id",
     "", ""},
};

// Any letter without a case of its own, "S" among them, means a string. The split between "M" and
// "B" decides later whether the content is decoded as text or kept as bytes.
TFieldType FieldTypeOf(QChar code)
{
    switch (code.unicode()) {
    case 'I':
        return ftInteger;
    case 'M':
        return ftMemo;
    case 'B':
        return ftBlob;
    case 'D':
        return ftDateTime;
    default:
        return ftString;
    }
}

// Runs "begin pck_report.<proc>(i_a => :a, ...); end;" with the record's
// field values.
void CallProcedure(TDataSet &dataSet, TOracleSession *session, const QString &proc, const QString &args)
{
    // The locators are bound by plain pointer, so they are held in a list that lives until the
    // call has been executed.
    TOracleQuery query(session);
    std::vector<std::unique_ptr<TLOBLocator>> lobs;
    QStringList named;
    // Commas inside an expression's parentheses do not separate.
    static const QRegularExpression separator(QStringLiteral(",(?![^(]*\\))"));
    // In "i_default_value,i_is_centralized=nvl(:is_centralized,0)" the first comma separates,
    // while the second is followed by ")" with no "(" between and stays in the expression. This
    // works for one level of parentheses: a comma before a nested "(" would still split.
    for (const QString &arg : args.split(separator, Qt::SkipEmptyParts)) {
        const QString param = arg.section(QLatin1Char('='), 0, 0);
        // Takes everything after the first "=", so an expression may contain that sign itself.
        QString value = arg.section(QLatin1Char('='), 1);
        // Drops the "i_" prefix, so each parameter name must start with two such characters:
        // "i_menu_id" gives the variable "menu_id".
        QString variable = param.mid(2);
        if (value.isEmpty()) {
            // Short form: "i_menu_id" becomes "i_menu_id => :menu_id", filled from the field
            // MENU_ID.
            value = QLatin1Char(':') + variable;
        } else if (!value.contains(QLatin1Char(':'))) {
            // Renamed form: "i_dst_folder_id=folder_id" becomes "i_dst_folder_id => :folder_id",
            // filled from FOLDER_ID.
            variable = value;
            value = QLatin1Char(':') + variable;
        } else {
            // Expression form: "nvl(:is_centralized,0)" is cut after the colon to
            // "is_centralized,0)" and then at the first character that cannot be in a name, giving
            // "is_centralized". Since one name is taken, an expression can use one variable.
            variable = value.section(QLatin1Char(':'), 1).section(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), 0, 0);
        }
        named << QStringLiteral("%1 => %2").arg(param, value);
        // Definitions write variables in lower case and fields in upper case; the two must
        // otherwise have the same name.
        TField *field = dataSet.FieldByName(variable.toUpper());
        const int type = TOracleDataSet::OracleTypeOfField(*field);
        query.DeclareVariable(variable, type);
        if (type == otCLOB || type == otBLOB) {
            // A LOB parameter gets a locator even when the field is null; it is then bound without
            // content being written to it.
            lobs.push_back(std::make_unique<TLOBLocator>(session, type));
            if (!field->IsNull()) {
                if (type == otCLOB)
                    lobs.back()->SetAsString(field->AsString());
                else
                    lobs.back()->SetAsBytes(field->AsBytes());
            }
            query.SetComplexVariable(variable, lobs.back().get());
        } else {
            // Other types are bound by value, so a null field goes to the procedure as null, and
            // an expression such as nvl can replace it.
            query.SetVariable(variable, field->Value());
        }
    }
    // For a menu this gives "pck_report.menu_update(i_menu_id => :menu_id, i_menu_name =>
    // :menu_name);". Parameters are passed by name, so their order in the definition need not be
    // that of the procedure.
    query.SetSQL(QStringLiteral("begin\r  pck_report.%1(%2);\rend;").arg(proc, named.join(QStringLiteral(", "))));
    query.Execute();
}

} // namespace

// An explicit session wins; without one the main data module's session is used, and the check
// below fails when there is neither.
TdmSaveLoad::TdmSaveLoad(TOracleSession *session) : m_session(session ? session : (dmMain ? dmMain->ossnMain : nullptr))
{
    NUV_ASSERT(m_session != nullptr, QStringLiteral("Розробнику: головний модуль даних ще не створено"));
    // Addresses of the public pointers, in the order of Defs. Nothing compares the two lengths, so
    // a new definition needs its entry here at the same position, or the loop would write past the
    // end.
    TOracleDataSet **targets[] = {&odsLoadMenu,          &odsLoadFolder,       &odsLoadDFM,          &odsLoadReport,
                                  &odsLoadPipeline,      &odsLoadVariables,    &odsLoadQueryVariable,
                                  &odsLoadReportAccess,  &odsLoadFolderAccess, &odsLoadLinks,
                                  &odsLoadVarRelations};
    int index = 0;
    for (const TDataSetDef &def : Defs) {
        auto ds = std::make_unique<TOracleDataSet>(m_session);
        // The plain pointer stays valid after the unique_ptr moves into m_dataSets, because the
        // dataset itself does not move.
        TOracleDataSet *d = ds.get();
        d->SetName(QString::fromLatin1(def.name));
        d->SetSQL(QString::fromLatin1(def.sql));
        // The queries for menus, folders and variables have no such variable and read the whole
        // table.
        if (d->SQL().contains(QStringLiteral(":dfm_id")))
            d->DeclareVariable(QStringLiteral("dfm_id"), otString);
        // "MENU_ID:S:12" splits into the name, the type letter and the size; types without a
        // length carry 0.
        for (const QString &f : QString::fromLatin1(def.fields).split(QLatin1Char(','))) {
            const QStringList parts = f.split(QLatin1Char(':'));
            d->AddField(parts[0], FieldTypeOf(parts[1].at(0)), parts[2].toInt());
        }
        // Post then stores the row in the cache alone. The loader chooses when rows are sent and
        // when the transaction is committed, which the next setting leaves to it as well.
        d->SetCachedUpdates(true);
        d->SetCommitOnPost(false);
        d->SetLockingMode(lmNone);
        // The handler outlives this pass of the loop, so it gets its own copies of the texts
        // rather than pointers into the definition.
        const QString insertProc = QString::fromLatin1(def.insertProc);
        const QString insertArgs = QString::fromLatin1(def.insertArgs);
        const QString updateProc = QString::fromLatin1(def.updateProc);
        const QString updateArgs = QString::fromLatin1(def.updateArgs);
        const QString name = d->Name();
        // A local copy, since naming m_session inside the handler would capture the module instead
        // of the session.
        TOracleSession *s = m_session;
        // Called for each cached row when updates are applied. An exception from the call leaves
        // applied unset, so the row is not reported as sent.
        d->OnApplyRecord = [=](TDataSet &dataSet, char action, bool &applied, QString &) {
            // "I" goes to the insert call and "U" to the update call if there is one. What
            // remains, a deletion or a change without a call, raises the error.
            if (action == 'I') {
                CallProcedure(dataSet, s, insertProc, insertArgs);
            } else if (action == 'U' && !updateProc.isEmpty()) {
                CallProcedure(dataSet, s, updateProc, updateArgs);
            } else {
                // The schema offers no call for it: refuse rather than drop the change.
                throw EDatabaseError(QStringLiteral("%1: records cannot be %2 here")
                                         .arg(name, action == 'U' ? QStringLiteral("changed") : QStringLiteral("deleted")));
            }
            // Tells the dataset that the row has been dealt with here, so that it does not write
            // the row by itself.
            applied = true;
        };
        // The loader names its key fields itself; this map serves callers of KeyField.
        m_keys.insert(d, QString::fromLatin1(def.key));
        *targets[index++] = d;
        m_dataSets.push_back(std::move(ds));
    }

    // The key's parts are the record's own ids.
    odsLoadPipeline->BeforePost = [](TDataSet &d) {
        // With the key "R1_P2" the underscore is at 2 and PIPELINE_ID becomes "P2". Further
        // underscores stay in the pipeline id, so the report id must not contain one.
        const QString key = d.FieldByName(QStringLiteral("REPORT_ID_PIPELINE_ID"))->AsString();
        const int at = key.indexOf(QLatin1Char('_'));
        // A key without an underscore leaves PIPELINE_ID as it was loaded. REPORT_ID is not
        // touched in either case.
        if (!key.isEmpty() && at >= 0)
            d.FieldByName(QStringLiteral("PIPELINE_ID"))->SetAsString(key.mid(at + 1));
    };
    odsLoadQueryVariable->BeforePost = [](TDataSet &d) {
        // The key has three parts: in "F1_R1_V1" the underscores are at 2 and 5, and VARIABLE_ID
        // becomes "V1". With fewer than two underscores the field is left alone.
        const QString key = d.FieldByName(QStringLiteral("DFM_REPORT_VARIABLES_ID"))->AsString();
        const int first = key.indexOf(QLatin1Char('_'));
        const int second = first < 0 ? -1 : key.indexOf(QLatin1Char('_'), first + 1);
        if (second >= 0)
            d.FieldByName(QStringLiteral("VARIABLE_ID"))->SetAsString(key.mid(second + 1));
    };

    // The list owns the query; the public pointer refers to it.
    m_queries.push_back(std::make_unique<TOracleQuery>(m_session));
    oqryDelOldReport = m_queries.back().get();
    oqryDelOldReport->SetName(QStringLiteral("oqryDelOldReport"));
    // The bind variable keeps the "i_" prefix, unlike those of CallProcedure, and LoadAll sets it
    // under this name.
    oqryDelOldReport->SetSQL(QStringLiteral("begin\r  pck_report.form_delete_all(i_dfm_id => :i_dfm_id);\rend;"));
    oqryDelOldReport->DeclareVariable(QStringLiteral("i_dfm_id"), otString);

    m_queries.push_back(std::make_unique<TOracleQuery>(m_session));
    oqryAfterLoadReport = m_queries.back().get();
    oqryAfterLoadReport->SetName(QStringLiteral("oqryAfterLoadReport"));
    // It takes no variables, so the loader can execute it again after each report without
    // preparing anything.
    oqryAfterLoadReport->SetSQL(QStringLiteral("begin\r  pck_report.clear_empty_blob;\rend;"));

    // A lookup from pipeline to report. It has no definition, so it gets no apply handler and no
    // key, and LoadDataSets leaves it out of the updates.
    auto get = std::make_unique<TOracleDataSet>(m_session);
    odsGetReportFromPipeline = get.get();
    odsGetReportFromPipeline->SetName(QStringLiteral("odsGetReportFromPipeline"));
    odsGetReportFromPipeline->SetSQL(QStringLiteral("select report_id from rm_pipeline where pipeline_id = :pipeline_id"));
    odsGetReportFromPipeline->DeclareVariable(QStringLiteral("pipeline_id"), otString);
    odsGetReportFromPipeline->AddField(QStringLiteral("REPORT_ID"), ftString, 12);
    odsGetReportFromPipeline->SetReadOnly(true);
    // Put in the same list as the others, so the destructor closes it too.
    m_dataSets.push_back(std::move(get));
}

TdmSaveLoad::~TdmSaveLoad()
{
    for (auto &d : m_dataSets) {
        // Whatever was not applied goes with the module.
        if (d->Active()) {
            // An exception must not leave a destructor, as that would end the program. Catching
            // per dataset lets the remaining ones still be closed.
            try {
                d->CancelUpdates();
                d->Close();
            } catch (...) {
            }
        }
    }
}

// Menus come before folders, and forms before reports and pipelines, so rows are listed ahead of
// those that carry their ids.
QList<TOracleDataSet *> TdmSaveLoad::LoadDataSets() const
{
    return {odsLoadMenu,      odsLoadFolder,        odsLoadDFM,          odsLoadReport,
            odsLoadPipeline,  odsLoadVariables,     odsLoadQueryVariable, odsLoadReportAccess,
            odsLoadFolderAccess, odsLoadLinks,      odsLoadVarRelations};
}

// A dataset without an entry, such as odsGetReportFromPipeline, gives an empty string.
QString TdmSaveLoad::KeyField(const TOracleDataSet *dataSet) const { return m_keys.value(dataSet); }
