/*
 * Checks the texts carried by assertion failures and exceptions, including the module and line
 * suffix, the fallback for an empty message and the UTF-8 form returned by what().
 */
#include "Platform/Vcl/SysUtils.h"

#include <gtest/gtest.h>

TEST(SysUtils, AssertionNamesModuleAndLine)
{
    try {
        NUV_ASSERT(1 + 1 == 3, QStringLiteral("Розробнику: перевірка"));
        FAIL() << "no exception";
    } catch (const EAssertionFailed &e) {
        // __LINE__ is taken here, three lines below NUV_ASSERT, so the subtraction gives the line
        // of the assertion. Adding or removing a line between the two breaks the test unless the 3
        // is changed too.
        EXPECT_EQ(e.Message(), QStringLiteral("Розробнику: перевірка (test_SysUtils.cpp, line %1)").arg(__LINE__ - 3));
    }
}

TEST(SysUtils, EmptyAssertionMessageIsAssertionFailure)
{
    try {
        NUV_ASSERT(false, QString());
        FAIL() << "no exception";
    } catch (const Exception &e) {
        // Only the start is compared, which leaves the line number free to move.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Assertion failure (test_SysUtils.cpp, line ")));
    }
}

TEST(SysUtils, WhatIsUtf8OfMessage)
{
    const Exception e(QStringLiteral("Помилка"));
    EXPECT_STREQ(e.what(), "Помилка");
    EXPECT_THROW(Abort(), EAbort);
}
