// The translation hook and its "%n" replacement.

#include "Platform/PlatformTranslation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    // Removes any translation hook when a test ends.
    class TranslationFixture : public testing::Test
    {
    protected:
        // The hook is process-wide and outlives the test that sets it. Left in place, it would
        // answer in later tests and could use captured locals that no longer exist.
        ~TranslationFixture() override { Platform::SetTranslation(Platform::TranslationFn()); }
    };
}

using Translation = TranslationFixture;

TEST_F(Translation, WithoutHookReplacesCount)
{
    struct Case
    {
        const char* source;
        int n;
        std::wstring expected;
    };
    // A count of -1 means "no count" and leaves "%n" in the text, while -7 is replaced like any
    // number. The escaped bytes are UTF-8: the pair D0 A4 becomes the single character U+0424.
    const std::vector<Case> cases = {
        {"%n files", 3, L"3 files"},
        {"%n of %n", 12, L"12 of 12"},
        {"%Ln items", 5, L"5 items"},
        {"%n and %Ln", -7, L"-7 and -7"},
        {"%n files", -1, L"%n files"},
        {"no count", 4, L"no count"},
        {"\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB %n", 2, L"\u0424\u0430\u0439\u043B 2"},
        {"", 1, L""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Platform::tr(c.source, nullptr, c.n), c.expected) << c.source << " / " << c.n;
    }
    EXPECT_EQ(Platform::tr("<ProgramName>"), L"<ProgramName>");
}

TEST_F(Translation, HookGetsEveryArgumentAndIsRemovable)
{
    std::string seen;
    Platform::SetTranslation([&seen](const char* context, const char* source, const char* disambiguation, int n)
    {
        // The disambiguation may be null, and building a string from a null pointer is undefined,
        // so it is recorded as "null".
        seen = std::string(context) + "|" + source + "|" + (disambiguation ? disambiguation : "null") + "|" +
               std::to_string(n);
        return std::wstring(L"translated");
    });
    EXPECT_EQ(Platform::Translate("Ctx", "text %n", "dis", 4), L"translated");
    EXPECT_EQ(seen, "Ctx|text %n|dis|4");
    EXPECT_EQ(Platform::tr("text"), L"translated");
    // tr() supplies what its caller leaves out: the context "Platform", a null disambiguation and
    // the count -1.
    EXPECT_EQ(seen, "Platform|text|null|-1");

    Platform::SetTranslation(Platform::TranslationFn());
    // With the hook gone, the built-in replacement of "%n" works again.
    EXPECT_EQ(Platform::tr("text %n", nullptr, 1), L"text 1");
}
