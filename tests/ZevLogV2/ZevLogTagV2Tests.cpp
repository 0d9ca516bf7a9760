/*
 * Checks how log tags get their names and levels. A name comes from a literal, from a later
 * FillName or, failing both, from the tag's class name, which CutTag shortens. A copy takes over
 * name and level. The standard tags exist only after InitStandartTags and have to keep their order
 * of levels. Misuse ends the process, so those cases run as death tests.
 */
#include "ZevLogV2/ZevLogTagV2.h"

#include "Support/DeathTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

// Tag classes named by their type.
class TagPacket : public ZevLogV2::Tag
{
public:
    TagPacket() : Tag(16) {}
};

class Tagger : public ZevLogV2::Tag
{
public:
    Tagger() : Tag(16) {}
};

namespace
{
    using namespace ZevLogV2;
    using testing::HasSubstr;

    TEST(ZevLogTag, CutTagTable)
    {
        // One "Tag" is cut from the end, or from the start if a capital follows: "TagX" gives "X"
        // but "Tagx" stays. A name is never cut to nothing, so "Tag" stays, and "TagTag" loses
        // only one half.
        const std::vector<std::pair<std::string, std::string>> cases = {
            {"UserTag", "User"}, {"TagPacket", "Packet"}, {"Tagger", "Tagger"}, {"Tag", "Tag"},
            {"Ta", "Ta"}, {"TagX", "X"}, {"Tagx", "Tagx"}, {"MyTag", "My"}, {"TagTag", "Tag"},
        };
        for (const auto& [in, out] : cases) EXPECT_EQ(Tag::CutTag(in), out) << in;
    }

    TEST(ZevLogTag, NamesComeFromLiteralsOrTypes)
    {
        Platform::MutexRecursive mutex;
        EXPECT_STREQ(UserTag().Name(mutex), "User");
        EXPECT_STREQ(TagPacket().Name(mutex), "Packet");
        EXPECT_STREQ(Tagger().Name(mutex), "Tagger");
        EXPECT_STREQ(Tag(3).Name(mutex), "Tag");
        const Tag named(5, "Mine");
        const Tag copy(named);
        EXPECT_STREQ(copy.Name(mutex), "Mine");
        EXPECT_EQ(copy.Level(), 5);
        // Built without a name, then filled from a std::string; the copy below must carry that
        // name and not fall back to the class name.
        Tag late(7);
        const std::string name = "Late";
        late.FillName(&name, nullptr);
        EXPECT_STREQ(Tag(late).Name(mutex), "Late");
    }

    TEST(ZevLogTag, StandardTags)
    {
        // Must come before the table, which copies the values of the global pointers.
        InitStandartTags();
        Platform::MutexRecursive mutex;
        const std::vector<std::pair<const Tag*, std::string>> tags = {
            {g_important, "Important"}, {g_error, "Error"}, {g_logError, "LogError"},
            {g_logTraceOnce, "LogTraceOnce"}, {g_warning, "Warning"}, {g_logInfo, "LogInfo"},
            {g_info, "Info"}, {g_logTrace, "LogTrace"},
        };
        for (std::size_t i = 0; i < tags.size(); ++i)
        {
            ASSERT_NE(tags[i].first, nullptr);
            // The table is in order of level, from 1 for Important to 8 for LogTrace, so its order
            // is part of the check.
            EXPECT_EQ(tags[i].first->Level(), LogLevel(i + 1));
            EXPECT_EQ(tags[i].first->Name(mutex), tags[i].second);
        }
    }

    TEST(ZevLogTagDeathTest, MisuseIsFatal)
    {
        auto asserts = [](const std::string& name, const std::string& text, std::function<void()> fn) {
            return TestSupport::DeathCase{name, std::move(fn), SIGTERM, HasSubstr(text)};
        };
        // A name given to the constructor counts as the first fill, so a later FillName is fatal,
        // and an empty literal is refused there just as an empty string is by FillName.
        TestSupport::ExpectDeaths({
            asserts("level 0", "(level > 0) && (level < c_logLevelCount)", [] { Tag t(0, "x"); }),
            asserts("level 32", "(level > 0) && (level < c_logLevelCount)", [] { Tag t(32, "x"); }),
            asserts("filled twice", "!m_nameFilled.load()", [] { Tag t(1, "x"); t.FillName(nullptr, "y"); }),
            asserts("nothing", "(pName != nullptr) || (pChName != nullptr)", [] { Tag t(1); t.FillName(nullptr, nullptr); }),
            asserts("empty string", "!pName->empty()", [] { Tag t(1); const std::string e; t.FillName(&e, nullptr); }),
            asserts("empty literal", "pChName[0] != 0", [] { Tag t(1, ""); }),
        });
        // 31 is the highest level accepted, next to the refused 32 above.
        Tag t31(31, "x");
        EXPECT_EQ(t31.Level(), 31);
    }
}
