#pragma once
// MbProtocol::MbProto: one peer of a record protocol defined by a request
// list and a response list (CommandList). A client sends requests and
// accepts only responses; a server the reverse. Send turns a record into one
// packet and hands its bytes to the send function; PutData queues received
// bytes and hands every packet they complete to the context it is addressed
// to (contextToDispatch), or to the default context when no registered
// context has that id.
//
// Contexts (MbProtocol::Context) are the handlers of packets: the default
// context (id 0, "default") belongs to the protocol object and must accept
// every packet; further contexts register themselves for their lifetime,
// and the most recently registered one of an id wins. A context that
// declines a packet passes it to the default context.
//
// Logging goes to the child node "proto" of the node given at construction:
// "Sending ..." and "Dispatch to ..." with the packet's description (with a
// hex dump when the node is active at the Packet tag's level), except for
// quiet record types.
//
// Everything belongs to the owner's message thread: Send and PutData are
// called there, and handlers run synchronously inside PutData. The command
// lists are made once per list type and shared, read only, by every
// protocol object of any thread: a new connection's object builds none.

#include "ESS/ErrorsSubsystem.h"
#include "MbProtocol/MbCommand.h"
#include "MbProtocol/MbPacket.h"
#include "MbProtocol/MbStream.h"
#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"
#include "ZevLogV2/ZevLogNodeV2.h"

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace MbProtocol
{
    class ContextHandler;

    class Context : public Utils::IVirtualDestroy, boost::noncopyable
    {
    public:
        // true: the packet was handled.
        using OnPacketFn = boost::function<bool(const Packet&)>;

        // A context whose id is not 0 registers itself with the handler.
        Context(ContextHandler& handler, ContextId id, const std::string& name, OnPacketFn handlerFn);
        ~Context() override;

        bool Dispatch(const Packet& packet) const;

        // "'<name>'[<id>]".
        std::string Info() const;

        ContextId Id() const { return m_id; }
        bool IsDefault() const { return m_id == 0; }

    private:
        ContextHandler& m_handler;
        const ContextId m_id;
        const std::string m_desc;
        const OnPacketFn m_handlerFn;
    };

    class ContextHandler : boost::noncopyable
    {
    public:
        explicit ContextHandler(Context::OnPacketFn defaultFn);
        virtual ~ContextHandler() = default;

        virtual ZevLogV2::Log& GetLog() = 0;

        // Called by contexts themselves.
        void RegisterContext(Context* p);
        void UnregisterContext(Context* p);

        const Context& DefaultContext() const { return m_default; }

    protected:
        // Queues the bytes and dispatches every packet they complete. An
        // exception of the receiver (a damaged header, a bad packet) or of a
        // handler leaves at once; packets dispatched before it stay
        // dispatched, and the bytes still buffered wait for the next call,
        // which may bring no new bytes at all.
        void Deliver(PackReceiver& receiver, const Utils::ByteArray& bytes);

        // "Sending <description>" at Info level, unless the type is quiet.
        void LogSending(const PackHeader& header, const Utils::ByteArray& packet, const std::string& typeName,
                        bool quiet);

    private:
        // The most recently registered context of the id, else the default.
        const Context& Choose(ContextId id) const;

        std::vector<Context*> m_handlers;
        Context m_default;
    };

    template<int c_protoVersion, class TReqList, class TRespList>
    class MbProto : public ContextHandler
    {
    public:
        using DataSendFn = boost::function<void(const Utils::ByteArray&)>;

        MbProto(bool server, ZevLogV2::Log& parent, DataSendFn sendFn, Context::OnPacketFn defaultFn)
            : ContextHandler(std::move(defaultFn)),
              m_server(server),
              m_log(parent, "proto", false, ZevLogV2::ChildrenDetach::Forbid),
              m_sendFn(std::move(sendFn)),
              m_outgoing(server ? static_cast<const CommandList&>(Shared<TRespList>()) : Shared<TReqList>()),
              m_incoming(server ? static_cast<const CommandList&>(Shared<TReqList>()) : Shared<TRespList>())
        {
            ESS_ASSERT(m_sendFn);
            m_receiver = std::make_unique<PackReceiver>(c_protoVersion, m_incoming);
        }

        // Builds one packet of the record and sends it; a type that the
        // outgoing list does not hold is a programming error (fatal).
        template<class T>
        void Send(ContextId contextToDispatch, ContextId contextToReply, const T& record)
        {
            const std::string typeName = typeid(T).name();
            const CommandId cmd = m_outgoing.TypeToCommand(typeName);
            if (cmd.IsBad()) ESS_HALT(L"Sending bad packet with type " + ESS::ToWide(typeName));

            PackHeader header;
            header.req = m_server ? 0 : 1;
            header.cmd = cmd;
            header.contextToDispatch = contextToDispatch;
            header.contextToReply = contextToReply;
            header.version = c_protoVersion;
            const Utils::ByteArray bytes = MakePacket(header, record);
            LogSending(header, bytes, typeName, m_outgoing.At(cmd).m_quiet);
            m_sendFn(bytes);
        }

        void PutData(const Utils::ByteArray& bytes) { Deliver(*m_receiver, bytes); }

        ZevLogV2::Log& GetLog() override { return m_log; }

    private:
        template<class TList>
        static const TList& Shared()
        {
            static const TList list;
            return list;
        }

        const bool m_server;
        ZevLogV2::Log m_log;
        const DataSendFn m_sendFn;
        const CommandList& m_outgoing;
        const CommandList& m_incoming;
        std::unique_ptr<PackReceiver> m_receiver;
    };
}
