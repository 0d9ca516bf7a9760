// The JSON reading tree: parse failures and their texts, names and paths,
// typed reads and their failures, the compact text, listings, equality, and
// the safety of untrusted text (nesting limit, memory proportional to the
// text, nodes that outlive their root).

#include "Utils/JsonNode.h"

#include "Support/HookSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

// Counts the bytes that operator new hands out while g_countAllocations is
// set, so that a test can bound the memory a parse takes. Sanitizers bring
// their own operator new, which stays in place in their builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEV_COUNTS_ALLOCATIONS 0
#else
// Turning the count on also compiles the operators below. The two belong together: the memory test
// reads this macro to decide whether its byte totals mean anything.
#define ZEV_COUNTS_ALLOCATIONS 1
#endif

namespace
{
    // Constant-initialised, so an operator new call made while other statics are still being built
    // already reads a valid false.
    std::atomic<bool> g_countAllocations{false};
    // Sum of requested sizes. No operator delete subtracts from it, so it measures total demand
    // and not the peak: two 100-byte blocks, one freed before the other is taken, count as 200.
    std::atomic<std::size_t> g_allocatedBytes{0};
}

#if ZEV_COUNTS_ALLOCATIONS
// Every counted request passes through here, because the array and nothrow forms forward to this
// one. The flag needs only a relaxed load, since no other data is published through it.
void* operator new(std::size_t size)
{
    if (g_countAllocations.load(std::memory_order_relaxed)) g_allocatedBytes += size;
    // malloc(0) may return null, which would look like a failure, while operator new must return a
    // non-null pointer for size zero. Hence the request for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

// Forwards without counting; adding the size here as well would count array requests twice.
void* operator new[](std::size_t size)
{
    return operator new(size);
}

// Goes through the throwing form so that the bytes are counted in one place, then turns its
// exception into the null pointer that nothrow callers expect.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return operator new(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}

// Memory from the operators above comes from malloc, so each delete form has to end in free.
// Leaving one form to the library could pair malloc with a foreign deallocator. A null pointer is
// fine, as free ignores it.
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

// The sized form may be chosen by the compiler when it knows the object's size; free has no use
// for that size.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

// Called by the language only when a constructor throws after a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
#endif

namespace
{
    using Utils::JsonNode;

    std::wstring Wide(const std::string& ascii)
    {
        // Each char becomes one wchar_t with no decoding, which is correct for ASCII only; a
        // multi-byte character would come out as several wrong ones.
        return std::wstring(ascii.begin(), ascii.end());
    }

    // The message of the JsonNode::Error that fn raises.
    template<class Fn>
    std::wstring ErrorOf(Fn fn)
    {
        // Only JsonNode::Error is turned into text. Another exception type leaves this function
        // and fails the running test.
        try
        {
            fn();
        }
        catch (const JsonNode::Error& e)
        {
            return e.Msg();
        }
        // No expected message equals this text, so a call that wrongly succeeds shows up as a
        // readable mismatch in the caller's EXPECT_EQ.
        return L"(no error)";
    }

    // The type appears as typeid's name, which depends on the compiler, so callers pass
    // typeid(T).name() and never a spelled-out type. The closing newline is part of the message.
    std::wstring ConversionError(const std::string& node, const char* typeName)
    {
        return L"Could not convert value of node '" + Wide(node) + L"' to " + Wide(typeName) + L".\n";
    }

    const wchar_t c_badRoot[] = L"JSON data is incorrect: root element is not an object and is not an array.";

    TEST(JsonNode, RootKinds)
    {
        const JsonNode object(L"{}");
        // A node parsed from text has no name of its own and takes this fixed one, which also
        // starts the names of a root array's elements.
        EXPECT_EQ(object.Name(), L"_ROOT_");
        EXPECT_EQ(object.SubNodesCount(), 0u);
        EXPECT_TRUE(object.IsEmpty());
        EXPECT_TRUE(object.IsObject());
        EXPECT_EQ(object.ToString(), L"{ }");
        EXPECT_EQ(JsonNode(L"[]").ToString(), L"[ ]");

        for (const wchar_t* scalar : {L"5", L"null", L"true", L"\"text\""})
        {
            // The braces matter: JsonNode(scalar); would declare a new variable called scalar
            // instead of parsing the text.
            EXPECT_EQ(ErrorOf([&] { JsonNode{scalar}; }), c_badRoot) << scalar;
            // The validity check looks at syntax alone, so it accepts a scalar root that the
            // constructor refuses.
            EXPECT_TRUE(JsonNode::IsValidJson(scalar)) << scalar;
        }
    }

    TEST(JsonNode, FormatErrorsCarryReasonLineAndColumn)
    {
        const struct
        {
            const wchar_t* text;
            const wchar_t* msg;
        } cases[] = {
            {L"", L"JSON format is incorrect: unexpected end of text; Line = 1; Column = 1"},
            {L"  \t ", L"JSON format is incorrect: unexpected end of text; Line = 1; Column = 5"},
            {L"{\n  \"a\": 1\n  \"b\": 2\n}", L"JSON format is incorrect: ',' or '}' expected; Line = 3; Column = 3"},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(ErrorOf([&] { JsonNode{c.text}; }), c.msg) << c.text;
            EXPECT_FALSE(JsonNode::IsValidJson(c.text)) << c.text;
        }
    }

    TEST(JsonNode, ErrorsPassTheExceptionHooks)
    {
        // The sink has to exist before the throw, or the report would be missed.
        TestSupport::HookSink sink;
        EXPECT_THROW(JsonNode(L"[1,"), JsonNode::Error);
        const std::vector<TestSupport::HookSink::Record> records = sink.Records();
        // A fatal check, because the next lines index records[0].
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].typeName, typeid(JsonNode::Error).name());
        EXPECT_NE(records[0].whatMsg.find(L"JsonNode"), std::wstring::npos);
    }

    TEST(JsonNode, TrailingTextAndCommentsAreIgnored)
    {
        // The newline after "one" ends the line comment; without it the closing brace would be
        // swallowed. Reading stops once the root is closed, so the words after it are no error.
        const JsonNode root(L"/* head */ {\"a\": 1 // one\n} and more words");
        EXPECT_EQ(root[L"a"].AsInt(), 1);
        EXPECT_EQ(root.SubNodesCount(), 1u);
    }

    TEST(JsonNode, RepeatedNameLastWins)
    {
        const JsonNode root(L"{\"a\": 1, \"a\": 2}");
        // The second value replaces the first under the same name, so the count stays at one.
        EXPECT_EQ(root.SubNodesCount(), 1u);
        EXPECT_EQ(root[L"a"].AsInt(), 2);
    }

    TEST(JsonNode, PathsAndIndexes)
    {
        // An element's path step is its full name, array name included, so 20 is reached by the
        // steps a, b and b[1]. The path a.b[1] finds nothing, since b[1] is a child of b and not
        // of a. Indexes match only in plain form, so [01] fails.
        const JsonNode root(L"{\"a\": {\"b\": [10, 20]}, \"\": {\"x\": 3}, \"m\": [[1, [2]]]}");
        const std::shared_ptr<const JsonNode> twenty = root.FindNode(L"a.b.b[1]");
        ASSERT_NE(twenty, nullptr);
        EXPECT_EQ(twenty->AsInt(), 20);
        EXPECT_EQ(twenty->Name(), L"b[1]");

        EXPECT_EQ(root.FindNode(L"a.x"), nullptr);
        EXPECT_EQ(root.FindNode(L"a.b.b[01]"), nullptr);
        EXPECT_EQ(root.FindNode(L"a.b.b[2]"), nullptr);
        EXPECT_EQ(root.FindNode(L"a.b[1]"), nullptr);
        // A trailing dot asks for a member with an empty name, which "a" lacks. The root does have
        // one, so the path ".x" below succeeds.
        EXPECT_EQ(root.FindNode(L"a."), nullptr);
        EXPECT_TRUE(root.NodeExists(L".x"));
        // Each step repeats the whole name so far: m[0] is [1, [2]], m[0][1] is [2], and
        // m[0][1][0] is 2.
        EXPECT_EQ(root[L"m.m[0].m[0][1].m[0][1][0]"].AsInt(), 2);

        const JsonNode& b = root[L"a.b"];
        EXPECT_EQ(b[1].AsInt(), 20);
        // Both ways of access give the very same node, not equal copies, so addresses may be
        // compared.
        EXPECT_EQ(&b[1], twenty.get());

        const JsonNode array(L"[7, 8]");
        EXPECT_EQ(array[1].Name(), L"_ROOT_[1]");
        EXPECT_EQ(array[1].AsInt(), 8);
        EXPECT_EQ(array[L"_ROOT_[0]"].AsInt(), 7);
    }

    TEST(JsonNode, LookupFailures)
    {
        const JsonNode root(L"{\"a\": {\"b\": [10, 20]}}");
        const std::wstring missing = ErrorOf([&] { root[L"a.x"]; });
        // The message quotes the whole path asked for and the text of the node where the search
        // began, here the root.
        EXPECT_EQ(missing, L"Node \"a.x\" does not exist.\nParent node: " + root.ToString());
        // Index errors give the node's own last name, "b", and not the path that led to it.
        EXPECT_EQ(ErrorOf([&] { root[L"a.b"][5]; }), L"Bad index 5 for node \"b\", size: 2");
        EXPECT_EQ(ErrorOf([&] { root[L"a"][0]; }), L"Node \"a\" is not array.");
        EXPECT_EQ(ErrorOf([&] { JsonNode(L"[]")[0]; }), L"Bad index 0 for node \"_ROOT_\", size: 0");
    }

    TEST(JsonNode, ManyMembersAreFoundByName)
    {
        std::wstring text = L"{";
        // Names go in from m99 down to m0, so a lookup that relied on the order of insertion being
        // sorted would miss some. Each round leaves a trailing comma, which the empty-named member
        // after the loop completes.
        for (int i = 99; i >= 0; --i) text += L"\"m" + std::to_wstring(i) + L"\": " + std::to_wstring(i) + L",";
        text += L"\"\": -1}";
        const JsonNode root(text);
        for (int i = 0; i < 100; ++i) EXPECT_EQ(root[L"m" + std::to_wstring(i)].AsInt(), i);
        EXPECT_EQ(root[L""].AsInt(), -1);
        EXPECT_FALSE(root.NodeExists(L"m100"));
        // "m" begins all hundred names, so this shows that a prefix is not taken for a match.
        EXPECT_FALSE(root.NodeExists(L"m"));
    }

    TEST(JsonNode, TypedReads)
    {
        const JsonNode root(L"{\"n\": -5, \"u\": 18446744073709551615, \"r\": 0.1, \"t\": true, \"s\": \"x\", "
                            L"\"z\": null, \"o\": {}, \"a\": []}");
        const JsonNode& n = root[L"n"];
        EXPECT_EQ(n.AsString(), L"-5");
        EXPECT_EQ(n.AsInt(), -5);
        // A negative integer read as unsigned wraps modulo 2^64: 18446744073709551616 - 5 =
        // 18446744073709551611.
        EXPECT_EQ(n.AsUInt(), 18446744073709551611u);
        EXPECT_EQ(n.AsDouble(), -5.0);
        // Numbers do not turn into booleans; zero and non-zero have no special meaning here.
        EXPECT_EQ(ErrorOf([&] { n.AsBool(); }), ConversionError("n", typeid(bool).name()));

        const JsonNode& u = root[L"u"];
        EXPECT_EQ(u.AsString(), L"18446744073709551615");
        // The same wrap in the other direction: the largest unsigned value has all 64 bits set,
        // which is -1 when signed.
        EXPECT_EQ(u.AsInt(), -1);
        EXPECT_TRUE(u.IsInteger());

        // Reals are written with 17 significant digits, enough to read back the identical double,
        // so 0.1 shows its rounding.
        EXPECT_EQ(root[L"r"].AsString(), L"0.10000000000000001");
        EXPECT_EQ(root[L"r"].AsDouble(), 0.1);
        // A real is refused rather than truncated to 0.
        EXPECT_EQ(ErrorOf([&] { root[L"r"].AsInt(); }), ConversionError("r", typeid(std::int64_t).name()));
        EXPECT_EQ(root[L"t"].AsString(), L"true");
        EXPECT_TRUE(root[L"t"].AsBool());
        EXPECT_EQ(ErrorOf([&] { root[L"t"].AsUInt(); }), ConversionError("t", typeid(std::uint64_t).name()));
        EXPECT_EQ(root[L"s"].AsString(), L"x");
        EXPECT_EQ(ErrorOf([&] { root[L"s"].AsDouble(); }), ConversionError("s", typeid(double).name()));

        // Null, objects and arrays have no string form of their own; their text comes from
        // ToString instead.
        for (const char* name : {"z", "o", "a"})
        {
            EXPECT_EQ(ErrorOf([&] { root[Wide(name)].AsString(); }), ConversionError(name, typeid(std::wstring).name()));
        }
        EXPECT_TRUE(root[L"z"].IsNull());
        EXPECT_TRUE(root[L"o"].IsEmpty());
        EXPECT_FALSE(root[L"n"].IsReal());
        EXPECT_TRUE(root[L"r"].IsReal());
        EXPECT_EQ(root.SubNodesCount(), 8u);
    }

    TEST(JsonNode, CompactText)
    {
        EXPECT_EQ(JsonNode(L"{\"s\": null}").ToString(), L"{ \"s\": null }");
        EXPECT_EQ(JsonNode(L"[3, 1, 2]").ToString(), L"[ 3, 1, 2 ]");
        EXPECT_EQ(JsonNode(L"{\"a\": [true, {\"b\": 0.5}, []], \"c\": {}}").ToString(),
                  L"{ \"a\": [ true, { \"b\": 0.5 }, [ ] ], \"c\": { } }");
        EXPECT_EQ(JsonNode(L"{\"q\\\"\\\\\\n\": \"q\\\"\\\\\\n\\u0001/\\u00e9\"}").ToString(),
                  L"{ \"q\\\"\\\\\\n\": \"q\\\"\\\\\\n\x01/\xe9\" }");
    }

    TEST(JsonNode, EscapeSpecialSymbols)
    {
        EXPECT_EQ(JsonNode::EscapeSpecialSymbols(std::wstring(L"a\\b")), L"a\\\\b");
        EXPECT_EQ(JsonNode::EscapeSpecialSymbols(std::wstring(L"\r\n\t\"\b\f")), L"\\r\\n\\t\\\"\\b\\f");
        EXPECT_EQ(JsonNode::EscapeSpecialSymbols(std::wstring(L"\x01/\xe9")), L"\x01/\xe9");
        // The narrow overload works byte by byte, so the two UTF-8 bytes c3 a9 pass through
        // unchanged.
        EXPECT_EQ(JsonNode::EscapeSpecialSymbols(std::string("a\\\"\n\x01\xc3\xa9")), "a\\\\\\\"\\n\x01\xc3\xa9");
    }

    TEST(JsonNode, PrettyText)
    {
        // Four spaces per level, a space on both sides of the colon, and no newline after the last
        // brace.
        EXPECT_EQ(JsonNode(L"{\"a\": [1, 2]}").ToPrettyString(),
                  L"{\n    \"a\" : [\n        1,\n        2\n    ]\n}");
    }

    TEST(JsonNode, Listings)
    {
        const JsonNode root(L"{\"a\": {\"b\": 1}, \"c\": [true, {\"d\": \"x\"}]}");
        // Containers are listed as well as leaves, each under its full path. NodePairs below gives
        // leaves only.
        EXPECT_EQ(root.ListNodes(),
                  (std::set<std::wstring>{L"a", L"a.b", L"c", L"c.c[0]", L"c.c[1]", L"c.c[1].d"}));
        const std::vector<std::pair<std::wstring, std::wstring>> expected = {
            {L"p.a.b", L"1"}, {L"p.c.c[0]", L"true"}, {L"p.c.c[1].d", L"x"}};
        EXPECT_EQ(root.NodePairs(L"p"), expected);
        // The dot is put in even after an empty prefix, giving ".b" and not "b".
        EXPECT_EQ(root[L"a"].NodePairs(L"").at(0).first, L".b");
        // Leaves are read as strings, so a single null makes the whole listing throw instead of
        // being left out.
        EXPECT_EQ(ErrorOf([] { JsonNode(L"{\"n\": null}").NodePairs(L""); }),
                  ConversionError("n", typeid(std::wstring).name()));
    }

    TEST(JsonNode, EqualityComparesValuesOnly)
    {
        const JsonNode x(L"{\"x\": 1}");
        const JsonNode y(L"{\"y\": 1}");
        EXPECT_NE(x, y);
        // The nodes are named x and y, yet compare equal because their names take no part. The
        // parents differ since there the names are part of the value.
        EXPECT_EQ(x[L"x"], y[L"y"]);
        EXPECT_EQ(JsonNode(L"{\"a\": 1, \"b\": [1, 2]}"), JsonNode(L"{\"b\": [1, 2], \"a\": 1}"));
        EXPECT_NE(JsonNode(L"[1, 2]"), JsonNode(L"[2, 1]"));
        // An integer and a real are different values even when numerically equal.
        EXPECT_NE(JsonNode(L"[1]"), JsonNode(L"[1.0]"));
        // operator[] refers into temporary roots; these live until the full comparison has ended,
        // so the references hold.
        EXPECT_NE(JsonNode(L"[1]")[0], JsonNode(L"[18446744073709551615]")[0]);
    }

    TEST(JsonNode, FromValueBuildsItsChildren)
    {
        const JsonNode node(L"list", Json::Array{Json::Object{{L"k", L"v"}}});
        EXPECT_EQ(node.Name(), L"list");
        // The path starts at the node's children, so its first step is list[0] and not list.
        EXPECT_EQ(node[L"list[0].k"].AsString(), L"v");
    }

    TEST(JsonNode, NodeOutlivesItsRoot)
    {
        std::shared_ptr<const JsonNode> b;
        {
            const JsonNode root(L"{\"a\": {\"b\": {\"c\": [\"deep\"], \"d\": 2}}, \"e\": 1}");
            // The root dies at the end of this block. Everything read from b afterwards,
            // grandchildren included, must be kept alive by this pointer alone.
            b = root.FindNode(L"a.b");
        }
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Name(), L"b");
        EXPECT_EQ((*b)[L"c"][0].AsString(), L"deep");
        EXPECT_EQ(b->ToString(), L"{ \"c\": [ \"deep\" ], \"d\": 2 }");
        EXPECT_EQ(b->SubNodesCount(), 2u);
    }

    std::wstring NestedObjects(int depth, const std::wstring& inner)
    {
        std::wstring text;
        // Each level costs six characters, five here and one closing brace. Depth 2 around "1"
        // gives {"a":{"a":1}}.
        for (int i = 0; i < depth; ++i) text += L"{\"a\":";
        return text + inner + std::wstring(static_cast<std::size_t>(depth), L'}');
    }

    TEST(JsonNode, DeepNestingIsRefused)
    {
        // The limit itself is allowed. Each level adds one path (a, a.a and so on), hence 512
        // entries.
        EXPECT_EQ(JsonNode(NestedObjects(512, L"1")).ListNodes().size(), 512u);
        // The 513th brace is the one refused. It follows 512 openings of five characters, 2560 in
        // all, so it stands in column 2561.
        const std::wstring msg = ErrorOf([] { JsonNode(NestedObjects(513, L"1")); });
        EXPECT_EQ(msg, L"JSON format is incorrect: nesting deeper than 512 levels; Line = 1; Column = 2561");
        // This text is unclosed as well as too deep; it shows that extreme depth gives a plain
        // false. The next text is well formed, so there only the depth can be the reason.
        EXPECT_FALSE(JsonNode::IsValidJson(std::wstring(100000, L'[')));
        EXPECT_FALSE(JsonNode::IsValidJson(NestedObjects(513, L"1")));
    }

    // The bytes that parsing text takes, all nodes included.
    std::size_t BytesToParse(const std::wstring& text)
    {
        // Reset before counting is switched on, so each call measures itself alone. The text was
        // built by the caller and comes by reference, so its own memory stays out of the total.
        g_allocatedBytes = 0;
        g_countAllocations = true;
        {
            const JsonNode root(text);
        }
        g_countAllocations = false;
        return g_allocatedBytes.load();
    }

    std::wstring Zeros(int count)
    {
        // Starts with one element, so count should be at least 1: Zeros(3) is "0,0,0".
        std::wstring zeros = L"0";
        for (int i = 1; i < count; ++i) zeros += L",0";
        return zeros;
    }

    TEST(JsonNode, MemoryStaysProportionalToTheText)
    {
        if (!ZEV_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer's operator new does not count";
        // Each stressed text adds to its plain twin either nesting or a long
        // name, and may cost only a fixed amount per added character. Trees
        // that copied each level's value, or stored each element's name in
        // full, would take hundreds of times more.
        const std::wstring string = L"{\"s\": \"" + std::wstring(65536, L'x') + L"\"}";
        const struct
        {
            const char* name;
            std::wstring plain;
            std::wstring stressed;
        } cases[] = {
            {"a string under 511 levels", NestedObjects(1, string), NestedObjects(511, string)},
            {"elements of a long-named array", L"{\"n\": [" + Zeros(20000) + L"]}",
             L"{\"" + std::wstring(65536, L'n') + L"\": [" + Zeros(20000) + L"]}"},
            {"elements of arrays nested 511 deep", L"[" + Zeros(20000) + L"]",
             std::wstring(511, L'[') + Zeros(20000) + std::wstring(511, L']')},
        };
        for (const auto& c : cases)
        {
            const std::size_t addedBytes = (c.stressed.size() - c.plain.size()) * sizeof(wchar_t);
            // The two measurements may run in either order, since each resets the counter itself.
            // The plain twin cancels out the cost of the shared content, leaving only what the
            // extra nesting or name adds.
            EXPECT_LT(BytesToParse(c.stressed), BytesToParse(c.plain) + 128 * addedBytes) << c.name;
        }
    }

    TEST(JsonNode, ElementNamesAcrossNestedArrays)
    {
        const JsonNode root(L"{\"m\": [[1, [2]], 3]}");
        const std::shared_ptr<const JsonNode> two = root.FindNode(L"m.m[0].m[0][1].m[0][1][0]");
        ASSERT_NE(two, nullptr);
        // The index of each enclosing array is appended to the name of the nearest named ancestor,
        // since inner arrays have no name of their own.
        EXPECT_EQ(two->Name(), L"m[0][1][0]");
        EXPECT_EQ(root[L"m"][1].Name(), L"m[1]");
        EXPECT_EQ(JsonNode(L"[[5]]")[0][0].Name(), L"_ROOT_[0][0]");
        // The rule is the same for a node built from a value: its given name takes the place of
        // _ROOT_.
        EXPECT_EQ(JsonNode(L"list", Json::Array{Json::Array{1}})[0][0].Name(), L"list[0][0]");
    }
}
