/*
 * Checks how Utils::XmlParser turns a text into a flat list of elements, each named by its dotted
 * path from the root, and how Utils::EscapeXml treats markup and control characters. A lookup
 * takes a node by path and then, if wanted, an attribute by name; both give text that typed
 * accessors convert. Missing names and failed conversions throw. Malformed or oversized texts do
 * not: they only shorten the list, and the oversized ones also leave a warning in the debug log.
 * Most tests run a table of texts against expected paths or strings.
 */
#include "Utils/XmlParser.h"

#include "Utils/DebugLogFile.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"

#include "Support/HookSink.h"
#include "Support/OwnProcess.h"
#include "ThrownMessage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    using Utils::XmlParser;
    using Paths = std::vector<std::wstring>;

    TEST(XmlParser, ListsElementsByDottedPathInDocumentOrder)
    {
        struct Case
        {
            const wchar_t* text;
            Paths paths;
        };
        // One entry per element, a parent before its children. Repeated paths are kept, so two <b>
        // in <a> give "a.b" twice, while declarations, comments, processing instructions and CDATA
        // sections give no entry.
        const std::vector<Case> cases{
            {L"<a x='1'><b>t</b><b>u</b></a>", {L"a", L"a.b", L"a.b"}},
            {L"<r><p><q/></p><s/></r>", {L"r", L"r.p", L"r.p.q", L"r.s"}},
            {L"<?xml version='1.0'?><!-- c --><!DOCTYPE r><r><?pi x?><!-- in --></r>", {L"r"}},
            {L"<a><![CDATA[<data>]]></a>", {L"a"}},
            {L"", {}},
            {L" \n\t", {}},
            // The text ends at its first NUL.
            {L"<a/>\0<b/>", {L"a"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
            XmlParser xml(c.text);
            EXPECT_EQ(xml.ListNodes(), c.paths);
        }
        EXPECT_EQ(XmlParser(L"").ToString(), L"");
    }

    TEST(XmlParser, GivesTextsAttributesAndTypedValues)
    {
        const XmlParser xml(L"<a x='1' big='5000000000' f=' 2.5' yes='true' neg='-3'>"
                            L"<b>t</b><b>u</b><n>12</n><s>abc</s><m>x<c/>y</m><cd><![CDATA[<&>]]></cd>"
                            L"<w>\u00e9t\u00e9 &amp; &#x4e2d;</w><only><k/></only></a>");
        EXPECT_TRUE(xml.NodeExists(L"a.b"));
        // A path has to start at the root and match in case, so neither the bare "b" nor "A.B"
        // finds the element "a.b".
        EXPECT_FALSE(xml.NodeExists(L"b"));
        EXPECT_FALSE(xml.NodeExists(L"A.B"));
        // Two elements share this path and the lookup gives the first: "t", not "u".
        EXPECT_EQ(xml[L"a.b"].AsString(), L"t");
        EXPECT_EQ(xml[L"a.b"].Name(), L"a.b");
        EXPECT_EQ(xml[L"a.n"].AsInt(), 12);
        EXPECT_EQ(xml[L"a.n"].AsUInt(), 12u);
        EXPECT_EQ(xml[L"a.n"].AsDouble(), 12.0);
        // Only the text before the first child counts: <m>x<c/>y</m> gives "x", and the "y" is not
        // appended.
        EXPECT_EQ(xml[L"a.m"].AsString(), L"x");
        EXPECT_EQ(xml[L"a.cd"].AsString(), L"<&>");
        EXPECT_EQ(xml[L"a.w"].AsString(), L"\u00e9t\u00e9 & \u4e2d");
        // An element that holds only a child exists with an empty text; reading it as a string is
        // no error.
        EXPECT_EQ(xml[L"a.only"].AsString(), L"");

        const XmlParser::Node& a = xml[L"a"];
        EXPECT_EQ(a.ListAttributes(), (Paths{L"x", L"big", L"f", L"yes", L"neg"}));
        EXPECT_TRUE(a.AttrExists(L"x"));
        EXPECT_FALSE(a.AttrExists(L"X"));
        EXPECT_EQ(a[L"x"].AsInt(), 1);
        EXPECT_EQ(a[L"x"].AsUnsigned(), 1u);
        // 5000000000 is above 4294967295, the largest 32-bit unsigned value: AsUInt() is wide
        // enough for it, and AsUnsigned() below has to refuse it.
        EXPECT_EQ(a[L"big"].AsUInt(), 5000000000ul);
        EXPECT_EQ(a[L"yes"].AsBool(), true);
        EXPECT_EQ(a[L"neg"].AsInt(), -3);
        // The leading blank survives as text, and it is also what makes AsDouble() refuse this
        // value below.
        EXPECT_EQ(a[L"f"].AsString(), L" 2.5");

        // Installed after the conversions that succeed, so the count at the end covers the four
        // failing ones: "abc", an empty text, a number too large and a number behind a blank. Each
        // leaves one record.
        TestSupport::HookSink hooks;
        EXPECT_THROW(xml[L"a.s"].AsInt(), BadLexicalCast);
        EXPECT_THROW(xml[L"a.only"].AsInt(), BadLexicalCast);
        EXPECT_THROW(a[L"big"].AsUnsigned(), BadLexicalCast);
        EXPECT_THROW(a[L"f"].AsDouble(), BadLexicalCast);
        EXPECT_EQ(hooks.Records().size(), 4u);
    }

    TEST(XmlParser, MissingNamesRaiseWithTheirName)
    {
        const XmlParser xml(L"<a x='1'/>");
        EXPECT_EQ(TestUtils::ThrownMessage<XmlParser::XmlParserException>([&] { xml[L"zz"]; }),
                  L"Node zz does not exist.");
        // The node lookup succeeds here and only the attribute lookup throws, so the message names
        // "y" and not the node.
        EXPECT_EQ(TestUtils::ThrownMessage<XmlParser::XmlParserException>([&] { xml[L"a"][L"y"]; }),
                  L"Attribute y does not exist.");
        // Each character is cut to its low 8 bits: U+0141 becomes 0x41.
        EXPECT_EQ(TestUtils::ThrownMessage<XmlParser::XmlParserException>([&] { xml[L"\u0141b"]; }),
                  L"Node Ab does not exist.");
    }

    // A text that does not parse raises nothing: the list holds what the
    // library read of it.
    TEST(XmlParser, MalformedTextGivesWhatWasRead)
    {
        struct Case
        {
            const wchar_t* text;
            Paths paths;
        };
        // An element counts from its opening tag, even if that tag or the element is never closed.
        // In "<a>x</a><b>y" the first element has ended, so the second is another root, "b" and
        // not "a.b". Text outside elements and a stray closing tag give nothing.
        const std::vector<Case> cases{
            {L"<a><b></a>", {L"a", L"a.b"}},
            {L"<a>", {L"a"}},
            {L"<a><b>t</b><c>", {L"a", L"a.b", L"a.c"}},
            {L"<a x='1>", {L"a"}},
            {L"<a>x</a><b>y", {L"a", L"b"}},
            {L"just text", {}},
            {L"<!-- only a comment -->", {}},
            {L"</a>", {}},
            {L"<", {}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
            // A new sink for each text, so a record left by one case cannot be counted against the
            // next.
            TestSupport::HookSink hooks;
            const XmlParser xml(c.text);
            EXPECT_EQ(xml.ListNodes(), c.paths);
            EXPECT_TRUE(hooks.Records().empty());
        }
        // What was read before the break keeps its content too, not just its path.
        const XmlParser partial(L"<a><b>t</b><c>");
        EXPECT_EQ(partial[L"a.b"].AsString(), L"t");
    }

    // Beyond the depth and size bounds elements are left out, with one
    // warning for the whole text; the early debug log is process-wide, so
    // each text is read in a process of its own that catches its lines.
    TEST(XmlParser, ElementsBeyondTheBoundsAreLeftOutWithOneWarning)
    {
        // 100000 opening tags without a closing one: the text is malformed as well as too deep,
        // and must still give just one warning.
        std::wstring deep;
        for (int i = 0; i < 100000; ++i) deep += L"<d>";
        std::wstring limit;
        // Exactly c_maxDepth nested elements, properly closed. The same string is within the bound
        // by itself and one level beyond it when placed inside <r>.
        for (std::size_t i = 0; i < XmlParser::c_maxDepth; ++i) limit += L"<d>";
        for (std::size_t i = 0; i < XmlParser::c_maxDepth; ++i) limit += L"</d>";
        // A long path repeated by many children: little text, huge paths.
        const std::wstring longName(100000, L'n');
        std::wstring wide = L"<" + longName + L">";
        // Each <c/> costs four characters of text, but its path "<root>.c" takes 100002, so 400 of
        // them would need about 40 million characters of paths.
        for (int i = 0; i < 400; ++i) wide += L"<c/>";
        wide += L"</" + longName + L">";

        struct Case
        {
            const char* name;
            std::wstring text;
            std::size_t nodes;
            std::size_t warnings;
        };
        // The root's path, then as many "<root>.c" paths as the bound takes.
        const std::size_t widePaths = 1 + (XmlParser::c_maxPathChars - longName.size()) / (longName.size() + 2);
        // Inside <r> the nested elements start at the second level, so c_maxDepth - 1 of them fit;
        // with r and s that makes c_maxDepth + 1. For the wide text the root's path is taken off
        // the bound first. If the bound were 1000000, the remaining 900000 would take 8 paths of
        // 100002 characters, 9 nodes with the root.
        const std::vector<Case> cases{
            {"too deep", deep, XmlParser::c_maxDepth, 1},
            {"too deep below a sibling", L"<r><s/>" + limit + L"</r>", XmlParser::c_maxDepth + 1, 1},
            {"as deep as allowed", limit, XmlParser::c_maxDepth, 0},
            {"paths too long", wide, widePaths, 1},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
                // Shared with the redirect, which is process-wide and may still hold its function
                // when this block ends.
                auto lines = std::make_shared<std::vector<std::wstring>>();
                // Has to be in place before the parser is constructed, as the warning comes while
                // the text is read.
                Utils::DebugLogFile::SetRedirect([lines](const std::wstring& line) { lines->push_back(line); });
                const XmlParser xml(c.text);
                // Results go through checks because a failure noted by gtest in another process
                // would not show up in this one.
                checks.ExpectEq(xml.ListNodes().size(), c.nodes, "elements kept");
                checks.ExpectEq(lines->size(), c.warnings, "warnings");
                if (!lines->empty()) checks.ExpectContains(Utils::WstringToUtf8(lines->front()), "left out", "warning");
                checks.Finish();
            });
        }
    }

    TEST(XmlParser, DumpsElementsAsReadableText)
    {
        const XmlParser xml(L"<a><b x='1'>t</b><c y='&lt;'/></a>");
        // The tag carries the whole path and not just the element's own name; attributes and text
        // each get a line of their own.
        EXPECT_EQ(xml[L"a.b"].ToString(), L"<a.b\n\t\tx=\"1\">\n\tt\n</a.b>");
        // The value is printed decoded, "<" and not "&lt;", so a dump is meant for reading and not
        // for parsing again.
        EXPECT_EQ(xml[L"a.c"][L"y"].ToString(), L"y=\"<\"");
        // The list stays flat in the dump: "a" is closed at once, and its children follow it
        // instead of standing inside it.
        EXPECT_EQ(xml.ToString(), L"<a/>\n<a.b\n\t\tx=\"1\">\n\tt\n</a.b>\n<a.c\n\t\ty=\"<\"/>\n");
    }

    TEST(EscapeXml, EscapesMarkupAndDropsControlCharactersOnRequest)
    {
        struct Case
        {
            std::wstring in;
            bool drop;
            std::wstring out;
        };
        // Markup is escaped with either setting. Dropping removes tab, 0x01 and 0x1f but keeps
        // carriage return, line feed, 0x7f and letters beyond ASCII; a character of value -5 goes
        // too. The literals are split after \x01 because the following "c" is a hexadecimal digit
        // and would become part of the escape.
        const std::vector<Case> cases{
            {L"a<b & 'c'", false, L"a&lt;b &amp; &apos;c&apos;"},
            {L"\"x\">", true, L"&quot;x&quot;&gt;"},
            {std::wstring(L"a\tb\x01" L"c\r\nd\x1f"), true, L"abc\r\nd"},
            {std::wstring(L"a\tb\x01" L"c\r\nd\x1f"), false, std::wstring(L"a\tb\x01" L"c\r\nd\x1f")},
            {std::wstring(1, static_cast<wchar_t>(-5)) + L"z", true, L"z"},
            {L"\u00e9 \x7f", true, L"\u00e9 \x7f"},
            {L"", true, L""},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::PrintToString(c.in));
            EXPECT_EQ(Utils::EscapeXml(c.in, c.drop), c.out);
        }
    }
}
