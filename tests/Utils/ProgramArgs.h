#pragma once
// Command lines for tests of the executable record and what stands on it:
//  - TestUtils::Argv: argc/argv storage over a list of texts;
//  - TestUtils::ProgramFolder: a temporary folder holding an empty file
//    "prog" that serves as the program's own file.

#include "Utils/TempFolder.h"

#include <string>
#include <utility>
#include <vector>

namespace TestUtils
{
    class Argv
    {
    public:
        explicit Argv(std::vector<std::string> args) : m_args(std::move(args))
        {
            for (std::string& arg : m_args)
            {
                m_ptrs.push_back(arg.data());
            }
            m_ptrs.push_back(nullptr);
        }

        Argv(const Argv&) = delete;
        Argv& operator=(const Argv&) = delete;

        int argc() const { return int(m_args.size()); }
        char** argv() { return m_ptrs.data(); }

    private:
        std::vector<std::string> m_args;
        std::vector<char*> m_ptrs;
    };

    class ProgramFolder : public TempFolder
    {
    public:
        ProgramFolder() { MakeFile("prog", ""); }

        std::string Program() const { return (*this / "prog").string(); }
    };
}
