#include "UdpLogReceiver.h"

#include "AppUtils/AppConfig.h"
#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevNet/LogUdpOutput.h"

#include <boost/filesystem/operations.hpp>

#include <sys/socket.h>

#include <cstdlib>

namespace NetTest
{
    UdpLogReceiver::UdpLogReceiver(const std::string& host)
        : m_socket(m_context, {boost::asio::ip::make_address(host), 0})
    {
        const timeval limit{TestSupport::kWaitLimit.count() / 1000, 0};
        setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    }

    std::string UdpLogReceiver::Address() const
    {
        const boost::asio::ip::udp::endpoint local = m_socket.local_endpoint();
        return local.address().to_string() + ":" + std::to_string(local.port());
    }

    std::string UdpLogReceiver::Next()
    {
        // The system's call: the library's own would wait on past the limit.
        std::string buffer(2048, '\0');
        const ssize_t size = ::recv(m_socket.native_handle(), buffer.data(), buffer.size(), 0);
        return size < 0 ? "<none>" : buffer.substr(0, std::size_t(size));
    }

    std::vector<std::string> UdpLogReceiver::Until(const std::string& last)
    {
        std::vector<std::string> received;
        for (std::string d = Next(); d != last && d != "<none>"; d = Next()) received.push_back(d);
        return received;
    }

    bool UdpLogReceiver::Find(const std::string& part)
    {
        for (std::string d = Next(); d != "<none>"; d = Next())
        {
            if (d.find(part) != std::string::npos) return true;
        }
        return false;
    }

    std::unique_ptr<AppUtils::LogSetupInfo> SetupUdpLogging(const std::string& dir, const std::string& address)
    {
        boost::filesystem::create_directories(dir);
        Utils::StringToFile(dir + "/config.ini", "LogToUdp = " + address + "\nLogToFile = \"\"\n");
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        ZandorAppSetup::AppSetupInstanceSet(ZandorAppSetup::AppSetupParams(
            Utils::Utf8ToWstring(dir + "/config.ini"), L"", L"", AppUtils::ZandorAppMode::VdiModuleOrvane,
            ZandorAppSetup::VdiMode::VMware, dir));
        ZevLogV2::RegisterLogUdpOutput();
        return AppUtils::SetupLogFromConfig(AppUtils::AppConfigInstance(), ZandorAppSetup::AppSetupInstance().Paths(),
                                            false);
    }
}
