#pragma once
// WsTest::NodePeer: the WebSocket peer that is not ours, Node's ws package
// run by tools/ws-peer/peer.js as a child process. The test writes commands
// to its standard input and reads its events (one JSON object a line) from
// its standard output; every wait is bounded. Destruction closes the
// peer's input, which ends it, and reaps it (killing it if it lingers).
// Used from one test thread.

#include <boost/json/object.hpp>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace WsTest
{
    class NodePeer
    {
    public:
        // node peer.js <args...>
        explicit NodePeer(const std::vector<std::string>& args);
        ~NodePeer();

        NodePeer(const NodePeer&) = delete;
        NodePeer& operator=(const NodePeer&) = delete;

        // One command object, written as a line.
        void Command(const boost::json::object& cmd);

        // The next event named `name` after the last one returned; events of
        // other names in between are passed over. Fails the test (and
        // returns an empty object) when none comes within ms.
        boost::json::object WaitEvent(const std::string& name, int ms = 30000);

        // Every event so far, for failure messages.
        std::string Transcript() const;

    private:
        void ReadOutput();

        int m_pid = -1;
        int m_stdin = -1;
        int m_stdout = -1;
        std::thread m_reader;
        mutable std::mutex m_mutex;
        std::condition_variable m_cv;
        std::vector<boost::json::object> m_events;
        std::vector<std::string> m_lines;
        std::size_t m_cursor = 0;
        bool m_ended = false;
    };

    // Byte i of a pattern of the peer: "abc..xyz0..9"[(i + offset) % 36].
    std::string Pattern(std::size_t size, std::size_t offset = 0);
    // FNV-1a 32 over bytes, as the peer reports them.
    std::uint32_t Fnv1a(const void* data, std::size_t size);
}
