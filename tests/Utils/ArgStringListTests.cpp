// The argument list's JSON form (a wire format: members "arg0", "arg1", ...
// in UTF-8) and the filter of arguments that macOS adds by itself.

#include "Utils/ArgStringList.h"
#include "Utils/ByteArray.h"
#include "Utils/JsonNode.h"
#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using Args = std::vector<std::string>;

    // Fills the list through insert, so the constructors that parse bytes or take argv are left to
    // the tests that mean them.
    Utils::ArgStringList List(const Args& args)
    {
        Utils::ArgStringList list;
        list.insert(list.end(), args.begin(), args.end());
        return list;
    }

    Args Read(const std::string& json)
    {
        // Empty text becomes a default-made ByteArray, so the first row of the gap test reads a
        // buffer that was given no data at all.
        const Utils::ArgStringList list{json.empty() ? Utils::ByteArray() : Utils::ByteArray(json)};
        return Args(list.begin(), list.end());
    }

    std::string Text(const Utils::ByteArray& bytes)
    {
        // The length comes from Size(), as the bytes need not end in a zero.
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
    }
}

TEST(ArgStringList, SerializesOneMemberPerArgument)
{
    const std::string text = Text(List({"a", "b c", "\"q\\"}).Serialize());
    // Parsed again rather than compared as text, so the test fixes the members and their values
    // but not the spacing or the style of escapes.
    const Utils::JsonNode root(Utils::Utf8ToWstring(text));
    EXPECT_EQ(root.SubNodesCount(), 3u);
    EXPECT_EQ(root[L"arg0"].AsString(), L"a");
    EXPECT_EQ(root[L"arg1"].AsString(), L"b c");
    EXPECT_EQ(root[L"arg2"].AsString(), L"\"q\\");
    // Looking members up by name says nothing about their order, so this compares positions in the
    // raw text.
    EXPECT_LT(text.find("\"arg0\""), text.find("\"arg1\""));
}

TEST(ArgStringList, RoundTripsThroughBytes)
{
    // An empty list and a list of one empty argument must stay distinct. The braces and the
    // non-ASCII UTF-8 must come back byte for byte.
    const std::vector<Args> lists = {
        {},
        {""},
        {"prog", "--x", "value with blanks", "{", "}"},
        {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "caf\xc3\xa9"},
    };
    for (const Args& args : lists)
    {
        const Utils::ArgStringList back{List(args).Serialize()};
        EXPECT_EQ(Args(back.begin(), back.end()), args);
    }
}

TEST(ArgStringList, ReadsMembersUpToTheFirstGap)
{
    // Reading counts up from arg0 and stops at the first missing number: with arg0 and arg2 only
    // "a" is read, and with arg1 alone nothing. Other names such as arg01 are passed over, and
    // numbers and booleans are taken as their text.
    const struct
    {
        std::string json;
        Args expected;
    } cases[] = {
        {"", {}},
        {"{}", {}},
        {R"({"arg0":"a","arg2":"c"})", {"a"}},
        {R"({"arg1":"b"})", {}},
        {R"({"x":"1","arg0":"a","arg1":"b","arg01":"z"})", {"a", "b"}},
        {R"({"arg0":12,"arg1":true,"arg2":-3})", {"12", "true", "-3"}},
        {R"(["arg0"])", {}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Read(c.json), c.expected) << c.json;
    }
}

TEST(ArgStringList, RefusesTextThatIsNoArgumentList)
{
    // Besides broken JSON, a member whose value is an object, an array or null is refused.
    for (const char* json : {"not json", "{\"arg0\":", R"({"arg0":{"a":1}})", R"({"arg0":[1]})",
                             R"({"arg0":null})"})
    {
        EXPECT_THROW(Read(json), Utils::JsonNode::Error) << json;
    }
}

TEST(ArgStringList, FiltersOnlyArgumentsTheSystemAdds)
{
    // The match is on the beginning and ignores case. The underscore belongs to it, so "-psn"
    // alone is kept.
    const struct
    {
        const char* arg;
        bool filtered;
    } cases[] = {
        {"-psn_0_12345", true}, {"-PSN_1", true}, {"-qmljsdebugger=port:1234", true},
        {"-QmlJsDebugger", true}, {"-psn", false}, {"psn_-", false}, {"--psn_", false}, {"", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Utils::ArgStringList::FilterSpecialArg(c.arg), c.filtered) << c.arg;
    }

    // This build never applies the filter.
    char prog[] = "prog";
    char psn[] = "-psn_0_1";
    char* argv[] = {prog, psn, nullptr};
    const Utils::ArgStringList list(2, argv);
    // The same kind of argument that FilterSpecialArg reports above still stays in the list.
    EXPECT_EQ(Args(list.begin(), list.end()), (Args{"prog", "-psn_0_1"}));
}
