/*
 * Runs a test's stored call with a bounded number of retries, and finds the test's number by
 * searching its own group.
 */
#include "TestFw/SingleTest.h"

#include "ESS/ErrorsSubsystem.h"

namespace TestFw
{
    SingleTest::SingleTest(ITestGroup& group, const std::string& name,
                           std::unique_ptr<Utils::IVirtualInvoke> invoke, int tries)
        : m_group(group), m_name(name), m_pInvoke(std::move(invoke)), m_tries(tries)
    {
        // The members are checked, not the parameters, because invoke has already been moved from
        // and is null by now.
        ESS_ASSERT(m_pInvoke != 0);
        ESS_ASSERT(m_name.size() > 0);
    }

    void SingleTest::Run()
    {
        for (int attempt = 1;; ++attempt)
        {
            try
            {
                m_pInvoke->Execute();
                return;
            }
            catch (const ESS::TutException&)
            {
                // With 2 tries, the first failure falls through to a second attempt and the second
                // failure is rethrown.
                if (attempt >= m_tries) throw;
            }
        }
    }

    int SingleTest::getTestNumber()
    {
        if (m_testNumber < 0)
        {
            for (int i = 0; i < m_group.getTestsCount(); ++i)
            {
                if (m_group.getTest(i) == this)
                {
                    // The number can be kept, because TestGroup only appends tests and so earlier
                    // positions do not shift.
                    m_testNumber = i + 1;
                    break;
                }
            }
            if (m_testNumber < 0) ESS_ASSERT(0 && "Can't find test in group");
        }
        return m_testNumber;
    }

    void SingleTestDummi::Run()
    {
        ESS_HALT(L"Unimplemented!");
    }

    ITestGroup& SingleTestDummi::getGroup()
    {
        ESS_HALT(L"Unimplemented!");
    }
}
