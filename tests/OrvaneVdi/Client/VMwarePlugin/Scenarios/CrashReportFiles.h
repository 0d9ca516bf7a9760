#pragma once
// The crash reports that a plug-in process left in its data folder, read
// back by the scenarios that crash it: every "*.crash" file below a folder,
// and one "[cr-section-<name>]" of a report. Plain functions for the test
// thread.

#include <filesystem>
#include <string>
#include <vector>

namespace PluginScenarioTest
{
    // The text of every report below `folder` (none when it does not exist).
    std::vector<std::string> CrashReports(const std::filesystem::path& folder);

    // The lines of the report's section `name`, up to the next section;
    // empty when it has none.
    std::string ReportSection(const std::string& report, const std::string& name);
}
