#pragma once
// SoakKit::ChildProgram: a program that the soak and the benchmarks start, in
// a process group of its own (so that what it starts in turn goes with it),
// with extra environment variables. A reader thread of its own takes its
// standard output and error, line by line, and hands each line to a callback
// on that thread; nothing is kept, so a program that logs for hours costs no
// memory here. Destruction ends the group (SIGTERM, then SIGKILL after 5 s)
// and reaps the program. It is started through ChildLaunch, so it also ends
// when the thread that made the object does. Made, used and destroyed on one
// thread.

#include <sys/types.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace SoakKit
{
    class ChildProgram
    {
    public:
        using LineFn = std::function<void(const std::string&)>;

        // argv[0] is the program's path; throws std::runtime_error when it
        // cannot start.
        ChildProgram(const std::vector<std::string>& argv,
                     const std::vector<std::pair<std::string, std::string>>& environment, LineFn onLine);
        ~ChildProgram();

        ChildProgram(const ChildProgram&) = delete;
        ChildProgram& operator=(const ChildProgram&) = delete;

        pid_t Pid() const { return m_pid; }

    private:
        void ReadLines(int fd);

        pid_t m_pid = -1;
        LineFn m_onLine;
        std::thread m_reader;
    };
}
