// Named enumerations: conversions between values, integers and names, the
// failure modes of each, and the comparisons that let a value key a map.

#include "Support/DeathTest.h"
#include "ZevMeta/ZevMetaEnum.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <typeinfo>

namespace
{
    // Integers that are neither consecutive nor unique: 7 is declared twice.
    class Shade : public Utils::ComparableT<Shade>, public ZevMeta::SmartEnum
    {
    public:
        // Position and integer differ for each entry (Light is entry 0 with integer 3, Grey is
        // entry 3 with integer 1), so mixing up the two makes a test fail.
        enum EnumType { Light = 3, Dark = 7, Pitch = 7, Grey = 1 };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            // Names and integers are parallel arrays: entry i of one belongs to entry i of the
            // other, and the count in g_info must match both. Being static, they outlive the call,
            // so the returned reference stays valid.
            static constexpr const char* g_names[] = {"Light", "Dark", "Pitch", "Grey"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {Light, Dark, Pitch, Grey};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 4};
            return g_info;
        }

        ZEV_SMART_ENUM(Shade)
    };

    // Here the integers run from 0 without gaps, so position and integer are equal. It serves the
    // tests on messages, name lists, map keys and copies.
    class WaitKind : public Utils::ComparableT<WaitKind>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType { Keyboard = 0, Mutex = 1, Parent = 2, RequestExit = 3 };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"Keyboard", "Mutex", "Parent", "RequestExit"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {Keyboard, Mutex, Parent, RequestExit};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 4};
            return g_info;
        }

        ZEV_SMART_ENUM(WaitKind)
    };

    std::wstring Wide(const std::string& text)
    {
        return std::wstring(text.begin(), text.end());
    }

    TEST(SmartEnumTest, DefaultIsTheFirstDeclaredValue)
    {
        // The default is entry 0 of the table, not the integer 0, which Shade doesn't have; the
        // integer is therefore 3.
        const Shade shade;
        EXPECT_EQ(shade.GetValueIndex(), 0u);
        EXPECT_EQ(shade.ToString(), "Light");
        EXPECT_EQ(shade.CastToInt(), 3);
    }

    TEST(SmartEnumTest, EnumeratorConvertsToItsEntry)
    {
        const Shade shade = Shade::Grey;
        EXPECT_EQ(shade.GetValueIndex(), 3u);
        EXPECT_EQ(shade.ToString(), "Grey");
    }

    TEST(SmartEnumTest, FromIntTakesTheFirstEntryWithTheInteger)
    {
        Shade shade;
        EXPECT_TRUE(shade.FromInt(7, true));
        EXPECT_EQ(shade.GetValueIndex(), 1u);
        EXPECT_EQ(shade.ToString(), "Dark");
        // The enumerator arrives as the plain integer 7, so the search again stops at Dark. Pitch
        // can't be reached by integer, only by its name, as the next test does.
        EXPECT_TRUE(shade.FromInt(Shade::Pitch, false));
        EXPECT_EQ(shade.ToString(), "Dark");
    }

    TEST(SmartEnumTest, FromStringMatchesNamesExactly)
    {
        struct Case
        {
            const char* name;
            bool found;
        };
        const Case cases[] = {
            {"Pitch", true}, {"Grey", true}, {"pitch", false}, {"PITCH", false},
            {" Pitch", false}, {"Pitch ", false}, {"", false}, {"Pitc", false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Light is not among the names tried, so a result of Light can only mean that the
            // value was left alone.
            Shade shade = Shade::Light;
            EXPECT_EQ(shade.FromString(c.name, false), c.found);
            EXPECT_EQ(shade.ToString(), c.found ? std::string(c.name) : "Light");
        }
    }

    TEST(SmartEnumTest, FailedConversionWithoutThrowKeepsTheValue)
    {
        Shade shade = Shade::Grey;
        EXPECT_FALSE(shade.FromInt(9, false));
        EXPECT_FALSE(shade.FromString("Blue", false));
        EXPECT_EQ(shade.ToString(), "Grey");
        EXPECT_EQ(shade.CastToInt(), 1);
    }

    TEST(SmartEnumTest, FailedConversionThrowsNamingTheRawTypeName)
    {
        // The messages carry the raw type name, not the readable form, so the expected text is
        // built from typeid as it stands.
        const std::wstring type = Wide(typeid(WaitKind).name());
        WaitKind kind = WaitKind::Parent;
        try
        {
            // With true as the second argument a failed conversion throws instead of returning
            // false. FAIL is reached only if it does not.
            kind.FromInt(9, true);
            FAIL() << "no exception";
        }
        catch (const ZevMeta::SmartEnum::ConvertionException& e)
        {
            EXPECT_EQ(e.Msg(), L"Enum (" + type + L") value 9 is not valid.");
        }
        try
        {
            kind.FromString("keyboard", true);
            FAIL() << "no exception";
        }
        catch (const ZevMeta::SmartEnum::ConvertionException& e)
        {
            EXPECT_EQ(e.Msg(), L"Enum (" + type + L") does not have value of keyboard");
        }
        // Neither exception changed the value, so a caller may catch one and go on using the
        // object.
        EXPECT_EQ(kind.ToString(), "Parent");
    }

    TEST(SmartEnumTest, ValuesListsEveryNameInOrder)
    {
        // Tried with the first and the last value, because the list must depend on the type alone
        // and not on the value held.
        for (const WaitKind& kind : {WaitKind(WaitKind::Keyboard), WaitKind(WaitKind::RequestExit)})
        {
            EXPECT_THAT(ZevMeta::SmartEnumValues(kind),
                        testing::ElementsAre("Keyboard", "Mutex", "Parent", "RequestExit"));
        }
    }

    TEST(SmartEnumTest, ValuesCompareByTheirIntegers)
    {
        // Dark and Pitch are entries 1 and 2 but share the integer 7, so they are equal. Grey was
        // declared last, yet it is less than Light because 1 < 3.
        EXPECT_EQ(Shade(Shade::Dark), Shade(Shade::Pitch));
        EXPECT_NE(Shade(Shade::Dark), Shade(Shade::Grey));
        EXPECT_LT(Shade(Shade::Grey), Shade(Shade::Light));
        EXPECT_EQ(Shade(Shade::Pitch), Shade::Dark);

        std::map<WaitKind, int> counts;
        ++counts[WaitKind::Mutex];
        ++counts[WaitKind::Keyboard];
        // Equal to the first key, so it raises that count to 2 and adds no entry. The map is
        // ordered by integer, which puts Keyboard (0) first although it was inserted second.
        ++counts[WaitKind(WaitKind::Mutex)];
        ASSERT_EQ(counts.size(), 2u);
        EXPECT_EQ(counts.begin()->first.ToString(), "Keyboard");
        EXPECT_EQ(counts[WaitKind::Mutex], 2);
    }

    TEST(SmartEnumTest, CopiesKeepTheIndex)
    {
        const WaitKind source = WaitKind::RequestExit;
        WaitKind copy;
        copy = source;
        EXPECT_EQ(copy.GetValueIndex(), 3u);
        EXPECT_EQ(WaitKind(source).ToString(), "RequestExit");
    }

    TEST(SmartEnumDeathTest, IndexOutsideTheTableIsFatalInTheEnumerationsHeader)
    {
        // Valid positions are 0 to 3, so 4 is the first one outside. The process must end with
        // SIGTERM, and its output must hold the failed condition followed by the name of this
        // file, where WaitKind is declared.
        TestSupport::ExpectDeath([] { WaitKind().SetValueIndex(4); }, SIGTERM,
                                 TestSupport::ContainsInOrder({"RawInfo().IsValidIndex(val)", "ZevMetaEnumTests.cpp"}));
    }
}
