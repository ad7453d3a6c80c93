// Report archives loaded into the demo schema's report tables through the
// loader's datasets and pck_report, against a stand-in instance.
#include "Platform/Zip/VCLZip.h"
#include "SharedCode6/Class/cProgressControler.h"
#include "SharedCode6/Class/cReportLoading.h"
#include "SharedCode6/Lib/dataMain.h"
#include "tests/support/TestText.h"
#include "tests/support/XeTestInstance.h"
#include "tests/support/XeMainModule.h"

#include <QBuffer>
#include <QLabel>
#include <QMap>
#include <QProgressBar>
#include <QSet>
#include <gtest/gtest.h>

namespace {

using Files = QMap<QString, QByteArray>;

// The records of one report: R1 with everything, its sub-report S1 with the
// pipeline S1_P1 and a query variable; R2 with a folder and no links.
Files TwoReports()
{
    // Keys are entry names with backslashes whose first part is a report id from a section of
    // Info.txt. QMap hands them out in key order, so Archive writes Info.txt first and the entries
    // of R1 before those of R2.
    Files f;
    f["Info.txt"] = "[R1]\r\nTitle=Продажі\r\n[R2]\r\nTitle=Залишки\r\n";
    // No LOGIN and no IS_READ_ONLY here: the first test expects the login DEMO from USER_NAME and
    // a read-only flag of 0. R2 gives both values itself.
    f["R1\\Main.txt"] = "DFM_ID=R1\r\nTITLE=Продажі за місяць\r\nSHORT_TITLE=Продажі\r\nIS_SHOW=1\r\nREPORT_TYPE=2\r\n"
                        "NOTE=\r\nUSER_NAME=DEMO\r\nREPORT_DATE=01.12.2026 10:30:00\r\n";
    f["R1\\DFM.txt"] = "object frmReport: TfrmReport\r\nend\r\n";
    f["R1\\PRE_SCRIPT.txt"] = "begin end;";
    // The length is given because the bytes hold a NUL; without it the QByteArray would end after
    // four bytes instead of six.
    f["R1\\REPORT_ICON.txt"] = QByteArray("\x89PNG\x00\x01", 6);
    f["R1\\Menu\\M1\\Main.txt"] = "MENU_ID=M1\r\nMENU_NAME=Звіти\r\n";
    f["R1\\Folder\\F1\\Main.txt"] = "FOLDER_ID=F1\r\nMENU_ID=M1\r\nFOLDER_NAME=Продажі\r\n";
    f["R1\\Reports\\S1\\Main.txt"] = "REPORT_ID=S1\r\nMENU_CAPTION=За місяць\r\nDFM_ID=R1\r\n";
    f["R1\\Pipelines\\S1_P1\\Main.txt"] = "REPORT_ID_PIPELINE_ID=S1_P1\r\nREPORT_ID=S1\r\nPIPELINE_NAME=main\r\n";
    f["R1\\Pipelines\\S1_P1\\SQL_TEXT.txt"] = "select region_id, name\r\n  from dict_region\r\n order by name";
    f["R1\\Variables\\V1\\Main.txt"] = "VARIABLE_ID=V1\r\nVAR_TITLE=Дата\r\nVAR_TYPE=3\r\nIS_VISIBLE=1\r\n";
    f["R1\\Variables\\V1\\SQL_TEXT.txt"] = "select sysdate from dual";
    f["R1\\Variables\\V2\\Main.txt"] = "VARIABLE_ID=V2\r\nVAR_TITLE=Регіон\r\n";
    // With REPORT_ID empty, the report has to be found through P1, which the Pipelines record
    // above ties to S1.
    f["R1\\Query-Variables\\R1_S1_V1\\Main.txt"] = "DFM_REPORT_VARIABLES_ID=R1_S1_V1\r\nREPORT_ID=\r\nPIPELINE_ID=P1\r\n"
                                                   "CAPTION=Дата звіту\r\nVARIABLE_ORDER=1\r\n";
    f["R1\\VarRelations\\X1\\Main.txt"] = "VARIABLE_ID_1=V1\r\nVARIABLE_ID_2=V2\r\nREPORT_ID=S1\r\nRELATION_TYPE_ID=1\r\n";
    f["R1\\Links\\L1\\Main.txt"] = "RMFOLDER_RMDFM_ID=L1\r\nFOLDER_ID=F1\r\nDFM_ID=R1\r\n";
    f["R1\\Access\\any\\Main.txt"] = "DFM_ID=R1\r\nROLE_MASK=1100\r\nRM_DFM_ACCESS_ID=\r\n";
    f["R2\\Main.txt"] = "DFM_ID=R2\r\nTITLE=Залишки\r\nSHORT_TITLE=Залишки\r\nLOGIN=AUTHOR\r\nIS_READ_ONLY=1\r\n";
    f["R2\\Folder\\F2\\Main.txt"] = "FOLDER_ID=F2\r\nFOLDER_NAME=Склад\r\n";
    // A record folder with an empty Main.txt and one without any.
    f["R2\\Menu\\M9\\Main.txt"] = "";
    f["R2\\Reports\\S9\\note.txt"] = "no record here";
    return f;
}

// Load packs a set of files into an archive, runs the loader on it and returns its result, where
// true means failed or cancelled. Sql then reads the tables through a separate session, so the
// expectations see committed rows and not what the loader's session still holds.
class ReportLoading : public nuvtest::XeMainTest {
protected:
    void TearDown() override
    {
        // The widgets given to ProgressInit are locals of a test body and are already destroyed
        // when TearDown runs, so the progress must not stay set up for the next test. The call
        // also follows tests that never started a progress.
        ProgressDone();
        nuvtest::XeMainTest::TearDown();
    }

    QByteArray Archive(const Files &files)
    {
        // The counter goes up before use, giving a1.rbz, a2.rbz and so on. With one fixed name a
        // second Load in the same test would add to the first archive, and entries missing from
        // the new set would stay in it.
        const QString path = Path(QStringLiteral("a%1.rbz").arg(++archives));
        TVCLZip zip;
        zip.SetZipName(path);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            zip.ZipFromBuffer(it.key(), it.value());
        return nuvtest::ReadFile(path);
    }
    bool Load(const Files &files, QStringList &log)
    {
        QBuffer buffer;
        buffer.setData(Archive(files));
        buffer.open(QIODevice::ReadOnly);
        TReportLoading loader(&buffer);
        return loader.Load(log);
    }
    // Committed rows, as another session sees them.
    QString Sql(const QString &statement)
    {
        const nuvtest::XeToolRun run = nuvtest::RunXeSql(xe, statement);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        // Cuts line ends but not tabs. Columns are separated by tabs and a null prints as nothing,
        // so a null last column stays visible as a trailing tab.
        QString out = run.Output;
        while (out.endsWith(QLatin1Char('\n')) || out.endsWith(QLatin1Char('\r')))
            out.chop(1);
        return out;
    }

    int archives = 0;
};

TEST_F(ReportLoading, TwoReportsAreLoadedAndCommitted)
{
    QStringList log;
    EXPECT_FALSE(Load(TwoReports(), log));
    EXPECT_EQ(log, QStringList{QStringLiteral("Завантажено 2 звітів\r\n")});

    EXPECT_EQ(Sql("select menu_id, menu_name from rm_menu"), QStringLiteral("M1\tЗвіти"));
    EXPECT_EQ(Sql("select folder_id, menu_id, folder_name from rm_folder order by 1"),
              QStringLiteral("F1\tM1\tПродажі\nF2\t\tСклад"));
    EXPECT_EQ(Sql("select dfm_id, title, short_title, is_show, report_type, login, is_read_only, "
                  "to_char(report_date, 'yyyy-mm-dd hh24:mi') from rm_dfm order by 1"),
              QStringLiteral("R1\tПродажі за місяць\tПродажі\t1\t2\tDEMO\t0\t2026-12-01 10:30\n"
                             "R2\tЗалишки\tЗалишки\t\t\tAUTHOR\t1\t"));
    // The DFM is 28 + 2 + 3 + 2 = 35 long with its two line ends, the script 10 and the icon 6, so
    // nothing was cut at the NUL. R1 has no POST_SCRIPT entry, hence the null at the end.
    EXPECT_EQ(Sql("select dbms_lob.getlength(dfm), dbms_lob.getlength(pre_script), dbms_lob.getlength(report_icon), "
                  "dbms_lob.getlength(post_script) from rm_dfm where dfm_id = 'R1'"),
              QStringLiteral("35\t10\t6\t"));
    EXPECT_EQ(Sql("select report_id, menu_caption, dfm_id from rm_report"), QStringLiteral("S1\tЗа місяць\tR1"));
    // The pipeline's id is its key after the first "_"; its SQL is a CLOB.
    EXPECT_EQ(Sql("select pipeline_id, report_id, pipeline_name, dbms_lob.getlength(sql_text) from rm_pipeline"),
              QStringLiteral("P1\tS1\tmain\t58"));
    // Neither record names IS_CENTRALIZED, yet the column is 0 and not null. V2 has no SQL_TEXT
    // entry, so its sql_text is null.
    EXPECT_EQ(Sql("select variable_id, var_title, sql_text, is_centralized from rm_variables order by 1"),
              QStringLiteral("V1\tДата\tselect sysdate from dual\t0\nV2\tРегіон\t\t0"));
    // The query variable's id is its key after the second "_"; its report
    // comes from its pipeline.
    EXPECT_EQ(Sql("select variable_id, report_id, caption, variable_order from rm_query_variables"),
              QStringLiteral("V1\tS1\tДата звіту\t1"));
    EXPECT_EQ(Sql("select variable_id_1, variable_id_2, report_id, relation_type_id from rm_variables_relation"),
              QStringLiteral("V1\tV2\tS1\t1"));
    // R1 has its own link; R2, with a folder and no link, goes into it.
    EXPECT_EQ(Sql("select dfm_id, folder_id, menu_order from rmfolder_rmdfm order by 1"),
              QStringLiteral("R1\tF1\t1\nR2\tF2\t1"));
    // An access record without an id gets a new one.
    const QString access = Sql("select dfm_id, role_mask, rm_dfm_access_id from rm_dfm_access");
    const QStringList cols = access.split(QLatin1Char('\t'));
    ASSERT_EQ(cols.size(), 3) << access.toStdString();
    EXPECT_EQ(cols[0], QStringLiteral("R1"));
    EXPECT_EQ(cols[1], QStringLiteral("1100"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-Z]{12}$")).match(cols[2]).hasMatch()) << cols[2].toStdString();
}

TEST_F(ReportLoading, LoadingAgainReplacesTheReportAndKeepsItsAccessRights)
{
    QStringList log;
    ASSERT_FALSE(Load(TwoReports(), log));
    // An edit made after the first load, in a session of its own. The mask ADMIN occurs in neither
    // archive, so finding it at the end, as the single row, proves that the access record was
    // kept.
    Sql("update rm_dfm_access set role_mask = 'ADMIN' where dfm_id = 'R1'");

    Files changed = TwoReports();
    changed["R1\\Main.txt"].replace("Продажі за місяць", "Продажі за квартал");
    changed["R1\\Menu\\M1\\Main.txt"] = "MENU_ID=M1\r\nMENU_NAME=Усі звіти\r\n";
    changed["R1\\Access\\any\\Main.txt"] = "DFM_ID=R1\r\nROLE_MASK=0000\r\nRM_DFM_ACCESS_ID=NEWACCESS001\r\n";
    log.clear();
    EXPECT_FALSE(Load(changed, log));
    EXPECT_EQ(log, QStringList{QStringLiteral("Завантажено 2 звітів\r\n")});
    EXPECT_EQ(Sql("select title from rm_dfm where dfm_id = 'R1'"), QStringLiteral("Продажі за квартал"));
    EXPECT_EQ(Sql("select menu_name from rm_menu"), QStringLiteral("Усі звіти"));
    EXPECT_EQ(Sql("select count(*) from rm_pipeline"), QStringLiteral("1"));
    EXPECT_EQ(Sql("select count(*) from rmfolder_rmdfm"), QStringLiteral("2"));
    EXPECT_EQ(Sql("select role_mask from rm_dfm_access"), QStringLiteral("ADMIN"));
}

TEST_F(ReportLoading, ExistingLinkToTheFolderIsNotDoubled)
{
    Files files = TwoReports();
    QStringList log;
    ASSERT_FALSE(Load(files, log));
    // The default link of R2 exists now; a reload removes the report's rows
    // (links included) and links it once again.
    log.clear();
    // The counted link is one the loader makes itself, since the archive gives R2 no Links entry.
    // A second load that made it again without removing the first would give 2.
    ASSERT_FALSE(Load(files, log));
    EXPECT_EQ(Sql("select count(*) from rmfolder_rmdfm where dfm_id = 'R2' and folder_id = 'F2'"), QStringLiteral("1"));
}

TEST_F(ReportLoading, BrokenArchivesFailWithTheUnexpectedErrorText)
{
    Files noIndex = TwoReports();
    noIndex.remove("Info.txt");
    QStringList log;
    EXPECT_TRUE(Load(noIndex, log));
    ASSERT_EQ(log.size(), 1);
    // The start and the end are fixed; the text of the actual error stands between them and is not
    // compared.
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Непередбачена помилка під час завантаження звіту: \r\n"))) << log[0].toStdString();
    EXPECT_TRUE(log[0].endsWith(QStringLiteral("\r\n")));

    // A sub-report of a form the archive does not hold breaks the foreign
    // key (the product's own text for it): nothing of the load is committed.
    Files orphan;
    orphan["Info.txt"] = "[R3]\r\n";
    orphan["R3\\Reports\\S3\\Main.txt"] = "REPORT_ID=S3\r\nDFM_ID=NOSUCHFORM\r\n";
    // Valid by itself: rm_menu would show a row if a part of the load were committed.
    orphan["R3\\Menu\\M3\\Main.txt"] = "MENU_ID=M3\r\n";
    log.clear();
    EXPECT_TRUE(Load(orphan, log));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QStringLiteral("Звіт можна додати лише до існуючої форми"))) << log[0].toStdString();
    // A rollback cannot undo a commit, so the 0 below still proves that the loader committed
    // nothing.
    dm->ossnMain->Rollback();
    EXPECT_EQ(Sql("select count(*) from rm_menu"), QStringLiteral("0"));

    QBuffer garbage;
    garbage.setData("not a zip");
    garbage.open(QIODevice::ReadOnly);
    // Braces are needed: with round brackets, TReportLoading(&garbage) as a statement would
    // declare a reference named garbage. The throw comes from the constructor, so Load is never
    // reached.
    EXPECT_ANY_THROW(TReportLoading{&garbage});
    EXPECT_THROW(TReportLoading{nullptr}, EAssertionFailed);
}

TEST_F(ReportLoading, StopRequestCancelsTheLoad)
{
    QProgressBar total, detail;
    QLabel totalLabel, detailLabel;
    ProgressInit(&total, &detail, &totalLabel, &detailLabel, nullptr, QString(), QString());
    CurrentProgressControler()->SetStopRequested(true);
    QStringList log;
    EXPECT_TRUE(Load(TwoReports(), log));
    EXPECT_EQ(log, QStringList{QStringLiteral("Завантаження звітів було скасовано і не відбулося.\r\n")});
    // Menus and folders come before the first stop check and are committed.
    EXPECT_EQ(Sql("select count(*) from rm_menu"), QStringLiteral("1"));
    EXPECT_EQ(Sql("select count(*) from rm_dfm"), QStringLiteral("0"));
}

TEST_F(ReportLoading, ProgressShowsEachReport)
{
    QProgressBar total, detail;
    QLabel totalLabel, detailLabel;
    ProgressInit(&total, &detail, &totalLabel, &detailLabel, nullptr, QString(), QStringLiteral("Звіти"));
    QStringList log;
    EXPECT_FALSE(Load(TwoReports(), log));
    EXPECT_EQ(detail.maximum(), 2);
    EXPECT_EQ(detail.value(), 2);
    // The label is built from prefix, position, count and the text of the current report. After
    // the load it still shows the last one, R2.
    EXPECT_EQ(detailLabel.text(), QStringLiteral("Звіти: 2 з 2: Залишки"));
}

TEST(NewId, LengthIsCappedAndCharactersComeFromTheAlphabet)
{
    const QString alphabet = QStringLiteral("0123456789QWERTYUIOPASDFGHJKLZXCVBNM");
    // A length over 48 is cut to 48, and zero or a negative length gives an empty id instead of an
    // error.
    const struct {
        int asked, length;
    } cases[] = {{60, 48}, {48, 48}, {12, 12}, {1, 1}, {0, 0}, {-3, 0}};
    for (const auto &c : cases) {
        const QString id = NewId(c.asked);
        EXPECT_EQ(id.size(), c.length) << c.asked;
        for (QChar ch : id)
            EXPECT_TRUE(alphabet.contains(ch)) << id.toStdString();
    }
    // Random: a hundred ids of 12 do not repeat, and every character turns up.
    QSet<QString> ids;
    // With even odds a given character is missing from 1200 draws with a chance of (35/36)^1200,
    // about 2 in 10^15, so a failure points to the alphabet and not to bad luck.
    QSet<QChar> seen;
    for (int i = 0; i < 100; ++i) {
        const QString id = NewId(12);
        ids.insert(id);
        for (QChar ch : id)
            seen.insert(ch);
    }
    EXPECT_EQ(ids.size(), 100);
    EXPECT_EQ(seen.size(), 36);
}

} // namespace
