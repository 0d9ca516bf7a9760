/*
 * Keeps the loader's path and its canonical form in function-local statics, each computed on first
 * use, so the argument list can point straight into the cached string.
 */
#include "VdiCommon/AppPath.h"

#include "ESS/ErrorsSubsystem.h"
#include "VdiCommon/Unix/DynamicLibraryPath.h"

#include <boost/filesystem/operations.hpp>

namespace VdiCommon
{
    namespace
    {
        const std::string& LoaderPath()
        {
            static const std::string path = Unix::GetDynamicLibraryPath(nullptr);
            return path;
        }

        // The error_code overloads keep failures from throwing: an unreadable working folder or a
        // missing file returns the input unchanged.
        std::string Canonical(const std::string& path)
        {
            boost::system::error_code ec;
            const boost::filesystem::path base = boost::filesystem::current_path(ec);
            if (ec)
            {
                return path;
            }
            const boost::filesystem::path result = boost::filesystem::canonical(path, base, ec);
            return ec ? path : result.string();
        }
    }

    const std::string& AppPath::GetModulePath()
    {
        const std::string& path = LoaderPath();
        ESS_ASSERT(!path.empty());
        static const std::string canonical = Canonical(path);
        return canonical;
    }

    char** AppPath::GetArgv()
    {
        // The cast only fits the char** type; the characters belong to the cached string and must
        // not be written.
        static char* argv[] = {const_cast<char*>(GetModulePath().c_str())};
        return argv;
    }
}
