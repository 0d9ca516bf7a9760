// The check of the host's channel entry-point table and its logged text.

#include "OrvaneVdi/Client/VMwarePlugin/WtsCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
    // Gives the four pointers of Table a non-null value, so that a case clears only the one it
    // tests.
    void Dummy() {}

    // A host table of 48 bytes: cbSize, version, four pointers, magic, pad.
    struct Table
    {
        // Covers the two numbers and the four 8-byte pointers, 4 + 4 + 4 * 8 = 40, and ends just
        // before the magic.
        std::uint32_t cbSize = 40;
        std::uint32_t version = 1;
        void (*init)() = Dummy;
        void (*open)() = Dummy;
        void (*close)() = Dummy;
        void (*write)() = Dummy;
        // Lies at bytes 40 to 43, so it counts only from cbSize 44 on. It is set in the default
        // table too, where the expected plain "ok" shows that it is ignored.
        std::uint32_t magic = libVMware::c_entryPointsExMagic;
        std::uint32_t pad = 0;
    };
    // The test casts a Table to the host's types, so a change of size or padding here must stop
    // the build.
    static_assert(sizeof(Table) == 48);
}

TEST(WtsCheck, TableOfCases)
{
    struct Case
    {
        std::string name;
        std::function<void(Table&)> change;
        bool ok;
        std::string plain;
        std::string ex;
    };
    // Follows the verdict whether that is "ok" or "failed", as the cases with cbSize 44 show.
    const std::string note = ", has magic number '0x46524450' that is expected";
    const std::string noteEx = ", ex has magic number '0x46524450' that is expected";
    const std::vector<Case> cases = {
        {"40 bytes, all set", [](Table&) {}, true, "ok", "ok"},
        {"cbSize 0", [](Table& t) { t.cbSize = 0; }, false, "failed 'cbSize less than required'",
         "failed 'cbSize less than required for ex'"},
        {"cbSize 39", [](Table& t) { t.cbSize = 39; }, false, "failed 'cbSize less than required'",
         "failed 'cbSize less than required for ex'"},
        // 41..43: the magic would lie beyond the host's table; it is not read.
        {"cbSize 43", [](Table& t) { t.cbSize = 43; }, true, "ok", "ok"},
        {"cbSize 44, expected magic", [](Table& t) { t.cbSize = 44; }, true, "ok" + note, "ok" + noteEx},
        {"cbSize 48, other magic",
         [](Table& t)
         {
             // Another magic changes only the text: the table still passes.
             t.cbSize = 48;
             t.magic = 0x1234;
         },
         true, "ok, has magic number '0x1234' that is not expected", "ok, ex has magic number '0x1234' that is not expected"},
        {"no Init", [](Table& t) { t.init = nullptr; }, false, "failed 'empty pointer'", "failed 'empty pointer'"},
        {"no Open", [](Table& t) { t.open = nullptr; }, false, "failed 'empty pointer'", "failed 'empty pointer'"},
        {"no Write", [](Table& t) { t.write = nullptr; }, false, "failed 'empty pointer'", "failed 'empty pointer'"},
        // VirtualChannelClose is never called, yet it must be set.
        {"cbSize 44 without Close",
         [](Table& t)
         {
             // The magic is reported although the pointer check fails.
             t.cbSize = 44;
             t.close = nullptr;
         },
         false, "failed 'empty pointer'" + note, "failed 'empty pointer'" + noteEx},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh table for each case, so no change carries over to the next.
        Table table;
        c.change(table);
        // The same bytes go through both overloads, which must agree on the verdict and may differ
        // only in wording.
        const auto plain = libVMware::IsValid(reinterpret_cast<libVMware::CHANNEL_ENTRY_POINTS*>(&table));
        const auto ex = libVMware::IsValid(reinterpret_cast<libVMware::_CHANNEL_ENTRY_POINTS_EX*>(&table));
        EXPECT_EQ(plain.ok, c.ok);
        EXPECT_EQ(ex.ok, c.ok);
        EXPECT_EQ(plain.ToString(), c.plain);
        EXPECT_EQ(ex.ToString(), c.ex);
    }
    // The casts pick the overload, since a bare nullptr would fit both pointer types.
    EXPECT_EQ(libVMware::IsValid(static_cast<libVMware::CHANNEL_ENTRY_POINTS*>(nullptr)).ToString(),
              "failed 'empty pointer'");
    EXPECT_EQ(libVMware::IsValid(static_cast<libVMware::_CHANNEL_ENTRY_POINTS_EX*>(nullptr)).ToString(),
              "failed 'empty ex pointer'");
}
