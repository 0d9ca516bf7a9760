/*
 * Corrects the port and delay in the constructor, then posts one delayed start to the message
 * thread, which creates the echo server and keeps it in m_test. The IWsTransp side is inert: texts
 * are dropped and handlers are not kept.
 */
#include "OrvaneVdi/Common/WsTranspTcpTest.h"

#include "OrvaneVdi/Extras/TcpEchoSrv.h"
#include "ZevLogV2/ZevLogTagV2.h"

namespace OrvaneVdi::Common
{
    namespace
    {
        constexpr int c_maxPort = 65535;
        // The longest delay a message-thread timer takes.
        constexpr int c_maxDelayMs = 1296000000;
    }

    WsTranspTcpTest::WsTranspTcpTest(ZevLogV2::Log& log, int delayMs, int port)
        : m_log(log, "WsTcpEchoSrv")
    {
        // Both ends are valid: 0 and 65535 pass, while -1 and 65536 become 0.
        if (port < 0 || port > c_maxPort)
        {
            m_log.Add(*ZevLogV2::g_warning, "TCP echo port {} is outside 0..{}, a port of the system's choice is used",
                      port, c_maxPort);
            port = 0;
        }
        if (delayMs > c_maxDelayMs)
        {
            m_log.Add(*ZevLogV2::g_warning, "TCP echo delay {} ms is above {} ms, the server starts at once", delayMs,
                      c_maxDelayMs);
            delayMs = 0;
        }
        PutFunctor([this, port] { Start(port); }, delayMs, false);
    }

    WsTranspTcpTest::~WsTranspTcpTest()
    {
        // Ends the server while m_log, which it was given, still exists.
        m_test.reset();
    }

    void WsTranspTcpTest::Send(std::wstring)
    {
    }

    Utils::NotificationHandle WsTranspTcpTest::Subscribe(const Handler&)
    {
        return Utils::NotificationHandle();
    }

    bool WsTranspTcpTest::Connected() const
    {
        return false;
    }

    void WsTranspTcpTest::Start(int port)
    {
        m_test.reset();
        auto server = std::make_unique<Extras::TcpEchoServer>(m_log, port);
        // The server stays local until it is known to listen, so m_test is either empty or holds a
        // listening one.
        if (!server->Listening())
        {
            return;
        }
        m_test = std::move(server);
        m_log.Add(*ZevLogV2::g_info, "TCP echo server at {} port", port);
    }
}
