/*
 * Decides whether the database's installed version suits a patch, and supplies the PL/SQL that
 * records versions in dict_setting. The checkers read their limits from the runner path object,
 * and a failed check adds its explanation there as a message and answers false. For an extension
 * module the main program's version is tested before the module's own range. The version blocks
 * work as a pair around an update: the opening one stores a version under the update key, the
 * closing one removes that row and stores the version under the program key. Database reads here
 * go through the shared main session.
 */
#include "Brindlewick/cVerConditionChecker.h"

#include "Brindlewick/cRunnerPath.h"
#include "Platform/Doa/OracleScript.h"
#include "SharedCode6/Lib/dataMain.h"
#include "SharedCode6/Lib/uOracleDOA.h"
#include "SharedCode6/Util/uUtilites.h"

const QString VersionBlockCaption = QStringLiteral("Оновлення довідника");

namespace {
// Stands in for a module that has no version row, so callers get a comparable version instead of
// an empty string.
const QString NotInstalledVersion = QStringLiteral("0.0.0.0");

TOracleSessionEx *MainSession()
{
    NUV_ASSERT(dmMain && dmMain->ossnMain, QString());
    return dmMain->ossnMain;
}

// Key("PROGRAM_VERSION", "abc") gives "PROGRAM_VERSION_ABC". The upper case matters: the version
// blocks insert upper(key) but look the row up by the key exactly as bound, so a lower-case key
// would miss its own row.
QString Key(const QString &prefix, const QString &updateName)
{
    return QStringLiteral("%1_%2").arg(prefix, updateName.toUpper());
}
} // namespace

// The name is matched without regard to case. An error inside the block, such as no row, several
// rows or a missing table, becomes null, so the caller gets an empty string and cannot tell these
// cases from an empty setting.
QString ReadDictSetting(const QString &settingName)
{
    const QVariant value = MainSession()->ExecSQLWithResult(QStringLiteral("  begin\r"
                                                                           "    select trim(setting_value)\r"
                                                                           "    into :result\r"
                                                                           "    from dict_setting\r"
                                                                           "    where upper(setting_id)=upper(:setting_name);\r"
                                                                           "  exception\r"
                                                                           "    when others then \r"
                                                                           "      :result := null;\r"
                                                                           "  end;"),
                                                            {QStringLiteral("setting_name"), settingName});
    return value.isNull() ? QString() : value.toString();
}

QString GetInstalledVersion(TcRunnerPath &runner)
{
    const QString value = ReadDictSetting(runner.VersionParamName());
    if (runner.UpdateType() != UpdateTypeModule && value.isEmpty())
        throw EInitializationAbort(QStringLiteral("Не вдається з'ясувати версію основної програми.\r\n"
                                                  "Можливо оновлення не призначене для цієї бази даних."));
    return value.isEmpty() ? NotInstalledVersion : value;
}

QString ProgramVersionKey(const QString &updateName) { return Key(QStringLiteral("PROGRAM_VERSION"), updateName); }

QString UpdateVersionKey(const QString &updateName) { return Key(QStringLiteral("UPDATE_VERSION"), updateName); }

TBaseVerConditionChecker::TBaseVerConditionChecker(TcRunnerPath *runner) : m_runner(runner)
{
    NUV_ASSERT(runner, QString());
}

bool TBaseVerConditionChecker::CheckRange()
{
    const QString &current = m_runner->CurrentVersion();
    const QString &begin = m_runner->RangeBegin();
    const QString &end = m_runner->RangeEnd();
    if (CompareVersions(begin, current) <= 0 && CompareVersions(current, end) < 0)
        return true;
    m_runner->AddMessage(QStringLiteral("Поточна версія \"%1\" продукту не потрапляє \r\n"
                                        "в діапазон модифікації \"%2 - %3\"")
                             .arg(current, begin, end));
    return false;
}

bool TMainProgrVerConditionChecker::CheckVersions() { return CheckRange(); }

// The order decides what is reported: when the main program does not fit, the range is not looked
// at and adds no message.
bool TExtModuleConditionChecker::CheckVersions() { return CheckMainVersion() && CheckRange(); }

// The installed version must equal one entry of the list as text; CompareVersions is not used, so
// "1.0.5" does not match "1.0.05". Entries are not trimmed, so the commas must stand without
// spaces. An empty list lets nothing pass.
bool TExtModuleConditionChecker::CheckMainVersion()
{
    const QString installed = ReadDictSetting(QStringLiteral("PROGRAM_VERSION_") + m_runner->ProgramName());
    const QString &compatible = m_runner->MainModuleVersions();
    // An empty entry of the list ("1.0.0.5,") must not let a database
    // without a main program pass.
    const QStringList versions = compatible.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &v : versions)
        if (QString::compare(v, installed, Qt::CaseInsensitive) == 0)
            return true;
    m_runner->AddMessage(QStringLiteral("Поточна версія (%1) головного програмного модуля є несумісною.\r\n"
                                        "Модуль потребує версій %2")
                             .arg(installed, compatible));
    return false;
}

// Updates the row and inserts it when the update touched none, so it can run again for the same
// key without adding a second row. The block commits by itself, so the row stays in the table even
// if the steps that follow fail.
TVersionBlock OpeningVersionBlock(const QString &version, const QString &updateKey)
{
    return {QStringLiteral("begin\r\n"
                           "  update dict_setting\r\n"
                           "     set setting_value = :version\r\n"
                           "   where setting_id = :update_key;\r\n"
                           "\r\n"
                           "  if sql%rowcount = 0\r\n"
                           "  then\r\n"
                           "    insert into dict_setting\r\n"
                           "      (setting_id, setting_value)\r\n"
                           "    values\r\n"
                           "      (upper(:update_key), :version);\r\n"
                           "  end if;\r\n"
                           "\r\n"
                           "  commit;\r\n"
                           "\r\n"
                           "end;"),
            {{QStringLiteral("version"), version}, {QStringLiteral("update_key"), updateKey}}};
}

// Deleting the update key and storing the program version share one commit, so the table does not
// show one change without the other. Until this block has run, the row written by the opening
// block remains as a sign of an update that has not finished.
TVersionBlock ClosingVersionBlock(const QString &version, const QString &updateKey, const QString &programKey)
{
    return {QStringLiteral("begin\r\n"
                           "delete from dict_setting d where d.setting_id = :update_key ;\r\n"
                           "\r\n"
                           "  update dict_setting\r\n"
                           "     set setting_value = :version\r\n"
                           "   where setting_id = :program_key;\r\n"
                           "\r\n"
                           "  if sql%rowcount = 0\r\n"
                           "  then\r\n"
                           "    insert into dict_setting\r\n"
                           "      (setting_id, setting_value)\r\n"
                           "    values\r\n"
                           "      (upper(:program_key), :version);\r\n"
                           "  end if;\r\n"
                           "\r\n"
                           "  commit;\r\n"
                           "\r\n"
                           "end;"),
            {{QStringLiteral("update_key"), updateKey},
             {QStringLiteral("version"), version},
             {QStringLiteral("program_key"), programKey}}};
}

void BindVersionBlock(TOracleScript &script, const TVersionBlock &block)
{
    for (const auto &variable : block.Variables) {
        script.DeclareVariable(variable.first, otString);
        script.SetVariable(variable.first, variable.second);
    }
}

// Each row contributes a line break followed by "id = value", and ltrim takes off the break before
// the first. Rows PROGRAM_VERSION_A and UPDATE_VERSION_A thus give two lines under the heading.
// The query asks for no order, so the lines may come in any.
QString GetVersionList()
{
    try {
        const QVariant list = OraQueryGetValue(
            QStringLiteral("select ltrim(xmlagg(xmlelement(c, chr(10) || t.setting_id || ' = ' || "
                           "t.setting_value)).extract('//text()').getStringVal(), chr(10)) as version_list\r\n"
                           "from   dict_setting t\r\n"
                           "where  t.setting_id like '%VERSION%'\r\n"
                           "and    t.setting_value is not null"),
            {QStringLiteral("version_list")}, {}, {}, MainSession());
        return QStringLiteral("Список версій з таблиці налаштувань:\r\n") + list.toString();
    } catch (...) {
        return QStringLiteral("(помилка при зчитуванні списку версій з таблиці налаштувань)");
    }
}
