#pragma once
// TestUtils::TempFolder: a fresh folder under the system's temporary folder
// for one test, removed with everything inside when the object dies. Helpers
// make files and read them back as bytes.
//
// A death-test child re-runs the test and usually dies before its own folder
// is removed: its folders carry the runner's process id, and the runner
// removes them when its tests are done.

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "Support/DeathTestFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace TestUtils
{
    class TempFolder
    {
    public:
        TempFolder()
            : m_dir(boost::filesystem::temp_directory_path() /
                    boost::filesystem::unique_path(NamePrefix() + "%%%%-%%%%-%%%%-%%%%"))
        {
            boost::filesystem::create_directories(m_dir);
        }

        ~TempFolder()
        {
            boost::system::error_code ec;
            boost::filesystem::remove_all(m_dir, ec);
        }

        TempFolder(const TempFolder&) = delete;
        TempFolder& operator=(const TempFolder&) = delete;

        const boost::filesystem::path& Dir() const { return m_dir; }

        boost::filesystem::path operator/(const std::string& name) const { return m_dir / name; }

        // Creates (or replaces) a file with the given bytes, parents included.
        boost::filesystem::path MakeFile(const std::string& name, const std::string& bytes = "x") const
        {
            const boost::filesystem::path path = m_dir / name;
            boost::filesystem::create_directories(path.parent_path());
            std::ofstream(path.string(), std::ios::binary | std::ios::trunc) << bytes;
            return path;
        }

        boost::filesystem::path MakeFolder(const std::string& name) const
        {
            const boost::filesystem::path path = m_dir / name;
            boost::filesystem::create_directories(path);
            return path;
        }

        static std::string Read(const boost::filesystem::path& path)
        {
            std::ifstream file(path.string(), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }

    private:
        static std::string NamePrefix()
        {
            using TestSupport::DeathTestFolder;
            return DeathTestFolder::InDeathTestChild() ? DeathTestFolder::ChildFolderPrefix(getppid())
                                                       : "zev-test-";
        }

        boost::filesystem::path m_dir;
    };
}
