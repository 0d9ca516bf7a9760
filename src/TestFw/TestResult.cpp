/*
 * Turns the exception that ended a test into plain strings, so that the outcome can be copied and
 * printed after the exception object is gone. A result starts as passed; AbortedByException alone
 * changes that, and the readers follow the flag it clears.
 */
#include "TestFw/TestResult.h"

#include "ESS/BaseException.h"
#include "ESS/ErrorsSubsystem.h"
#include "TestFw/TestFwInterfaces.h"
#include "Utils/StringUtils.h"

#include <sstream>
#include <typeinfo>

namespace TestFw
{
    TestResult::TestResult(ISingleTest* test) : m_pTest(test) {}

    void TestResult::AbortedByException(const std::exception& e)
    {
        m_testOK = false;
        m_exceptionMsg = MessageOf(e);
        m_exceptionType = typeid(e).name();
        // An exception that is not an ESS one has no location to give, so m_location stays empty.
        if (const auto* ess = dynamic_cast<const ESS::BaseException*>(&e)) m_location = ess->Location();
    }

    std::string TestResult::MessageOf(const std::exception& e)
    {
        if (const auto* ess = dynamic_cast<const ESS::BaseException*>(&e)) return Utils::WstringToUtf8(ess->Msg());
        return e.what();
    }

    ISingleTest& TestResult::Test() const
    {
        ESS_ASSERT(m_pTest != 0);
        return *m_pTest;
    }

    const std::string& TestResult::ExceptionMsg() const
    {
        ESS_ASSERT(!m_testOK);
        return m_exceptionMsg;
    }

    std::string TestResult::getFullInfo() const
    {
        // Test() also guards this path: a result made with the default null test ends there,
        // before the text is begun.
        ISingleTest& test = Test();
        std::ostringstream out;
        out << "---> " << "group: " << test.getGroupName() << ", test: #" << test.getTestNumber() << " '"
            << test.getName() << "'" << "\n";
        if (!m_testOK)
        {
            out << "Exception typeid: " << m_exceptionType << "\n";
            out << "Exception message: " << m_exceptionMsg << "\n";
        }
        return out.str();
    }
}
