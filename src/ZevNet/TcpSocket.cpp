/*
 * Binds the owner-side state handling of TcpSocketBase to an I/O object that lives on NetThread.
 * Both constructors and ResetImpl build that object through m_impl, giving it EventSink() to
 * report to and Id() to sign its events with.
 */
#include "ZevNet/TcpSocket.h"

#include "ZevNet/TcpSocketImpl.h"

namespace ZevNet
{
    TcpSocket::TcpSocket(iCore::MsgThread& thread, const Utils::SafeRef<ZevNet::ITcpSocketToUser>& owner)
        : TcpSocketBase(thread, stDisc)
    {
        ResetImpl();
        if (!owner.IsEmpty())
        {
            SetUser(owner);
        }
    }

    TcpSocket::TcpSocket(iCore::MsgThread& thread, const boost::shared_ptr<boost::asio::ip::tcp::socket>& accepted)
        : TcpSocketBase(thread, stConn)
    {
        // Reset waits until the lambda has run, so capturing the caller's reference is enough.
        m_impl.Reset([this, &accepted] { return new TcpSocketImpl(EventSink(), Id(), accepted); });
    }

    TcpSocket::~TcpSocket()
    {
        m_owner = Utils::SafeRef<ZevNet::ITcpSocketToUser>();
        // The I/O side goes while the base, whose queue it posts to, still exists.
        m_impl.Clear();
    }

    void TcpSocket::SetUser(const Utils::SafeRef<ZevNet::ITcpSocketToUser>& owner)
    {
        m_owner = owner;
        // The base keeps only a raw pointer; m_owner keeps the reference behind it.
        SetObserver(&*m_owner);
    }

    void TcpSocket::ResetImpl()
    {
        m_impl.Reset([this] { return new TcpSocketImpl(EventSink(), Id()); });
    }

    ITcpSocket& TcpSocket::GetImpl()
    {
        return *m_impl;
    }

    const ITcpSocket& TcpSocket::GetImpl() const
    {
        return *m_impl;
    }
}
