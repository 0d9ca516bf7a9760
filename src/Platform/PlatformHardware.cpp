/*
 * Scans a cpuinfo listing line by line for the processor's model name and wraps the result for
 * callers; taking a stream keeps the parser independent of where the text comes from.
 */
#include "Platform/PlatformHardware.h"

#include "Utils/StringUtils.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <fstream>
#include <vector>

namespace Platform
{
    std::wstring ProcessorNameFromCpuInfo(std::istream& cpuInfo)
    {
        std::string value;
        std::string line;
        std::vector<std::string> pieces;
        while (std::getline(cpuInfo, line))
        {
            boost::algorithm::split(pieces, line, boost::algorithm::is_any_of(":"),
                                    boost::algorithm::token_compress_on);
            if (pieces.size() == 2 && boost::algorithm::trim_copy(pieces[0]) == "model name")
            {
                // A listing that repeats the line for each core overwrites the value each time, so
                // the last one wins.
                value = boost::algorithm::trim_copy(pieces[1]);
            }
        }
        return Utils::Utf8ToWstring(value);
    }

    HardwareInformation GetHardwareInformation()
    {
        HardwareInformation info;
        // If the file cannot be opened, the first read fails and the name stays empty.
        std::ifstream cpuInfo("/proc/cpuinfo");
        info.processor = ProcessorNameFromCpuInfo(cpuInfo);
        return info;
    }
}
