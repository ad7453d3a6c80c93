// cReportLoading: loads a report archive (".rbz") into the report tables.
//
// A report archive is a plain zip. "Info.txt" in its root is an ini text
// whose section names are the ids of the reports it holds. Below the folder
// of each report id lie record folders, each with a "Main.txt" of
// NAME=value lines (one per column) and, for LOB columns and strings longer
// than 400 characters, a file NAME.txt of its own:
//   <id>\Main.txt                      the form (rm_dfm)
//   <id>\Menu\<menu id>\               rm_menu
//   <id>\Folder\<folder id>\           rm_folder
//   <id>\Reports\<report id>\          rm_report
//   <id>\Pipelines\<report_pipeline>\  rm_pipeline
//   <id>\Variables\<variable id>\      rm_variables
//   <id>\Links\<link id>\              rmfolder_rmdfm
//   <id>\VarRelations\<relation id>\   rm_variables_relation
//   <id>\Query-Variables\<dfm_report_variable>\   rm_query_variables
//   <id>\Access\<any>\                 rm_dfm_access
// Names are matched without regard to letter case.
//
// Load writes the records through the datasets of TdmSaveLoad in three
// passes (menus and folders; forms, sub-reports and pipelines; variables,
// links, relations and access rights), shows progress on the current
// progress controller, honours its stop request, and commits at the end.
// A report's old rows go first (pck_report.form_delete_all); access rights a
// report already has are kept.
//
// TRandom/NewId: random identifiers from the 36 characters
// "0123456789QWERTYUIOPASDFGHJKLZXCVBNM", drawn from the system's
// cryptographic random source.
//
// Owned by the report loading work (SharedCode6/Class); the report archive
// executor (cNuvExecutor) uses it.
#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <memory>

class TVCLUnZip;
class TdmSaveLoad;
class TOracleDataSet;

class TReportLoading {
public:
    // The archive is read from the stream (its whole content) at once;
    // a missing stream fails the check "Не вдалося завантажити архів з
    // потоку".
    explicit TReportLoading(QIODevice *stream);
    ~TReportLoading();
    TReportLoading(const TReportLoading &) = delete;
    TReportLoading &operator=(const TReportLoading &) = delete;

    // Loads every report and appends one line to log: "Завантажено N
    // звітів\r\n", the cancel text, or the unexpected-error text. Returns
    // true on failure or cancellation, false on success.
    bool Load(QStringList &log);

private:
    struct TIndex;
    void ReadIndex();
    QStringList RecordIds(const QString &reportId, const QString &kind) const;
    QString RecordFolder(const QString &reportId, const QString &kind, const QString &id) const;
    // Loads one record; false when the folder has no (or an empty) Main.txt.
    bool LoadRecord(TOracleDataSet *dataSet, const QString &folder, bool post, const QString &keyValue,
                    const QString &keyField);
    QByteArray Entry(const QString &path);
    void LoadAll(TdmSaveLoad &dm, int &loaded);

    std::unique_ptr<TVCLUnZip> m_zip;
    QStringList m_folders;   // distinct folder paths of the entries, sorted
    QStringList m_reportIds; // section names of Info.txt, sorted, distinct
};

// A random identifier of min(length, 48) characters of the alphabet above.
QString NewId(int length);

// The process-wide identifier source behind NewId.
class TRandom {
public:
    static TRandom &Instance();
    QString NewId(int length);

private:
    TRandom() = default;
};
