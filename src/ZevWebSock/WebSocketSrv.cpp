/*
 * Starts the listening I/O object on "AsioIo" and passes its events on to the owner. The
 * constructor waits for the outcome of the creation; later events come through the reference made
 * by m_host into OnEvent, which picks the owner's callback by the event's type. A failed creation
 * is posted to the same OnEvent, so the owner gets errors in one way.
 */
#include "ZevWebSock/WebSocketSrv.h"

#include "ZevWebSock/details/WsServerImpl.h"
#include "iCore/CrossThreadRef.h"

namespace ZevWebSock
{
    WebSocketSrv::WebSocketSrv(IWebSockSrvEvents& events, const WebSockSrvOptions& options)
        : iCore::MsgObject(OwnedByCreator),
          m_io(new IoHolder{AsioUtils::GetIoContextRef(), nullptr}),
          m_opt(std::make_unique<WebSockSrvOptions>(options)),
          m_events(events),
          m_host(std::make_unique<Utils::CtRefImpl::CrossThreadRefHostEx<true>>(*this))
    {
        const details::WsSrvEvRef sink =
            m_host->MakeRef(details::WsSrvEvCallback([this](const details::WsSrvEvent& e) { OnEvent(e); }));
        boost::optional<WsError> resErr;
        AsioUtils::IoContextRef& context = m_io->m_context;
        m_io->m_server = AsioUtils::ExecSync(context, [&]() -> std::unique_ptr<Utils::IVirtualDestroy> {
            details::WsServerImpl::CreateResult res = details::WsServerImpl::Create(context, *m_opt, sink);
            if (!res.m_server)
            {
                ESS_ASSERT(res.m_err);
                // Carries the reason out to the owner's thread; the null result marks the failure.
                resErr = res.m_err;
                return nullptr;
            }
            return AsioUtils::DeleteSync(context, res.m_server.release());
        });
        if (!m_io->m_server)
        {
            ESS_ASSERT(resErr);
            // The error is copied into the functor, since resErr ends with the constructor and the
            // functor runs later.
            PutFunctor([this, err = *resErr] { OnEvent(details::SrvEvents::Error{err}); });
        }
    }

    WebSocketSrv::~WebSocketSrv()
    {
        // Events are cut off first, so none reaches the owner while the I/O side is being deleted.
        m_host.reset();
        m_opt.reset();
        m_io->m_server.reset();
        m_io.reset();
    }

    void WebSocketSrv::OnEvent(const details::WsSrvEvent& event)
    {
        if (const auto* error = std::get_if<details::SrvEvents::Error>(&event))
        {
            m_events.WsOnServerError(*this, error->m_error);
        }
        else if (const auto* listen = std::get_if<details::SrvEvents::Listen>(&event))
        {
            m_events.WsOnStartListen(*this, listen->m_addr);
        }
        else
        {
            const WebSockHandle handle(std::get<details::SrvEvents::Connected>(event).m_getter);
            m_events.WsOnNewConnection(*this, handle);
        }
    }
}
