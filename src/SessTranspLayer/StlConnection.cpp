/*
 * Forwards the public calls to a StlConnectionImpl, which holds the session state and checks the
 * thread, so that users of the class do not depend on its internals. The implementation lives as
 * long as this object.
 */
#include "SessTranspLayer/StlConnection.h"

#include "SessTranspLayer/StlConnectionImpl.h"

namespace SessTranspLayer
{
    StlConnection::StlConnection(const StlConnectionParam& param, ZevLogV2::Log& log, IStl2Owner& owner,
                                 IStlTransport& transport)
        : m_impl(std::make_unique<StlConnectionImpl>(param, log, owner, transport))
    {
    }

    // Defined here, where StlConnectionImpl is a complete type, as unique_ptr needs it to be for
    // the delete.
    StlConnection::~StlConnection() = default;

    void StlConnection::Connect()
    {
        m_impl->Connect();
    }

    void StlConnection::Disconnect()
    {
        m_impl->Disconnect();
    }

    void StlConnection::Send(const Utils::ByteArray& data)
    {
        m_impl->Send(data);
    }

    void StlConnection::AbandonSends()
    {
        m_impl->AbandonSends();
    }

    bool StlConnection::IsConnected() const
    {
        return m_impl->IsConnected();
    }

    bool StlConnection::HasSendRoom() const
    {
        return m_impl->HasSendRoom();
    }

    SrcId StlConnection::GetSrcId() const
    {
        return m_impl->GetSrcId();
    }

    StlStats StlConnection::GetStats() const
    {
        return m_impl->GetStats();
    }

    Utils::ByteArray StlConnection::GetRawPacketToSend(const Utils::ByteArray& data)
    {
        // The false keeps the packet out of the Tx log. Its number is used up all the same, so the
        // peer sees a gap if the bytes do not reach it in turn.
        return m_impl->GetRawPacketToSend(data, StlCmd::cmdData, false);
    }
}
