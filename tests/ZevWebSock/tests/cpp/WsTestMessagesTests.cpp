// The generated loopback messages: kind, length and first characters of the
// index, for both length ranges the tests use.

#include "ZevWebSock/tests/cpp/WsTestMessages.h"

#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

namespace
{
    // Cuts before converting, so a text of millions of characters is not converted whole. substr
    // stops at the end by itself; the raw bytes need std::min for that.
    std::string Head(const ZevWebSock::WsData& data, std::size_t n)
    {
        if (data.IsTextMessage()) return Utils::WstringToUtf8(data.GetTextMessage().substr(0, n));
        const Utils::ByteArray& bytes = data.GetBinaryData();
        return std::string(reinterpret_cast<const char*>(bytes.Data()), std::min(n, bytes.Size()));
    }

    // Counts wide characters for a text and bytes for binary data.
    std::size_t Length(const ZevWebSock::WsData& data)
    {
        return data.IsTextMessage() ? data.GetTextMessage().size() : data.GetBinaryData().Size();
    }
}

TEST(WsTestMessages, IndexGivesKindLengthAndCharacters)
{
    struct Case
    {
        int index;
        unsigned minLen;
        unsigned maxLen;
        bool text;
        std::size_t length;
    };
    // The lengths are pinned results of the generator: index 0 gives 12511 in the small range but
    // 1365270 in the large one, while its kind stays binary.
    const Case cases[] = {
        {0, 1, 92160, false, 12511},        {1, 1, 92160, true, 57578},       {16, 1, 92160, false, 88459},
        {0, 262144, 8388608, false, 1365270}, {1, 262144, 8388608, true, 5339157},
        {2, 262144, 8388608, false, 1186578}, {14, 262144, 8388608, false, 8240894},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " max " << c.maxLen);
        const ZevWebSock::WsData data = ZevWebSock::tests::GetWsDataForPkgIndex(c.index, c.minLen, c.maxLen);
        EXPECT_EQ(data.IsTextMessage(), c.text);
        EXPECT_EQ(Length(data), c.length);
        const std::string head = Head(data, 64);
        // npos means that no character outside the alphabet was found; an empty head would give it
        // too, but the length check above rules that out.
        EXPECT_EQ(head.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
                  std::string::npos);
    }
    // The same index starts with the same characters in both ranges, so the range changes the
    // length and not the beginning.
    EXPECT_EQ(Head(ZevWebSock::tests::GetWsDataForPkgIndex(0, 1, 92160), 12), "fO3fejHalbAY");
    EXPECT_EQ(Head(ZevWebSock::tests::GetWsDataForPkgIndex(0, 262144, 8388608), 12), "fO3fejHalbAY");
}
