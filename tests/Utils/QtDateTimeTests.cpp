// QtDateTime: the split of a QDateTime into the calendar values, null parts
// for invalid input, and the assert of a null object.

#include "Utils/QtDateTime.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
    TEST(QtDateTime, SplitsIntoDateAndTime)
    {
        // The last millisecond of a leap day: any rounding or zone shift would change the date as
        // well.
        const Utils::QtDateTime dt(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999)));
        EXPECT_FALSE(dt.IsNull());
        EXPECT_EQ(dt.GetDate().ToString("d.M.yyyy"), "29.2.2024");
        EXPECT_EQ(dt.GetTime().ToString("H:mm:ss.zzz"), "23:59:59.999");
        EXPECT_TRUE(dt.GetDate().IsValid());
        EXPECT_EQ(dt.GetDate().Compare(Utils::Date(2024, 2, 29)), 0);
        EXPECT_EQ(dt.GetTime().Compare(Utils::Time(23, 59, 59, 999)), 0);
    }

    TEST(QtDateTime, InvalidPartsAreNullWithoutException)
    {
        // The braces keep this from being parsed as a function declaration. An object built from
        // an invalid QDateTime is not null itself; only its parts are.
        const Utils::QtDateTime invalid{QDateTime()};
        EXPECT_FALSE(invalid.IsNull());
        EXPECT_TRUE(invalid.GetDate().IsNull());
        EXPECT_TRUE(invalid.GetTime().IsNull());

        const Utils::QtDateTime noDate(QDateTime(QDate(), QTime(10, 0)));
        EXPECT_TRUE(noDate.GetDate().IsNull());
    }

    TEST(QtDateTimeDeathTest, NullObjectIsFatal)
    {
        // Only the default constructor is used here, which gives a null object, and its getters
        // must not be called.
        TestSupport::ExpectDeath([] { Utils::QtDateTime().GetDate(); }, SIGTERM, testing::HasSubstr("!IsNull()"));
    }
}
