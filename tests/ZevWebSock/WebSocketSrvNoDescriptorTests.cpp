// The WebSocket server in a process that has no descriptor left: a
// connection that arrives then makes every accept fail, and the server tries
// again only after 100 ms instead of spinning its I/O thread; once a
// descriptor comes free, the waiting connection is accepted. In a process of
// its own, whose descriptor limit the test lowers.

#include "WsOwner.h"

#include "Support/Journal.h"
#include "Support/NoDescriptorsLeft.h"
#include "Support/OwnProcess.h"
#include "ZevLogV2/ZevLogDirectionIntfV2.h"
#include "ZevLogV2/ZevLogRecordV2.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace
{
    using Clock = std::chrono::steady_clock;

    // The moments at which the server logged a failed accept, in
    // microseconds of the steady clock, taken as the record is written.
    class AcceptFailures : public ZevLogV2::IFormatter, public ZevLogV2::IOutputDevice
    {
    public:
        std::wstring Format(const ZevLogV2::LogRecord& record) const override { return record.m_text; }
        std::wstring Header() const override { return std::wstring(); }
        std::wstring Footer() const override { return std::wstring(); }
        void Write(const std::wstring& text) override
        {
            if (text.rfind(L"Accepting failed: ", 0) != 0) return;
            const auto now = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
            moments.Add(std::to_string(now.count()));
        }

        TestSupport::Journal moments;
    };

    std::chrono::microseconds Moment(const TestSupport::Journal& moments, std::size_t n)
    {
        return std::chrono::microseconds(std::stoll(moments.At(n)));
    }

    // A TCP connection to 127.0.0.1:port from a socket made beforehand:
    // connecting needs no new descriptor, and the kernel completes it
    // before the server accepts.
    bool ConnectFrom(int fd, int port)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(std::uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }
}

TEST(WebSocketSrv, WithoutDescriptorsAcceptsAreRetriedEvery100msUntilOneIsFree)
{
    if (TestSupport::c_sanitizerNeedsDescriptors) GTEST_SKIP() << "the sanitizer's own checks need descriptors";
    TestSupport::RunInOwnProcess([](TestSupport::ChildChecks& checks) {
        const auto failures = boost::make_shared<AcceptFailures>();
        ZevLogV2::Instance().ChangeDirections([&](ZevLogV2::LogDirections& dirs) {
            dirs.Clear();
            dirs.Add(ZevLogV2::LogDirections::Direction{"failures", failures, failures});
        });
        const TestSupport::Journal& moments = failures->moments;
        WsTest::WsOwner owner;
        owner.adopt = false;
        const int port = owner.StartServer();
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        checks.Expect(port > 0 && client >= 0, "a server and a client socket");

        TestSupport::NoDescriptorsLeft exhausted;
        checks.Expect(open("/dev/null", O_RDONLY | O_CLOEXEC) < 0 && errno == EMFILE, "no descriptor left");
        checks.Expect(ConnectFrom(client, port), "the connection reaches the listening socket");
        // Four retries after the first failure: with no pause between them
        // they come within microseconds.
        const std::size_t attempts = 5;
        checks.Expect(moments.WaitForSize(attempts), "failed accepts logged");
        for (std::size_t i = 1; i < attempts && i < moments.Size(); ++i)
        {
            const auto pause = Moment(moments, i) - Moment(moments, i - 1);
            checks.Expect(pause >= std::chrono::milliseconds(100),
                          "pause before retry " + std::to_string(i) + ": " + std::to_string(pause.count()) +
                              " us (" + std::to_string(moments.Size()) + " failures logged so far)");
        }

        exhausted.FreeOne();
        checks.Expect(owner.WaitFor("new connection"), "the connection is accepted once a descriptor is free");
        close(client);
    });
}
