#pragma once
// OrvaneVdi::TranspTest::EntryClient: the plug-in's configured entry
// "TranspTest". It starts the message thread "TrTest" and makes on it the
// throughput test "Client" over the VMware channel's byte transport (which
// reconnects by itself: each connection is a session). It returns once the
// test exists; destroying the returned handle breaks the thread, which
// deletes the test (printing its summary), and waits for it to end. The
// handle may be destroyed on any thread.

#include "Utils/IBasicInterface.h"

#include <memory>

namespace OrvaneVdi::TranspTest
{
    std::unique_ptr<Utils::IVirtualDestroy> EntryClient();
}
