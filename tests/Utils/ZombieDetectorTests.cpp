// Zombie detection: a detector that was freed, overwritten or copied byte by
// byte into another object fails its checks, with the first failing check's
// reason in the fatal report. Corruption is made in place on live memory and
// undone before the detector is destroyed, or provoked in a death-test child.

#include "Utils/ZombieDetector.h"

#include "Support/DeathTest.h"
#include "Support/OwnProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using Utils::ZombieDetector;
    using testing::HasSubstr;

    // The detector's own bytes and its block, for corrupting them.
    struct Corruptible
    {
        ZombieDetector detector{"owner ctor"};

        ZombieDetector::MemBlock& Block()
        {
            ZombieDetector::MemBlock* block;
            std::memcpy(&block, &detector, sizeof(block));  // the block pointer comes first
            return *block;
        }
    };

    struct Corruption
    {
        std::string name;
        std::function<void(Corruptible&)> apply;
        std::string reason;
        bool ownFieldsIntact;   // the detector's own fields still read true
    };

    const std::vector<Corruption>& Corruptions()
    {
        static const std::vector<Corruption> table = {
            {"detector overwritten", [](Corruptible& c) { std::memset(static_cast<void*>(&c.detector), 0x5A, sizeof(c.detector)); },
             "Bad pointer to block", false},
            {"block no longer captured", [](Corruptible& c) { c.Block().m_captured = false; }, "Not captured!", true},
            {"header signature overwritten", [](Corruptible& c) { c.Block().m_headerSignature = 0; },
             "Bad header signature", true},
            {"alive signature overwritten", [](Corruptible& c) { c.Block().m_aliveSignature = 1; },
             "Bad alive signature", true},
            {"both signatures: the first check in order is reported",
             [](Corruptible& c) {
                 c.Block().m_headerSignature = 0;
                 c.Block().m_aliveSignature = 0;
             },
             "Bad header signature", true},
        };
        return table;
    }

    TEST(ZombieDetector, AliveUntilCorruptedAndAgainWhenRestored)
    {
        for (const Corruption& c : Corruptions())
        {
            SCOPED_TRACE(c.name);
            Corruptible subject;
            ASSERT_TRUE(subject.detector.Alive());
            ZombieDetector::MemBlock* block = &subject.Block();
            unsigned char detectorBytes[sizeof(ZombieDetector)];
            unsigned char blockBytes[sizeof(ZombieDetector::MemBlock)];
            std::memcpy(detectorBytes, &subject.detector, sizeof(detectorBytes));
            std::memcpy(blockBytes, block, sizeof(blockBytes));

            c.apply(subject);
            EXPECT_FALSE(subject.detector.Alive());

            std::memcpy(static_cast<void*>(&subject.detector), detectorBytes, sizeof(detectorBytes));
            std::memcpy(static_cast<void*>(block), blockBytes, sizeof(blockBytes));
            EXPECT_TRUE(subject.detector.Alive());
        }
    }

    TEST(ZombieDetector, CopiesHaveBlocksOfTheirOwnWhileByteCopiesAreZombies)
    {
        const ZombieDetector original("ctor text");
        const ZombieDetector copy(original);
        ZombieDetector assigned("other");
        assigned = original;
        EXPECT_TRUE(copy.Alive());
        EXPECT_TRUE(assigned.Alive());
        EXPECT_TRUE(original.Alive());

        // The same bytes at another address name the wrong owner. The byte
        // copy is never destroyed: it does not own the block.
        alignas(ZombieDetector) unsigned char bytes[sizeof(ZombieDetector)];
        std::memcpy(bytes, &original, sizeof(bytes));
        EXPECT_FALSE(reinterpret_cast<const ZombieDetector*>(bytes)->Alive());
    }

    TEST(ZombieDetector, StatsBeforeAnyCollision)
    {
        TestSupport::RunInOwnProcess([](TestSupport::ChildChecks& checks) {
            checks.ExpectEq(Utils::ZombieDetectorStats(), std::string("ZombieDetector collisions 0"), "stats");
            checks.Finish();
        });
    }

    // Reads the detector through a pointer the compiler cannot follow.
    void AssertAliveAt(ZombieDetector* detector, const char* info)
    {
        ZombieDetector* volatile hidden = detector;
        hidden->AssertAlive(info);
    }

    TEST(ZombieDetectorDeath, ReportNamesTheFirstFailedCheck)
    {
        std::vector<TestSupport::DeathCase> cases;
        for (const Corruption& c : Corruptions())
        {
            cases.push_back({c.name,
                             [apply = c.apply] {
                                 static Corruptible subject;
                                 apply(subject);
                                 subject.detector.AssertAlive("assert text");
                             },
                             SIGTERM,
                             HasSubstr("Zombie detected! MemInfo: " + c.reason +
                                       (c.ownFieldsIntact ? "; Ctor Info: owner ctor" : "") +
                                       "; Assert Info: assert text\n")});
        }
        cases.push_back({"a byte copy: different owner",
                         [] {
                             static const ZombieDetector original(nullptr);
                             alignas(ZombieDetector) static unsigned char bytes[sizeof(ZombieDetector)];
                             std::memcpy(bytes, &original, sizeof(bytes));
                             reinterpret_cast<const ZombieDetector*>(bytes)->AssertAlive(nullptr);
                         },
                         SIGTERM, HasSubstr("Zombie detected! MemInfo: Different owner\n")});
        cases.push_back({"copying a zombie",
                         [] {
                             static Corruptible subject;
                             subject.Block().m_aliveSignature = 0;
                             const ZombieDetector copy(subject.detector);
                         },
                         SIGTERM, HasSubstr("Bad alive signature; Ctor Info: owner ctor; Assert Info: ZombieDetector copy ctor")});
        TestSupport::ExpectDeaths(cases);
    }

#if defined(__SANITIZE_ADDRESS__)
    TEST(ZombieDetectorDeath, DISABLED_FreedHolderIsDetected)
#else
    TEST(ZombieDetectorDeath, FreedHolderIsDetected)
#endif
    {
        // A real use after free: the holder's memory went back to the heap,
        // which reuses its first bytes for its own lists. Under
        // AddressSanitizer the access itself is reported instead, so the case
        // is left out of that build.
        TestSupport::ExpectDeath(
            [] {
                auto* holder = new Corruptible;
                delete holder;
                AssertAliveAt(&holder->detector, "after free");
            },
            SIGTERM, HasSubstr("Zombie detected! MemInfo: "));
    }
}
