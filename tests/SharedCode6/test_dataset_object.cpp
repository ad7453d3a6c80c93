// TDataSetObject: the one-row check, ini and registry storage, printers.
#include "Platform/Doa/OracleSession.h"
#include "Platform/Vcl/IniFiles.h"
#include "Platform/Win/WinRegistry.h"
#include "SharedCode6/Class/cDataSetObject.h"
#include "tests/support/TestText.h"
#include "tests/support/XeTestInstance.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class DataSetObjectTest : public nuvtest::XeTest {
protected:
    void SetUp() override
    {
        // Assertions in the base SetUp end that function only. This wrapper stops here as well, so
        // no logon is tried without a test instance.
        ASSERT_NO_FATAL_FAILURE(nuvtest::XeTest::SetUp());
        // Holds for the whole process, hence the removal in TearDown.
        qputenv("NUV_NO_DISPLAY", "1");
        session.SetLogonUsername(xe.User);
        session.SetLogonPassword(xe.Password);
        session.LogOn();
    }
    void TearDown() override
    {
        qunsetenv("NUV_NO_DISPLAY");
        nuvtest::XeTest::TearDown();
    }
    // An object with fields of every kind and storage place, open on one row.
    std::unique_ptr<TDataSetObject> Settings()
    {
        auto o = TDataSetObject::CreateWithSession(&session);
        o->InitDataSet();
        // The tag decides where a field is kept: the ini file, one of two registry hives, or
        // nowhere. The saving and loading functions tested below pick their fields by it.
        o->AddFloatField(QStringLiteral("ICON_SIZE"))->SetTag(tagIniFile);
        o->AddStringField(QStringLiteral("EXCEL_DIRECTORY"), 256)->SetTag(tagIniFile);
        o->AddStringField(QStringLiteral("PRINTER_NAME"), 80)->SetTag(tagIniFile);
        o->AddField(QStringLiteral("LAST_RUN"), ftDateTime, 0)->SetTag(tagIniFile);
        o->AddStringField(QStringLiteral("USER_NAME"), 20)->SetTag(tagNotStored);
        o->AddStringField(QStringLiteral("THEME"), 20)->SetTag(tagRegistryCU);
        o->AddFloatField(QStringLiteral("SEATS"))->SetTag(tagRegistryLM);
        // The column names match the fields added above. Oracle treats '' as null, so PRINTER_NAME
        // starts out null, and the doubled backslash is C++ spelling for a single one.
        o->SetSQL(QStringLiteral("select 16 as icon_size, 'D:\\' as excel_directory, '' as printer_name, "
                                 "sysdate as last_run, user as user_name, 'light' as theme, 5 as seats, rowid from dual"));
        o->SetLockingMode(lmNone);
        // Fields, statement and locking mode are all set by now; opening also runs the check for
        // more than one row.
        o->Open();
        return o;
    }
    TOracleSession session;
};

TEST_F(DataSetObjectTest, InitDataSetPreparesAnObject)
{
    auto o = Settings();
    EXPECT_FALSE(o->AutoCalcFields());
    EXPECT_FALSE(o->CommitOnPost());
    // With cached updates a Post stays in the object, which is what lets the tests edit and post a
    // row that comes from dual.
    EXPECT_TRUE(o->CachedUpdates());
    EXPECT_EQ(o->RecordCount(), 1);
    EXPECT_EQ(o->FieldByName(QStringLiteral("USER_NAME"))->AsString(), xe.User);
}

TEST_F(DataSetObjectTest, TwoRowsAreRefusedZeroRowsAccepted)
{
    auto o = TDataSetObject::CreateWithSession(&session);
    // Counts the handler set by the user of the object, to show where it runs relative to the
    // object's own check.
    int afterOpen = 0;
    o->AfterOpen = [&](TDataSet &) { ++afterOpen; };
    o->SetSQL(QStringLiteral("select region_id from dict_region where region_id <= 2"));
    try {
        o->Open();
        FAIL() << "two rows";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Помилка в модулі cDataSetObject в процедурі DataSetAfterOpen!\n\r"
                                              "Запит повертає більше одного рядка!"));
    }
    EXPECT_EQ(afterOpen, 0) << "the handler runs only after the check passed";
    // The object is closed before it gets another statement, as the first opening ended in an
    // error.
    o->Close();
    o->SetSQL(QStringLiteral("select region_id from dict_region where 1 = 0"));
    o->Open();
    EXPECT_EQ(o->RecordCount(), 0);
    // Zero rows pass the check, so the handler runs now for the first time.
    EXPECT_EQ(afterOpen, 1);
}

TEST_F(DataSetObjectTest, IniFieldsRoundTrip)
{
    const QString path = Path(QStringLiteral("nuv.ini"));
    {
        auto o = Settings();
        o->Edit();
        // Differs from the 16 of the query, so the "24" in the file can come from the edited field
        // only.
        o->FieldByName(QStringLiteral("ICON_SIZE"))->SetValue(24);
        o->FieldByName(QStringLiteral("PRINTER_NAME"))->Clear();
        // The field is changed too, to show that its tag and not an unchanged value keeps it out
        // of the file.
        o->FieldByName(QStringLiteral("USER_NAME"))->SetValue(QStringLiteral("someone"));
        o->Post();
        TIniFile ini(path);
        o->SaveFieldsToIni(QStringLiteral("PREFERENCE"), ini);
        EXPECT_EQ(ini.ReadString(QStringLiteral("PREFERENCE"), QStringLiteral("ICON_SIZE")), QStringLiteral("24"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("PREFERENCE"), QStringLiteral("EXCEL_DIRECTORY")), QStringLiteral("D:\\"));
        EXPECT_TRUE(ini.ValueExists(QStringLiteral("PREFERENCE"), QStringLiteral("PRINTER_NAME"))) << "null as empty text";
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("PREFERENCE"), QStringLiteral("USER_NAME"))) << "tag 0";
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("PREFERENCE"), QStringLiteral("THEME"))) << "tag 3";
    }
    {
        TIniFile ini(path);
        // The file is now changed in four ways: a new text, an empty date, a missing number and an
        // unknown printer. Each is loaded by a rule of its own.
        ini.WriteString(QStringLiteral("PREFERENCE"), QStringLiteral("EXCEL_DIRECTORY"), QStringLiteral("E:\\Звіти"));
        ini.WriteString(QStringLiteral("PREFERENCE"), QStringLiteral("LAST_RUN"), QString());
        ini.DeleteKey(QStringLiteral("PREFERENCE"), QStringLiteral("ICON_SIZE"));
        ini.WriteString(QStringLiteral("PREFERENCE"), QStringLiteral("PRINTER_NAME"), QStringLiteral("Нема такого"));
        // A fresh object starts from the query again, so ICON_SIZE is 16 here and not the 24 saved
        // above.
        auto o = Settings();
        o->Edit();
        o->LoadFieldsFromIni(QStringLiteral("PREFERENCE"), ini);
        EXPECT_EQ(o->FieldByName(QStringLiteral("ICON_SIZE"))->AsInteger(), 16) << "a missing value leaves the field";
        EXPECT_EQ(o->FieldByName(QStringLiteral("EXCEL_DIRECTORY"))->AsString(), QStringLiteral("E:\\Звіти"));
        EXPECT_TRUE(o->FieldByName(QStringLiteral("LAST_RUN"))->IsNull());
        // The expected name is worked out by the same function, because the printers differ
        // between machines.
        EXPECT_EQ(o->FieldByName(QStringLiteral("PRINTER_NAME"))->AsString(),
                  o->ResolvePrinterName(QStringLiteral("Нема такого")));

        // The key is there but empty, unlike before when it was missing: a missing value leaves
        // the 16 alone, an empty one clears it.
        ini.WriteString(QStringLiteral("PREFERENCE"), QStringLiteral("ICON_SIZE"), QString());
        // The file still holds the empty LAST_RUN written above. The field gets a value and is
        // made required, so loading the same empty text must now leave it alone.
        o->FieldByName(QStringLiteral("LAST_RUN"))->SetValue(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
        o->FieldByName(QStringLiteral("LAST_RUN"))->SetRequired(true);
        o->LoadFieldsFromIni(QStringLiteral("PREFERENCE"), ini);
        EXPECT_TRUE(o->FieldByName(QStringLiteral("ICON_SIZE"))->IsNull()) << "empty numeric text is null";
        EXPECT_FALSE(o->FieldByName(QStringLiteral("LAST_RUN"))->IsNull()) << "a required field keeps its value";
        o->Cancel();
    }
}

TEST_F(DataSetObjectTest, AReadOnlyIniFileIsNeitherWrittenNorReported)
{
    const QString path = Path(QStringLiteral("nuv.ini"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[PREFERENCE]\r\nICON_SIZE=32\r\n");
    }
    // No write permission is left for anybody, the owner included.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    auto o = Settings();
    TIniFile ini(path);
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(o->SaveFieldsToIni(QStringLiteral("PREFERENCE"), ini));
    // Nothing on stderr means that the skipped save is not reported as an error.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The object holds ICON_SIZE 16, so a save that got through would have replaced the 32.
    EXPECT_EQ(f.readAll(), QByteArray("[PREFERENCE]\r\nICON_SIZE=32\r\n"));
}

TEST_F(DataSetObjectTest, RegistryFieldsRoundTrip)
{
    const QString key = QStringLiteral("\\SOFTWARE\\Veltro\\DEMO\\Preference");
    {
        auto o = Settings();
        // Each of the two calls gets the same key but writes just the fields tagged for its hive:
        // THEME to the current user, SEATS to the local machine.
        o->SaveToRegistryCU(key);
        o->SaveToRegistryLM(key);
    }
    Win::TRegistry cu;
    cu.SetRootKey(Win::HKEY_CURRENT_USER);
    // Opened without creating, so this fails if the save did not make the key.
    ASSERT_TRUE(cu.OpenKey(key, false));
    EXPECT_EQ(cu.ReadString(QStringLiteral("THEME")), QStringLiteral("light"));
    EXPECT_FALSE(cu.ValueExists(QStringLiteral("SEATS"))) << "tag 4 goes to the other hive";
    EXPECT_FALSE(cu.ValueExists(QStringLiteral("ICON_SIZE")));
    cu.WriteString(QStringLiteral("THEME"), QStringLiteral("dark"));
    Win::TRegistry lm;
    lm.SetRootKey(Win::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(lm.OpenKey(key, false));
    // A number is stored as text, so 5 is read back as the string "5".
    EXPECT_EQ(lm.ReadString(QStringLiteral("SEATS")), QStringLiteral("5"));
    lm.WriteString(QStringLiteral("SEATS"), QStringLiteral("7"));

    // The new object holds "light" and 5 from the query; "dark" and 7 can come from the registry
    // alone.
    auto o = Settings();
    o->Edit();
    o->LoadFromRegistryCU(key);
    o->LoadFromRegistryLM(key);
    EXPECT_EQ(o->FieldByName(QStringLiteral("THEME"))->AsString(), QStringLiteral("dark"));
    EXPECT_EQ(o->FieldByName(QStringLiteral("SEATS"))->AsInteger(), 7);
    // Loading from a key that does not exist raises nothing and leaves the fields as they are.
    o->LoadFromRegistryCU(QStringLiteral("\\SOFTWARE\\Veltro\\Missing"));
    EXPECT_EQ(o->FieldByName(QStringLiteral("THEME"))->AsString(), QStringLiteral("dark")) << "a missing key is skipped";
    o->Cancel();
}

TEST_F(DataSetObjectTest, PrinterNames)
{
    // The list is passed in, so the results do not depend on the printers of the machine. An exact
    // match is kept, any other name gives the first entry, here "Office", and an empty list gives
    // an empty name.
    const QStringList printers{QStringLiteral("Office"), QStringLiteral("Label")};
    EXPECT_EQ(TDataSetObject::ResolvePrinterName(QStringLiteral("Label"), printers), QStringLiteral("Label"));
    EXPECT_EQ(TDataSetObject::ResolvePrinterName(QStringLiteral("label"), printers), QStringLiteral("Office"))
        << "only the exact name counts";
    EXPECT_EQ(TDataSetObject::ResolvePrinterName(QStringLiteral("Gone"), printers), QStringLiteral("Office"));
    EXPECT_EQ(TDataSetObject::ResolvePrinterName(QStringLiteral("Office"), {}), QString());
}

TEST_F(DataSetObjectTest, AFailedAddFieldIsReportedAndRaised)
{
    auto o = TDataSetObject::CreateWithSession(&session);
    o->AddFloatField(QStringLiteral("ICON_SIZE"));
    ::testing::internal::CaptureStderr();
    // Field names are compared without regard to case, so "icon_size" collides with ICON_SIZE. The
    // error is written out first and then passed on to the caller.
    EXPECT_THROW(o->AddStringField(QStringLiteral("icon_size"), 5), EDatabaseError);
    const QString err = QString::fromLocal8Bit(::testing::internal::GetCapturedStderr().c_str());
    EXPECT_EQ(err, QStringLiteral("Помилка: Помилка, при спробі додати поле\nВ функції AddField модуля cDataSetObject "
                                  "виникла помилка: \n Duplicate field name 'icon_size'\n"));
    // The refused field is not left behind in the object; just the first one remains.
    EXPECT_EQ(o->FieldCount(), 1);
}

} // namespace
