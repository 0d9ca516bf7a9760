/*
 * Exercises WeakRefHost and WeakRef from creation to the host's end, checking with TUT_ASSERT.
 * Building one A covers references bound to a member host, with both a reference type and a
 * pointer as T; FullCycle covers references that outlive their host. WeakRefTest runs the two in
 * turn.
 */
#include "Utils/LifetimeSelfTests.h"

#include "Utils/WeakRef.h"

#include <memory>
#include <string>
#include <type_traits>

namespace Utils
{
    namespace
    {
        // A type check beside the test: a value of a tagged type is taken
        // where its own tag is asked for. The functions do nothing.
        struct TagA
        {
        };
        template<class TTag>
        struct X
        {
        };
        [[maybe_unused]] void TookA(const X<TagA>&) {}
        [[maybe_unused]] void Foo() {}
        static_assert(std::is_invocable_v<decltype(TookA), const X<TagA>&>);
        static_assert(std::is_invocable_v<decltype(Foo)>);

        class ITest : public IBasicInterface
        {
        public:
            virtual void Foo() = 0;
        };

        // Runs the host-bound cases in its constructor.
        class A : public ITest
        {
        public:
            A()
            {
                // The temporary reference dies at the end of the statement and unregisters its
                // body, so the host is empty again after both calls.
                m_host.Create<ITest&>(*this).Value().Foo();
                m_host.Create<ITest*>(this).Value()->Foo();
                TUT_ASSERT(m_counter == 2);
                TUT_ASSERT(m_host.Empty());

                // Two separate bodies holding the same pointer compare equal, since operator==
                // looks at values; ref2 has no body and so differs from a valid reference.
                WeakRef<ITest*> ref0 = m_host.Create<ITest*>(this);
                WeakRef<ITest*> ref1 = m_host.Create<ITest*>(this);
                WeakRef<ITest*> ref2;
                TUT_ASSERT(ref0 == ref1);
                TUT_ASSERT(ref0 != ref2);
            }

            void Foo() override { ++m_counter; }

        private:
            WeakRefHost m_host;
            int m_counter = 0;
        };

        void FullCycle()
        {
            auto host = std::make_unique<WeakRefHost>();
            WeakRef<std::string> refDoom = host->Create<std::string>("Doom");
            WeakRef<int> refInt16 = host->Create<int>(16);
            WeakRef<int> refInt16Copy = refInt16;
            TUT_ASSERT(refDoom.Value() == "Doom");
            TUT_ASSERT(refInt16.Value() == 16);
            TUT_ASSERT(refInt16Copy.Value() == refInt16.Value());
            TUT_ASSERT(refInt16 == refInt16Copy);

            // Three references share two bodies here; the host's end clears both owners, so the
            // copy turns empty along with its source.
            host.reset();
            TUT_ASSERT(refDoom.Empty());
            TUT_ASSERT(refInt16.Empty());
            TUT_ASSERT(refInt16Copy.Empty());
        }
    }

    void WeakRefTest()
    {
        {
            A a;
        }
        FullCycle();
    }
}
