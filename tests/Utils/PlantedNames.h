#pragma once
// TestUtils::Plantings: what someone else may put under a file name in a
// folder that others can write, before a program creates its file there: a
// link to a file of theirs, a dangling link (through which a file would be
// made), a folder and a pipe. Each plants itself at a given path.

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace TestUtils
{
    struct Planting
    {
        std::string name;
        std::function<void(const boost::filesystem::path& at)> plant;
    };

    // victim: an existing file that must stay untouched; nowhere: a path
    // that must not come to exist.
    inline std::vector<Planting> Plantings(const boost::filesystem::path& victim,
                                           const boost::filesystem::path& nowhere)
    {
        namespace fs = boost::filesystem;
        return {
            {"link to a file", [victim](const fs::path& at) { fs::create_symlink(victim, at); }},
            {"dangling link", [nowhere](const fs::path& at) { fs::create_symlink(nowhere, at); }},
            {"folder", [](const fs::path& at) { fs::create_directory(at); }},
            {"pipe", [](const fs::path& at) { ::mkfifo(at.c_str(), 0666); }},
        };
    }
}
