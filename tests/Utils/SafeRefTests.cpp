// Guarded references: counting, the dangling-reference check at the target's
// destruction, and debug mode.

#include "Utils/SafeRef.h"

#include "Support/DeathTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <new>
#include <thread>
#include <vector>

namespace
{
    using testing::HasSubstr;

    class ITarget
    {
    public:
        virtual ~ITarget() = default;
        virtual int Value() const = 0;
    };

    // A guarded object, as the system's objects are: an interface plus the
    // server of its references.
    class Target : public ITarget, public Utils::SafeRefServer
    {
    public:
        // A null flag leaves the destruction check fatal; with a flag the outcome is written there
        // and the process goes on.
        explicit Target(bool* result = nullptr) : Utils::SafeRefServer(result) {}
        Target(const std::string& name, bool* result) : Utils::SafeRefServer(name, result) {}
        int Value() const override { return 42; }

        // The object is passed twice, first as the server that counts the reference, then as the
        // interface the reference gives access to. The two pointers may differ, since they point
        // to different bases.
        Utils::SafeRef<ITarget> Ref() { return Utils::SafeRef<ITarget>(this, this); }
    };

    // Takes its first reference while only the base is constructed.
    class EarlyBase : public ITarget, public Utils::SafeRefServer
    {
    public:
        // In this constructor the dynamic type is still EarlyBase, even when a LateDerived is
        // being made. The reference is released at the closing brace, so the count is back at 0
        // but the first type has been seen.
        EarlyBase() { Utils::SafeRef<ITarget> early(this, this); }
        int Value() const override { return 1; }
    };

    // Adds nothing; it exists so that the final type differs from the type at the first reference.
    class LateDerived : public EarlyBase
    {
    };

    // References that outlive their target in a test that survives it: their
    // storage stays, their destructor never runs (it would reach the dead
    // target).
    class AbandonedRefs
    {
    public:
        template<class T>
        void Take(T& target)
        {
            // Growth of the vector copies earlier slots as plain bytes, so it neither takes nor
            // releases a reference.
            m_storage.emplace_back();
            // Placement new runs the real constructor, which counts the reference at the target.
            // No matching destructor call is made, so the count never comes down again.
            new (m_storage.back().bytes) Utils::SafeRef<ITarget>(&target, &target);
        }

    private:
        struct Slot
        {
            // Raw bytes of the right size and alignment: the compiler sees no SafeRef here and so
            // destroys none.
            alignas(Utils::SafeRef<ITarget>) unsigned char bytes[sizeof(Utils::SafeRef<ITarget>)];
        };
        std::vector<Slot> m_storage;
    };

    // Returns through the flag whether target would have passed its check.
    bool DestroyedCleanly(const std::function<void(Target&)>& use)
    {
        // Starts as false so that the check after construction proves that the server itself sets
        // the flag to true. Only the destructor can then set it back.
        bool result = false;
        {
            Target target(&result);
            EXPECT_TRUE(result);
            use(target);
        }
        // Read after the inner block has closed, because the verdict is written by the target's
        // destructor.
        return result;
    }

    // ------------------------------------------------------------------------

    TEST(SafeRefCount, AllReleasedMeansSilentDestruction)
    {
        struct Case
        {
            const char* name;
            std::function<void(Target&)> use;
        };
        const Case cases[] = {
            {"never referenced", [](Target&) {}},
            {"one reference", [](Target& t) { auto r = t.Ref(); }},
            {"copies", [](Target& t) {
                 // Three references are live at once here, made by Ref, by copy initialisation and
                 // by direct initialisation. Each must release its own count.
                 auto a = t.Ref();
                 auto b = a;
                 auto c(b);
                 EXPECT_EQ(c->Value(), 42);
             }},
            {"assignment releases the old target", [](Target& t) {
                 // This second target has no flag, so a count left on it by the assignment would
                 // end the process at the closing brace.
                 Target other;
                 auto r = other.Ref();
                 r = t.Ref();
                 r = Utils::SafeRef<ITarget>();
                 EXPECT_TRUE(r.IsEmpty());
             }},
            {"self assignment", [](Target& t) {
                 auto r = t.Ref();
                 // The alias keeps the compiler from warning about assigning a variable to itself.
                 // The assignment must not drop the count or clear the interface.
                 auto& same = r;
                 r = same;
                 EXPECT_EQ((*r).Value(), 42);
             }},
            {"many up and down", [](Target& t) {
                 for (int i = 0; i < 5; ++i)
                 {
                     // The temporary and its three copies give four counts, which fall to three
                     // and then to zero in each of the five rounds.
                     std::vector<Utils::SafeRef<ITarget>> refs(3, t.Ref());
                 }
             }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_TRUE(DestroyedCleanly(c.use));
        }
    }

    TEST(SafeRefCount, LiveReferenceWithResultFlagIsReportedNotFatal)
    {
        AbandonedRefs abandoned;
        // The reference is still live when the target ends, so the flag goes from true to false
        // and the process continues.
        EXPECT_FALSE(DestroyedCleanly([&](Target& t) { abandoned.Take(t); }));

        // The flag may also be given after construction.
        bool late = false;
        {
            Target target;
            // Init sets the flag to true at once, just as the constructor does, and takes away the
            // fatal outcome for this target.
            target.Init(&late);
            EXPECT_TRUE(late);
            abandoned.Take(target);
        }
        EXPECT_FALSE(late);
    }

    TEST(SafeRefCount, EmptyReferenceCountsNothing)
    {
        Utils::SafeRef<ITarget> empty;
        EXPECT_TRUE(empty.IsEmpty());
        // Copying and assigning an empty reference must work without a server to count at.
        Utils::SafeRef<ITarget> copy(empty);
        copy = empty;
        EXPECT_TRUE(copy.IsEmpty());
        EXPECT_TRUE(DestroyedCleanly([&](Target& t) {
            auto r = t.Ref();
            EXPECT_FALSE(r.IsEmpty());
            // Assigning an empty reference is a release: without it being counted, the target
            // would report a live reference.
            r = empty;
        }));
    }

    TEST(SafeRefCount, ReferencesFromManyThreads)
    {
        EXPECT_TRUE(DestroyedCleanly([](Target& t) {
            // Keeps the count above zero during the whole run and outlives the threads, which all
            // copy from it.
            const Utils::SafeRef<ITarget> shared = t.Ref();
            std::vector<std::thread> threads;
            for (int i = 0; i < 4; ++i)
            {
                threads.emplace_back([&shared] {
                    for (int n = 0; n < 20000; ++n)
                    {
                        Utils::SafeRef<ITarget> copy(shared);
                        Utils::SafeRef<ITarget> other;
                        // Each round takes two references and releases both, which makes 160000
                        // takes and as many releases over all threads. A single lost update would
                        // leave a wrong count for the final check.
                        other = copy;
                    }
                });
            }
            for (auto& th : threads)
            {
                // All threads must be done before shared is released and the target is destroyed.
                th.join();
            }
        }));
    }

    // ------------------------------------------------------------------------
    // The destruction check ends the process with the count, type and name.

    TEST(SafeRefDeathTest, DestroyedWhileReferenced)
    {
        // The type is remembered at the first reference, because in the destructor of the server
        // base the derived part is already gone and typeid could no longer name it.
        const std::string targetType = typeid(Target).name();
        TestSupport::ExpectDeaths({
            {"three references",
             [] {
                 // Declared before the target, so the target is destroyed first, while the storage
                 // of the references still exists.
                 AbandonedRefs refs;
                 Target t;
                 refs.Take(t);
                 refs.Take(t);
                 refs.Take(t);
             },
             SIGTERM, HasSubstr("~SafeRefServer 3 TYPE {" + targetType + "}\n")},
            {"named target",
             [] {
                 AbandonedRefs refs;
                 Target t("the target", nullptr);
                 refs.Take(t);
             },
             SIGTERM, HasSubstr("~SafeRefServer 1 TYPE {" + targetType + "} NAME the target\n")},
            {"type at the first reference",
             [] {
                 AbandonedRefs refs;
                 // The constructor of the base has already taken and released one reference, so
                 // the report shows a count of 1 but the type EarlyBase, not LateDerived.
                 LateDerived d;
                 refs.Take(d);
             },
             SIGTERM, HasSubstr("~SafeRefServer 1 TYPE {" + std::string(typeid(EarlyBase).name()) + "}\n")},
        });
    }

    TEST(SafeRefDeathTest, MisuseIsFatal)
    {
        // A minimal reference that does not register itself anywhere, so the cases can drive the
        // counter and the debug list by hand.
        struct NoRef : Utils::BaseSafeRef
        {
            std::string GetTypeInfo() const override { return "none"; }
        };
        TestSupport::ExpectDeaths({
            {"arrow on an empty reference", [] { (void)Utils::SafeRef<ITarget>()->Value(); }, SIGTERM,
             HasSubstr("m_pIntf")},
            {"star on an empty reference", [] { (void)(*Utils::SafeRef<ITarget>()).Value(); }, SIGTERM,
             HasSubstr("m_pIntf")},
            {"reference without interface",
             [] {
                 Target t;
                 // The target is valid and the reference is counted; only the interface is
                 // missing, so the failure comes at the arrow and not at construction.
                 Utils::SafeRef<ITarget> r(&t, nullptr);
                 (void)r->Value();
             },
             SIGTERM, HasSubstr("m_pIntf")},
            {"release without take",
             [] {
                 Target t;
                 NoRef ref;
                 // Gives a count of 1. The first release below brings it to 0 although ref never
                 // took anything, since outside debug mode only the number matters; the second
                 // finds 0 and fails.
                 auto r = t.Ref();
                 t.DecSafeRef(&ref);
                 t.DecSafeRef(&ref);
             },
             SIGTERM, HasSubstr("prevVal > 0")},
            {"debug callback set twice",
             [] {
                 Target t;
                 // Setting and clearing must alternate: a callback is accepted only while none is
                 // set, and an empty one only while one is set.
                 t.SetDebug([](const Utils::SafeRefDebug::Event&) {});
                 t.SetDebug([](const Utils::SafeRefDebug::Event&) {});
             },
             SIGTERM, HasSubstr("!fn")},
            {"debug callback cleared while not set", [] { Target().SetDebug({}); }, SIGTERM, HasSubstr("fn")},
            {"debug list: added twice",
             [] {
                 Target t;
                 NoRef ref;
                 // The argument is the number of references taken before the list existed, whose
                 // releases it cannot know by address.
                 Utils::SafeRefServerDebug list(0);
                 list.Add(&ref, &t);
                 list.Add(&ref, &t);
             },
             SIGTERM, HasSubstr("Find(pRef) == m_list.end()")},
            {"debug list: removed while not listed",
             [] {
                 NoRef ref;
                 Utils::SafeRefServerDebug(0).Remove(&ref);
             },
             SIGTERM, HasSubstr("i != m_list.end()")},
            {"debug list: more unlisted releases than references live before it",
             [] {
                 NoRef ref;
                 // One earlier reference allows one unlisted release. The first Remove uses that
                 // up, and the second fails like any unknown reference.
                 Utils::SafeRefServerDebug list(1);
                 list.Remove(&ref);
                 list.Remove(&ref);
             },
             SIGTERM, HasSubstr("i != m_list.end()")},
            {"debug list: report of an empty list", [] { (void)Utils::SafeRefServerDebug(0).GetItemsInfo(); },
             SIGTERM, HasSubstr("m_list.size() > 0")},
        });
    }

    // ------------------------------------------------------------------------
    // Debug mode

    TEST(SafeRefDebugMode, CallbackSeesEveryTakeAndRelease)
    {
        // Pairs of the reference's address and whether it was taken. The vector lives outside the
        // target, so the callback may write to it as long as the target exists.
        std::vector<std::pair<Utils::BaseSafeRef*, bool>> events;
        EXPECT_TRUE(DestroyedCleanly([&](Target& t) {
            auto before = t.Ref();    // taken before debug mode: not listed, not seen
            t.SetDebug([&](const Utils::SafeRefDebug::Event& ev) {
                // This form of get throws if the event holds another type, so an unexpected kind
                // of event would fail the test.
                const auto& ref = boost::get<Utils::SafeRefDebug::EvRef>(ev);
                events.emplace_back(ref.ref, ref.taken);
            });
            // An object's debug mode is its own: the process-wide switch
            // stays off.
            EXPECT_FALSE(Utils::SafeRefDebugModeEnabled());
            {
                auto a = t.Ref();
                Utils::SafeRef<ITarget> b(a);
                // Comparing addresses shows that each event names the very reference that was
                // taken, the copy included.
                EXPECT_EQ(events, (std::vector<std::pair<Utils::BaseSafeRef*, bool>>{{&a, true}, {&b, true}}));
            }
            // Leaving the block released b and then a, which added two events to the first two.
            ASSERT_EQ(events.size(), 4u);
            EXPECT_FALSE(events[2].second);
            EXPECT_FALSE(events[3].second);

            // Callback off: the list keeps tracking, nothing is reported.
            t.SetDebug({});
            auto c = t.Ref();
            EXPECT_EQ(events.size(), 4u);
            // A release of a reference the list never saw. It is accepted because one reference
            // was live when debug mode began.
            before = Utils::SafeRef<ITarget>();
        }));
    }

    TEST(SafeRefDebugMode, ListReport)
    {
        Target t;
        Utils::SafeRefServerDebug list(0);
        // Passed as a pointer to the base on purpose: the report must still name the dynamic type,
        // Target.
        const Utils::SafeRefServer* server = &t;
        struct Named : Utils::BaseSafeRef
        {
            // Both objects give the same text, so the list has to tell its entries apart by
            // address.
            std::string GetTypeInfo() const override { return "named"; }
        } first, second;
        list.Add(&first, server);
        list.Add(&second, server);
        const std::string type = typeid(Target).name();
        EXPECT_EQ(list.GetItemsInfo(),
                  "~SafeRef list\nServer " + type + "; Ref named\nServer " + type + "; Ref named\n");
        // One entry goes and the other stays, although their lines in the report are identical.
        list.Remove(&first);
        EXPECT_FALSE(list.IsEmpty());
        list.Remove(&second);
        EXPECT_TRUE(list.IsEmpty());
    }

    TEST(SafeRefDebugMode, ReferencesTakenBeforeDebugModeDoNotHideTheCheck)
    {
        // The live reference is not in the (empty) debug list: the check
        // still reports through the flag instead of failing on the list.
        AbandonedRefs abandoned;
        EXPECT_FALSE(DestroyedCleanly([&](Target& t) {
            // The reference must be taken before SetDebug; in the other order it would be listed
            // and the case would test nothing new.
            abandoned.Take(t);
            t.SetDebug([](const Utils::SafeRefDebug::Event&) {});
        }));
    }

    TEST(SafeRefDeathTest, DebugModeFailureCarriesTheList)
    {
        const std::string type = typeid(Target).name();
        EXPECT_EXIT(
            {
                AbandonedRefs refs;
                Target t;
                t.SetDebug([](const Utils::SafeRefDebug::Event& ev) {
                    // The pointer form of get gives null for other events. It is needed because
                    // Take below first sends an ordinary reference event, which is to be ignored.
                    if (const auto* failed = boost::get<Utils::SafeRefDebug::EvFailed>(&ev))
                    {
                        // The death test matches what the child process writes to standard error.
                        // The prefix tells this line from the process's own failure message, and
                        // endl flushes it before the process ends.
                        std::cerr << "callback: " << failed->text << std::endl;
                    }
                });
                refs.Take(t);
            },
            testing::KilledBySignal(SIGTERM),
            HasSubstr("callback: ~SafeRefServer 1 TYPE {" + type + "} EXTRA ~SafeRef list\nServer " + type
                      + "; Ref <unsupported>\n"));
    }
}
