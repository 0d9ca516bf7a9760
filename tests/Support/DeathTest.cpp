/*
 * Wraps GoogleTest's EXPECT_EXIT so that a callable can be run in a child process and judged by
 * the signal that ended it and by its standard error. The table form passes each case to the
 * single form, and the two matcher factories build conditions on the error text. The callable and
 * the SIGTERM handler take effect in the child alone, so the test's own process keeps its signal
 * handling.
 */
#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <utility>

namespace TestSupport
{
    namespace
    {
        class ContainsInOrderMatcher : public testing::MatcherInterface<const std::string&>
        {
        public:
            explicit ContainsInOrderMatcher(std::vector<std::string> parts) : m_parts(std::move(parts)) {}

            bool MatchAndExplain(const std::string& text, testing::MatchResultListener* listener) const override
            {
                std::size_t from = 0;
                for (const std::string& part : m_parts)
                {
                    const std::size_t at = text.find(part, from);
                    if (at == std::string::npos)
                    {
                        *listener << "missing (after offset " << from << "): \"" << part << "\"";
                        return false;
                    }
                    // The next search starts past this part, so parts cannot share text: "ab" then
                    // "b" matches "ab b" but not "ab".
                    from = at + part.size();
                }
                return true;
            }

            void DescribeTo(std::ostream* os) const override
            {
                *os << "contains, in this order:";
                for (const std::string& part : m_parts)
                {
                    *os << "\n  \"" << part << "\"";
                }
            }

            void DescribeNegationTo(std::ostream* os) const override
            {
                *os << "does not contain all the parts in order";
            }

        private:
            std::vector<std::string> m_parts;
        };

        void IgnoreSignal(int)
        {
        }

        // With this handler in place a raised SIGTERM returns to the code that raised it, so the
        // process runs on until something else ends it.
        void IgnoreSigterm()
        {
            struct sigaction action = {};
            action.sa_handler = IgnoreSignal;
            sigemptyset(&action.sa_mask);
            sigaction(SIGTERM, &action, nullptr);
        }
    }

    StderrMatcher ContainsInOrder(std::vector<std::string> parts)
    {
        // The matcher takes ownership of the new object.
        return testing::MakeMatcher(new ContainsInOrderMatcher(std::move(parts)));
    }

    StderrMatcher ContainsTimes(const std::string& part, int times)
    {
        return testing::ResultOf(
            "the number of occurrences of \"" + part + "\"",
            [part](const std::string& text) {
                int count = 0;
                // Moving on by the whole length counts without overlap: "aa" occurs once in "aaa"
                // and twice in "aaaa". The part must not be empty, or the search would not
                // advance.
                for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
                {
                    ++count;
                }
                return count;
            },
            testing::Eq(times));
    }

    void ExpectDeath(const std::function<void()>& fn, int signal, const StderrMatcher& stderrMatcher)
    {
        // A callable that returns normally fails the expectation, as does one ended by another
        // signal.
        EXPECT_EXIT(fn(), testing::KilledBySignal(signal), stderrMatcher);
    }

    void ExpectDeathSurvivingSigterm(const std::function<void()>& fn, const StderrMatcher& stderrMatcher)
    {
        // The comma expression installs the handler in the child before fn runs.
        EXPECT_EXIT((IgnoreSigterm(), fn()), testing::KilledBySignal(SIGABRT), stderrMatcher);
    }

    void ExpectDeaths(const std::vector<DeathCase>& cases)
    {
        for (const DeathCase& c : cases)
        {
            // Names the case in a failure, since all cases share one source line. A failed case
            // does not stop the ones after it.
            SCOPED_TRACE(c.name);
            ExpectDeath(c.fn, c.signal, c.stderrMatcher);
        }
    }
}
