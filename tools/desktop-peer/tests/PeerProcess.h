#pragma once
// A desktop-peer process of one test: started with its arguments, its
// standard output read line by line into a journal on a thread of its own,
// stopped with SIGTERM and reaped on destruction. Every wait is bounded.

#include "Support/Journal.h"

#include <string>
#include <thread>
#include <vector>

namespace DesktopPeerTest
{
    class PeerProcess
    {
    public:
        explicit PeerProcess(const std::vector<std::string>& args);
        ~PeerProcess();

        PeerProcess(const PeerProcess&) = delete;
        PeerProcess& operator=(const PeerProcess&) = delete;

        // The number after "desktop-peer <what> " on its output; -1 when no
        // such line comes within the tests' wait limit.
        int WaitPort(const std::string& what);
        // The index of the first output line holding `part`; -1 after the limit.
        int WaitLine(const std::string& part);

        // Waits for the process to end by itself; its exit code, or -1 when
        // it was killed by a signal or is still running after the limit.
        int WaitExit();
        // SIGTERM, then WaitExit (it is killed if it lingers).
        int Stop();

        TestSupport::Journal lines;

    private:
        void ReadOutput();

        int m_pid = -1;
        int m_stdout = -1;
        int m_exitCode = -1;
        std::thread m_reader;
    };
}
