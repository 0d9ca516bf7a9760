#pragma once
// The two tool roles of desktop-peer, in place of the bridge: the desktop
// end of the plug-in's transport tools, over the same byte transport the
// bridge would use (PeerTransport.h).
//  - StartTranspTest: the throughput test "Desktop", the same window
//    exchange the plug-in's "TranspTest" runs; made on the calling message
//    thread and owned by it (it prints its summary when that thread ends).
//  - BenchRole: the echo benchmark, as the responder or the sender the
//    configuration key "VmwareTranspBench" chooses, on a thread of its own;
//    each line it outputs goes to `say`. Destroying it stops a benchmark
//    still running, or one its thread has not started yet, and waits for
//    its end.
// The transport lives on the tool's own message thread.

#include "PeerTransport.h"
#include "OrvaneVdi/Extras/VdiTranspBench.h"

#include <functional>
#include <string>
#include <thread>

namespace DesktopPeer
{
    void StartTranspTest(const MakeTransportFn& transport);

    class BenchRole
    {
    public:
        BenchRole(const MakeTransportFn& transport, const std::function<void(const std::string&)>& say);
        ~BenchRole();

        BenchRole(const BenchRole&) = delete;
        BenchRole& operator=(const BenchRole&) = delete;

    private:
        OrvaneVdi::Extras::BenchmarkStart m_start;  // made before the thread that runs it
        std::thread m_thread;
    };
}
