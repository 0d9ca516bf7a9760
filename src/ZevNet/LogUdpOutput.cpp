#include "ZevNet/LogUdpOutput.h"

#include "AppUtils/AppLogSetup.h"
#include "ESS/Exceptions.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogStringV2.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "ZevNet/UdpSocket.h"
#include "iCore/ThreadRunnerFunc.h"

#include <boost/make_shared.hpp>
#include <fmt/xchar.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <future>
#include <memory>

namespace ZevLogV2
{
    namespace
    {
        // "host:port" split at the last ":"; the empty address when the host
        // is empty or is no address text, or the port is not a decimal
        // number from 0 to 65535.
        ZevNet::HostAddr ParseDestination(const std::string& address)
        {
            const std::size_t colon = address.rfind(':');
            if (colon == std::string::npos || colon == 0)
            {
                return ZevNet::HostAddr();
            }
            const std::string port = address.substr(colon + 1);
            const bool decimal = !port.empty() && port.size() <= 5 &&
                                 std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
            if (!decimal || std::stoi(port) > 65535)
            {
                return ZevNet::HostAddr();
            }
            try
            {
                return ZevNet::HostAddr(address.substr(0, colon), std::stoi(port));
            }
            catch (const ESS::Exception&)
            {
                return ZevNet::HostAddr();
            }
        }
    }

    // The part of the device that lives on "log-udp-sock".
    class LogUdpOutput::Body : public iCore::MsgObject,
                               public ZevNet::IUdpSocketToUser,
                               public virtual Utils::SafeRefServer
    {
    public:
        Body(iCore::MsgThread& thread, const std::string& address)
            : iCore::MsgObject(thread, OwnedByThread), m_socket(thread, Utils::SafeRef<IUdpSocketToUser>(this, this)),
              m_destination(ParseDestination(address)), m_address(address)
        {
            if (m_destination.IsEmpty())
            {
                Block(L"no \"host:port\" in '" + StringToWString(address) + L"'");
            }
            else if (!m_socket.Bind(ZevNet::HostAddr(ZevNet::HostAddr::AnyV4, 0)))
            {
                Block(L"cannot bind the socket");
            }
        }

        // Any thread.
        void Write(const std::wstring& text)
        {
            PutFunctor([this, text] { Send(text); });
        }

        std::wstring Info() const
        {
            return fmt::format(L"{} {} {}", StringToWString(m_address), m_enabled ? L"enabled" : L"disabled",
                               m_blocked ? L"blocked" : L"ok");
        }

        bool SetEnabled(bool on) { return m_enabled.exchange(on); }

        // Any thread: fn runs once the texts written before have left, at
        // once for a blocked device; not at all when the thread stops first.
        void AfterSent(const boost::function<void()>& fn)
        {
            PutFunctor([this, fn] {
                if (m_blocked)
                {
                    fn();
                    return;
                }
                m_socket.AfterSent(fn);
            });
        }

    private:
        void ReceiveData(boost::shared_ptr<ZevNet::SocketData>) override {}

        void SocketErrorOccur(boost::shared_ptr<ZevNet::SocketError> error) override { Block(error->m_text); }

        void Block(const std::wstring& reason)
        {
            if (m_blocked.exchange(true))
            {
                return;
            }
            RootNode().Add(*g_logError, L"UDP device error '{}'", reason);
        }

        void Send(const std::wstring& text)
        {
            if (!m_enabled || m_blocked)
            {
                return;
            }
            const std::string bytes = Utils::WstringToUtf8(text);
            for (std::size_t at = 0; at < bytes.size(); at += c_chunkSize)
            {
                std::string chunk = bytes.substr(at, c_chunkSize);
                if (at + c_chunkSize < bytes.size())
                {
                    chunk += "[...]";
                }
                m_socket.SendData(Utils::ByteArray(chunk), m_destination);
            }
        }

        ZevNet::UdpSocket m_socket;
        const ZevNet::HostAddr m_destination;
        std::atomic<bool> m_enabled{true};
        std::atomic<bool> m_blocked{false};
        const std::string m_address;
    };

    LogUdpOutput::LogUdpOutput(const std::string& address)
    {
        // The log set-up that made the device may let it go on another
        // thread (a host's disconnection, the exit clean-up), so any thread
        // may end it. The thread owns the body (it is on the thread's
        // destroy list).
        m_runner = std::make_unique<iCore::ThreadRunnerFunc>(
            iCore::ServiceThreadProfile("log-udp-sock"),
            [this, address](iCore::MsgThread& thread) { m_body = new Body(thread, address); });
    }

    LogUdpOutput::~LogUdpOutput()
    {
        // A promise not kept (the call dropped) ends the wait at once.
        auto sent = std::make_shared<std::promise<void>>();
        std::future<void> done = sent->get_future();
        m_body->AfterSent([sent] { sent->set_value(); });
        done.wait_for(c_sendAtEndLimit);
    }

    void LogUdpOutput::Write(const std::wstring& text)
    {
        m_body->Write(text);
    }

    std::wstring LogUdpOutput::Info() const
    {
        return m_body->Info();
    }

    bool LogUdpOutput::SetEnabled(bool on)
    {
        return m_body->SetEnabled(on);
    }

    void RegisterLogUdpOutput()
    {
        AppUtils::RegisterLogUdpOutput([](const AppUtils::LogUdpTarget& target) {
            auto device = boost::make_shared<LogUdpOutput>(target.host + ":" + std::to_string(target.port));
            device->SetEnabled(target.enabled);
            return boost::shared_ptr<IOutputDevice>(device);
        });
    }
}
