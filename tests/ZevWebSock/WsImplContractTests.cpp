// The I/O sides of a connection and of a server refuse, fatally, an event
// reference that cannot reach their owner: one that is empty, or one whose
// host is already gone. Each would otherwise run on without anyone to tell.

#include "AsioUtils/AsioCrossThreadRef.h"
#include "AsioUtils/IoContextHost.h"
#include "Support/DeathTest.h"
#include "Utils/CrossThreadRef.h"
#include "ZevWebSock/details/WsServerImpl.h"
#include "ZevWebSock/details/WsSocketImpl.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/function.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace
{
    using namespace ZevWebSock;

    // An event reference that reaches nobody: an empty one, or one made on
    // "AsioIo" by a host that is destroyed at once.
    template<class TEvent>
    Utils::CtRefImpl::CrossThreadRef<boost::function<void(const TEvent&)>> DeadRef(AsioUtils::IoContextRef& context,
                                                                                   bool hostGone)
    {
        using Ref = Utils::CtRefImpl::CrossThreadRef<boost::function<void(const TEvent&)>>;
        if (!hostGone) return Ref(false);
        Utils::CtRefImpl::CrossThreadRefHostEx<true> host(context.Context());
        Ref ref = host.MakeRef(boost::function<void(const TEvent&)>([](const TEvent&) {}));
        host.DoDestroy(Utils::AnyValueHolder());
        return ref;
    }

    // Runs build on "AsioIo" while this thread waits.
    void OnIo(const std::function<void(AsioUtils::IoContextRef&)>& build)
    {
        AsioUtils::IoContextRef context = AsioUtils::GetIoContextRef();
        AsioUtils::ExecSync(context, [&] { build(context); });
    }

    void Client(bool hostGone)
    {
        OnIo([&](AsioUtils::IoContextRef& context) {
            const WebSockOptions options{ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 1), {}, {}, {}};
            details::WsSocketImpl impl(context, options, WebSockLimits(), DeadRef<details::WsEvent>(context, hostGone));
        });
    }

    void ServerSide(bool hostGone)
    {
        OnIo([&](AsioUtils::IoContextRef& context) {
            details::WsSocketImpl impl(context, boost::asio::ip::tcp::socket(context.Context()), WebSockLimits(),
                                       DeadRef<details::WsEvent>(context, hostGone));
        });
    }

    void Server(bool hostGone)
    {
        OnIo([&](AsioUtils::IoContextRef& context) {
            const WebSockSrvOptions options(ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 0), "", nullptr);
            details::WsServerImpl::Create(context, options, DeadRef<details::WsSrvEvent>(context, hostGone));
        });
    }
}

TEST(WsImplContract, EventReferenceThatCannotReachTheOwnerIsFatal)
{
    const auto fatal = TestSupport::ContainsInOrder({">>>\nm_callback\n<<<\n"});
    TestSupport::ExpectDeaths({
        {"client, empty", [] { Client(false); }, SIGTERM, fatal},
        {"client, host gone", [] { Client(true); }, SIGTERM, fatal},
        {"server side, empty", [] { ServerSide(false); }, SIGTERM, fatal},
        {"server side, host gone", [] { ServerSide(true); }, SIGTERM, fatal},
        {"server, empty", [] { Server(false); }, SIGTERM, fatal},
        {"server, host gone", [] { Server(true); }, SIGTERM, fatal},
    });
}
