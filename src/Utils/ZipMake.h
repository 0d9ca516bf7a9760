#pragma once
// Utils::ZipMake: writes a new zip archive from a list of files, one
// deflate-compressed entry per file, over the minizip writer. Each entry is
// named from the caller's map, else relative to a root folder, else by the
// file's bare name. What it does is written to the early debug log.
//
// A function of the caller's thread that shares nothing. Every expected
// failure raises an ESS::Exception of the writer's own (caught as
// ESS::Exception); the archive is closed on every way out and keeps the
// entries finished before a failure.

#include <boost/filesystem/path.hpp>

#include <map>
#include <string>
#include <vector>

namespace Utils
{
    // File path -> entry name, in path order.
    using ZipNameMap = std::map<boost::filesystem::path, std::wstring>;

    void ZipMake(const boost::filesystem::path& archiveName, const std::vector<boost::filesystem::path>& files,
                 const boost::filesystem::path& rootPath, const ZipNameMap& namesMap);
}
