#include "Brindlewick/cUpdatePatchHelpers.h"

#include "Platform/Vcl/IniFiles.h"
#include "Platform/Doa/OracleSession.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinResources.h"
#include "SharedCode6/Class/cDBDataStructure.h"
#include "SharedCode6/Util/uUtilites.h"

#include <QDir>

// ---- TPatchExecutorParams ------------------------------------------------------

TPatchExecutorParams::TPatchExecutorParams() = default;
TPatchExecutorParams::~TPatchExecutorParams() = default;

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
    if (path.isEmpty() || !Win::DirectoryExists(path))
        return false;
    QDir(path).removeRecursively();
    return !Win::DirectoryExists(path);
}

// ---- Placeholders ------------------------------------------------------------------

QString ReplacePlaceholders(const QString &text, const QStringList &names, const QStringList &values)
{
    NUV_ASSERT(names.size() == values.size(), QString());
    QString result = text;
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).isEmpty())
            continue;  // nothing to look for (Qt would insert between every character)
        result.replace(names.at(i), values.at(i), Qt::CaseSensitive);
    }
    return result;
}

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
    if (!m_callback)
        throw EMustntQuest();
    return m_callback(UserName, Password);
}
