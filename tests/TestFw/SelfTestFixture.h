#pragma once
// Shared by the tests of the utility self-tests:
//  - ExpectCheckFails: the call throws ESS::TutException with that message.
//  - WorkingFolder: a fresh temporary folder as the working directory for the
//    life of the object (the store test writes there).

#include "ESS/Exceptions.h"
#include "Utils/StringUtils.h"

#include "Utils/TempFolder.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace TestFwTests
{
    inline void ExpectCheckFails(const std::function<void()>& call, const std::string& condition)
    {
        try
        {
            call();
            ADD_FAILURE() << "no failed check, expected " << condition;
        }
        catch (const ESS::TutException& e)
        {
            EXPECT_EQ(Utils::WstringToUtf8(e.Msg()), condition);
        }
    }

    class WorkingFolder
    {
    public:
        WorkingFolder() : m_old(boost::filesystem::current_path()) { boost::filesystem::current_path(m_dir.Dir()); }
        ~WorkingFolder() { boost::filesystem::current_path(m_old); }
        WorkingFolder(const WorkingFolder&) = delete;
        WorkingFolder& operator=(const WorkingFolder&) = delete;

        const TestUtils::TempFolder& Folder() const { return m_dir; }

    private:
        TestUtils::TempFolder m_dir;
        boost::filesystem::path m_old;
    };
}
