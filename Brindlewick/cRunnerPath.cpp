/*
 * Turns an encrypted patch archive into a runner that can be queried and then executed.
 * Construction does the reading in one pass: ReadIniFile finds the settings entry, ReadSettings
 * copies its values into fields and, as its last step, picks the version checker, whose presence
 * tells the constructor that settings were found. CheckConditions, Plan and Execute work from
 * those fields and the borrowed connection. Plan and Execute share one algorithm instance, which
 * gets its inputs through GetParams. Refusals gather in the message list that GetLastMessage and
 * HasErrors read.
 */
#include "Brindlewick/cRunnerPath.h"

#include "Brindlewick/cVerConditionChecker.h"
#include "Brindlewick/uMethod.h"
#include "Platform/Doa/OracleSession.h"
#include "Platform/Xml/XMLDoc.h"
#include "Platform/Zip/VCLUnZip.h"
#include "SharedCode6/Lib/uOracleDOA.h"
#include "SharedCode6/Util/uUtilites.h"

const QString VersionMask = QStringLiteral("[0-99].[0-99].[0-99].[0-99]");

namespace {
// The ordinary string-to-integer conversion: a text that is no decimal
// integer raises EConvertError.
int StrToInt(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

QString ExtractFileExt(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? fileName.mid(dot) : QString();
}

QString BadVersionMessage(const QString &value)
{
    return QStringLiteral("\"%1\" - невірний формат номера версії.\r\n").arg(value);
}
} // namespace

QString ExtractFolderVersion(const QString &folderName)
{
    const int dot = folderName.indexOf(QLatin1Char('.'));
    NUV_ASSERT(dot >= 0, QString());
    int start = dot;
    while (start > 0 && folderName[start - 1].isDigit() && folderName[start - 1].unicode() < 128)
        --start;
    return folderName.mid(start);
}

bool IsValidVersion(const QString &text)
{
    static const TMask mask(VersionMask);
    return mask.Matches(text);
}

TcRunnerPath::TcRunnerPath(TVCLUnZip *AzpExtract, IProgressUpdater *progress,
                           IParamServerConnection *AIParamServerConnection, const QString &APasswod,
                           const QString &AArchivName)
    : m_archive(AzpExtract), m_progress(progress), m_connection(AIParamServerConnection)
{
    NUV_ASSERT(AzpExtract, QStringLiteral("TcRunnerPath.Create: not Assigned(AzpExtract)\r\n"));
    NUV_ASSERT(!AArchivName.isEmpty(), QStringLiteral("TcRunnerPath.Create: AArchivName = ''\r\n"));
    NUV_ASSERT(!APasswod.isEmpty(), QStringLiteral("TcRunnerPath.Create: APasswod = ''\r\n"));
    NUV_ASSERT(AIParamServerConnection,
               QStringLiteral("TcRunnerPath.Create: not Assigned( AIParamServerConnection ) \r\n"));
    NUV_ASSERT(progress, QString());

    // The component comes from the caller and may have held another archive, so it is cleared
    // before the new name and options are set.
    m_archive->ClearZip();
    m_archive->SetZipName(AArchivName);
    m_archive->SetRetainAttributes(true);
    m_archive->SetRecreateDirs(true);

    // The entries are encrypted under a password that exists only at run
    // time: the derived text followed by the package password.
    m_archive->SetPassword(PatchArchivePassword(APasswod));

    // The document and the mask must exist before ReadIniFile, because ReadSettings uses both.
    m_settingsDocument = std::make_shared<TXMLDocument>();
    m_versionMask = std::make_unique<TMask>(VersionMask);
    m_updateType = UpdateTypeModule;

    ReadIniFile();

    // Without a settings file there is nothing to check the patch against.
    NUV_ASSERT(m_versionChecker,
               QStringLiteral("У патчі відсутній файл налаштувань (файл з розширенням .ini)\r\n"));
}

// Does not run when the constructor throws; no algorithm exists at that point, since MakeAlgorithm
// alone creates it.
TcRunnerPath::~TcRunnerPath() { ReleaseAlgorithm(m_algorithm); }

bool TcRunnerPath::CheckConditions()
{
    if (!m_connection->Connect()) {
        AddMessage(QStringLiteral("Підключення до бази даних відсутнє"));
        return false;
    }
    if (!m_connection->IsSchemaUser(m_schemaUser)) {
        AddMessage(QStringLiteral("Патч призначений для виконання під іншим користувачем"));
        return false;
    }
    try {
        // Stored before Check, so that the checker, which holds a pointer to this runner, can find
        // the version here.
        m_currentVersion = GetInstalledVersion(*this);
    } catch (const EInitializationAbort &e) {
        AddMessage(e.Message());
        return false;
    }
    return m_versionChecker->Check();
}

bool TcRunnerPath::IsSingleSession()
{
    // This program's own session is counted too, so 1 means nobody else is connected. Oracle
    // returns the unquoted alias in upper case, hence "US".
    const QVariant count = OraQueryGetValue(QStringLiteral("select count(*) us from   v$session v "
                                                           "where       v.TYPE = 'USER' "
                                                           "and      v.username is not null "
                                                           "and      v.STATUS != 'KILLED'"),
                                            {QStringLiteral("US")}, {}, {}, m_connection->GetSession());
    bool ok = false;
    const qlonglong n = count.toLongLong(&ok);
    // A value that does not convert to a number counts as not single.
    return ok && n == 1;
}

void TcRunnerPath::Execute() { MakeAlgorithm()->Execute(this); }

TcAlgorithmPatch *TcRunnerPath::MakeAlgorithm()
{
    // The creating call sits inside the assertion, so NUV_ASSERT must evaluate its condition in
    // every build. The program name selects the algorithm, for module patches as well.
    if (!m_algorithm)
        NUV_ASSERT(CreateAlgorithm(m_programName, this, m_progress, m_algorithm), QString());
    auto *algorithm = dynamic_cast<TcAlgorithmPatch *>(m_algorithm.get());
    NUV_ASSERT(algorithm, QString());
    return algorithm;
}

TRunPlan TcRunnerPath::Plan() { return MakeAlgorithm()->BuildPlan(); }

bool TcRunnerPath::HasErrors()
{
    if (m_algorithm && m_algorithm->HasErrors())
        return true;
    // Messages are only ever appended here, so one refused CheckConditions keeps this true for the
    // rest of the runner's life.
    return !GetLastMessage().isEmpty();
}

int TcRunnerPath::GetParams(const TParamSet &params, TParamStruct &out)
{
    int filled = 0;
    // Relies on the parameter numbers being consecutive between these two ends; a new one needs a
    // place in that range and a case below. Asking for the archive and the target version returns
    // 2 and leaves the other fields untouched.
    for (int number = ParamSettingsDocument; number <= ParamTargetVersion; ++number) {
        if (!params.contains(number))
            continue;
        switch (number) {
        case ParamSettingsDocument:
            out.SettingsDocument = m_settingsDocument;
            break;
        case ParamArchive:
            out.Archive = m_archive;
            break;
        case ParamCurrentVersion:
            // EInitializationAbort is not caught here, unlike in CheckConditions, so it reaches
            // the caller.
            out.CurrentVersion = GetInstalledVersion(*this);
            break;
        case ParamIniFileName:
            out.IniFileName = m_iniFileName;
            break;
        case ParamUpdateName:
            out.UpdateName = UpdateName();
            break;
        case ParamTargetVersion:
            out.TargetVersion = m_rangeEnd;
            break;
        }
        ++filled;
    }
    return filled;
}

QString TcRunnerPath::UpdateName() const
{
    return m_updateType == UpdateTypeModule ? m_moduleName : m_programName;
}

// last() must not be called on an empty list.
QString TcRunnerPath::GetLastMessage() const { return m_messages.isEmpty() ? QString() : m_messages.last(); }

void TcRunnerPath::ReadIniFile()
{
    NUV_ASSERT(!m_archive->ZipName().isEmpty(), QStringLiteral("TcRunnerPath.ReadIniFile: not archiv name\r\n"));
    m_archive->SetRetainAttributes(true);
    m_archive->SetRecreateDirs(true);
    m_archive->ReadZip();

    for (int i = 0; i < m_archive->Count(); ++i) {
        const QString fileName = m_archive->Filename(i);
        // The extension includes its dot, and upper-casing lets "setup.ini" match too.
        if (ExtractFileExt(fileName).toUpper() != QLatin1String(".INI"))
            continue;
        m_iniFileName = fileName;
        const QByteArray text = m_archive->UnZipToBufferByIndex(i);
        NUV_ASSERT(!text.isEmpty(), QStringLiteral("Файл настроек не заполнен\r\n"));
        // Bytes, so that the document's own encoding declaration counts.
        m_settingsDocument->LoadFromBytes(text);
        m_settingsDocument->SetActive(true);
        ReadSettings();
        // The first settings entry wins; later ones are not looked at.
        break;
    }
}

void TcRunnerPath::ReadSettings()
{
    m_programName = ReadSettingValue({QStringLiteral("PROGRAM_NAME")});
    // A missing TYPE reads as empty text, which raises EConvertError rather than an assertion
    // failure.
    m_updateType = uint8_t(StrToInt(ReadSettingValue({QStringLiteral("TYPE")})) & 0xFF);
    m_schemaUser = ReadSettingValue({QStringLiteral("DATABASE"), QStringLiteral("USER")});

    m_rangeBegin = ReadSettingValue({QStringLiteral("VERSION"), QStringLiteral("RANGE"), QStringLiteral("BEGIN")});
    NUV_ASSERT(m_versionMask->Matches(m_rangeBegin), BadVersionMessage(m_rangeBegin));
    m_rangeEnd = ReadSettingValue({QStringLiteral("VERSION"), QStringLiteral("RANGE"), QStringLiteral("END")});
    NUV_ASSERT(m_versionMask->Matches(m_rangeEnd), BadVersionMessage(m_rangeEnd));

    m_updProgramVersion = ReadSettingValue({QStringLiteral("UPD_PROGRAM_VERSION")});
    m_versionParamName = ReadSettingValue({QStringLiteral("PROG_VER_PARAM_NAME")});
    NUV_ASSERT(!m_versionParamName.isEmpty(),
               QStringLiteral("Не задано имя параметра, который отвечает за номер версии\r\n"));

    if (m_updateType == UpdateTypeModule) {
        m_moduleName = ReadSettingValue({QStringLiteral("MODULE")});
        m_mainModuleVersions = ReadSettingValue({QStringLiteral("VERSION"), QStringLiteral("MAIN_MODULE")});
        m_mainModuleVersions.remove(QLatin1Char(' '));
    }

    // Comes last so that the checker receives a runner whose settings are already filled. An
    // unsupported type stops construction here.
    switch (m_updateType) {
    case UpdateTypeModule:
        m_versionChecker = std::make_shared<TExtModuleConditionChecker>(this);
        break;
    case UpdateTypeMainProgram:
        m_versionChecker = std::make_shared<TMainProgrVerConditionChecker>(this);
        break;
    default:
        NUV_ASSERT(false, QStringLiteral("Для данного режима обновления \"%1\"\r\nобработчик не предусмотрен\r\n")
                              .arg(m_updateType));
    }
}

QString TcRunnerPath::ReadSettingValue(const QStringList &path)
{
    TXMLNode node = m_settingsDocument->DocumentElement();
    NUV_ASSERT(!node.IsNull(), QString());
    // VERSION, RANGE, BEGIN descends one level per name. A missing element yields empty text, so
    // each caller decides whether that is acceptable: the range ends then fail the mask, while an
    // absent USER passes through as empty.
    for (const QString &name : path)
        node = node.ChildNodes().Nodes(name);
    return node.Text().trimmed();
}
