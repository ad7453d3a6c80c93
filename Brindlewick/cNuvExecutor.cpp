/*
 * Runs the items of a patch, with one executor class per kind of item, over a single script object
 * tied to the main session. Each Execute first calls the base version, which resets the script and
 * writes the item's heading, and then does its own work: SQL text, a library to load and ask, a
 * zip package that fills LOB columns, or a report archive. Outcomes gather in the script object's
 * execution log and error log, which outlive the single item. Commit and rollback sit apart from
 * the Execute methods, in CompleteRun and FailRun.
 */
#include "Brindlewick/cNuvExecutor.h"

#include "Platform/Doa/OracleLob.h"
#include "Platform/Doa/OracleQuery.h"
#include "Platform/Doa/OracleSession.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinLibrary.h"
#include "Platform/Xml/XMLDoc.h"
#include "Platform/Zip/VCLUnZip.h"
#include "SharedCode6/Class/cReportLoading.h"
#include "SharedCode6/Lib/dataMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

const QString HeaderFormat = QStringLiteral("/**********************************************************/\r\n"
                                            "/* %1 */\r\n"
                                            "/**********************************************************/");

// Every entry, the last one too, ends with CR LF; an empty list gives an empty text.
QString ListText(const QStringList &list)
{
    QString text;
    for (const QString &entry : list)
        text += entry + QStringLiteral("\r\n");
    return text;
}

// Rewinds first, because the stream may have been read before; the result is the whole content
// wherever its position stood. The device must allow seeking.
QByteArray ReadWhole(QIODevice &stream)
{
    if (!stream.isOpen())
        stream.open(QIODevice::ReadOnly);
    stream.seek(0);
    return stream.readAll();
}

} // namespace

// ---- TStringStream ------------------------------------------------------------

TStringStream::TStringStream(QObject *parent) : QBuffer(parent)
{
    open(QIODevice::ReadWrite);
}

QString TStringStream::DataString() const
{
    const QByteArray &bytes = data();
    // UTF-8 is tried first because it is strict, while windows-1251 would accept the bytes of a
    // UTF-8 text and garble them. The bytes CF F0 are not valid UTF-8 and so become "Пр" through
    // windows-1251. Stateless makes a sequence cut off at the end count as an error too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1251("windows-1251");
    if (cp1251.isValid())
        return cp1251.decode(bytes);
    // Reached only when Qt offers no windows-1251 decoder; bytes that are not valid UTF-8 then
    // become replacement characters.
    return QString::fromUtf8(bytes);
}

void TStringStream::SetDataString(const QString &text)
{
    // Replaces the bytes directly beneath the open buffer, so the position has to be set back to
    // the start for the next read.
    buffer() = text.toUtf8();
    seek(0);
}

// ---- FormatElapsed ------------------------------------------------------------

QString FormatElapsed(const QDateTime &start, const QDateTime &end)
{
    // 0.00069 of a day, the threshold below which a step counts as instant.
    const qint64 msecs = start.msecsTo(end);
    // 0.00069 × 86,400,000 ms = 59,616 ms. An end before the start gives a negative span and also
    // counts as instant.
    if (msecs < 59616)
        return QStringLiteral("Час виконання < 1 хвилини\r\n");
    // 3,725,400 ms become 3725 s and print as 1:02:05. Hours are not wrapped at 24, so a step of
    // 30 hours shows 30.
    const qint64 seconds = msecs / 1000;
    return QStringLiteral("Час виконання: %1:%2:%3\r\n")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// ---- TcOraScript --------------------------------------------------------------

TcOraScript::TcOraScript() : TOracleScript(nullptr)
{
    // The component's defaults, spelled out: they are what the logs rely on.
    AutoCommit = false;
    // A failing command does not end the script: the commands after it still run, and DoError
    // records the failure.
    ExitOnError = false;
    OutputSQL = true;
    OutputCommands = true;
    OutputData = true;
    OutputFeedback = true;
    OutputErrors = true;
    ScanVariables = true;
    ColumnWidth = 40;
}

TcOraScript &TcOraScript::Instance()
{
    NUV_ASSERT(dmMain != nullptr, QStringLiteral("Розробнику: головний модуль даних ще не створено"));
    // Lives to the end of the process with its logs.
    static TcOraScript *instance = new TcOraScript();
    // Compared on every call, so the script follows the data module if its session object is
    // replaced.
    if (instance->Session() != dmMain->ossnMain)
        instance->SetSession(dmMain->ossnMain);
    return *instance;
}

void TcOraScript::DoError()
{
    // Logged before the inherited handler runs, so the entry holds the output as it stood at the
    // failure.
    m_errorLog << Output();
    TOracleScript::DoError();
}

void TcOraScript::DoAfterCommand() {}

QString GetErrorLogText() { return ListText(TcOraScript::Instance().ErrorLog()); }

QString GetExecutionLogText() { return ListText(TcOraScript::Instance().ExecutionLog()); }

// The error log is left as it is.
void ClearExecutionLog() { TcOraScript::Instance().ExecutionLog().clear(); }

// ---- TcBaseExecutor -------------------------------------------------------------

TcBaseExecutor::TcBaseExecutor() = default;

TcBaseExecutor::~TcBaseExecutor() = default;

TOracleSession *TcBaseExecutor::Session() const { return Script().Session(); }

void TcBaseExecutor::StartTiming() { m_startTime = QDateTime::currentDateTime(); }

void TcBaseExecutor::StopTiming() { m_endTime = QDateTime::currentDateTime(); }

// Derived classes call this first. It empties the lines and output of the previous item, so that
// its text is not run again, but keeps both logs. The heading is an SQL comment and can stay in
// the script that is executed.
bool TcBaseExecutor::Execute(const TrExecutorParams &params)
{
    m_params = params;
    TcOraScript &script = Script();
    script.Lines().clear();
    script.ClearOutput();
    script.Lines() << HeaderFormat.arg(params.Caption);
    return true;
}

// Breaks off a call that may still be running before rolling back, then records the reason. What
// earlier calls of CompleteRun committed stays.
void TcBaseExecutor::FailRun(const QString &message)
{
    TcOraScript &script = Script();
    script.Session()->BreakExecution();
    script.Session()->Rollback();
    script.ErrorLog() << message;
}

void TcBaseExecutor::CompleteRun()
{
    TcOraScript &script = Script();
    // The commit comes before the log line, so a commit that throws leaves no message of success.
    script.Session()->Commit();
    script.ExecutionLog() << QStringLiteral("Модифікація успішно виконана");
}

// ---- TcScriptExecutor -----------------------------------------------------------

bool TcScriptExecutor::Execute(const TrExecutorParams &params)
{
    TcBaseExecutor::Execute(params);
    // The stream's class tells the kind of item: only a TStringStream holds script text. Another
    // stream, or none, is not this executor's work and counts as success. The library and package
    // executors make the opposite test.
    auto *text = dynamic_cast<TStringStream *>(params.Stream);
    if (!text)
        return true;
    TcOraScript &script = Script();
    script.Lines() << text->DataString();
    StartTiming();
    bool ok = false;
    try {
        ok = script.Execute();
    } catch (...) {
        // The output and the time are logged here as well, since the exception skips the lines
        // below; the same exception then goes on to the caller.
        StopTiming();
        script.ExecutionLog() << script.Output() << ElapsedText();
        throw;
    }
    StopTiming();
    script.ExecutionLog() << script.Output() << ElapsedText();
    return ok;
}

// ---- TcDllExecutor --------------------------------------------------------------

TcDllExecutor::TcDllExecutor()
{
    // The new GUID gives each executor a folder of its own, so two of them cannot overwrite each
    // other's libraries.
    m_workFolder = Win::IncludeTrailingSeparator(Win::IncludeTrailingSeparator(Win::TempDir()) + Win::NewGuidString());
    // Only the user may look into it: it holds libraries about to be run.
    if (!QDir().mkpath(m_workFolder)
        || !QFile::setPermissions(m_workFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw Exception(QStringLiteral("Cannot create directory \"%1\"").arg(QDir::toNativeSeparators(m_workFolder)));
}

TcDllExecutor::~TcDllExecutor()
{
    // Also takes away a library left behind by an Execute that returned early or threw before its
    // last step.
    QDir(m_workFolder).removeRecursively();
}

bool TcDllExecutor::Execute(const TrExecutorParams &params)
{
    TcBaseExecutor::Execute(params);
    if (!params.Stream || dynamic_cast<TStringStream *>(params.Stream))
        return true;
    TcOraScript &script = Script();

    // 1. The library goes into the work folder under its own file name.
    QString name = params.Caption;
    // Cuts the caption after its last separator of either kind: "lib\check.dll" gives "check.dll".
    // Without a separator lastIndexOf returns -1, and -1 + 1 = 0 keeps the whole caption.
    name = name.mid(qMax(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/'))) + 1);
    const QString path = m_workFolder + name;
    QFile file(path);
    // An empty name, "." and ".." would point at a folder and not at a file in it. They are
    // refused before the file is opened.
    const bool nameOk = !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..");
    if (!nameOk
        || !file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner)) {
        script.ErrorLog() << QStringLiteral("Cannot create file \"%1\". %2")
                                 .arg(QDir::toNativeSeparators(path),
                                      nameOk ? file.errorString() : QStringLiteral("Invalid file name"));
        return false;
    }
    const QByteArray bytes = ReadWhole(*params.Stream);
    // flush is checked as well as the count, because write may only have filled Qt's buffer. A
    // library written in part must not be loaded.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw Exception(QStringLiteral("Stream write error: %1").arg(file.errorString()));
    // Closed before loading, since Windows does not load a library while it is open for writing.
    file.close();

    // 2.-4. Load it, find the entry point and ask it.
    {
        Win::TDynamicLibrary library;
        if (!library.Load(path)) {
            script.ErrorLog() << QStringLiteral("Не вдалося завантажити бібліотеку \"%1\"").arg(params.Caption);
            return false;
        }
        using TIsUpdateComplete = bool (*)(const char *, const char *, const char *);
        // The cast is not checked by anything: the exported function must really take three C
        // strings and return bool, or the call goes wrong at run time.
        auto isUpdateComplete = library.Function<TIsUpdateComplete>("IsUpdateComplete");
        if (!isUpdateComplete) {
            library.Unload();
            script.ErrorLog() << QStringLiteral("В бібліотеці \"%1\"\r\nнемає функції \"IsUpdateComplete\"")
                                     .arg(params.Caption);
            return false;
        }
        TOracleSession *session = Session();
        // Kept in named arrays because the library gets bare pointers into them, which must stay
        // valid until the call returns.
        const QByteArray user = session->LogonUsername().toUtf8();
        const QByteArray password = session->LogonPassword().toUtf8();
        const QByteArray database = session->LogonDatabase().toUtf8();
        const bool complete = isUpdateComplete(user.constData(), password.constData(), database.constData());
        // Unloaded before the result is judged, since Windows does not delete the file of a
        // library that is still loaded, and step 5 deletes it.
        library.Unload();
        if (!complete) {
            script.ErrorLog() << QStringLiteral("Функція \"IsUpdateComplete\" бібліотеки\r\n\"%1\" відпрацювала невірно")
                                     .arg(params.Caption);
            return false;
        }
    }

    // 5. A library that did its work is not kept.
    if (!QFile::remove(path)) {
        script.ErrorLog() << QStringLiteral("Не вдалось видалити бібліотеку\r\n\"%1\"").arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

// ---- TcBlobExecutor -------------------------------------------------------------

TcBlobExecutor::TcBlobExecutor() { InitResources(); }

TcBlobExecutor::~TcBlobExecutor() { FreeResources(); }

void TcBlobExecutor::InitResources()
{
    m_query = std::make_unique<TOracleQuery>();
    m_xml = std::make_unique<TXMLDocument>();
    m_zip = std::make_unique<TVCLUnZip>();
}

void TcBlobExecutor::FreeResources()
{
    // The unzipper goes first, because it was given m_zipStream as its archive.
    m_zip.reset();
    m_xml.reset();
    m_query.reset();
    m_zipStream.close();
    m_xmlStream.close();
}

// Accepts one name or two joined by a dot, each plain or in double quotes: EMP, SCOTT.EMP and "My
// table" pass, while A.B.C, 1ABC and an empty text do not. Table and column names cannot be bound
// as variables and go into the statement's text, hence this test.
bool TcBlobExecutor::IsSqlName(const QString &text)
{
    static const QRegularExpression name(QStringLiteral(
        R"(^(?:[A-Za-z][A-Za-z0-9_$#]*|"[^"\x00]+")(?:\.(?:[A-Za-z][A-Za-z0-9_$#]*|"[^"\x00]+"))?$)"));
    return name.match(text).hasMatch();
}

bool TcBlobExecutor::Execute(const TrExecutorParams &params)
{
    TcBaseExecutor::Execute(params);
    if (!params.Stream || dynamic_cast<TStringStream *>(params.Stream))
        return true;
    TcOraScript &script = Script();

    // 1. The package in memory; the last XML description wins.
    m_zipStream.close();
    // QBuffer takes new data only while it is closed, so the order is close, set, open. The XML
    // buffer below follows the same order.
    m_zipStream.setData(ReadWhole(*params.Stream));
    m_zipStream.open(QIODevice::ReadOnly);
    m_zip->ClearZip();
    m_zip->SetArchiveStream(m_zipStream);
    m_zip->ReadZip();
    for (int i = 0; i < m_zip->Count(); ++i) {
        if (!m_zip->Filename(i).toUpper().endsWith(QStringLiteral(".XML")))
            continue;
        m_xmlStream.close();
        m_xmlStream.setData(QByteArray());
        m_xmlStream.open(QIODevice::ReadWrite);
        m_zip->UnZipToStreamByIndex(m_xmlStream, i);
        m_xml->LoadFromBytes(m_xmlStream.data());
    }

    // 2. One update per <table> element.
    m_xml->SetActive(true);
    m_query->SetSession(Session());
    bool result = true;
    const TXMLNode root = m_xml->DocumentElement();
    // A description without a root element gives 0 tables, and the item then succeeds without an
    // update.
    const int tableCount = root ? root.ChildNodes().Count() : 0;
    for (int t = 0; t < tableCount; ++t) {
        const TXMLNode table = root.ChildNodes()[t];
        if (table.NodeType() != TNodeType::ntElement || table.NodeName() != QStringLiteral("table"))
            continue;

        // Collected anew for each table. A key_field with field ID and text 7 adds the condition
        // "ID = :key_1" and the value "7"; a blob_field with field BODY and text doc1 sets the
        // column BODY and the data file "doc1.vbv".
        QStringList condition;
        QStringList keyValues;
        QStringList keyFields;
        int lobType = otBLOB;
        QString column;
        QString dataFile;
        const QString tableName = table.AttributeText(QStringLiteral("table_name"));
        const TXMLNodeList children = table.ChildNodes();
        for (int c = 0; c < children.Count(); ++c) {
            const TXMLNode child = children[c];
            if (child.NodeType() != TNodeType::ntElement || !child.IsTextElement())
                continue;
            const QString kind = child.NodeName();
            if (kind == QStringLiteral("key_field")) {
                const QString field = child.AttributeText(QStringLiteral("field"));
                keyFields << field;
                keyValues << child.Text();
                // The key's value comes from the package: it is bound, never
                // put into the text.
                condition << QStringLiteral("%1 = :key_%2").arg(field).arg(keyValues.size());
            } else if (kind == QStringLiteral("field_type")) {
                // The type stays BLOB unless the text is CLOB, in upper or lower case.
                if (child.Text().toUpper() == QStringLiteral("CLOB"))
                    lobType = otCLOB;
            } else if (kind == QStringLiteral("blob_field")) {
                column = child.AttributeText(QStringLiteral("field"));
                dataFile = child.Text() + QStringLiteral(".vbv");
            }
        }
        // A missing table name or column is an empty text here, fails the test and is reported
        // like a malformed name. The package's other tables are still processed.
        const QStringList names = QStringList{tableName, column} + keyFields;

        const auto bad = std::find_if(names.cbegin(), names.cend(), [](const QString &n) { return !IsSqlName(n); });
        if (bad != names.cend()) {
            script.ErrorLog() << QStringLiteral("Пакет \"%1\": \"%2\" не є іменем таблиці чи поля, оновлення не виконано")
                                     .arg(params.Caption, *bad);
            result = false;
            continue;
        }

        // With table DOCS, column BODY and key ID the block updates DOCS, sets BODY = :blob_field
        // and has the condition ID = :key_1.
        const QString sql = QStringLiteral("begin\r  update %1\r  set    %2 = :blob_field\r  where  %3;\rend;")
                                .arg(tableName, column, condition.join(QStringLiteral(" and ")));
        m_query->SetSQL(sql);
        // The query object is reused, so variables of the previous table must go: a key_2 left
        // over would have no place in a statement with one key.
        m_query->DeleteVariables();
        std::unique_ptr<TLOBLocator> lob = TLOBLocator::CreateTemporary(Session(), lobType);
        const QString wanted = dataFile.toUpper();
        for (int i = 0; i < m_zip->Count(); ++i) {
            // Names are compared in upper case with the entry's whole name, and the first match is
            // taken.
            if (m_zip->Filename(i).toUpper() == wanted) {
                m_zip->UnZipToStreamByIndex(*lob, i);
                break;
            }
        }
        m_query->DeclareVariable(QStringLiteral("blob_field"), lobType);
        m_query->SetComplexVariable(QStringLiteral("blob_field"), lob.get());
        for (int k = 0; k < keyValues.size(); ++k) {
            // The numbers must match those in the conditions, which were taken from the list's
            // size after each append and so also start at 1. The values are bound as strings, and
            // Oracle converts them to the column's type.
            const QString key = QStringLiteral("key_%1").arg(k + 1);
            m_query->DeclareVariable(key, otString);
            m_query->SetVariable(key, keyValues[k]);
        }
        script.ExecutionLog() << sql;
        StartTiming();
        try {
            m_query->Execute();
        } catch (const EOracleError &e) {
            script.ErrorLog() << e.Message();
            result = false;
        }
        StopTiming();
        script.ExecutionLog() << ElapsedText();
        // The query was given a pointer to lob, which is destroyed at the end of this pass, so the
        // variable is removed first.
        m_query->DeleteVariables();
    }

    // 3.
    m_xml->SetActive(false);
    return result;
}

// ---- TcRbzExecutor --------------------------------------------------------------

TcRbzExecutor::TcRbzExecutor() { InitResources(); }

TcRbzExecutor::~TcRbzExecutor() { FreeResources(); }

void TcRbzExecutor::InitResources() { m_reportLog.clear(); }

void TcRbzExecutor::FreeResources() { m_reportLog.clear(); }

bool TcRbzExecutor::Execute(const TrExecutorParams &params)
{
    TcBaseExecutor::Execute(params);
    TcOraScript &script = Script();
    m_reportLog.clear();
    m_reportLog << QStringLiteral("/**********************************************************/\r\n"
                                  "/* Звіти %1 */\r\n"
                                  "/**********************************************************/\r\n")
                       .arg(params.Caption);
    QBuffer archive;
    // The archive is copied into a local buffer for the loader. Without a stream the loader gets
    // an empty archive, and its own result decides the outcome.
    archive.setData(params.Stream ? ReadWhole(*params.Stream) : QByteArray());
    archive.open(QIODevice::ReadOnly);
    TReportLoading loader(&archive);
    // Load returns true when something failed, the reverse of what Execute returns. The report log
    // goes to the execution log in both cases and is repeated in the error log after a failure.
    const bool failed = loader.Load(m_reportLog);
    script.ExecutionLog() << m_reportLog;
    if (failed)
        script.ErrorLog() << m_reportLog;
    return !failed;
}
