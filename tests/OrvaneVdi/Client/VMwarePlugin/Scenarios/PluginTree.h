#pragma once
// PluginScenarioTest::Tree: the plug-in copied into a folder of its own
// under the system's temporary folder, with a config.ini that logs to the
// standard output followed by the scenario's own lines; the folder also
// serves as the scenario's home. Removed with everything in it when the
// object goes. Used on the test's thread; the plug-in's path comes from
// ZEV_PLUGIN (see PluginScenarioTest.cmake).

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace PluginScenarioTest
{
    class Tree
    {
    public:
        explicit Tree(const std::string& config)
        {
            std::random_device rd;
            m_dir = std::filesystem::temp_directory_path() /
                    ("zev-plugin-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
            std::filesystem::create_directories(m_dir);
            std::filesystem::copy_file(ZEV_PLUGIN, Plugin());
            std::ofstream(m_dir / "config.ini") << "LogToCout = true\n" << config;
        }
        ~Tree() { std::filesystem::remove_all(m_dir); }

        Tree(const Tree&) = delete;
        Tree& operator=(const Tree&) = delete;

        std::filesystem::path Plugin() const { return m_dir / "libZevVMwarePlugin.so"; }
        const std::filesystem::path& Dir() const { return m_dir; }

    private:
        std::filesystem::path m_dir;
    };
}
