/*
 * Turns the folders and text files of a zip archive into database rows. The constructor opens the
 * archive; Load builds the folder list and the report ids that the later steps read, then hands a
 * data module to LoadAll. Each archived record takes the same path: a folder name gives the id,
 * the folder's files give the field values, and the row is edited or appended in a dataset that
 * caches it. The caches are sent without a commit after each group, because later queries read
 * those rows back, and one commit closes the run.
 */
#include "SharedCode6/Class/cReportLoading.h"

#include "Platform/Doa/OracleDataSet.h"
#include "Platform/Doa/OracleQuery.h"
#include "Platform/Vcl/Forms.h"
#include "Platform/Vcl/IniFiles.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Zip/VCLUnZip.h"
#include "SharedCode6/Class/cProgressControler.h"
#include "SharedCode6/Class/dataSaveLoad.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryFile>

namespace {

const QChar Sep = QLatin1Char('\\');

// Texts of the archive: UTF-8, or Windows-1251 when they are not valid
// UTF-8 (archives made on Windows).
QString Decode(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error at once instead of holding it for a
    // next call, so a truncated UTF-8 text goes to the second decoder too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder; hasError tells nothing before it.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Qt may lack this codec. The fallback then keeps the valid UTF-8 parts and puts replacement
    // characters for the rest.
    QStringDecoder cp1251("windows-1251");
    return cp1251.isValid() ? cp1251.decode(bytes) : QString::fromUtf8(bytes);
}

// Sends the cached changes of the datasets in the session's transaction
// and forgets them, so that a later apply does not send them again.
void ApplyWithoutCommit(const QList<TOracleDataSet *> &dataSets)
{
    ApplySessionUpdates(dataSets, false);
    for (TOracleDataSet *d : dataSets)
        if (d->Active())
            d->CommitUpdates();
}

void Reopen(TOracleDataSet *dataSet, const QString &variable, const QString &value)
{
    // The query takes the variable's value when it opens; a dataset left open would go on showing
    // the rows of the previous value.
    dataSet->Close();
    dataSet->SetVariable(variable, value);
    dataSet->Open();
}

} // namespace

// ---- TReportLoading -------------------------------------------------------------

TReportLoading::TReportLoading(QIODevice *stream)
{
    NUV_ASSERT(stream != nullptr, QStringLiteral("Не вдалося завантажити архів з потоку"));
    m_zip = std::make_unique<TVCLUnZip>();
    m_zip->SetArchiveStream(*stream);
    m_zip->ReadZip();
}

// Defined here because TVCLUnZip is incomplete in the header and unique_ptr needs the full type to
// delete it.
TReportLoading::~TReportLoading() = default;

// Fills the two lists that RecordIds and LoadAll work from, so it has to run before them.
void TReportLoading::ReadIndex()
{
    m_folders.clear();
    for (int i = 0; i < m_zip->Count(); ++i) {
        QString path = m_zip->Pathname(i);
        // Trailing separators go and "/" becomes "\", so "A1/Menu/7/" and "A1\Menu\7" are listed
        // as one folder. Entries in the root give an empty path and are left out.
        while (path.endsWith(Sep) || path.endsWith(QLatin1Char('/')))
            path.chop(1);
        path.replace(QLatin1Char('/'), Sep);
        if (!path.isEmpty() && !m_folders.contains(path))
            m_folders << path;
    }
    m_folders.sort();

    // The index is an ini text: read it as the ini reader reads files.
    const QByteArray info = m_zip->UnZipToBuffer(QStringLiteral("Info.txt"));
    QTemporaryFile file(Win::IncludeTrailingSeparator(Win::TempDir()) + QStringLiteral("rmXXXXXX.tmp"));
    // A short write counts as a failure, since a cut index would lose reports without a word.
    if (!file.open() || file.write(info) != info.size() || !file.flush())
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(file.fileName(), file.errorString()));
    // Closing keeps the file on disk. It is removed when the object goes at the end of the
    // routine, so the ini reader can still find it by name.
    file.close();
    TMemIniFile ini(file.fileName());
    m_reportIds = ini.ReadSections();
    m_reportIds.sort();
    m_reportIds.removeDuplicates();
}

// For report "A1" and kind "Menu" the prefix is "a1\menu\", 8 characters, and the folder
// "A1\Menu\7" gives "7". The folder "A1\Menu" itself is too short to match. Ids keep the archive's
// letter case.
QStringList TReportLoading::RecordIds(const QString &reportId, const QString &kind) const
{
    // The id is the folder name right below <report>\<kind>.
    const QString prefix = (reportId + Sep + kind + Sep).toLower();
    QStringList ids;
    for (const QString &folder : m_folders) {
        if (!folder.toLower().startsWith(prefix))
            continue;
        const QString id = folder.mid(prefix.size()).section(Sep, 0, 0);
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

// The folder is in lower case while LoadRecord adds field names in upper case, so the archive
// lookup has to ignore case.
QString TReportLoading::RecordFolder(const QString &reportId, const QString &kind, const QString &id) const
{
    return (reportId + Sep + kind + Sep + id).toLower();
}

// A missing file and an empty one both give an empty array; LoadRecord treats them alike.
QByteArray TReportLoading::Entry(const QString &path)
{
    const int index = m_zip->IndexOf(path);
    return index < 0 ? QByteArray() : m_zip->UnZipToBufferByIndex(index);
}

// Builds one row from a folder's files. With post false the row stays in edit or insert state, so
// that the caller can fill in defaults, and the caller must then post it.
bool TReportLoading::LoadRecord(TOracleDataSet *dataSet, const QString &folder, bool post, const QString &keyValue,
                                const QString &keyField)
{
    // An absent Main.txt decodes to an empty text, which splits into one empty line: no values are
    // found and the dataset is left untouched.
    const QStringList lines =
        Decode(Entry(folder + Sep + QStringLiteral("Main.txt"))).split(QRegularExpression(QStringLiteral("\r?\n")));
    QHash<QString, QString> values;
    bool any = false;
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        any = true;
        // The first "=" separates, so "TITLE=a=b" gives "a=b" for TITLE. Blanks in the value are
        // kept, a line without a name is skipped, and the last of repeated names wins.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            values.insert(line.left(eq).trimmed().toUpper(), line.mid(eq + 1));
    }
    if (!any)
        return false;

    if (!dataSet->Active())
        dataSet->Open();
    // A row found by its key is edited and later goes to the update call; otherwise a new one goes
    // to the insert call. The key is looked up in upper case, whatever the case of the folder
    // name.
    if (!keyField.isEmpty() && dataSet->Locate(keyField, keyValue.toUpper()))
        dataSet->Edit();
    else
        dataSet->Append();

    // The loop runs over the dataset's fields, not the archive's lines: unknown names are ignored,
    // and a short column missing from Main.txt is set to empty, even in an edited row.
    for (int f = 0; f < dataSet->FieldCount(); ++f) {
        TField *field = dataSet->Fields(f);
        const QString name = field->FieldName().toUpper();
        const QString ownFile = folder + Sep + name + QStringLiteral(".txt");
        if (field->IsBlob()) {
            const QByteArray content = Entry(ownFile);
            // Unlike the other columns, a LOB without content in the archive keeps what the row
            // already holds.
            if (content.isEmpty())
                continue;
            if (field->DataType() == ftMemo)
                field->SetAsString(Decode(content));
            else
                field->SetAsBytes(content);
        } else if (field->DataType() == ftString && field->Size() > 400) {
            // The declared size decides where the text is: NOTE with 4000 has its own file, TITLE
            // with 200 is a line of Main.txt.
            field->SetAsString(Decode(Entry(ownFile)));
        } else {
            field->SetAsString(values.value(name));
        }
    }
    if (post)
        dataSet->Post();
    return true;
}

bool TReportLoading::Load(QStringList &log)
{
    int loaded = 0;
    // The data module is made inside the try block, so a failure in its constructor also ends up
    // in the log.
    try {
        TdmSaveLoad dm;
        ReadIndex();
        LoadAll(dm, loaded);
    } catch (const Exception &e) {
        log << QStringLiteral("Непередбачена помилка під час завантаження звіту: \r\n") + e.Message() + QStringLiteral("\r\n");
        return true;
    } catch (const std::exception &e) {
        log << QStringLiteral("Непередбачена помилка під час завантаження звіту: \r\n") + QString::fromLocal8Bit(e.what()) +
                   QStringLiteral("\r\n");
        return true;
    }
    if (ProgressStopRequested()) {
        log << QStringLiteral("Завантаження звітів було скасовано і не відбулося.\r\n");
        return true;
    }
    log << QStringLiteral("Завантажено ") + QString::number(loaded) + QStringLiteral(" звітів\r\n");
    return false;
}

// The order of the passes follows the ids the rows carry: a link names a folder and a form, a
// query variable names a report, so those are sent first.
void TReportLoading::LoadAll(TdmSaveLoad &dm, int &loaded)
{
    const QString dfmId = QStringLiteral("dfm_id");

    // Pass 1: menus and folders.
    QHash<QString, QString> folderOf;
    for (const QString &rid : m_reportIds) {
        for (const QString &id : RecordIds(rid, QStringLiteral("Menu")))
            LoadRecord(dm.odsLoadMenu, RecordFolder(rid, QStringLiteral("Menu"), id), true, id, QStringLiteral("MENU_ID"));
        for (const QString &found : RecordIds(rid, QStringLiteral("Folder"))) {
            // Upper case is needed for the comparison with FOLDER_ID in pass 3. If a report has
            // several folders, the last one stays in folderOf.
            const QString id = found.toUpper();
            LoadRecord(dm.odsLoadFolder, RecordFolder(rid, QStringLiteral("Folder"), id), true, id,
                       QStringLiteral("FOLDER_ID"));
            folderOf.insert(rid, id);
        }
    }
    ApplyWithoutCommit({dm.odsLoadMenu, dm.odsLoadFolder});

    const int count = int(m_reportIds.size());
    ProgressDetailRange(0, count, 0);

    // Pass 2: forms, sub-reports and pipelines.
    for (const QString &rid : m_reportIds) {
        if (ProgressStopRequested())
            break;
        const QString key = rid.toUpper();
        // The delete runs before the datasets are opened for this key, so LoadRecord, which opens
        // them, looks up its keys among the rows left after it.
        dm.oqryDelOldReport->SetVariable(QStringLiteral("i_dfm_id"), key);
        dm.oqryDelOldReport->Execute();
        for (TOracleDataSet *d : {dm.odsLoadDFM, dm.odsLoadReport, dm.odsLoadPipeline}) {
            d->Close();
            d->SetVariable(dfmId, key);
        }
        // Not posted yet: the two defaults below must be set first. The form's own files lie
        // directly in the report's folder.
        if (LoadRecord(dm.odsLoadDFM, rid.toLower(), false, rid, QStringLiteral("DFM_ID"))) {
            TField *readOnly = dm.odsLoadDFM->FieldByName(QStringLiteral("IS_READ_ONLY"));
            if (readOnly->IsNull() || readOnly->AsString().isEmpty())
                readOnly->SetAsInteger(0);
            // The query selects USER_NAME as null, so a value in it can come from the archive
            // alone.
            TField *login = dm.odsLoadDFM->FieldByName(QStringLiteral("LOGIN"));
            if (login->IsNull() || login->AsString().isEmpty())
                login->SetValue(dm.odsLoadDFM->FieldByName(QStringLiteral("USER_NAME"))->Value());
            dm.odsLoadDFM->Post();
        }
        for (const QString &id : RecordIds(rid, QStringLiteral("Reports")))
            LoadRecord(dm.odsLoadReport, RecordFolder(rid, QStringLiteral("Reports"), id), true, id,
                       QStringLiteral("REPORT_ID"));
        for (const QString &id : RecordIds(rid, QStringLiteral("Pipelines")))
            LoadRecord(dm.odsLoadPipeline, RecordFolder(rid, QStringLiteral("Pipelines"), id), true, id,
                       QStringLiteral("REPORT_ID_PIPELINE_ID"));
        // Pass 3 selects through rm_report and rm_pipeline, so these rows must be in the database
        // before it starts.
        ApplyWithoutCommit({dm.odsLoadDFM, dm.odsLoadReport, dm.odsLoadPipeline});
        dm.odsLoadDFM->Close();
    }

    // Pass 3: variables, links, relations and access rights.
    for (int i = 0; i < count; ++i) {
        if (ProgressStopRequested())
            break;
        const QString &rid = m_reportIds[i];
        const QString key = rid.toUpper();
        // odsLoadVariables is not reopened: its query does not depend on the report, and it stays
        // open from one report to the next.
        for (TOracleDataSet *d : {dm.odsLoadQueryVariable, dm.odsLoadReportAccess, dm.odsLoadFolderAccess,
                                  dm.odsLoadLinks, dm.odsLoadVarRelations})
            Reopen(d, dfmId, key);

        bool linked = false;
        for (const QString &id : RecordIds(rid, QStringLiteral("Variables")))
            LoadRecord(dm.odsLoadVariables, RecordFolder(rid, QStringLiteral("Variables"), id), true, id,
                       QStringLiteral("VARIABLE_ID"));
        // LoadRecord stands left of "||", so each link is loaded even when linked is already true;
        // the other order would skip all after the first.
        for (const QString &id : RecordIds(rid, QStringLiteral("Links")))
            linked = LoadRecord(dm.odsLoadLinks, RecordFolder(rid, QStringLiteral("Links"), id), true, id,
                                QStringLiteral("RMFOLDER_RMDFM_ID")) ||
                     linked;
        for (const QString &id : RecordIds(rid, QStringLiteral("VarRelations")))
            LoadRecord(dm.odsLoadVarRelations, RecordFolder(rid, QStringLiteral("VarRelations"), id), true, id,
                       QStringLiteral("RM_VARIABLESRELATION_ID"));
        for (const QString &id : RecordIds(rid, QStringLiteral("Query-Variables"))) {
            TOracleDataSet *qv = dm.odsLoadQueryVariable;
            if (!LoadRecord(qv, RecordFolder(rid, QStringLiteral("Query-Variables"), id), false, id,
                            QStringLiteral("DFM_REPORT_VARIABLES_ID")))
                continue;
            TField *report = qv->FieldByName(QStringLiteral("REPORT_ID"));
            // The insert call needs REPORT_ID. A record that gives just a pipeline gets it from
            // rm_pipeline, where pass 2 has put the row.
            if (report->AsString().isEmpty()) {
                Reopen(dm.odsGetReportFromPipeline, QStringLiteral("pipeline_id"),
                       qv->FieldByName(QStringLiteral("PIPELINE_ID"))->AsString());
                if (!dm.odsGetReportFromPipeline->IsEmpty())
                    report->SetValue(dm.odsGetReportFromPipeline->FieldByName(QStringLiteral("REPORT_ID"))->Value());
                dm.odsGetReportFromPipeline->Close();
            }
            qv->Post();
        }
        for (const QString &id : RecordIds(rid, QStringLiteral("Access"))) {
            TOracleDataSet *access = dm.odsLoadReportAccess;
            // Rights the report already has are the administrator's: keep them.
            if (!access->IsEmpty())
                break;
            // The lookup goes by the report id; the folder name under Access serves to find the
            // files and nothing else.
            if (!LoadRecord(access, RecordFolder(rid, QStringLiteral("Access"), id), false, rid, QStringLiteral("DFM_ID")))
                continue;
            TField *accessId = access->FieldByName(QStringLiteral("RM_DFM_ACCESS_ID"));
            if (accessId->AsString().isEmpty())
                accessId->SetAsString(NewId(12));
            access->Post();
        }

        // A report without links of its own goes into its folder.
        if (!linked && folderOf.contains(rid)) {
            TOracleDataSet *links = dm.odsLoadLinks;
            const QString folder = folderOf.value(rid);
            bool exists = false;
            // Two columns must match, hence the scan. Both sides of the search values were put in
            // upper case earlier.
            for (links->First(); !links->Eof(); links->Next()) {
                if (links->FieldByName(QStringLiteral("DFM_ID"))->AsString() == key &&
                    links->FieldByName(QStringLiteral("FOLDER_ID"))->AsString() == folder) {
                    exists = true;
                    break;
                }
            }
            if (!exists) {
                links->Append();
                links->FieldByName(QStringLiteral("DFM_ID"))->SetAsString(key);
                links->FieldByName(QStringLiteral("FOLDER_ID"))->SetAsString(folder);
                // These two values stay in the dataset: the insert call for links passes the
                // folder and form ids and nothing more.
                links->FieldByName(QStringLiteral("RMFOLDER_RMDFM_ID"))->SetAsString(QStringLiteral("1"));
                links->FieldByName(QStringLiteral("MENU_ORDER"))->SetAsInteger(1);
                links->Post();
            }
        }

        ApplyWithoutCommit({dm.odsLoadVariables, dm.odsLoadQueryVariable, dm.odsLoadReportAccess,
                            dm.odsLoadFolderAccess, dm.odsLoadLinks, dm.odsLoadVarRelations});
        dm.oqryAfterLoadReport->Execute();
        ++loaded;

        // Pass 2 closed this dataset, so the title is read back from the database. A form that is
        // not found gives an empty title.
        Reopen(dm.odsLoadDFM, dfmId, key);
        const QString title = dm.odsLoadDFM->Locate(QStringLiteral("DFM_ID"), key)
                                  ? dm.odsLoadDFM->FieldByName(QStringLiteral("SHORT_TITLE"))->AsString()
                                  : QString();
        // With 10 reports and i = 2 the line reads "3 з 10: " and the title, and the bar stands at
        // 3.
        ProgressDetailText(QStringLiteral("%1 з %2: %3").arg(i + 1).arg(count).arg(title), i + 1);
        // ProgressDetailText does nothing without a controller, so messages are processed here as
        // well.
        if (TApplication *app = Application())
            app->ProcessMessages();
        dm.odsLoadDFM->Close();
    }

    // The passes above apply without committing. An exception in them leaves the routine before
    // this line.
    CommitSessionUpdates(dm.LoadDataSets());
}

// ---- TRandom --------------------------------------------------------------------

TRandom &TRandom::Instance()
{
    // Made on the first call; the language guarantees a single initialization even when threads
    // call at once.
    static TRandom instance;
    return instance;
}

QString TRandom::NewId(int length)
{
    static const QString Alphabet = QStringLiteral("0123456789QWERTYUIOPASDFGHJKLZXCVBNM");
    // A negative length gives an empty id, and 60 gives 48 characters.
    length = qBound(0, length, 48);
    QString id;
    id.reserve(length);
    // Each character on its own from the system's cryptographic source:
    // uniform over the 36, without the bias of a remainder.
    QRandomGenerator *source = QRandomGenerator::system();
    // bounded(36) yields 0 to 35, each a valid index of the alphabet.
    for (int i = 0; i < length; ++i)
        id += Alphabet.at(int(source->bounded(quint32(Alphabet.size()))));
    return id;
}

QString NewId(int length) { return TRandom::Instance().NewId(length); }
