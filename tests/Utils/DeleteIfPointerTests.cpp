// Utils::Detail::TryDeletePointer: deletes an owned message parameter; a null
// one is refused with the system's own exception.

#include "Utils/DeleteIfPointer.h"

#include "ESS/ErrorsSubsystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
    // Notes its deletion.
    struct Param
    {
        explicit Param(bool& deleted) : deleted(deleted) {}
        ~Param() { deleted = true; }
        bool& deleted;
    };

    TEST(TryDeletePointerTest, DeletesOrThrows)
    {
        bool deleted = false;
        Utils::Detail::TryDeletePointer::Do(new Param(deleted));
        EXPECT_TRUE(deleted);

        Param* none = nullptr;
        try
        {
            Utils::Detail::TryDeletePointer::Do(none);
            ADD_FAILURE() << "a null pointer was accepted";
        }
        catch (const ESS::TutException& e)
        {
            EXPECT_EQ(e.Msg(), L"p != 0");
            EXPECT_THAT(e.Location(), testing::HasSubstr("src/Utils/DeleteIfPointer"));
        }
    }
}
