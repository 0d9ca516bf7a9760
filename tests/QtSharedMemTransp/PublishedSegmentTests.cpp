// The server's segment and its name: nobody finds the segment by the name
// before it is written, and then everybody finds what was written.

#include "QtSharedMemTransp/PublishedSegment.h"
#include "QtSharedMemTransp/ShMemTestKit.h"

#include <QSharedMemory>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
    using QtSharedMemTransp::PublishedSegment;

    // Each look is Qt's own way to the name (setKey, with its key lock), as
    // another program would look.
    TEST(PublishedSegment, NameFindsTheSegmentOnlyOnceItIsWritten)
    {
        const ShMemTest::SegmentName name;
        const QString qName = Utils::StringToQString(name.Narrow());
        bool foundDuringInit = true;
        QString error;
        const std::unique_ptr<PublishedSegment> segment = PublishedSegment::Create(
            qName, 64,
            [&](void* data, int size) {
                QSharedMemory early(qName);
                foundDuringInit = early.attach(QSharedMemory::ReadOnly);
                std::memset(data, 0x5A, static_cast<std::size_t>(size));
            },
            error);
        ASSERT_TRUE(segment) << error.toStdString();
        EXPECT_FALSE(foundDuringInit);

        QSharedMemory look(qName);
        ASSERT_TRUE(look.attach(QSharedMemory::ReadOnly)) << look.errorString().toStdString();
        ASSERT_EQ(look.size(), 64);
        const auto* bytes = static_cast<const std::uint8_t*>(look.data());
        EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 64), std::vector<std::uint8_t>(64, 0x5A));
        ASSERT_TRUE(look.detach());
        QSharedMemory again(qName);
        EXPECT_TRUE(again.attach(QSharedMemory::ReadOnly)) << "a look's detach left the segment in place";
    }
}
