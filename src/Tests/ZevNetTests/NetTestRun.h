#pragma once
// One network test run: the parameters of the UDP and the TCP test, and the
// run itself. RunNetTest runs params.m_loopsCount data-loop tests side by
// side on a new message thread named threadName, waits for all of them from
// the calling thread (at most params.m_timeoutMs), deletes them on their
// thread and shuts the process network thread down, unless sockets of the
// caller's (a UDP log output, say) still use it: those go on working. It
// returns normally when every loop completed; otherwise it throws
// ESS::TutException: "timeoutOk" when the run did not end through completion
// (a time-out, or the test object could not be made), else the failure a
// check stored.
//
// Called on any thread but the network thread.

#include "Tests/ZevNetTests/TestParams.h"

#include <string>

namespace ZevNetTests
{
    void FillUdpParams(TestParams& params);
    void FillTcpParams(TestParams& params);

    void RunNetTest(TestParams& params, const std::string& threadName);
}
