#pragma once
// A program folder shared by a test and its death-test children: the file
// "prog" that serves as the executable, config.ini when a scenario gives one,
// and the markers a scenario puts beside them. Start() makes the executable
// record from "prog" as the start frame would.

#include "Support/DeathTestFolder.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"

#include <boost/filesystem/operations.hpp>

#include <string>
#include <vector>

namespace TestAppUtils
{
    class ProgramScenario
    {
    public:
        explicit ProgramScenario(const std::string& dir) : m_dir(dir)
        {
            boost::filesystem::create_directories(m_dir);
            Utils::StringToFile(Program(), "");
        }

        std::string File(const std::string& name) const { return m_dir + "/" + name; }
        std::string Program() const { return File("prog"); }
        const std::string& Dir() const { return m_dir; }

        void Start(std::vector<std::string> args = {}) const
        {
            args.insert(args.begin(), Program());
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            Utils::ExeName::Init(int(args.size()), argv.data(), "{", "}");
        }

    private:
        std::string m_dir;
    };
}
