/*
 * Exercises AssertElse::Process through a list holding one string, reached by one accessor that
 * returns null for a bad index and one that throws. After the index checks come calls with narrow
 * and wide message texts, with and without arguments. The entry function leaves by an exception
 * even when all checks pass, so its caller has to expect NoReturnException.
 */
#include "TestFw/EssAssertElseTests.h"

#include "ESS/EssAssertElse.h"
#include "ESS/ErrorsSubsystem.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "ZevLogV2/ZevLogTracerV2.h"

#include <boost/any.hpp>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <memory>
#include <string>
#include <vector>

namespace ESS
{
    namespace
    {
        class Tests
        {
        public:
            Tests() { m_list.push_back(std::make_unique<std::string>()); }

            void Run()
            {
                ESS_ASSERT(GetAt(0) != 0);
                // Indexes 1 and 2 are both out of range for a list of size 1. The results are
                // ignored: the point is that control comes back here after Process.
                GetAt(1);
                GetAt(2);
                GetAtThrow(0);
                bool ok = false;
                try
                {
                    GetAtThrow(1);
                }
                catch (const std::exception&)
                {
                    // Reached only if index 1 threw. Whatever derives from std::exception counts,
                    // including the out_of_range that at() would raise.
                    ok = true;
                }
                ESS_ASSERT(ok);
            }

            void Variations()
            {
                AssertElse::Process("false", ESS_HERE, std::string_view(""));
                AssertElse::Process("false", ESS_HERE, std::string_view("42"));
                AssertElse::Process("false", ESS_HERE, std::string_view("{}"), 42);
                AssertElse::Process("false", ESS_HERE, std::string("{}"), 42);
                AssertElse::Process("false", ESS_HERE, std::wstring_view(L"42"));
                AssertElse::Process("false", ESS_HERE, std::wstring_view(L"{}"), 42);
                AssertElse::Process("false", ESS_HERE, std::wstring(L"{}"), 42);
            }

        private:
            const std::string* GetAt(std::size_t index) const
            {
                if (index < m_list.size()) return m_list[index].get();
                // Returns false whenever it returns: the caller survives.
                AssertElse::Process("index < m_list.size()", ESS_HERE, std::string_view("bad index {} for size {}"),
                                    index, m_list.size());
                return nullptr;
            }

            const std::string* GetAtThrow(std::size_t index) const
            {
                // Process runs only for a bad index, as && stops at the first false operand; a
                // false answer from it leads to the throw.
                if (index >= m_list.size() &&
                    !AssertElse::Process("index < m_list.size()", ESS_HERE, std::string_view("")))
                {
                    DoExceptionPayload<Exception>(
                        ESS_HERE, fmt::format(L"bad index {} for size {}", index, m_list.size()), boost::any());
                }
                return m_list.at(index).get();
            }

            std::vector<std::unique_ptr<std::string>> m_list;
        };
    }

    void RunEssAssertElseTests()
    {
        ZevLogV2::Tracer::Trace(ESS_HERE, true, ZevLogV2::RootNode(), *ZevLogV2::g_logTrace, "RunEssAssertElseTests");
        {
            Tests tests;
            tests.Run();
            tests.Variations();
            // Reaches Process again from the same source positions as the first run.
            tests.Variations();
        }
        // Thrown outside the inner block, so the Tests object is already destroyed.
        throw NoReturnException(L"No return!", ESS_HERE);
    }
}
