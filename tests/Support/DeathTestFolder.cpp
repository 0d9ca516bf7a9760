/*
 * Gives a test's runner and its re-executed death-test children the same folder path, built from
 * the test's name and the runner's process id. Only the runner creates and removes that folder.
 * Folders that children make for themselves carry a prefix with the runner's id, by which the
 * runner finds and removes them.
 */
#include "Support/DeathTestFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

namespace TestSupport
{
    DeathTestFolder::DeathTestFolder()
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        // Runner 500 and its child 731 both arrive at 500.
        const pid_t runner = InDeathTestChild() ? getppid() : getpid();
        m_path = testing::TempDir() + "zev-" + test->test_suite_name() + "." + test->name() + "-" +
                 std::to_string(runner);
        // A child must not go on: it would empty the folder its parent has already filled.
        if (InDeathTestChild()) return;
        boost::filesystem::remove_all(m_path);
        boost::filesystem::create_directories(m_path);
    }

    DeathTestFolder::~DeathTestFolder()
    {
        if (InDeathTestChild()) return;
        // The error code keeps a failed removal from throwing out of the destructor.
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_path, ignored);
    }

    bool DeathTestFolder::InDeathTestChild()
    {
        return !GTEST_FLAG_GET(internal_run_death_test).empty();
    }

    std::string DeathTestFolder::ChildFolderPrefix(int runnerPid)
    {
        return "zev-test-" + std::to_string(runnerPid) + "-child-";
    }

    void DeathTestFolder::RemoveChildLeftovers()
    {
        // Uses this process's own id, so call it in the runner. The text after the id keeps runner
        // 50 from matching folders of runner 500.
        const std::string prefix = ChildFolderPrefix(getpid());
        boost::system::error_code ec;
        const boost::filesystem::path temp = boost::filesystem::temp_directory_path(ec);
        for (boost::filesystem::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec))
        {
            if (it->path().filename().string().rfind(prefix, 0) == 0)
            {
                boost::system::error_code ignored;
                boost::filesystem::remove_all(it->path(), ignored);
            }
        }
    }
}
