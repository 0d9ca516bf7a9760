#pragma once
// ZevNetTests::UdpDataLoop: a data loop of two UDP sockets bound to
// 127.0.0.1 with ports of the system's choice. Every block goes as one
// datagram from the sender to the receiver; every datagram that arrives is
// checked (it came from the sender, to the receiver) and handed to the
// driver. A failed check raises ESS::TutException out of the socket event.
//
// A message object on the thread given to the constructor, owned by its
// creator (the driver). The driver's IDataLoopEvent must outlive the loop.
// A block must fit the socket layer's UDP receive buffer (6144 bytes).

#include "Tests/ZevNetTests/IDataLoop.h"
#include "Utils/SafeRef.h"
#include "ZevNet/UdpSocket.h"
#include "iCore/MsgObject.h"

#include <boost/noncopyable.hpp>

namespace ZevNetTests
{
    class UdpDataLoop : public iCore::MsgObject,
                        public IDataLoop,
                        public ZevNet::IUdpSocketToUser,
                        public virtual Utils::SafeRefServer,
                        boost::noncopyable
    {
    public:
        // Binds both sockets ("bindOk" when the system refuses); ReadyInd
        // follows through a posted message.
        UdpDataLoop(iCore::MsgThread& thread, IDataLoopEvent& event);

        void TransferData(const Utils::ByteArray& block) override;

    private:
        void ReceiveData(boost::shared_ptr<ZevNet::SocketData> data) override;
        void SocketErrorOccur(boost::shared_ptr<ZevNet::SocketError> error) override;

        void OnReadyInd();

        IDataLoopEvent& m_event;
        ZevNet::UdpSocket m_sender;
        ZevNet::UdpSocket m_receiver;
    };
}
