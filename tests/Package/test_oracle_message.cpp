// Recognising Oracle errors and taking their codes out.
#include "Package/OracleMessageDOA.h"
#include "Platform/Doa/OracleError.h"
#include "Platform/Vcl/DB.h"

#include <gtest/gtest.h>

namespace {

// Throws one exception of each kind and checks two separate answers: whether it counts as an
// Oracle database error, and whether a code can be taken from it. The two can differ:
// TOracleErrorEx yields its code without counting as a database error, while ORA-x1033 counts as
// one but has no code to give.
TEST(OracleMessage, CodesOfTheKindsOfError)
{
    struct {
        const char *what;
        std::function<void()> raise;
        bool isDatabaseError;
        bool found;
        int code;
    } cases[] = {
        {"own error", [] { throw TOracleErrorEx(QStringLiteral("no ORA text"), 2291); }, false, true, 2291},
        {"access layer", [] { throw EOracleError(1017, QStringLiteral("invalid username/password")); }, true, true, 1017},
        {"database error",
         [] { throw EDatabaseError(QStringLiteral("ORA-01033: ORACLE initialization or shutdown in progress")); }, true,
         true, 1033},
        {"after a prefix", [] { throw EDatabaseError(QStringLiteral("odsCity: ORA-01033: in progress")); }, true, true,
         1033},
        {"no ORA text", [] { throw EDatabaseError(QStringLiteral("Field 'X' not found")); }, false, false, 0},
        {"not a number", [] { throw EDatabaseError(QStringLiteral("ORA-x1033")); }, true, false, 0},
        {"plain exception", [] { throw Exception(QStringLiteral("ORA-01033: text")); }, false, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.raise();
        } catch (const std::exception &e) {
            // Starts at -1, which no case expects, so the cases that find no code prove that
            // GetOracleErrorCode writes 0 rather than leaving the argument alone.
            int code = -1;
            EXPECT_EQ(IsOracleDatabaseError(e), c.isDatabaseError);
            EXPECT_EQ(GetOracleErrorCode(e, code), c.found);
            EXPECT_EQ(code, c.code);
        }
    }
}

TEST(OracleMessage, ErrorTextBeginsWithOra)
{
    EXPECT_TRUE(IsOracleErrorText(QStringLiteral("ORA-02291: integrity constraint violated")));
    // The prefix must stand at the very start and in capitals, although code extraction above
    // accepts text before it.
    EXPECT_FALSE(IsOracleErrorText(QStringLiteral(" ORA-02291")));
    EXPECT_FALSE(IsOracleErrorText(QStringLiteral("ora-02291")));
    EXPECT_FALSE(IsOracleErrorText(QString()));
}

} // namespace
