#pragma once
// Utils::ArgStringList: a program's command-line arguments as narrow texts
// (the process locale's encoding), in command-line order. Users take the
// double-ended queue's operations as they are.
//
// A plain value without a lock; one thread at a time.

#include <deque>
#include <string>
#include <vector>

namespace Utils
{
    class ArgStringList : public std::deque<std::string>
    {
    public:
        ArgStringList() = default;

        // Every argument, the program path included.
        ArgStringList(int argc, char** argv);

        // The arguments decoded with the locale's codec.
        std::vector<std::wstring> ToLocale() const;
    };
}
