#pragma once
// Runs a WebSocket test tool on a message thread of its own, to its end: the
// host thread "Host" + name starts the message thread `name` at low
// priority, `create` builds the tool's objects there (owned by that thread),
// and the call returns once the tool has broken its own message loop and the
// thread has deleted them. No time limit: the tool ends itself.
//
// Called on the entry's thread, which blocks meanwhile.

#include <boost/function.hpp>

#include <string>

namespace iCore
{
    class MsgThread;
}

namespace ZevWebSock::tests
{
    void RunOnOwnThread(const std::string& name, const boost::function<void(iCore::MsgThread&)>& create);
}
