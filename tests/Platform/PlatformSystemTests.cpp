// Services of the system: the key poll of the console (on a pipe, on a
// pseudo terminal, beside a thread blocked in a stream read), the user's home
// directory, the date-change script, byte order, and the fixed answers of
// this platform. Scenarios that change process-wide state (standard input,
// environment, the executable record) run in a child process each and report
// their failed checks from there.

#include "Platform/PlatformByteOrder.h"
#include "Platform/PlatformConsole.h"
#include "Platform/PlatformConstants.h"
#include "Platform/PlatformProcSnapshot.h"
#include "Platform/PlatformSystem.h"
#include "ESS/ErrorsSubsystem.h"
#include "Support/DeathTest.h"
#include "Support/OwnProcess.h"
#include "Support/WaitUntil.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iostream>
#include <pty.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    using TestSupport::ChildChecks;

    std::string MakeTempDir(const std::string& name)
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zev-os-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
        {
            return std::string();
        }
        const std::string dir = pattern + "/" + name;
        return mkdir(dir.c_str(), 0700) == 0 ? dir : std::string();
    }

    void WriteFile(const std::string& path, const std::string& text, mode_t mode)
    {
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
    }

    void WriteByte(int fd, unsigned char byte)
    {
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }

    void KeyPollOnPipe(ChildChecks& checks)
    {
        int fds[2];
        checks.Expect(pipe(fds) == 0, "pipe");
        dup2(fds[0], STDIN_FILENO);

        checks.Expect(Platform::KeyWasPressed() == -1, "no input gives -1 at once");
        WriteByte(fds[1], 'k');
        WriteByte(fds[1], 0xFF);
        checks.Expect(Platform::KeyWasPressed() == 'k', "first byte");
        checks.Expect(Platform::KeyWasPressed() == 0xFF, "second byte as an unsigned value");
        checks.Expect(Platform::KeyWasPressed() == -1, "-1 again when drained");
        close(fds[1]);
        checks.Expect(Platform::KeyWasPressed() == -1, "end of input does not block");
    }

    // Another thread of the host waits for a line in a stream read of its
    // standard input, holding the stream's lock all the while: the poll
    // neither waits for that lock nor for input. That reader stays blocked
    // on a first pipe; descriptor 0 then becomes a second pipe, so that the
    // byte written later reaches the poll and not the reader.
    void KeyPollBesideBlockedStreamReader(ChildChecks& checks)
    {
        int readerPipe[2];
        int keyPipe[2];
        checks.Expect(pipe(readerPipe) == 0 && pipe(keyPipe) == 0, "pipes");
        dup2(readerPipe[0], STDIN_FILENO);
        std::atomic<pid_t> readerId{0};
        std::thread([&readerId] {
            readerId = static_cast<pid_t>(syscall(SYS_gettid));
            std::string line;
            std::getline(std::cin, line);
        }).detach();
        // The reader waits inside read(0, ...) with the stream locked.
        checks.Expect(TestSupport::WaitUntil([&readerId] {
                          const pid_t id = readerId.load();
                          if (id == 0) return false;
                          std::string call;
                          std::getline(std::ifstream("/proc/self/task/" + std::to_string(id) + "/syscall"), call);
                          if (call.rfind("0 0x0 ", 0) != 0) return false;
                          const bool free = ftrylockfile(stdin) == 0;
                          if (free) funlockfile(stdin);
                          return !free;
                      }),
                      "the reader holds the stream and waits for input");
        dup2(keyPipe[0], STDIN_FILENO);

        // The polls run on a thread of their own so that a poll that waits
        // fails the check by the bound instead of hanging the scenario.
        const auto pollsWithin = [&checks](int count, const std::vector<int>& expected, const std::string& what) {
            auto polls = std::async(std::launch::async, [count] {
                std::vector<int> results;
                for (int i = 0; i < count; ++i) results.push_back(Platform::KeyWasPressed());
                return results;
            });
            if (polls.wait_for(TestSupport::kWaitLimit) != std::future_status::ready)
            {
                checks.Expect(false, what + ": the poll waits");
                checks.Finish();
            }
            checks.Expect(polls.get() == expected, what);
        };
        pollsWithin(100, std::vector<int>(100, -1), "-1 at once, again and again");
        WriteByte(keyPipe[1], 'z');
        pollsWithin(3, {'z', -1, -1}, "the written byte once, then -1");
    }

    // On a terminal a key is readable without a line end once the poll has
    // switched the terminal; echo stays as it was.
    void KeyPollOnTerminal(ChildChecks& checks)
    {
        int master = -1;
        int slave = -1;
        checks.Expect(openpty(&master, &slave, nullptr, nullptr, nullptr) == 0, "openpty");
        dup2(slave, STDIN_FILENO);
        termios before = {};
        tcgetattr(STDIN_FILENO, &before);

        checks.Expect(Platform::KeyWasPressed() == -1, "no key yet");
        termios after = {};
        tcgetattr(STDIN_FILENO, &after);
        checks.Expect((after.c_lflag & ICANON) == 0, "key-by-key input");
        checks.Expect((after.c_lflag & ECHO) == (before.c_lflag & ECHO), "echo unchanged");

        WriteByte(master, 'q');
        // The terminal hands the byte over asynchronously: wait until it is readable.
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        checks.Expect(poll(&input, 1, 10000) == 1, "key arrives");
        checks.Expect(Platform::KeyWasPressed() == 'q', "key without a line end");
    }

    void UserDirectory(ChildChecks& checks)
    {
        setenv("HOME", "/home/from env", 1);
        checks.Expect(Platform::GetUserDirectory() == "/home/from env", "HOME wins");

        unsetenv("HOME");
        const passwd* entry = getpwuid(getuid());
        const std::string expected = entry && entry->pw_dir ? entry->pw_dir : "";
        checks.Expect(Platform::GetUserDirectory() == expected, "passwd entry without HOME: " + expected);
    }

    // A program folder with blanks and shell characters: the script gets the
    // date as its one argument and nothing is run by a shell.
    void DateChangeScript(ChildChecks& checks)
    {
        const std::string dir = MakeTempDir("prog dir; touch injected $(echo x) 'q'");
        checks.Expect(!dir.empty(), "temp dir");
        const std::string program = dir + "/prog";
        WriteFile(program, "", 0700);
        WriteFile(dir + "/ChangeDate.sh",
                  "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"${0%/*}/recorded\"\n", 0700);

        std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
        Utils::ExeName::Init(1, argv.data(), "{", "}");

        const int cwd = open(".", O_RDONLY);
        checks.Expect(chdir(dir.c_str()) == 0, "chdir");
        Platform::ChangeSystemDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 59)));
        checks.Expect(fchdir(cwd) == 0, "chdir back");

        const std::string recorded = Utils::StringWithContentsOfFile(dir + "/recorded");
        checks.Expect(recorded == "1|030514072024", "script argument: " + recorded);
        checks.Expect(access((dir + "/injected").c_str(), F_OK) != 0, "nothing injected");

        unlink((dir + "/ChangeDate.sh").c_str());
        try
        {
            Platform::ChangeSystemDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
            checks.Expect(false, "missing script throws");
        }
        catch (const ESS::Exception& e)
        {
            checks.Expect(e.Msg() == L"File not exists " + ESS::ToWide(dir + "/ChangeDate.sh"),
                          "exception text");
        }
        boost::filesystem::remove_all(boost::filesystem::path(dir).parent_path());
    }
}

TEST(OsServices, KeyPollReadsWaitingBytesWithoutBlocking)
{
    TestSupport::RunInOwnProcess(KeyPollOnPipe);
    TestSupport::RunInOwnProcess(KeyPollOnTerminal);
}

TEST(OsServices, KeyPollNeitherLocksNorWaitsBesideABlockedStreamReader)
{
    TestSupport::RunInOwnProcess(KeyPollBesideBlockedStreamReader);
}

TEST(OsServices, UserDirectoryFromHomeOrPasswd)
{
    TestSupport::RunInOwnProcess(UserDirectory);
}

TEST(OsServices, DateChangeRunsScriptWithoutShell)
{
    TestSupport::RunInOwnProcess(DateChangeScript);
}

TEST(OsServices, DateChangeWithNullTimeIsFatal)
{
    TestSupport::ExpectDeath([] { Platform::ChangeSystemDateTime(QDateTime()); }, SIGTERM,
                             TestSupport::ContainsInOrder({"!dt.isNull()"}));
}

TEST(OsServices, ByteOrderReversal)
{
    EXPECT_EQ(Platform::RevertBytesInDword(0x11223344u), 0x44332211u);
    EXPECT_EQ(Platform::RevertBytesInDword(0xFF000001u), 0x010000FFu);
    EXPECT_EQ(Platform::RevertBytesInWord(0x1122), 0x2211);
    EXPECT_EQ(Platform::RevertBytesInWord(0xFF01), 0x01FF);
}

TEST(OsServices, FixedAnswersOfThisPlatform)
{
    EXPECT_EQ(Platform::PlatformDataAlign(13), 13u);
    EXPECT_EQ(Platform::PathSeparator(), '/');
    EXPECT_FALSE(Platform::InsideIrqContext());
    EXPECT_FALSE(Platform::DebuggerDetected());
    EXPECT_TRUE(Platform::GetHeapState().empty());
    EXPECT_EQ(Platform::CreateProcSnapshot(), nullptr);
}
