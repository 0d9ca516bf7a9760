#pragma once
// A temporary folder under the system's temporary folder ("/tmp"), whatever
// TMPDIR says. The tests run with TMPDIR inside the build tree, and a Unix
// socket's path holds at most 107 bytes: a folder that will hold sockets (a
// browser's profile, its own temporary folder) must not grow with the path of
// the checkout.
//
// The name is the caller's, so that a death-test child (the test program run
// again up to the scenario) finds its parent's folder: there the folder is
// neither made nor removed. Elsewhere it is made empty at construction and
// removed with all it holds at destruction. Owned by the test that makes it.

#include "Support/DeathTestFolder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace ClientTest
{
    class ShortTempFolder
    {
    public:
        explicit ShortTempFolder(const std::string& name) : m_path(std::filesystem::path(P_tmpdir) / ("zev-" + name))
        {
            if (TestSupport::DeathTestFolder::InDeathTestChild()) return;
            std::filesystem::remove_all(m_path);
            std::filesystem::create_directories(m_path);
        }

        ~ShortTempFolder()
        {
            if (TestSupport::DeathTestFolder::InDeathTestChild()) return;
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }

        ShortTempFolder(const ShortTempFolder&) = delete;
        ShortTempFolder& operator=(const ShortTempFolder&) = delete;

        const std::filesystem::path& Path() const { return m_path; }

    private:
        std::filesystem::path m_path;
    };
}
