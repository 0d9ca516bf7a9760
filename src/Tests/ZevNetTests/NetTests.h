#pragma once
// The network tests: a UDP test (100 loops side by side, 51200 bytes each)
// and a TCP test (10 loops, 5120000 bytes each), each on a message thread of
// its own, UDP first. They are reached through
//  - EntryNetTest, the plug-in's configured entry "ZevNetTest": runs both on
//    the calling thread and returns 1; a failure leaves it as the
//    ESS::TutException of the failed test, for the caller to log;
//  - the named entry "ZevNetTest" (registered with the entry registry),
//    which first sets up the configuration and logging when nobody has;
//  - the test group "ZevNet" that RegisterTestGroup adds to a launcher.
// Each test blocks its caller until it ends (at most about 15 s for UDP and
// 40 s for TCP), and shuts the process network thread down afterwards.

namespace TestFw
{
    class ILauncher;
}

namespace ZevNetTests
{
    int EntryNetTest();

    // Adds the group "ZevNet" with the tests "Udp test" and "Tcp test" (one
    // attempt each) to the launcher, which owns it.
    void RegisterTestGroup(TestFw::ILauncher& launcher);
}
