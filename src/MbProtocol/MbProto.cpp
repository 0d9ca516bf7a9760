/*
 * Routes received packets to their handlers and keeps the list of contexts. Deliver feeds bytes to
 * the receiver, takes out complete packets one at a time, lets Choose find the context and falls
 * back to the default one when that declines. The list holds plain pointers, which contexts enter
 * and remove in their constructor and destructor, so the handler must outlive them.
 */
#include "MbProtocol/MbProto.h"

#include "ZevLogV2/ZevLogTagV2.h"

#include <algorithm>

namespace MbProtocol
{
    Context::Context(ContextHandler& handler, ContextId id, const std::string& name, OnPacketFn handlerFn)
        : m_handler(handler), m_id(id), m_desc(name), m_handlerFn(std::move(handlerFn))
    {
        ESS_ASSERT(!m_desc.empty());
        ESS_ASSERT(m_handlerFn);
        // The default context is a member of ContextHandler and is built before the derived class,
        // while GetLog is still pure virtual; registering it would call GetLog too early. The
        // destructor skips it likewise, as the derived part is gone by then.
        if (!IsDefault()) m_handler.RegisterContext(this);
    }

    Context::~Context()
    {
        if (!IsDefault()) m_handler.UnregisterContext(this);
    }

    bool Context::Dispatch(const Packet& packet) const
    {
        return m_handlerFn(packet);
    }

    std::string Context::Info() const
    {
        return "'" + m_desc + "'[" + std::to_string(m_id) + "]";
    }

    // ------------------------------------------------------------------

    ContextHandler::ContextHandler(Context::OnPacketFn defaultFn)
        : m_default(*this, 0, "default", std::move(defaultFn))
    {
    }

    void ContextHandler::RegisterContext(Context* p)
    {
        ESS_ASSERT(p != 0);
        ESS_ASSERT(!p->IsDefault());
        GetLog().Add(*ZevLogV2::g_info, "Register context: {}", p->Info());
        m_handlers.push_back(p);
    }

    void ContextHandler::UnregisterContext(Context* p)
    {
        ESS_ASSERT(p != 0);
        GetLog().Add(*ZevLogV2::g_info, "Unregister context: {}", p->Info());
        // Removes by address, so another context with the same id stays registered and can be
        // chosen again.
        const auto removed = std::erase(m_handlers, p);
        if (removed != 1) ESS_HALT(L"Utils::RemoveAllByValue(m_handlers, p) == 1");
    }

    const Context& ContextHandler::Choose(ContextId id) const
    {
        const auto it = std::find_if(m_handlers.rbegin(), m_handlers.rend(),
                                     [id](const Context* c) { return c->Id() == id; });
        return (it == m_handlers.rend()) ? m_default : **it;
    }

    void ContextHandler::Deliver(PackReceiver& receiver, const Utils::ByteArray& bytes)
    {
        receiver.Put(bytes);
        while (const boost::shared_ptr<Packet> packet = receiver.PeekPacket())
        {
            // Chosen anew for each packet, so a context registered by one handler can receive the
            // next packet of the same bytes.
            const Context& context = Choose(packet->Header().contextToDispatch);
            if (!packet->IsQuiet()) packet->ToLog("Dispatch to " + context.Info() + "; ", GetLog(), false);

            bool ok = context.Dispatch(*packet);
            if (!ok && !context.IsDefault())
            {
                GetLog().Add(*ZevLogV2::g_warning, "Packet was not dispatched, try with default handler");
                ok = m_default.Dispatch(*packet);
            }
            ESS_ASSERT(ok);
        }
    }

    void ContextHandler::LogSending(const PackHeader& header, const Utils::ByteArray& packet,
                                    const std::string& typeName, bool quiet)
    {
        if (quiet) return;
        ZevLogV2::Log& log = GetLog();
        // The Packet tag's level decides just whether the dump is added; both entries go out under
        // the Info tag. packet starts with the header, hence the last argument true.
        if (log.Active(g_tagPacket.Level()))
        {
            log.Add(*ZevLogV2::g_info, ("Sending " + Packet::ToString(header, packet, typeName, true, true)).c_str());
        }
        else if (log.Active(ZevLogV2::g_info->Level()))
        {
            log.Add(*ZevLogV2::g_info, ("Sending " + Packet::ToString(header, packet, typeName, false, true)).c_str());
        }
    }
}
