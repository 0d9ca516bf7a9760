// The plain error-stream log lines. Writing wide text to the standard error
// stream makes it wide-oriented for the rest of the process, so the lines are
// written in a process of their own, with the stream sent to a file.

#include "VdiCommon/StdErrLog.h"

#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"
#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace
{
    TEST(StdErrLogTests, OneLineEachWithTheModulesPrefix)
    {
        const TestSupport::DeathTestFolder folder;
        const std::string file = folder.File("stderr.txt");
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            const int saved = dup(STDERR_FILENO);
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            checks.Expect(fd >= 0 && dup2(fd, STDERR_FILENO) >= 0, "stderr to a file");
            VdiCommon::Log(L"Start", L"module loaded");
            VdiCommon::LogError(L"Open", L"no channel");
            std::fflush(stderr);
            dup2(saved, STDERR_FILENO);
            checks.ExpectEq(Utils::StringWithContentsOfFile(file),
                            std::string("ZevSharedUtils Start: module loaded\n"
                                        "ZevSharedUtils Open: , err no channel\n"),
                            "lines");
        });
    }
}
