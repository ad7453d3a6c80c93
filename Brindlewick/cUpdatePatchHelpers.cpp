/*
 * Supplies a patch session with its carried parameters, work folder, text placeholders,
 * version-check library and database copy. Parameters go from the executable's resource bytes
 * through an in-memory INI file into TPatchExecutorParams. The library mapper loads itself on the
 * first question and keeps its entry points for later ones. The backup helper is used in order:
 * PrepareCopy, TakeCopy, then RestoreCopy or SaveCopyTo. Its backup and restore share one
 * connection manager over the session given to it, and m_copyTaken decides what the later steps
 * and the destructor may do with the file.
 */
#include "Brindlewick/cUpdatePatchHelpers.h"
#include "Brindlewick/cCMDPatchExecute.h"
#include "Platform/Zip/VCLZip.h"
#include "SharedCode6/Class/cDBBackup.h"
#include "SharedCode6/Class/cDBRestore.h"
#include "SharedCode6/Class/cDBInformation.h"
#include "SharedCode6/Class/cMoveScriptGenerator.h"
#include "Platform/Zip/VCLUnZip.h"
#include "SharedCode6/Lib/libDialogs.h"
#include "Platform/Vcl/Forms.h"

#include "Platform/Vcl/IniFiles.h"
#include "Platform/Doa/OracleSession.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinLibrary.h"
#include "Platform/Win/WinResources.h"
#include "SharedCode6/Class/cDBDataStructure.h"
#include "SharedCode6/Lib/libErrorDlg.h"
#include "SharedCode6/Util/uUtilites.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <filesystem>

// ---- TPatchExecutorParams ------------------------------------------------------

TPatchExecutorParams::TPatchExecutorParams() = default;
TPatchExecutorParams::~TPatchExecutorParams() = default;

// The base class's properties come first and the patch's own are appended. A new parameter needs
// its entry here as well as its field and accessors, and the type named in the entry must agree
// with the argument of its setter.
QList<TIniSectionContainer::TPublishedProperty> TPatchExecutorParams::PublishedProperties() const
{
    using P = TPatchExecutorParams;
    using T = TPropertyType;
    QList<TPublishedProperty> props = TIniSectionContainer::PublishedProperties();
    props << Published<P>(QStringLiteral("FormCaption"), T::String, &P::SetFormCaption)
          << Published<P>(QStringLiteral("VersionCaption"), T::String, &P::SetVersionCaption)
          << Published<P>(QStringLiteral("VersionDetail"), T::String, &P::SetVersionDetail)
          << Published<P>(QStringLiteral("SchemeLogin"), T::String, &P::SetSchemeLogin)
          << Published<P>(QStringLiteral("SchemePassword"), T::String, &P::SetSchemePassword)
          << Published<P>(QStringLiteral("PackagePassword"), T::String, &P::SetPackagePassword)
          << Published<P>(QStringLiteral("ProgName"), T::String, &P::SetProgName)
          << Published<P>(QStringLiteral("IsNeedVerify"), T::Boolean, &P::SetIsNeedVerify);
    return props;
}

// ---- TUpdateUtils ----------------------------------------------------------------

QString TUpdateUtils::NewGuidString() { return Win::NewGuidString(); }

// A fresh GUID gives each call its own folder. The returned path ends in a slash, so a file name
// can be appended directly.
QString TUpdateUtils::GetTempWorkDir()
{
    // The work folder holds the carried archive, its password-derived
    // entries and the logs: nobody else may look in (0700).
    const QString dir = GetTempDir(true) + NewGuidString() + QLatin1Char('/');
    if (!Win::CreatePrivateDirectory(dir))
        throw Exception(QStringLiteral("Cannot create folder \"%1\"").arg(dir));
    return dir;
}

void TUpdateUtils::SaveResourceToFile(const QString &resourceName, const QString &fileName)
{
    Win::SaveResourceToFile(resourceName, fileName);
}

// Works on the literal six characters, since an INI value occupies a single line and cannot hold a
// real break. "A#13#10B" becomes A, CR LF, B, while a lone "#13" stays as it is.
QString TUpdateUtils::DecodeLineBreaks(const QString &text)
{
    QString result = text;
    result.replace(QStringLiteral("#13#10"), QStringLiteral("\r\n"));
    return result;
}

bool TUpdateUtils::DeleteFolder(const QString &folder)
{
    // The whole tree goes, subfolders included: a work folder must not stay
    // behind in TEMP. Links are removed, never followed.
    const QString path = Win::ResolvePath(folder);
    // The empty test has to come before QDir: QDir treats an empty path as the current directory,
    // and the recursive removal would then run there. False here means there was nothing to
    // delete.
    if (path.isEmpty() || !Win::DirectoryExists(path))
        return false;
    QDir(path).removeRecursively();
    // The answer comes from looking at the disk again, not from the result of the removal.
    return !Win::DirectoryExists(path);
}

// ---- Placeholders ------------------------------------------------------------------

QString ReplacePlaceholders(const QString &text, const QStringList &names, const QStringList &values)
{
    // The lists are read in parallel by index, so each name needs a value at the same position.
    NUV_ASSERT(names.size() == values.size(), QString());
    QString result = text;
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).isEmpty())
            continue;  // nothing to look for (Qt would insert between every character)
        // Each pass works on the result of the one before, so a value that contains a later name
        // is expanded too. With names %A%, %B% and values "%B%", "x", the text "%A%" ends as "x";
        // in the opposite list order it would end as "%B%".
        result.replace(names.at(i), values.at(i), Qt::CaseSensitive);
    }
    return result;
}

// Loads the full parameter set into a local object and lets just the caption out; the passwords go
// with the object on return.
QString ReadCarriedFormCaption()
{
    // The parameters carry the schema and archive passwords: they are read
    // where they are, never copied to a file.
    TPatchExecutorParams params;
    LoadCarriedParams(params);
    return TUpdateUtils::DecodeLineBreaks(params.FormCaption());
}

void LoadCarriedParams(TPatchExecutorParams &params)
{
    const QByteArray data = Win::TResourceBundle::FromRunningExecutable().Read(Win::RES_PATCH_PARAMS);
    // Read as the profile functions read it: in the ANSI code page.
    TMemIniFile ini(QString(), TIniCodePage::Windows1251);
    ini.LoadFromBytes(data);
    params.LoadFromIni(&ini, PatchParamsSection);
}

// ---- Connection manager ------------------------------------------------------------

TManageBaseConnect::TManageBaseConnect(TOracleSession *session, TCredentialsCallback callback)
    : m_session(session), m_callback(std::move(callback))
{
    // The session is borrowed, and the methods below use the pointer without testing it again.
    NUV_ASSERT(m_session, QString());
}

bool TManageBaseConnect::IsConnected() { return m_session->Connected(); }

void TManageBaseConnect::Disconnect() { m_session->LogOff(); }

void TManageBaseConnect::ConnectSession() { m_session->LogOn(); }

TOracleSession *TManageBaseConnect::GetSession() { return m_session; }

QString TManageBaseConnect::GetLogonUser() { return m_session->LogonUsername(); }

QString TManageBaseConnect::GetLogonPassword() { return m_session->LogonPassword(); }

bool TManageBaseConnect::AskLoginPassword(QString &UserName, QString &Password)
{
    // Having nobody to ask is raised as an error, so that it is not taken for a user who was asked
    // and declined, which is what false from the callback means.
    if (!m_callback)
        throw EMustntQuest();
    return m_callback(UserName, Password);
}

// ---- TUpdateHandlerMethodMapper ------------------------------------------------

namespace {
const QString UpdateHandlerFileName = QStringLiteral("uh.dll");
const QString NotSatisfied = QStringLiteral("Встановлена версія програми не задовольняє вимогам модифікації.%1");

// The error's message without the connect string or its password: a
// library may quote what it was given.
QString WithoutSecret(QString text, const QString &connectString)
{
    const QString blot = QStringLiteral("***");
    // The whole string goes first. Once the password inside it had been replaced it would no
    // longer match, and the user and database names would remain in the text.
    if (!connectString.isEmpty())
        text.replace(connectString, blot);
    // The first slash and the last "@" bound the password, so one that contains "@" is still
    // caught whole: in "scott/a@b@orcl" they are at 5 and 9, and mid(6, 3) gives "a@b".
    const int slash = connectString.indexOf(QLatin1Char('/'));
    const int at = connectString.lastIndexOf(QLatin1Char('@'));
    // An empty password, as in "u/@db", has slash 1 and at 2 and fails this test. Replacing an
    // empty string would put the blot between all characters of the message.
    if (slash >= 0 && at > slash + 1)
        text.replace(connectString.mid(slash + 1, at - slash - 1), blot);
    return text;
}
} // namespace

TUpdateHandlerMethodMapper::TUpdateHandlerMethodMapper(const QString &workFolder, TLibraryWriter writer)
    : m_workFolder(workFolder), m_writer(std::move(writer))
{
    if (!m_writer)
        m_writer = [](const QString &fileName) { TUpdateUtils::SaveResourceToFile(Win::RES_PATCH_VERIFIER, fileName); };
}

TUpdateHandlerMethodMapper::~TUpdateHandlerMethodMapper() = default;

QString TUpdateHandlerMethodMapper::LibraryPath() const
{
    return Win::IncludeTrailingSeparator(m_workFolder) + UpdateHandlerFileName;
}

// The entry point counts as well as the library, because HandleEvent calls through it without a
// further test.
bool TUpdateHandlerMethodMapper::IsLoaded() const { return m_library && m_library->IsLoaded() && m_handleEvent; }

// Everything is held in locals until both entry points are found, and the members are set last. An
// exception on the way destroys the local library and leaves IsLoaded false, so the next call
// starts again from writing the file. After a success the call returns at once, and a different
// connect string is no longer passed on.
void TUpdateHandlerMethodMapper::Load(const QString &connectString)
{
    if (IsLoaded())
        return;
    const QString path = LibraryPath();
    m_writer(path);
    // Catches a writer that returned without raising but left no file, so that the message names
    // the missing file instead of a failed load.
    if (!Win::FileExists(path))
        throw Exception(QStringLiteral("Не знайдено файл %1").arg(path));

    auto library = std::make_unique<Win::TDynamicLibrary>();
    if (!library->Load(path))
        throw Exception(QStringLiteral("Невдалось завантажити бiблiотеку %1").arg(path));
    const auto setConnectionStr = library->Function<TSetConnectionStr>("SetConnectionStr");
    if (!setConnectionStr)
        throw Exception(QStringLiteral("Невдалося отримати адресу метода %1").arg(QStringLiteral("SetConnectionStr")));
    // Both entry points are resolved before the connect string is handed over: a library that
    // lacks HandleEvent never receives the password.
    const auto handleEvent = library->Function<THandleEvent>("HandleEvent");
    if (!handleEvent)
        throw Exception(QStringLiteral("Невдалося отримати адресу метода %1").arg(QStringLiteral("HandleEvent")));

    QByteArray text = connectString.toUtf8();
    setConnectionStr(text.constData());
    // The library keeps its own copy if it needs one; ours goes at once.
    text.fill('\0');

    // The two pointers lead into this library and are valid just as long as m_library holds it.
    m_library = std::move(library);
    m_setConnectionStr = setConnectionStr;
    m_handleEvent = handleEvent;
}

bool TUpdateHandlerMethodMapper::HandleEvent(uint8_t event)
{
    NUV_ASSERT(IsLoaded(), QString());
    return m_handleEvent(event, 0, -1);
}

QString TUpdateHandlerMethodMapper::LoadFailureText(const QString &error, const QString &connectString)
{
    return NotSatisfied.arg(WithoutSecret(error, connectString));
}

QString TUpdateHandlerMethodMapper::RaisedErrorText(const QString &error, const QString &connectString)
{
    return NotSatisfied.arg(QStringLiteral("\r\nВалідація викликала неочікувану помилку:\r\n") +
                            WithoutSecret(error, connectString));
}

// Loading and asking have separate try blocks because their failures are worded differently. The
// caller sees the same false for an error as for a refusal by the library; the dialog is what
// tells them apart.
bool TUpdateHandlerMethodMapper::Ask(TUpdateHandlerEvent event, const QString &connectString)
{
    const QString caption = QStringLiteral("Помилка");
    try {
        Load(connectString);
    } catch (const std::exception &e) {
        // The program's own Exception carries its message as a QString; other standard exceptions
        // give bytes, which are read as UTF-8.
        const auto *own = dynamic_cast<const Exception *>(&e);
        ShowErrorDialog(caption, LoadFailureText(own ? own->Message() : QString::fromUtf8(e.what()), connectString),
                        QString());
        return false;
    }
    try {
        return HandleEvent(uint8_t(event));
    } catch (const std::exception &e) {
        const auto *own = dynamic_cast<const Exception *>(&e);
        ShowErrorDialog(caption, RaisedErrorText(own ? own->Message() : QString::fromUtf8(e.what()), connectString),
                        QString());
    } catch (...) {
        ShowErrorDialog(caption, RaisedErrorText(QString(), connectString), QString());
    }
    return false;
}

// ---- TSilentBackupHelper -------------------------------------------------------

namespace {

// The window's objects outlive the helper: the backup gets them without
// taking ownership.
template <class T>
std::shared_ptr<T> Borrowed(T *object)
{
    // The empty deleter makes the shared pointer a plain reference: when the last holder lets go,
    // nothing is deleted.
    return std::shared_ptr<T>(object, [](T *) {});
}

const QString CopyFileName = QStringLiteral("UpdateBackup.bkp");

} // namespace

// Backup and restore get the same connection manager, so both work over the one session. They
// start with the same archive name too, but ChooseCopyFile later changes the backup's name alone,
// which makes ArchiveName the one to rely on.
TSilentBackupHelper::TSilentBackupHelper(TOracleSession *session, TCredentialsCallback callback,
                                         IShowProgress *progress, IPatchExecutor *executor,
                                         IApplicationParams *params, const QString &workFolder)
    : m_executor(executor)
{
    NUV_ASSERT(m_executor, QString());
    m_connection = std::make_shared<TManageBaseConnect>(session, std::move(callback));
    m_backup = std::make_unique<TcDBBackup>(Borrowed(progress), m_connection, Borrowed(params),
                                            std::make_shared<TNullStartupRequestControler>());
    m_restore = std::make_unique<TcDBRestore>(Borrowed(progress), m_connection, Borrowed(params),
                                              std::make_shared<TNullStartupRequestControler>());
    m_backup->SetArchiveName(Win::IncludeTrailingSeparator(workFolder) + CopyFileName);
    m_restore->SetArchiveName(m_backup->ArchiveName());
}

TSilentBackupHelper::~TSilentBackupHelper()
{
    // Only a file this helper wrote is deleted: a file the user chose that
    // already existed stays untouched until a copy replaced it.
    if (m_copyTaken && !m_keepCopy)
        Win::DeleteFile(ArchiveName());
    m_backup.reset();
    m_restore.reset();
}

bool TSilentBackupHelper::NeedBackup() const { return m_executor->GetNeedBackup(); }

QString TSilentBackupHelper::ArchiveName() const { return m_backup->ArchiveName(); }

// True means the run may go on, including when no copy is wanted. If the first preparation fails
// but the folder can be written, no dialog appears and the preparation is simply tried once more;
// the file choice comes up when the folder check fails too.
bool TSilentBackupHelper::PrepareCopy()
{
    if (!NeedBackup())
        return true;
    if (m_backup->IsPrepare(ArchiveName(), QString())) {
        // From the console nobody can choose another place later, and a
        // copy that cannot be written would let the run go on without one:
        // the folder must take it before anything starts.
        if (ConsoleExecuteMode())
            return CheckCopyFolder(QFileInfo(ArchiveName()).absolutePath());
        return true;
    }
    if (!CheckCopyFolder(QFileInfo(ArchiveName()).absolutePath()) && !ChooseCopyFile())
        return false;
    // The copy step needs a prepared backup: prepare again under the name
    // that now holds.
    return m_backup->IsPrepare(ArchiveName(), QString());
}

// Tests by really writing, since a folder can exist and still refuse files. The flush pushes the
// five bytes out of Qt's buffer, so a write error shows here and not after the check has passed.
// The probe must also be removable for the folder to pass.
bool TSilentBackupHelper::CheckCopyFolder(const QString &folder)
{
    bool ok = Win::ForceDirectories(folder);
    if (ok) {
        QFile probe(Win::IncludeTrailingSeparator(folder) + QStringLiteral("foo.tmp"));
        ok = probe.open(QIODevice::WriteOnly | QIODevice::Truncate) && probe.write("probe", 5) == 5 && probe.flush();
        probe.close();
        if (!probe.remove())
            ok = false;
    }
    if (!ok)
        ShowMessageDialog(QStringLiteral("Директорiя \"%1\" не icнyє або вона недоступна для запису.\r\nОберiть директорiю для збереження файла резевної копiї.").arg(folder), mtWarning, {mbOK});
    return ok;
}

bool TSilentBackupHelper::ChooseCopyFile()
{
    const QFileInfo current(ArchiveName());
    QString chosen;
    // A replacement chooser takes precedence over the dialog, even in console mode. Without one,
    // and with no display or in console mode, the name stays empty and counts as cancelled.
    if (OnChooseCopyFile) {
        chosen = OnChooseCopyFile(current.absolutePath(), current.fileName());
    } else if (!ConsoleExecuteMode() && Application()->HasDisplay()) {
        QFileDialog dialog(nullptr);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({QStringLiteral("Архіви БД (*.bkp)"), QStringLiteral("Всі файли (*.*)")});
        dialog.selectNameFilter(QStringLiteral("Архіви БД (*.bkp)"));
        dialog.setDefaultSuffix(QStringLiteral("bkp"));
        dialog.setDirectory(current.absolutePath());
        dialog.selectFile(current.fileName());
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (chosen.isEmpty())
        return false;
    // The dialog adds the suffix when the user types none, but a name from the replacement chooser
    // arrives as given. The match is exact: "copy.BKP" is refused.
    if (!chosen.endsWith(QStringLiteral(".bkp"), Qt::CaseSensitive)) {
        ShowMessageDialog(QStringLiteral("Операцію перервано. Розширення файла має бути .bkp"), mtError, {mbOK});
        return false;
    }
    if (!CheckCopyFolder(QFileInfo(chosen).absolutePath()))
        return false;
    // The name changes after all checks have passed, so a refused choice leaves the earlier one in
    // force.
    m_backup->SetArchiveName(QFileInfo(chosen).absoluteFilePath());
    return true;
}

bool TSilentBackupHelper::TakeCopy()
{
    // Cleared first, so that a repeated call that fails or is skipped does not leave the claim of
    // an earlier copy standing.
    m_copyTaken = false;
    if (!NeedBackup())
        return true;
    const bool taken = m_backup->IsExecute();
    // The flag asks for the file as well as for success, and it is set before the session is
    // connected again: should the logon raise, the destructor still knows there is a copy to
    // delete. The logon follows a failed backup too.
    m_copyTaken = taken && Win::FileExists(ArchiveName());
    m_connection->ConnectSession();
    return taken;
}

// With no copy wanted it answers true although nothing was restored; Restored() stays false and
// tells the two cases apart.
bool TSilentBackupHelper::RestoreCopy()
{
    m_restored = false;
    if (!NeedBackup())
        return true;
    // A copy that was not taken (or failed) holds no database to go back to.
    if (!m_copyTaken)
        return false;
    // The current name is passed on explicitly because the restore object still holds the one from
    // construction if another file was chosen.
    m_restored = m_restore->IsPrepare(ArchiveName()) && m_restore->IsExecute();
    return m_restored;
}

// Neither m_copyTaken nor this helper's archive name plays a part here, but the outcome goes into
// the same m_restored that RestoreCopy sets.
bool TSilentBackupHelper::RestoreFrom(const QString &archiveName)
{
    m_restored = m_restore->IsPrepare(archiveName) && m_restore->IsExecute();
    return m_restored;
}

bool TSilentBackupHelper::SaveCopyTo(const QString &fileName)
{
    if (!m_copyTaken || !Win::FileExists(ArchiveName()))
        return false;
    // Written beside the target and renamed over it: a failed copy leaves
    // a file of that name as it was.
    const QString target = Win::ResolvePath(fileName);
    const QString part = target + QStringLiteral(".part");
    // QFile::copy refuses to overwrite, so a ".part" file left from an earlier attempt would block
    // the copy.
    QFile::remove(part);
    if (!QFile::copy(Win::ResolvePath(ArchiveName()), part))
        return false;
    std::error_code error;
    // Both names are in one folder, so the rename replaces the target without copying data again.
    // The error_code form reports failure without throwing, which lets the partial file be
    // removed.
    std::filesystem::rename(part.toStdString(), target.toStdString(), error);
    if (error) {
        QFile::remove(part);
        return false;
    }
    return true;
}
