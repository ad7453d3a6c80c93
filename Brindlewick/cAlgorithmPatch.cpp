/*
 * Turns the settings document and the archive into an ordered plan and then carries it out.
 * Execute calls BuildPlan, which fills the priority table before the archive is parsed, and then
 * passes each folder through RunFolder and RunItem to the executor of the item's kind. Version
 * records and service scripts reach the script executor through RunText, and whichever executor
 * was used last commits or fails the run. Errors arrive as an exception kept in m_errorText or as
 * entries in the shared error log, and HasErrors joins the two.
 */
#include "Brindlewick/cAlgorithmPatch.h"

#include "Brindlewick/cNuvExecutor.h"
#include "Brindlewick/cNuvServiceScript.h"
#include "Brindlewick/cRunnerPath.h"
#include "Brindlewick/cVerConditionChecker.h"
#include "Platform/Vcl/Masks.h"
#include "Platform/Xml/XMLDoc.h"
#include "Platform/Zip/VCLUnZip.h"

namespace {
const QString VerDirKey = QStringLiteral("\\VER_DIR");
const QString StoppedByUser = QStringLiteral("Модифікація припинена користувачем");
const QString FinishedWithErrors = QStringLiteral("Модифікація пройшла з помилками ");

// Linear search without regard to case; gives the index of the first match or -1. AddPriority uses
// it to keep keys unique, so there is at most one entry to find.
int FindKey(const QList<QPair<QString, int>> &table, const QString &key)
{
    for (int i = 0; i < table.size(); ++i)
        if (QString::compare(table[i].first, key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString LogName(const QString &baseName) { return QStringLiteral("%1.%2").arg(baseName, QStringLiteral("txt")); }

// Empties a stream and leaves it open for writing from the start.
void Reset(QBuffer &stream)
{
    // QBuffer ignores setData while it is open, so the close has to come first; otherwise the
    // bytes of the previous item would stay.
    stream.close();
    stream.setData(QByteArray());
    stream.open(QIODevice::ReadWrite);
}
} // namespace

TcAlgorithmPatch::TcAlgorithmPatch(const TParamStruct &params, IProgressUpdater *progress)
    : m_settingsDocument(params.SettingsDocument), m_archive(params.Archive), m_progress(progress),
      m_currentVersion(params.CurrentVersion), m_iniFileName(params.IniFileName),
      m_updateName(params.UpdateName.toUpper()), m_targetVersion(params.TargetVersion)
{
    NUV_ASSERT(m_archive, QString());
    NUV_ASSERT(!m_currentVersion.isEmpty(), QString());
    NUV_ASSERT(m_progress, QString());
    NUV_ASSERT(m_settingsDocument, QString());
    NUV_ASSERT(!m_iniFileName.isEmpty(), QString());
    NUV_ASSERT(!m_updateName.isEmpty(), QString());
    NUV_ASSERT(!m_targetVersion.isEmpty(), QString());

    // The update name was upper-cased in the initialiser list, so the case in which it was given
    // does not affect the two keys.
    m_programVersionKey = ::ProgramVersionKey(m_updateName);
    m_updateVersionKey = ::UpdateVersionKey(m_updateName);
    m_serviceScripts = std::make_unique<TcServiceScripts>();
    m_parser = std::make_unique<TcParseArchiv>(m_archive, this);

    // ItemKind and ExecutorOf both search this list, so an extension gets its own executor by
    // being entered here. StreamOf gives the text stream to SCRIPT and the byte stream to the
    // other kinds.
    m_executors.push_back({ItemKindScript, std::make_unique<TcScriptExecutor>()});
    m_executors.push_back({ItemKindDll, std::make_unique<TcDllExecutor>()});
    m_executors.push_back({ItemKindRbz, std::make_unique<TcRbzExecutor>()});
    m_executors.push_back({ItemKindBlob, std::make_unique<TcBlobExecutor>()});
    m_textStream = std::make_unique<TStringStream>();
}

// Defined here because the header only forward-declares some types held by unique_ptr members, and
// deleting them needs the complete types.
TcAlgorithmPatch::~TcAlgorithmPatch() = default;

bool TcAlgorithmPatch::HasErrors() { return !m_errorText.isEmpty() || !GetErrorLogText().isEmpty(); }

QString TcAlgorithmPatch::GetCurrentVersion()
{
    NUV_ASSERT(!m_currentVersion.isEmpty(), QString());
    return m_currentVersion;
}

bool TcAlgorithmPatch::IsServiceScript(const QString &fileName) { return m_serviceScripts->IsServiceScript(fileName); }

// --- the priority table -----------------------------------------------------

void TcAlgorithmPatch::ReadAlgorithm()
{
    NUV_ASSERT(m_settingsDocument->Active(), QString());
    // Both results are cleared before the early return, so a repeated call does not mix with the
    // last one. Without an ALGORITHM element the table stays empty and GetPriority answers 0 for
    // every name.
    m_priorities.clear();
    m_versionFolderMask.clear();

    const TXMLNode root = m_settingsDocument->DocumentElement();
    NUV_ASSERT(!root.IsNull(), QString());
    const TXMLNode algorithm = root.FindNode(QStringLiteral("ALGORITHM"));
    if (algorithm.IsNull())
        return;

    const TXMLNodeList children = algorithm.ChildNodes();
    for (int i = 0; i < children.Count(); ++i) {
        const TXMLNode child = children.Nodes(i);
        if (child.NodeType() == TNodeType::ntElement &&
            QString::compare(child.NodeName(), QStringLiteral("VER_DIR"), Qt::CaseInsensitive) == 0) {
            NUV_ASSERT(child.HasAttribute(QStringLiteral("MASK")), QString());
            m_versionFolderMask = child.AttributeText(QStringLiteral("MASK"));
        }
        // The walk starts with an empty prefix, so ALGORITHM itself is not part of the keys and
        // they begin with "\VER_DIR".
        WalkAlgorithm(child, QString());
    }

    // An empty section is accepted, but one with content must yield a priority. The keys must
    // start with \VER_DIR because GetPriority looks nowhere else.
    if (children.Count() > 0) {
        NUV_ASSERT(!m_priorities.isEmpty(), QString());
        for (const auto &pair : m_priorities)
            NUV_ASSERT(pair.first.left(VerDirKey.size()).compare(VerDirKey, Qt::CaseInsensitive) == 0, QString());
    }
}

// Descends depth first and lengthens the key by one name per level. For VER_DIR holding SQL with
// the text 10, the prefix grows from "" to "\VER_DIR", the key becomes "\VER_DIR\SQL", and
// AddPriority receives it with "10".
void TcAlgorithmPatch::WalkAlgorithm(const TXMLNode &node, const QString &prefix)
{
    switch (node.NodeType()) {
    case TNodeType::ntComment:
        return;
    case TNodeType::ntText:
    case TNodeType::ntCData:
        // Loose text beside child elements counts for the enclosing element: a 5 written directly
        // in VER_DIR next to SQL becomes the priority of "\VER_DIR".
        AddPriority(prefix.trimmed(), node.NodeValue());
        return;
    default:
        break;
    }
    const QString key = prefix + QLatin1Char('\\') + node.NodeName().trimmed();
    if (node.NodeType() == TNodeType::ntElement && node.IsTextElement()) {
        AddPriority(key, node.Text());
        return;
    }
    const TXMLNodeList children = node.ChildNodes();
    for (int i = 0; i < children.Count(); ++i)
        WalkAlgorithm(children.Nodes(i), key);
}

void TcAlgorithmPatch::AddPriority(const QString &key, const QString &value)
{
    NUV_ASSERT(FindKey(m_priorities, key) < 0,
               QStringLiteral("Директория \"%1\" в настроечном файле задана больше 1-го раза\r\n").arg(key));
    bool ok = false;
    // Surrounding spaces are dropped and only decimal integers pass: " 10 " gives 10 and "-5"
    // gives -5, while "1.5" and an empty text fail. The value -20000 is refused although it
    // parses.
    const int priority = value.trimmed().toInt(&ok, 10);
    NUV_ASSERT(ok && priority != -20000,
               QStringLiteral("Приоритет директории \"%1\" задан в недопустимом формате: %2\r\n").arg(key, value));
    m_priorities.append({key, priority});
}

// An explicit entry wins over the mask. With "\VER_DIR\SQL" at 10 and "\VER_DIR" at 5, "sql" gives
// 10 and an unlisted name that fits the mask gives 5. A name that fits neither fails the assertion
// instead of running at an arbitrary place.
int TcAlgorithmPatch::GetPriority(const QString &directoryName)
{
    if (m_priorities.isEmpty() || !m_settingsDocument)
        return 0;
    const int found = FindKey(m_priorities, QStringLiteral("%1\\%2").arg(VerDirKey, directoryName));
    if (found >= 0)
        return m_priorities[found].second;
    if (!m_versionFolderMask.isEmpty() && MatchesMask(directoryName, m_versionFolderMask)) {
        // VER_DIR may have a mask and listed children but no priority of its own; 0 is used then.
        const int folder = FindKey(m_priorities, VerDirKey);
        return folder >= 0 ? m_priorities[folder].second : 0;
    }
    NUV_ASSERT(false, QStringLiteral("Директория \"%1\", входящая в патч, не указана в настроечном файле\r\n")
                          .arg(directoryName));
    return 0;
}

// --- executors ----------------------------------------------------------------

QString TcAlgorithmPatch::ItemKind(const QString &fileName) const
{
    // "lib.dll" gives DLL, while "020_a.sql" gives SCRIPT because no executor is entered for SQL.
    // The dot is still in the extension when it is asserted, so only a name without a dot fails.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? fileName.mid(dot).toUpper() : QString();
    NUV_ASSERT(!extension.isEmpty(), QString());
    const QString kind = extension.mid(1);
    for (const ExecutorEntry &entry : m_executors)
        if (entry.Kind == kind)
            return kind;
    return ItemKindScript;
}

TcBaseExecutor *TcAlgorithmPatch::ExecutorOf(const QString &kind)
{
    for (ExecutorEntry &entry : m_executors)
        if (entry.Kind == kind)
            return entry.Executor.get();
    NUV_ASSERT(false, QString());
    return nullptr;
}

QIODevice *TcAlgorithmPatch::StreamOf(const QString &kind)
{
    if (kind == ItemKindScript)
        return m_textStream.get();
    return &m_byteStream;
}

// --- the run ------------------------------------------------------------------

bool TcAlgorithmPatch::StopRequested()
{
    // The reporter's answer can change, as the console one compares only the last reported item.
    // The first yes is therefore kept until Execute starts again.
    if (m_progress->IsStopRequested())
        m_stopped = true;
    return m_stopped;
}

void TcAlgorithmPatch::SaveLog(const QString &baseName, const QString &text) { m_progress->SaveLog(LogName(baseName), text); }

void TcAlgorithmPatch::Execute(IParamServer *paramServer)
{
    Q_UNUSED(paramServer);
    m_errorText.clear();
    m_stopped = false;
    int lastFolder = 0;

    try {
        const TRunPlan plan = BuildPlan();

        m_progress->Start(TProgressParam{0, int32_t(plan.Folders.size() + 1), 0, ProgressKindFolder, QString()});
        // Null when the reporter offers no verification; the folders then run without that check.
        IPatchDataVerifier *verifier = dynamic_cast<IPatchDataVerifier *>(m_progress);

        bool refused = false;
        for (int i = 0; i < plan.Folders.size(); ++i) {
            lastFolder = i;
            // Asked before Step, because Step replaces the item the console reporter compares with
            // its stop name. Asked later, a stop after the last item of the previous folder would
            // be missed.
            if (StopRequested())
                break;
            // Asked anew before each folder, so earlier folders may already have run when it
            // refuses. The error text set here makes HasErrors true, which leads to FailRun below.
            if (verifier && !verifier->Verify()) {
                m_errorText = DataVerificationErrors;
                refused = true;
                break;
            }
            const TPlanFolder &folder = plan.Folders[i];
            m_progress->Step(TProgressParam{0, int32_t(i), 0, ProgressKindFolder, folder.Name});
            RunFolder(folder);
            // Saving and clearing here keeps one folder's text per log. An exception in RunFolder
            // skips both calls, and the leftover text is saved with the ServiceScripts log in the
            // final stage.
            SaveLog(folder.Name, GetExecutionLogText());
            ClearExecutionLog();
        }

        if (!refused) {
            // Entries in the error log do not leave the loop above; they count here, where they
            // keep the target version from being recorded.
            if (!HasErrors()) {
                // A stopped run is not finished: the target version would
                // claim work that never ran. Asked once more here, so that a
                // stop during the last folder counts too.
                if (!StopRequested())
                    RunVersionBlock(ClosingVersionBlock(plan.TargetVersion, m_updateVersionKey, m_programVersionKey));
                SaveLog(QStringLiteral("ServiceScripts"), GetExecutionLogText());
                ClearExecutionLog();
            } else {
                SaveLog(QStringLiteral("Versions"), GetVersionList());
            }
        }
    } catch (const Exception &e) {
        m_errorText = e.Message();
    } catch (const std::exception &e) {
        m_errorText = QString::fromUtf8(e.what());
    }

    // The final stage runs in every case. The reason that ended the run goes
    // into the error log, or ErrantScripts.txt would not say why; and a run
    // that broke off before any executor ran still ends through the script
    // executor (roll back, failure message).
    if (!m_errorText.isEmpty())
        TcOraScript::Instance().ErrorLog().append(m_errorText);
    if (!m_currentExecutor && HasErrors())
        m_currentExecutor = ExecutorOf(ItemKindScript);
    if (m_currentExecutor) {
        if (HasErrors() || StopRequested()) {
            SaveLog(QStringLiteral("ServiceScripts"), GetExecutionLogText());
            m_currentExecutor->FailRun(HasErrors() ? FinishedWithErrors : StoppedByUser);
        } else {
            m_currentExecutor->CompleteRun();
        }
    }
    // This follows CompleteRun or FailRun, so the service scripts also run after a failed run.
    // After a stop, RunServiceScripts leaves before its first script.
    if (m_serviceScripts->Count() > 0) {
        try {
            RunServiceScripts();
        } catch (const Exception &e) {
            // The error that ended the run keeps its place in m_errorText; the later message still
            // reaches the error log, which is saved only after this block.
            if (m_errorText.isEmpty())
                m_errorText = e.Message();
            TcOraScript::Instance().ErrorLog().append(e.Message());
        }
    }
    SaveLog(QStringLiteral("ErrantScripts"), GetErrorLogText());
    ClearExecutionLog();
    m_progress->Finish(lastFolder);
}

TRunPlan TcAlgorithmPatch::BuildPlan()
{
    // Must come before Parse: the parser was given this object to ask for priorities, and they are
    // answered from the table filled here.
    ReadAlgorithm();
    m_folders.Clear();
    // Once is enough: every parse leaves the settings entry out.
    if (!m_iniExcluded) {
        m_parser->Exclude(m_iniFileName);
        m_iniExcluded = true;
    }
    m_parser->Parse(&m_folders);
    m_folders.Sort();

    TRunPlan plan;
    plan.TargetVersion = m_targetVersion;
    for (int i = 0; i < m_folders.Count(); ++i) {
        TPlanFolder folder;
        folder.Name = m_folders.Strings(i);
        folder.Version = ExtractFolderVersion(folder.Name);

        std::shared_ptr<IPriorIterator> iterator = m_folders.Objects(i)->GetIterator();
        QString group;
        QString key;
        TVersionFileList files;
        iterator->First(group, files, key);
        bool more = true;
        while (more) {
            TPlanGroup planGroup;
            planGroup.Name = group;
            // The key carries the priority as text; toInt gives 0 if it is no number.
            planGroup.Priority = key.toInt();
            for (const TVersionFile &file : files)
                planGroup.Items.append(TPlanItem{
                    m_archive->Pathname(file.ArchiveIndex) + m_archive->Filename(file.ArchiveIndex),
                    ItemKind(file.FileName), file});
            folder.Groups.append(planGroup);
            // Refills the same variables for the next group, so the current one has to be appended
            // before this call.
            more = iterator->Next(key, group, files, key);
        }
        plan.Folders.append(folder);
    }

    std::shared_ptr<TcScriptIterator> scripts = m_serviceScripts->GetIterator();
    // First is called without a check of its own, so an empty list must be kept away from it.
    if (m_serviceScripts->Count() > 0) {
        scripts->First();
        while (true) {
            plan.ServiceScripts.append(scripts->GetName());
            if (!scripts->HasNext())
                break;
            scripts->Next();
        }
    }
    return plan;
}

void TcAlgorithmPatch::RunFolder(const TPlanFolder &folder)
{
    RunVersionBlock(OpeningVersionBlock(folder.Version, m_updateVersionKey));

    for (const TPlanGroup &group : folder.Groups) {
        for (int position = 0; position < group.Items.size(); ++position) {
            // The break leaves only the current group, but the latched flag makes each later group
            // break before its first item. A running item is not cut short, as the question is
            // asked between items.
            if (StopRequested())
                break;
            RunItem(group.Items[position], position);
        }
    }

    // Also after a stop: the folder's version stays recorded as far as it
    // went.
    RunVersionBlock(ClosingVersionBlock(folder.Version, m_updateVersionKey, m_programVersionKey));
}

void TcAlgorithmPatch::RunItem(const TPlanItem &item, int position)
{
    m_currentExecutor = ExecutorOf(item.Kind);
    QIODevice *stream = StreamOf(item.Kind);
    // The cast is unchecked and relies on both streams that StreamOf can return being QBuffers.
    auto *buffer = static_cast<QBuffer *>(stream);

    Reset(*buffer);
    const qint64 size = m_archive->UnZipToStreamByIndex(*buffer, item.File.ArchiveIndex);
    // An entry that unpacks to nothing fails here too, and the exception ends the run in Execute.
    NUV_ASSERT(size > 0, QString());
    // Unpacking leaves the position behind the last byte, where the executor would find nothing to
    // read.
    buffer->seek(0);

    // Reported before the item runs, so an item named as the console's stop point still runs and
    // the stop takes effect at the next check.
    m_progress->Step(TProgressParam{0, int32_t(position), 0, ProgressKindItem, item.Caption});
    m_currentExecutor->Execute(TrExecutorParams{stream, item.Caption});
}

void TcAlgorithmPatch::RunText(const QString &text, const QString &caption)
{
    m_currentExecutor = ExecutorOf(ItemKindScript);
    // Replaces what the shared text stream held, so no earlier script may still be reading from
    // it.
    m_textStream->SetDataString(text);
    m_currentExecutor->Execute(TrExecutorParams{m_textStream.get(), caption});
}

void TcAlgorithmPatch::RunVersionBlock(const TVersionBlock &block)
{
    TcOraScript &script = TcOraScript::Instance();
    BindVersionBlock(script, block);
    // The values travel as variables; once the block has run they must not
    // stay declared on the shared runner, where a later patch script naming
    // :version would receive them.
    const auto forget = [&] {
        for (const auto &variable : block.Variables)
            script.DeleteVariable(variable.first);
    };
    try {
        RunText(block.Text, VersionBlockCaption);
    } catch (...) {
        // Clean-up for every exception type; the rethrow lets Execute see the original error.
        forget();
        throw;
    }
    forget();

    // The echoed block shows only the names; support reads the versions here.
    QStringList values;
    for (const auto &variable : block.Variables)
        values << QStringLiteral(":%1 = '%2'").arg(variable.first, variable.second);
    script.ExecutionLog().append(QStringLiteral("Значення змінних блоку: %1").arg(values.join(QStringLiteral(", "))));
}

void TcAlgorithmPatch::RunServiceScripts()
{
    m_currentExecutor = ExecutorOf(ItemKindScript);
    std::shared_ptr<TcScriptIterator> iterator = m_serviceScripts->GetIterator();
    // Needs at least one script; Execute checks the count before calling.
    iterator->First();
    while (true) {
        if (StopRequested())
            break;
        RunText(iterator->GetScript(), iterator->GetName());
        if (!iterator->HasNext())
            break;
        iterator->Next();
    }
}
