// Lookups over a Qt meta-enumeration: sets of keys by shared bits, names by
// value, values by exact name, and the assert of a null name.

#include "Utils/QtEnumResolver.h"

#include "Support/DeathTest.h"

#include <QObject>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

class EnumSample
{
    // Gives the class a static meta-object without deriving from QObject. Its data is in the moc
    // output included at the end of the file.
    Q_GADGET

public:
    enum Media
    {
        None = 0,
        Audio = 1,
        Video = 2,
        // Shares its bits with Audio and Video, so one value can match several keys.
        AudioVideo = 3,
        Screen = 4,
    };
    Q_ENUM(Media)

    enum Nothing {};
    // An enumeration without keys, for the lookup that has nothing to search.
    Q_ENUM(Nothing)
};

namespace
{
    using Utils::QtEnumResolverImpl;

    const QMetaEnum c_media = QMetaEnum::fromType<EnumSample::Media>();

    TEST(QtEnumResolver, SetOfKeysSharingBits)
    {
        struct Case { int value; const char* expected; };
        // A key is listed when it has at least one bit in common with the value. For 6 (binary
        // 110), Video, AudioVideo (3 & 6 = 2) and Screen match, and Audio (1 & 6 = 0) does not.
        // None has no bits, so even -1 leaves it out.
        const Case cases[] = {
            {0, ""},
            {1, "Audio | AudioVideo"},
            {6, "Video | AudioVideo | Screen"},
            {8, ""},
            {-1, "Audio | Video | AudioVideo | Screen"},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(QtEnumResolverImpl::ResolveSet(c_media, c.value), c.expected) << c.value;
        }
    }

    TEST(QtEnumResolver, NameOfValue)
    {
        EXPECT_STREQ(QtEnumResolverImpl::Resolve(c_media, 2), "Video");
        EXPECT_STREQ(QtEnumResolverImpl::Resolve(c_media, 0), "None");
        // 5 is Audio plus Screen but no key of its own; this lookup does not combine names.
        EXPECT_EQ(QtEnumResolverImpl::Resolve(c_media, 5), nullptr);
    }

    TEST(QtEnumResolver, ValueOfExactName)
    {
        int value = 0;
        EXPECT_TRUE(QtEnumResolverImpl::Resolve(c_media, "Screen", value));
        EXPECT_EQ(value, 4);
        EXPECT_TRUE(QtEnumResolverImpl::Resolve(c_media, "None", value));
        EXPECT_EQ(value, 0);

        for (const char* name : {"screen", "Scree", "Screen ", ""})
        {
            // Reset before each call, so that the -1 below is known to be written by the failed
            // lookup.
            value = 7;
            EXPECT_FALSE(QtEnumResolverImpl::Resolve(c_media, name, value)) << name;
            EXPECT_EQ(value, -1);
        }

        value = 7;
        EXPECT_FALSE(QtEnumResolverImpl::Resolve(QMetaEnum::fromType<EnumSample::Nothing>(), "None", value));
        EXPECT_EQ(value, -1);
    }

    TEST(QtEnumResolverDeathTest, NullNameIsFatal)
    {
        TestSupport::ExpectDeath([] {
            int value = 0;
            QtEnumResolverImpl::Resolve(c_media, nullptr, value);
        }, SIGTERM, testing::HasSubstr("inValue != 0"));
    }
}

#include "QtEnumResolverTests.moc"
