/*
 * Sends blocks as datagrams between two sockets of its own and passes on those that prove to come
 * from the right one. Both sockets report to this object, so their events share the same handlers.
 */
#include "Tests/ZevNetTests/UdpDataLoop.h"

#include "Utils/TutAssert.h"
#include "Utils/StringUtils.h"

namespace ZevNetTests
{
    namespace
    {
        // Port 0 lets the system pick a free port, so loops running side by side do not collide.
        const ZevNet::HostAddr c_loopbackAnyPort(ZevNet::HostAddr::LocalHostV4, 0);
    }

    UdpDataLoop::UdpDataLoop(iCore::MsgThread& thread, IDataLoopEvent& event)
        : iCore::MsgObject(thread), m_event(event),
          m_sender(thread, Utils::SafeRef<ZevNet::IUdpSocketToUser>(this, this)),
          m_receiver(thread, Utils::SafeRef<ZevNet::IUdpSocketToUser>(this, this))
    {
        {
            const bool bindOk = m_sender.Bind(c_loopbackAnyPort);
            TUT_ASSERT(bindOk);
        }
        {
            const bool bindOk = m_receiver.Bind(c_loopbackAnyPort);
            TUT_ASSERT(bindOk);
        }
        // Posted, so the driver's creating call can return before ReadyInd prompts it to use the
        // loop.
        PutMsg(this, &UdpDataLoop::OnReadyInd);
    }

    void UdpDataLoop::OnReadyInd()
    {
        m_event.ReadyInd();
    }

    void UdpDataLoop::TransferData(const Utils::ByteArray& block)
    {
        // The receiver's address is read after binding, when it holds the port the system chose.
        m_sender.SendData(block, m_receiver.LocalHostInf());
    }

    void UdpDataLoop::ReceiveData(boost::shared_ptr<ZevNet::SocketData> data)
    {
        // The check's text names the sender by its role, as the failure reports read.
        if (data->m_sender != m_sender.LocalHostInf())
        {
            ESS_THROW(ESS::TutException, L"data->m_peer == m_sender.LocalHostInf()");
        }
        // Both sockets deliver to this handler, so a datagram that reached the sending socket is
        // caught here.
        TUT_ASSERT(data->m_id == m_receiver.Id());
        m_event.TransferedData(data->m_data);
    }

    void UdpDataLoop::SocketErrorOccur(boost::shared_ptr<ZevNet::SocketError> error)
    {
        m_event.ErrorOccured(Utils::WstringToUtf8(error->m_text));
    }
}
