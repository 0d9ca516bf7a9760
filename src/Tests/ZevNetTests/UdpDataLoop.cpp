#include "Tests/ZevNetTests/UdpDataLoop.h"

#include "Tests/ZevNetTests/NetTestCheck.h"
#include "Utils/StringUtils.h"

namespace ZevNetTests
{
    namespace
    {
        const ZevNet::HostAddr c_loopbackAnyPort(ZevNet::HostAddr::LocalHostV4, 0);
    }

    UdpDataLoop::UdpDataLoop(iCore::MsgThread& thread, IDataLoopEvent& event)
        : iCore::MsgObject(thread), m_event(event),
          m_sender(thread, Utils::SafeRef<ZevNet::IUdpSocketToUser>(this, this)),
          m_receiver(thread, Utils::SafeRef<ZevNet::IUdpSocketToUser>(this, this))
    {
        {
            const bool bindOk = m_sender.Bind(c_loopbackAnyPort);
            ZEV_NET_TEST_CHECK(bindOk, "bindOk");
        }
        {
            const bool bindOk = m_receiver.Bind(c_loopbackAnyPort);
            ZEV_NET_TEST_CHECK(bindOk, "bindOk");
        }
        PutMsg(this, &UdpDataLoop::OnReadyInd);
    }

    void UdpDataLoop::OnReadyInd()
    {
        m_event.ReadyInd();
    }

    void UdpDataLoop::TransferData(const Utils::ByteArray& block)
    {
        m_sender.SendData(block, m_receiver.LocalHostInf());
    }

    void UdpDataLoop::ReceiveData(boost::shared_ptr<ZevNet::SocketData> data)
    {
        ZEV_NET_TEST_CHECK(data->m_sender == m_sender.LocalHostInf(), "data->m_peer == m_sender.LocalHostInf()");
        ZEV_NET_TEST_CHECK(data->m_id == m_receiver.Id(), "data->m_id == m_receiver.Id()");
        m_event.TransferedData(data->m_data);
    }

    void UdpDataLoop::SocketErrorOccur(boost::shared_ptr<ZevNet::SocketError> error)
    {
        m_event.ErrorOccured(Utils::WstringToUtf8(error->m_text));
    }
}
