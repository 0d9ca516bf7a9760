/*
 * Loads whole reports into memory as text, from which a section is then cut by plain searches for
 * its header line.
 */
#include "CrashReportFiles.h"

#include <fstream>
#include <sstream>

namespace PluginScenarioTest
{
    std::vector<std::string> CrashReports(const std::filesystem::path& folder)
    {
        std::vector<std::string> reports;
        // The directory iterator throws on a missing folder.
        if (!std::filesystem::exists(folder)) return reports;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        {
            if (entry.path().extension() != ".crash") continue;
            std::ifstream in(entry.path());
            std::ostringstream text;
            text << in.rdbuf();
            reports.push_back(text.str());
        }
        return reports;
    }

    std::string ReportSection(const std::string& report, const std::string& name)
    {
        const std::string header = "[cr-section-" + name + "]\n";
        const auto begin = report.find(header);
        if (begin == std::string::npos) return std::string();
        const auto from = begin + header.size();
        const auto end = report.find("\n[cr-section-", from);
        // The newline before the next header is left out, so "[cr-section-a]\nx\n[cr-section-b]\n"
        // gives "x" for "a"; the last section runs to the end of the text.
        return report.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
}
