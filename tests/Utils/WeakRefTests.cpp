// Weak references: a reference reaches its value while its host lives; once
// the host has gone the reference is detected as dead (fatal "Valid()") and
// dropping it touches nothing of the gone host.

#include "Utils/WeakRef.h"

#include "Support/DeathTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace
{
    using testing::HasSubstr;

    // An abstract type for the pointer and reference cases: no IName can be copied, so a reference
    // that tried to store its value as a copy would not compile.
    class IName
    {
    public:
        virtual ~IName() = default;
        virtual std::string Name() const = 0;
    };

    class Named : public IName
    {
    public:
        explicit Named(std::string name) : m_name(std::move(name)) {}
        std::string Name() const override { return m_name; }

    private:
        std::string m_name;
    };

    TEST(WeakRef, ValuesOfEveryKindWhileTheHostLives)
    {
        Utils::WeakRefHost host;
        Named named("object");
        // Typed as const IName* so that it matches WeakRef<const IName*> below; &named alone would
        // be a Named*.
        const IName* pointer = &named;

        const Utils::WeakRef<int> number = host.Create(42);
        const Utils::WeakRef<std::string> text = host.Create(std::string("text"));
        const Utils::WeakRef<const IName*> byPointer = host.Create(pointer);
        // The type is spelled out because deduction from a Named argument could not arrive at
        // IName&.
        const Utils::WeakRef<IName&> byReference = host.Create<IName&>(named);

        EXPECT_EQ(number.Value(), 42);
        EXPECT_EQ(text.Value(), "text");
        EXPECT_EQ(byPointer.Value()->Name(), "object");
        // A reference value is the object itself, not a copy.
        EXPECT_EQ(&byReference.Value(), &named);
    }

    TEST(WeakRef, BodiesAreSharedByCopiesAndUnregisterWithTheirLastCopy)
    {
        Utils::WeakRefHost host;
        std::optional<Utils::WeakRef<int>> first = host.Create(1);
        std::optional<Utils::WeakRef<int>> copy = *first;
        // The same value as in the first Create(), to show that a body belongs to one Create()
        // call and that equal values are not merged.
        std::optional<Utils::WeakRef<int>> second = host.Create(1);

        // The original goes before its copy, so the copy must be able to keep the body registered
        // alone.
        first.reset();
        EXPECT_FALSE(host.Empty()) << "the copy keeps the shared body";
        EXPECT_EQ(copy->Value(), 1);
        copy.reset();
        EXPECT_FALSE(host.Empty()) << "the second reference has a body of its own";
        second.reset();
        EXPECT_TRUE(host.Empty());
    }

    TEST(WeakRef, ReferenceOutlivingItsHostIsDroppedWithoutTouchingIt)
    {
        // The host's memory is overwritten after its end: a body that still
        // called into it would crash or be caught by the sanitizer.
        auto storage = std::make_unique<std::aligned_storage_t<sizeof(Utils::WeakRefHost), alignof(Utils::WeakRefHost)>>();
        // Placement new separates the end of the host from the release of its memory, which leaves
        // time to overwrite the bytes in between.
        auto* host = new (storage.get()) Utils::WeakRefHost;
        std::optional<Utils::WeakRef<std::string>> kept = host->Create(std::string("value"));
        host->~WeakRefHost();
        // Runs after the destructor and before the release, so a late access finds 0xA5 bytes and
        // not leftovers that still look like a host.
        std::memset(static_cast<void*>(storage.get()), 0xA5, sizeof(*storage));
        storage.reset();

        EXPECT_TRUE(kept->Empty()) << "the host has gone";
        // The last copy is dropped on a thread other than the host's. Creating on a foreign thread
        // is fatal, as the death cases show, but dropping after the host's end must work from here
        // too.
        std::thread([&] { kept.reset(); }).join();
    }

    TEST(WeakRefDeath, DeadHostAndMisuseAreFatal)
    {
        TestSupport::ExpectDeaths({
            {"value of a reference whose host has gone",
             [] {
                 // The optional lets the host end by reset() while ref, declared after it, is
                 // still in scope.
                 std::optional<Utils::WeakRefHost> host;
                 host.emplace();
                 const Utils::WeakRef<int> ref = host->Create(7);
                 host.reset();
                 (void)ref.Value();
             },
             SIGTERM, HasSubstr("Valid()")},
            {"value of a reference without a body",
             [] { (void)Utils::WeakRef<int>(nullptr).Value(); }, SIGTERM, HasSubstr("m_body != 0")},
            {"a reference made on another thread",
             [] {
                 // The host belongs to this thread and Create() runs on the new one, so the check
                 // is expected to fail before join() returns.
                 Utils::WeakRefHost host;
                 std::thread([&] { host.Create(1); }).join();
             },
             SIGTERM, HasSubstr("Current()")},
            {"a body that is not the host's",
             [] {
                 // The address of another live object serves as a key that host never registered,
                 // so the lookup finds nothing.
                 Utils::WeakRefHost host;
                 Utils::WeakRefHost other;
                 host.Delete(&other);
             },
             SIGTERM, HasSubstr("i != m_binds.end()")},
        });
    }
}
