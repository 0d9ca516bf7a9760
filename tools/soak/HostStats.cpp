/*
 * Reads one process's figures by scanning its /proc status file word by word and counting the
 * entries of its fd directory.
 */
#include "HostStats.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace SoakKit
{
    HostStats HostStats::Read(pid_t pid)
    {
        HostStats stats;
        const std::string dir = "/proc/" + std::to_string(pid);
        std::ifstream status(dir + "/status");
        for (std::string name; status >> name;)
        {
            if (name == "VmRSS:") status >> stats.rssKb;
            else if (name == "VmHWM:") status >> stats.peakRssKb;
            else if (name == "Threads:") status >> stats.threads;
            // Skips the rest of the line, so the next word is a field name.
            status.ignore(1 << 20, '\n');
        }
        // With an error code, a vanished process ends the count instead of throwing.
        std::error_code error;
        for (std::filesystem::directory_iterator fd(dir + "/fd", error), end; !error && fd != end; fd.increment(error))
            ++stats.descriptors;
        return stats;
    }
}
