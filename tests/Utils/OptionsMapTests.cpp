// Option texts "key=value;key=value": parsing into Utils::OptionsMap, the
// exceptions for a malformed entry or a repeated key (caught by the caller,
// seen once by the exception hooks), and typed reads with Utils::Extract.

#include "Support/DeathTest.h"
#include "Support/HookSink.h"
#include "Utils/OptionsMap.h"
#include "Utils/OptionsMapExtract.h"

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <csignal>
#include <string>
#include <vector>

namespace
{
    // Parses option texts and compares the resulting map, or the exception and its hook record,
    // with a table, then reads typed values back from such maps. A HookSink is created just before
    // the calls it watches, so its records belong to them alone. Failures come in two kinds: some
    // are reported and leave the caller running, while a conversion marked as fatal ends the
    // process and is run as a death test.
    TEST(ParseOptionsMapCont, ValidTexts)
    {
        struct Case
        {
            std::string text;
            Utils::OptionsMap expected;
        };
        // Spaces around keys and values are trimmed and blank entries are skipped. The first '='
        // splits an entry, so x=y=z gives key x with value y=z. An empty key or an empty value is
        // accepted.
        const std::vector<Case> cases = {
            {" a = 1 ; b=2;; ", {{"a", "1"}, {"b", "2"}}},
            {"x=y=z", {{"x", "y=z"}}},
            {"", {}},
            {" ;\t; ", {}},
            {"=v", {{"", "v"}}},
            {"k=", {{"k", ""}}},
            {"level = debug ; Net=warn", {{"Net", "warn"}, {"level", "debug"}}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(Utils::ParseOptionsMapCont<Utils::OptionsMap>(c.text), c.expected);
        }
    }

    TEST(ParseOptionsMapCont, BadTextsRaiseAnExceptionTheCallerCatches)
    {
        struct Case
        {
            std::string text;
            std::wstring message;
        };
        // Keys are compared after trimming, so " a " and "a" count as the same key. The message
        // also quotes the trimmed entry.
        const std::vector<Case> cases = {
            {"a=1;a=2", L"Duplicate key 'a'"},
            {" a = 1 ; a=3", L"Duplicate key 'a'"},
            {"a=1;b", L"Can't find '=' in b"},
            {"a=1; no value here ;c=3", L"Can't find '=' in no value here"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.text);
            TestSupport::HookSink hooks;
            try
            {
                Utils::ParseOptionsMapCont<Utils::OptionsMap>(c.text);
                ADD_FAILURE() << "no exception";
            }
            catch (const ESS::Exception& e)
            {
                EXPECT_EQ(e.Msg(), c.message);
                // The catch clause would also take a derived class, so the exact type is checked
                // separately.
                EXPECT_EQ(typeid(e), typeid(ESS::Exception));
                EXPECT_NE(std::string(e.GetLocation().ToString()).find("src/Utils/OptionsMap"), std::string::npos);
            }
            const std::vector<TestSupport::HookSink::Record> seen = hooks.Records();
            // An ASSERT, because the next line reads the first record and must not do so on an
            // empty list.
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].msg, c.message);
        }
    }

    TEST(Extract, TypedValues)
    {
        const Utils::OptionsMap map = Utils::ParseOptionsMapCont<Utils::OptionsMap>(
            "port=12; flag=true; off=0; name=abc; neg=-7");

        // A missing key is no conversion failure: the result is empty even with the last argument
        // true, which makes a failed conversion fatal.
        EXPECT_FALSE(Utils::Extract<int>(map, "missing", true));
        EXPECT_EQ(Utils::Extract<int>(map, "port", true), boost::optional<int>(12));
        EXPECT_EQ(Utils::Extract<int>(map, "neg", true), boost::optional<int>(-7));
        EXPECT_EQ(Utils::Extract<bool>(map, "flag", true), boost::optional<bool>(true));
        EXPECT_EQ(Utils::Extract<bool>(map, "off", true), boost::optional<bool>(false));

        // A value that does not convert: empty, and reported to the hooks.
        TestSupport::HookSink hooks;
        EXPECT_FALSE(Utils::Extract<int>(map, "name", false));
        // The text 12 reads as an int but not as a bool, while 0 above is accepted as false.
        EXPECT_FALSE(Utils::Extract<bool>(map, "port", false));
        EXPECT_EQ(hooks.Records().size(), 2u);
    }

    TEST(Extract, ConversionFailureIsFatalWhenAsked)
    {
        TestSupport::ExpectDeath([] {
            const Utils::OptionsMap map = {{"port", "abc"}};
            Utils::Extract<int>(map, "port", true);
        }, SIGTERM, TestSupport::ContainsInOrder({"Exception for value 'port' ", "abc", "src/Utils/OptionsMapExtract"}));
    }
}
