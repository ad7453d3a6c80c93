// dataSaveLoad: the data module of the report loader (cReportLoading).
//
// Eleven datasets over the report tables of the product schema, all on one
// session with cached updates and no commit on post. Their records are
// written by pck_report procedures with named parameters, each bound to the
// field of the same name (i_menu_id => :menu_id): the insert call for a new
// record, the update call for a changed one. The module never deletes
// records; a whole report goes with oqryDelOldReport.
//
//   odsLoadMenu           all of rm_menu                     key MENU_ID
//   odsLoadFolder         all of rm_folder                   key FOLDER_ID
//   odsLoadDFM            rm_dfm of :dfm_id, + USER_NAME     key DFM_ID
//   odsLoadReport         rm_report of :dfm_id               key REPORT_ID
//   odsLoadPipeline       rm_pipeline of its sub-reports     key REPORT_ID_PIPELINE_ID
//   odsLoadVariables      all of rm_variables                key VARIABLE_ID
//   odsLoadQueryVariable  rm_query_variables of its sub-reports, + PIPELINE_ID
//                                                            key DFM_REPORT_VARIABLES_ID
//   odsLoadReportAccess   rm_dfm_access of :dfm_id           key DFM_ID
//   odsLoadFolderAccess   rm_folder_access of its folders    (opened only)
//   odsLoadLinks          rmfolder_rmdfm of :dfm_id          key RMFOLDER_RMDFM_ID (insert only)
//   odsLoadVarRelations   rm_variables_relation of its sub-reports
//                                                            key RM_VARIABLESRELATION_ID (insert only)
//
// Posting rules: a pipeline record takes PIPELINE_ID from its key after the
// first "_"; a query-variable record takes VARIABLE_ID from its key after
// the second "_".
//
// Owned by the report loading work (SharedCode6/Class).
#pragma once

#include "Platform/Doa/OracleDataSet.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

class TOracleQuery;
class TOracleSession;

class TdmSaveLoad {
public:
    // On the given session (by default the main session).
    explicit TdmSaveLoad(TOracleSession *session = nullptr);
    ~TdmSaveLoad();
    TdmSaveLoad(const TdmSaveLoad &) = delete;
    TdmSaveLoad &operator=(const TdmSaveLoad &) = delete;

    TOracleSession *Session() const { return m_session; }

    TOracleDataSet *odsLoadMenu = nullptr;
    TOracleDataSet *odsLoadFolder = nullptr;
    TOracleDataSet *odsLoadDFM = nullptr;
    TOracleDataSet *odsLoadReport = nullptr;
    TOracleDataSet *odsLoadPipeline = nullptr;
    TOracleDataSet *odsLoadVariables = nullptr;
    TOracleDataSet *odsLoadQueryVariable = nullptr;
    TOracleDataSet *odsLoadReportAccess = nullptr;
    TOracleDataSet *odsLoadFolderAccess = nullptr;
    TOracleDataSet *odsLoadLinks = nullptr;
    TOracleDataSet *odsLoadVarRelations = nullptr;

    // begin pck_report.form_delete_all(i_dfm_id => :i_dfm_id); end;
    TOracleQuery *oqryDelOldReport = nullptr;
    // begin pck_report.clear_empty_blob; end;
    TOracleQuery *oqryAfterLoadReport = nullptr;
    // select report_id from rm_pipeline where pipeline_id = :pipeline_id
    TOracleDataSet *odsGetReportFromPipeline = nullptr;

    // The eleven load datasets in the order above.
    QList<TOracleDataSet *> LoadDataSets() const;
    // The key field the loader looks records up by (empty: none).
    QString KeyField(const TOracleDataSet *dataSet) const;

private:
    TOracleSession *m_session;
    std::vector<std::unique_ptr<TOracleDataSet>> m_dataSets;
    std::vector<std::unique_ptr<TOracleQuery>> m_queries;
    QHash<const TOracleDataSet *, QString> m_keys;
};
