/*
 * Passes blocks to an echoing server and hands what returns to the driver, with the connection
 * event opening the way for sending.
 */
#include "Tests/ZevNetTests/TcpDataLoop.h"

#include "Utils/TutAssert.h"
#include "Utils/StringUtils.h"

namespace ZevNetTests
{
    TcpDataLoop::TcpDataLoop(iCore::MsgThread& thread, IDataLoopEvent& event)
        : m_sender(thread, Utils::SafeRef<ZevNet::ITcpSocketToUser>()), m_server(thread), m_event(event)
    {
        // The user is set here, before connecting, so the connection event has a receiver.
        // Connecting has to wait for the constructor body, since m_server, which supplies the
        // address, is made after m_sender.
        m_sender.SetUser(Utils::SafeRef<ZevNet::ITcpSocketToUser>(this, this));
        m_sender.ConnectToHost(m_server.m_listenAddr);
    }

    void TcpDataLoop::TransferData(const Utils::ByteArray& block)
    {
        ESS_ASSERT(m_ready);
        m_sender.SendData(block);
    }

    void TcpDataLoop::Connected(ZevNet::SocketId id)
    {
        TUT_ASSERT(m_sender.Id() == id);
        m_ready = true;
        m_event.ReadyInd();
    }

    void TcpDataLoop::ReceiveData(boost::shared_ptr<ZevNet::SocketData> data)
    {
        TUT_ASSERT(m_ready);
        m_event.TransferedData(data->m_data);
    }

    void TcpDataLoop::Error(boost::shared_ptr<ZevNet::SocketError> error)
    {
        m_event.ErrorOccured(Utils::WstringToUtf8(error->m_text));
    }

    void TcpDataLoop::AllDataSent(ZevNet::SocketId)
    {
    }
}
