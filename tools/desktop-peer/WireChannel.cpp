/*
 * Carries channel packets over a non-blocking exchange on a connected TCP socket and injects the
 * configured faults on the way. A factory call connects one socket and wraps it in a handle; the
 * handle's Read drains the socket through the frame reader into a queue, and its Write frames a
 * packet and pushes as much of it as the socket takes. The packet counts live outside the handles,
 * so a fault keeps its place in the run when a link is replaced. Process-wide request counters let
 * signal handlers ask for a cut or a resumption, which the next new packet written picks up.
 */
#include "WireChannel.h"

#include "ChannelWire.h"
#include "ResumableWrite.h"
#include "ZevLogV2/ZevLogNodeV2.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <span>
#include <stdexcept>
#include <vector>

namespace DesktopPeer
{
    namespace
    {
        using VdiCommon::ChannelReadResult;
        using VdiCommon::ChannelReadStatus;
        using VdiCommon::SendDataRes;

        // Cuts and resumptions asked for so far in the process. Lock-free
        // counters: the signal handlers only add to them.
        std::atomic<std::uint32_t> g_cutRequests{0};
        std::atomic<std::uint32_t> g_resumeRequests{0};
        static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

        // The run's packet counts, shared by its handles.
        struct FaultState
        {
            // The seen counters start at the present totals, so a request made before this state
            // existed has no effect, while one made between two links waits for the next packet
            // written.
            WireFaults faults;
            std::uint64_t received = 0;
            std::uint64_t written = 0;
            bool dropped = false;
            bool stalled = false;   // a packet was cut; nothing is written until a resumption
            std::uint32_t cutsSeen = g_cutRequests.load();
            std::uint32_t resumesSeen = g_resumeRequests.load();
        };

        // Owns the socket and closes it when destroyed. The queue, the frame reader and the
        // half-sent frame belong to one link and go with it; only the fault state carries over to
        // the next handle.
        class WireChannelHandle : public VdiCommon::IChannelHandle
        {
        public:
            WireChannelHandle(int fd, std::shared_ptr<FaultState> faults, ZevLogV2::Log& log)
                : m_fd(fd), m_faults(std::move(faults)), m_log(log)
            {
            }
            ~WireChannelHandle() override { close(m_fd); }

            std::size_t GetMaxPacketSize() override { return ChannelWire::kMaxMessage; }

            // Ok with no bytes means that nothing whole has arrived yet; Closed means that the
            // link has ended and the queue is empty, or that the configured drop is due.
            ChannelReadResult Read() override
            {
                if (m_dropNow)
                {
                    m_log.Add(*ZevLogV2::g_info, "desktop-peer: link dropped after {} packets", m_faults->received);
                    return {ChannelReadStatus::Closed, Utils::ByteArray()};
                }
                const std::size_t batch = std::max<std::size_t>(m_faults->faults.readBatch, 1);
                while (m_received.size() < batch && !m_linkEnded && !ReadingStopped())
                {
                    const std::size_t before = m_received.size();
                    m_linkEnded = !ReceiveSome();
                    // A receive that completes no message ends the loop: the socket is empty or a
                    // frame is still partial. Without this, an empty socket would keep the loop
                    // spinning.
                    if (m_received.size() == before) break;
                }
                // What arrived before the end of the link is delivered first.
                if (m_received.empty())
                {
                    return {m_linkEnded ? ChannelReadStatus::Closed : ChannelReadStatus::Ok, Utils::ByteArray()};
                }
                Utils::ByteArray packets;
                // Stopping at the drop keeps later packets from being delivered. With dropAfter 3,
                // a batch of 8 and 5 packets queued, this read returns three and the next one
                // returns Closed.
                for (std::size_t i = 0; i < batch && !m_received.empty() && !m_dropNow; ++i)
                {
                    packets.Append(m_received.front(), true);
                    m_received.pop_front();
                    ++m_faults->received;
                    // The count stays at or above dropAfter after a reconnection, so the shared
                    // flag is what keeps the next link from being dropped too. m_dropNow belongs
                    // to this handle alone.
                    if (m_faults->faults.dropAfter && !m_faults->dropped &&
                        m_faults->received >= *m_faults->faults.dropAfter)
                    {
                        m_faults->dropped = true;
                        m_dropNow = true;
                    }
                }
                return {ChannelReadStatus::Ok, packets};
            }

            // Never waits for the host to read (ResumableWrite.h).
            SendDataRes Write(const Utils::ByteArray& packet) override
            {
                // While a frame is partly sent, the argument is not looked at: the call goes on
                // with the old frame. It is therefore not counted again, and two frames cannot mix
                // on the wire.
                if (m_write.InProgress()) return SendRest();
                std::vector<std::uint8_t> frame;
                try
                {
                    frame = ChannelWire::Frame(std::span<const std::uint8_t>(packet.Data(), packet.Size()));
                }
                catch (const std::invalid_argument& e)
                {
                    m_log.Add(*ZevLogV2::g_warning, "desktop-peer: packet not sent: {}", e.what());
                    return SendDataRes::Failed;
                }
                // Counted before the stall check, so lost packets use up numbers as well: if
                // packet 3 is cut and 4 and 5 are lost, the first one after the resumption is 6.
                ++m_faults->written;
                // The stall check comes before CutNow, so a cut requested during a stall stays
                // pending and hits the first packet after the resumption. A lost packet is
                // reported as sent.
                if (Stalled()) return SendDataRes::Ok;
                if (CutNow())
                {
                    // A whole channel message that holds only the first half
                    // of the packet: the host's side sees a packet that never
                    // ends.
                    const std::size_t half = std::max<std::size_t>(packet.Size() / 2, 1);
                    frame = ChannelWire::Frame(std::span<const std::uint8_t>(packet.Data(), half));
                    m_faults->stalled = true;
                    m_log.Add(*ZevLogV2::g_info, "desktop-peer: packet {} cut after {} of {} bytes", m_faults->written,
                              half, packet.Size());
                }
                if (m_faults->written == m_faults->faults.corruptPacket)
                {
                    // Inverts the middle payload byte and leaves the header alone, so the framing
                    // still holds and the damage reaches the packet's reader. For a 10-byte
                    // payload it is the byte at index 5.
                    frame[ChannelWire::kHeaderSize + (frame.size() - ChannelWire::kHeaderSize) / 2] ^= 0xFF;
                    m_log.Add(*ZevLogV2::g_info, "desktop-peer: packet {} corrupted", m_faults->written);
                }
                m_write.Start(std::move(frame));
                return SendRest();
            }

        private:
            // Whether a cut stalls the link still; a resumption asked for
            // since the cut ends the stall.
            bool Stalled()
            {
                // A resumption that comes with no stall is used up here, so it does not cancel a
                // later cut.
                const std::uint32_t resumes = g_resumeRequests.load();
                if (resumes != m_faults->resumesSeen)
                {
                    m_faults->resumesSeen = resumes;
                    if (m_faults->stalled) m_log.Add(*ZevLogV2::g_info, "desktop-peer: writing again");
                    m_faults->stalled = false;
                }
                return m_faults->stalled;
            }

            // Whether the packet just counted is the one to cut.
            bool CutNow()
            {
                // Several requests between two checks make one cut, since only a difference from
                // the last seen total matters.
                const std::uint32_t cuts = g_cutRequests.load();
                const bool asked = cuts != m_faults->cutsSeen;
                m_faults->cutsSeen = cuts;
                return asked || m_faults->written == m_faults->faults.cutPacket;
            }

            // Queued messages count too, because `received` grows only on delivery: with a limit
            // of 10, 8 delivered and 2 queued stop the receiving. The queue is still handed out,
            // while unread bytes fill the socket buffers until TCP holds the host back.
            bool ReadingStopped() const
            {
                return m_faults->faults.stopReadingAfter &&
                       m_faults->received + m_received.size() >= *m_faults->faults.stopReadingAfter;
            }

            // Takes what the socket holds now into the frame reader; false
            // when the link is gone or its framing is broken.
            bool ReceiveSome()
            {
                std::uint8_t buffer[64 * 1024];
                const ssize_t n = recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
                if (n < 0)
                {
                    // These errors mean that there is nothing to take now, not that the link is
                    // gone; a later Read tries again.
                    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
                }
                if (n == 0)
                {
                    return false;
                }
                const bool ok = m_reader.Feed(std::span<const std::uint8_t>(buffer, std::size_t(n)),
                                              [this](std::span<const std::uint8_t> message) {
                                                  m_received.emplace_back(message.data(), message.size());
                                              });
                if (!ok)
                {
                    m_log.Add(*ZevLogV2::g_error, "desktop-peer: bad frame from the host: {}", m_reader.Error());
                }
                return ok;
            }

            // Tells the frame's writer how many bytes the socket took, 0 when it is full, and
            // nullopt when the link is broken. The flags are given per call because the socket
            // itself is left in blocking mode; MSG_NOSIGNAL turns a write to a closed link into an
            // error instead of a SIGPIPE that could end the process.
            SendDataRes SendRest()
            {
                return m_write.Continue([this](const std::uint8_t* data, std::size_t size) -> std::optional<std::size_t> {
                    for (;;)
                    {
                        const ssize_t n = send(m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
                        if (n > 0) return std::size_t(n);
                        if (n < 0 && errno == EINTR) continue;
                        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
                        return std::nullopt;
                    }
                });
            }

            int m_fd;
            std::shared_ptr<FaultState> m_faults;
            // Held by reference, so the log must outlive the handle.
            ZevLogV2::Log& m_log;
            ChannelWire::Reader m_reader;
            std::deque<Utils::ByteArray> m_received;
            ResumableWrite m_write;  // the frame on its way into the socket
            bool m_dropNow = false;
            bool m_linkEnded = false;
        };

        void NoDelay(int fd)
        {
            // Turns off Nagle's algorithm, so that a small packet does not wait for the
            // acknowledgement of earlier data.
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        }
    }

    void RequestCut() { g_cutRequests.fetch_add(1); }
    void RequestResume() { g_resumeRequests.fetch_add(1); }

    void CutOnSignals()
    {
        struct sigaction cut{};
        cut.sa_handler = [](int) { RequestCut(); };
        cut.sa_flags = SA_RESTART;
        sigaction(SIGUSR1, &cut, nullptr);
        // The copy takes over SA_RESTART, so both signals let restartable system calls on the
        // interrupted thread go on instead of failing with EINTR.
        struct sigaction resume = cut;
        resume.sa_handler = [](int) { RequestResume(); };
        sigaction(SIGUSR2, &resume, nullptr);
    }

    ConnectFn ConnectTo(int port)
    {
        return [port]() -> int {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return -1;
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<std::uint16_t>(port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
            {
                close(fd);
                return -1;
            }
            NoDelay(fd);
            return fd;
        };
    }

    // Whether this waits depends on the listener: a non-blocking one gives -1 at once when nobody
    // is waiting. The listener must stay open for as long as the returned function is used.
    ConnectFn AcceptFrom(int listener)
    {
        return [listener]() -> int {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) NoDelay(fd);
            return fd;
        };
    }

    VdiCommon::CreateChannelFn WireChannelFactory(const ConnectFn& connect, const WireFaults& faults)
    {
        // Made once per factory, not per connection, and captured by the returned function, so
        // successive handles go on with the same counts.
        auto state = std::make_shared<FaultState>();
        state->faults = faults;
        return [connect, state](ZevLogV2::Log& log) -> std::unique_ptr<VdiCommon::IChannelHandle> {
            const int fd = connect();
            // No connection gives a null handle and leaves the counts untouched.
            if (fd < 0) return nullptr;
            return std::make_unique<WireChannelHandle>(fd, state, log);
        };
    }
}
