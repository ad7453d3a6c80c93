/*
 * Carries a backup or restore through the steps around the zip work: logging on, stopping and
 * starting the service, and reporting progress and archive errors. GetSysSession turns a failed
 * logon into typed exceptions, which pass through TestConnection to TServerStartupController;
 * there they decide between waiting, going on without the server and giving up. Zip events collect
 * in TcBadArchivHandler, whose error flag makes OnZipProgress cancel the run. The service steps
 * need m_dbInfo to be filled first, because the service name is built from it. DisconnectMain and
 * ReconnectMain form a pair, joined by m_wasConnected.
 */
#include "SharedCode6/Class/cBackupRestoreNew.h"

#include "Platform/Doa/OracleError.h"
#include "Platform/Doa/OracleSession.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinRegistry.h"
#include "SharedCode6/Class/cDBInformation.h"
#include "SharedCode6/Util/uUtilites.h"

#include <QCoreApplication>
#include <QThread>
#include <QTime>

// The entries "a b.dbf" and "c.dbf" give "a b.dbf",c.dbf with quotes around the first only; an
// empty list gives an empty string.
QString DelimitedText(const QStringList &list)
{
    QStringList out;
    for (const QString &s : list)
        out << (s.contains(u' ') ? u'"' + s + u'"' : s);
    return out.join(u',');
}

// ---- TServerStartupController -------------------------------------------------

TServerStartupController::TServerStartupController(IStartupRequestController *controller,
                                                   IApplicationParams *params, IServiceInfo *service)
    : m_controller(controller), m_params(params), m_service(service)
{
    // The pointers are only stored here. TcBaseBackupRestore passes itself as service from its own
    // constructor, so nothing may be called on service yet.
    NUV_ASSERT(controller, QStringLiteral("{8AB63E57-34E8-4CED-B501-C92D3719404C}"));
    NUV_ASSERT(service, QStringLiteral("{86E53FEE-DDC6-4A7D-B4F0-57305DDEC9CD}"));
    NUV_ASSERT(params, QStringLiteral("{4DE1C25D-94E5-4624-A666-D9FF6D24EF7C}"));
}

QString TServerStartupController::WaitText(qint64 elapsedMs)
{
    // The remainder keeps the value inside one day, which is all a QTime can hold: 3725000 ms
    // shows as 01:02:05, and 25 hours show as 01:00:00.
    const QTime t = QTime(0, 0).addMSecs(int(elapsedMs % (24LL * 3600 * 1000)));
    return QStringLiteral("Перевірка підключення триває %1...").arg(t.toString(QStringLiteral("HH:mm:ss")));
}

// The result says whether the caller may go on, connected whether there is a server: true with
// connected false means going on without one. After ETestConnectException connected keeps the
// caller's value, so read it only when the result is true.
bool TServerStartupController::RestartAndTest(bool &connected)
{
    if (!m_controller->MayRestartServer()) {
        connected = false;
        return false;
    }
    // The results of the stop and start calls are not looked at; the connection test that follows
    // decides how the restart went.
    m_controller->RunRestart([this] {
        QString name;
        m_service->GetServiceName(name);
        NetStopService(name);
        NetStartService(name);
    });
    try {
        connected = m_service->TestConnection();
        return true;
    } catch (const ESusspectedWaitStartupException &) {
        if (m_controller->MayWaitForStartup())
            return WaitForStartup(connected);
        connected = false;
        return m_controller->ContinueWithoutServer();
    } catch (const EUnknownServerConnectError &) {
        connected = false;
        return m_controller->ContinueWithoutServer();
    } catch (const ETestConnectException &e) {
        m_params->ShowAbortMessage(e.Message());
        return false;
    }
}

bool TServerStartupController::WaitForStartup(bool &connected)
{
    // Must be set before the loop runs, since WaitLoop measures the elapsed time from it.
    m_started = QDateTime::currentDateTime();
    m_controller->BeginWait();
    try {
        m_controller->ShowWaitText(WaitText(0));
        m_controller->RunWaitLoop([this] { WaitLoop(); });
        connected = m_connected;
    } catch (...) {
        // Every BeginWait is matched by an EndWait, also when the loop throws; the exception then
        // travels on to the caller.
        m_controller->EndWait();
        throw;
    }
    m_controller->EndWait();
    return m_done;
}

// Leaves its outcome in m_connected and m_done, because the controller runs it as a callback
// without a result. Cancelling leaves both false, so RestartAndTest then returns false as well.
void TServerStartupController::WaitLoop()
{
    m_connected = false;
    m_done = false;
    for (;;) {
        if (m_controller->IsWaitCancelled())
            return;
        m_controller->ShowWaitText(WaitText(m_started.msecsTo(QDateTime::currentDateTime())));
        try {
            if (m_service->TestConnection()) {
                m_connected = true;
                m_done = true;
                return;
            }
        } catch (const ESusspectedWaitStartupException &) {
            // The server is still starting: pause briefly, then go round again, which also checks
            // for cancelling and refreshes the elapsed time.
            QThread::msleep(100);
        } catch (const ETestConnectException &e) {
            m_params->ShowAbortMessage(e.Message());
            m_done = false;
            return;
        }
    }
}

// ---- TcDataConnect ----------------------------------------------------------

TcDataConnect::TcDataConnect(IManageBaseConnect *connection)
    : m_connection(connection)
{
}

void TcDataConnect::AskAgain()
{
    // Counted before asking, and not reset between logons: calls 1 to 999 ask, call 1000 throws
    // without asking. The limit thus covers the whole life of the object.
    ++m_asked;
    if (m_asked > 999)
        throw EManyWrongAnswers();
    if (!m_connection->AskLoginPassword(UserName, Password))
        throw EUserRejectQuest();
}

// ---- TcBadArchivHandler -----------------------------------------------------

void TcBadArchivHandler::Clear()
{
    // The flag has to be cleared along with the lists, otherwise OnZipProgress would cancel the
    // next run at its first report. The reference for entry names stays set.
    SkippedFiles.clear();
    NotFoundFiles.clear();
    BadCrcFiles.clear();
    UnexpectedEnds.clear();
    m_error = false;
}

void TcBadArchivHandler::Install(TVCLUnZip &zip)
{
    // The handlers capture this, so the object must live as long as the component can still raise
    // these events.
    zip.OnSkippingFile = [this](TVCLUnZip &, TSkipReason reason, const QString &name, int) {
        SkippingFile(reason, name);
    };
    zip.OnBadCRC = [this](TVCLUnZip &, const QString &, int index) { BadCRC(index); };
    zip.OnInCompleteZip = [this](TVCLUnZip &, TIncompleteZipMode mode) { InCompleteZip(mode); };
}

void TcBadArchivHandler::SkippingFile(TSkipReason reason, const QString &fileName)
{
    m_error = true;
    switch (reason) {
    case srFileOpenError:
        SkippedFiles << fileName + QStringLiteral(" - помилка при спробі відкрити.");
        break;
    case srFileCreateError:
        SkippedFiles << fileName + QStringLiteral(" - помилка при створенні.");
        break;
    default:
        SkippedFiles << fileName + QStringLiteral(" - інша помилка.");
        break;
    }
}

void TcBadArchivHandler::BadCRC(int index)
{
    m_error = true;
    QString name;
    // The event brings only an index; without a reference to look up the entry name, the message
    // names the index instead.
    if (m_reference)
        m_reference->GetArchiveEntryName(index, name);
    else
        name = QStringLiteral("Помилка в файлі архіву з індексом %1").arg(index);
    BadCrcFiles << name;
}

void TcBadArchivHandler::InCompleteZip(TIncompleteZipMode mode)
{
    m_error = true;
    switch (mode) {
    case izAssumeMulti:
        UnexpectedEnds << QStringLiteral("Не знайдено всіх файлів архіву");
        break;
    case izAssumeBad:
        UnexpectedEnds << QStringLiteral("Файл архіву неповний");
        break;
    case izAssumeNotAZip:
        UnexpectedEnds << QStringLiteral("Файл архіву має не zip-формат");
        break;
    default:
        NUV_ASSERT(false, QStringLiteral("No such IncopleteZipMode in procedure TDbBackup.DoInCompleteZip"));
    }
}

QString TcBadArchivHandler::Summary() const
{
    // The flag decides, not the lists; it is set by the three event methods above.
    if (!m_error)
        return {};
    QString text = QStringLiteral("Помилка при створенні архівного файлу");
    auto add = [&](const QStringList &list, const QString &heading) {
        if (!list.isEmpty())
            text += heading + DelimitedText(list);
    };
    add(SkippedFiles, QStringLiteral("\r\nПропущені файли:\r\n"));
    add(NotFoundFiles, QStringLiteral("\r\nНе знайдені файли:\r\n"));
    add(BadCrcFiles, QStringLiteral("\r\nНевірна контрольна сума:\r\n"));
    add(UnexpectedEnds, QStringLiteral("\r\nНесподіваний кінець файла:\r\n"));
    return text;
}

// ---- TcBaseBackupRestore ----------------------------------------------------

TcBaseBackupRestore::TcBaseBackupRestore(std::shared_ptr<IShowProgress> progress,
                                         std::shared_ptr<IManageBaseConnect> connection,
                                         std::shared_ptr<IApplicationParams> params,
                                         std::shared_ptr<IStartupRequestController> startupController)
    : m_progress(std::move(progress)), m_connection(std::move(connection)), m_params(std::move(params)),
      m_startupController(std::move(startupController))
{
    // Checked first because the connection is used below. The other two required interfaces are
    // checked by the constructor of TServerStartupController, which is therefore built before
    // m_params is first used.
    NUV_ASSERT(m_connection, QStringLiteral("Розробнику: не задано інтерфейс підключення\r\n"));
    m_startup = std::make_unique<TServerStartupController>(m_startupController.get(), m_params.get(), this);
    if (!m_progress)
        m_progress = NullShowProgress();
    m_dataConnect = std::make_unique<TcDataConnect>(m_connection.get());
    // The own session starts with the credentials of the program's connection; later answers from
    // the user change only this copy.
    m_dataConnect->UserName = m_connection->GetLogonUser();
    m_dataConnect->Password = m_connection->GetLogonPassword();
    m_params->GetServerRegistryKey(m_serverKey);
    NUV_ASSERT(!m_serverKey.isEmpty(), QStringLiteral("Розробнику: не задано ключ реєстру серверу\r\n"));
}

// Defined here and not in the header, where TOracleSession and TcParentDBInformation are only
// declared: unique_ptr needs the complete types to delete them.
TcBaseBackupRestore::~TcBaseBackupRestore() = default;

void TcBaseBackupRestore::GetServiceName(QString &Name)
{
    // A database named ORCL gives OracleServiceORCL. StopServer, StartServer and the restart all
    // pass through here, so the inventory must be read before any of them.
    NUV_ASSERT(m_dbInfo && !m_dbInfo->DBName.isEmpty(),
               QStringLiteral("Розробнику: інформація про БД не отримана, ім'я сервісу невідоме\r\n"));
    Name = QStringLiteral("OracleService%1").arg(m_dbInfo->DBName);
}

// Integer division: 600 MB gives 101, and 5 MB gives 1, so the text is never 0.
QString TcBaseBackupRestore::SizeText() const { return QString::number(m_sizeMB / 6 + 1); }

QString TcBaseBackupRestore::Drive() const
{
    return m_dbInfo ? Win::ExtractFileDrive(Win::ResolvePath(m_dbInfo->OracleHome)) : QString();
}

QString TcBaseBackupRestore::LocalHost() const { return m_dbInfo ? m_dbInfo->HostName : QString(); }
QString TcBaseBackupRestore::ServerVersion() const { return m_dbInfo ? m_dbInfo->ServerVersion : QString(); }
bool TcBaseBackupRestore::IsExpress() const { return m_dbInfo && m_dbInfo->IsExpress; }

TOracleSession *TcBaseBackupRestore::GetSysSession(bool connect)
{
    if (!m_session)
        m_session = std::make_unique<TOracleSession>();
    if (!connect || m_session->Connected())
        return m_session.get();
    for (;;) {
        // The loop comes back here after AskAgain, so that a new answer from the user can reach
        // the session before the next LogOn.
        if (!m_session->LogonDatabase().isEmpty()
            || m_session->LogonUsername().compare(m_dataConnect->UserName, Qt::CaseInsensitive) != 0
            || m_session->LogonPassword().compare(m_dataConnect->Password, Qt::CaseInsensitive) != 0) {
            m_session->SetLogonDatabase(QString());
            m_session->SetLogonUsername(m_dataConnect->UserName);
            m_session->SetLogonPassword(m_dataConnect->Password);
        }
        try {
            m_session->LogOn();
            return m_session.get();
        } catch (const EOracleError &e) {
            if (e.ErrorCode() == 1017) {
                // The loop has no limit of its own: it ends by a logon, by another Oracle error,
                // or by the exception AskAgain throws when the user declines or the count is used
                // up.
                m_dataConnect->AskAgain();
                continue;
            }
            // ORA-01033 means that Oracle is starting up or shutting down, so waiting may help; it
            // gets its own type for WaitLoop to retry on.
            if (e.ErrorCode() == 1033)
                throw ESusspectedWaitStartupException(e.ErrorCode(), e.Message());
            throw EUnknownServerConnectError(e.ErrorCode(), e.Message());
        }
    }
}

bool TcBaseBackupRestore::TestConnection()
{
    // Failure is reported by exception, never by false. A session that is already connected counts
    // as a passed test and is logged off too, so callers must log on again afterwards.
    GetSysSession(true);
    m_session->LogOff();
    return true;
}

bool TcBaseBackupRestore::StopServer()
{
    QString name;
    GetServiceName(name);
    // A service that is not in a stoppable state is left alone and counts as success, without a
    // call to OnServiceState.
    if (CheckServiceState(name, ServiceCanStop)) {
        if (OnServiceState)
            OnServiceState(false);
        NetStopService(name);
        // Success is judged by the state reached, not by the stop call: the service must now be
        // startable.
        if (!CheckServiceState(name, ServiceCanStart)) {
            m_params->ShowAbortMessage(QStringLiteral("Операцію перервано. Сервер не вдалося зупинити"));
            return false;
        }
    }
    return true;
}

bool TcBaseBackupRestore::StartServer()
{
    QString name;
    GetServiceName(name);
    uint32_t error = 0;
    if (CheckServiceState(name, ServiceCanStart, &error)) {
        if (!NetStartService(name)) {
            m_params->ShowAbortMessage(QStringLiteral("Не вдалося запустити сервер БД"));
            return false;
        }
    } else if (error != 0) {
        // The state could not be queried. With error still 0 the service is just not startable,
        // which is taken as already running and reported as success.
        return false;
    }
    if (OnServiceState)
        OnServiceState(true);
    m_params->AddLogLine(QStringLiteral("Запуск серверу БД виконано успішно"));
    return true;
}

void TcBaseBackupRestore::DisconnectMain()
{
    if (!m_connection->IsConnected())
        return;
    // Set only when there was a connection, so a second DisconnectMain does not lose the need to
    // reconnect.
    m_wasConnected = true;
    try {
        m_connection->Disconnect();
    } catch (const EAbort &) {
    }
    NUV_ASSERT(!m_connection->IsConnected(), QStringLiteral("Розробнику: основна сесія не від'єдналась\r\n"));
}

void TcBaseBackupRestore::ReconnectMain()
{
    // Cleared before connecting, so that a failed ConnectSession is not repeated by a later call.
    const bool was = m_wasConnected;
    m_wasConnected = false;
    if (was)
        m_connection->ConnectSession();
}

bool TcBaseBackupRestore::FindServerPath()
{
    m_serverPath.clear();
    Win::TRegistry reg(Win::KEY_READ);
    reg.SetRootKey(Win::HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(m_serverKey) || !reg.ValueExists(QStringLiteral("PATH")))
        return false;
    // Stored as written in the registry; only the directory check resolves it. The path stays set
    // even when the directory does not exist and the result is false.
    m_serverPath = reg.ReadString(QStringLiteral("PATH")).trimmed();
    return Win::DirectoryExists(Win::ResolvePath(m_serverPath));
}

void TcBaseBackupRestore::OnZipProgress(TVCLUnZip &zip, int percent)
{
    // Thrown through the zip operation; CheckArchiveValid catches it and turns it into a cancelled
    // run.
    if (m_progress->IsCancelled())
        throw EUserCanceled(QStringLiteral("Операцію відмінено"));
    if (m_badArchive.HasErrors()) {
        CancelZip();
        return;
    }
    if (ZipProgressReplacement) {
        ZipProgressReplacement(zip, percent);
        return;
    }
    m_progress->SetDetailPosition(StageDetailPercent(m_stage, percent));
    m_progress->SetTotalPosition(StageTotalPercent(m_stage, percent));
    // Lets the window repaint and a cancel click arrive during a long run. Other event handlers
    // may run inside this call.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

bool TcBaseBackupRestore::CheckArchiveValid()
{
    // The result says only that the test was not cancelled; whether the archive is good is in
    // m_archiveValid, which keeps its former value after a cancel. Other exceptions pass through.
    try {
        m_archiveValid = TestArchive();
        return true;
    } catch (const EUserCanceled &) {
        m_params->AddLogLine(QStringLiteral("Операцію перервано користувачем."));
        CancelZip();
        return false;
    }
}
