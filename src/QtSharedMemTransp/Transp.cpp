#include "QtSharedMemTransp/QtSharedMemTransp.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTime.h"
#include "QtSharedMemTransp/PublishedSegment.h"
#include "QtSharedMemTransp/Segment.h"
#include "QtSharedMemTransp/SegmentOpen.h"
#include "Utils/QtHelpers.h"
#include "Utils/WidenBytes.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThreadRegistry.h"
#include "iCore/MsgTimerEx.h"

#include <QSharedMemory>

#include <boost/optional.hpp>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <deque>

namespace QtSharedMemTransp
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        class Transp : public iCore::MsgObject, public ITransp
        {
        public:
            Transp(const ProfileBase& profile, bool isServer);
            ~Transp() override;

            // The second half of creation; a failure ends in the state Error.
            void CreateSegment(std::uint32_t toClientSize, std::uint32_t toServerSize);
            void AttachToSegment();

            Status GetStatus() const override { return m_status; }
            void Send(const Utils::ByteArray& data) override;
            std::size_t SendRoom() const override;
            void PauseRecv(bool paused) override { m_recvPaused = paused; }

        private:
            struct Item
            {
                Utils::ByteArray bytes;
                std::size_t offset = 0;  // the first byte not yet in the ring
            };

            struct TickInfo
            {
                Clock::time_point changedAt;
                std::uint32_t peerTick = 0;
            };

            void ProcessTicks();
            void GoesConnected();
            // Both false after the other side's index was found broken.
            bool TrySend();
            // Takes what waits unless paused; at the other side's end also
            // while paused.
            bool TakeIncoming(bool atTheEnd);
            void Disconnect(const std::wstring& text, bool isError);
            void MemInitError(const QString& reason);
            // Leaves a segment that must not be written (foreign or broken).
            void Refuse(const std::wstring& text);
            void Announce(const Event& event);
            std::uint32_t NextTick();
            std::size_t OwnTickOffs() const;
            std::size_t PeerTickOffs() const;

            std::unique_ptr<PublishedSegment> m_published;  // the server's
            std::unique_ptr<QSharedMemory> m_mem;           // the client's
            Status m_status;
            std::wstring m_name;
            EventCallback m_callback;
            std::int32_t m_pollMs;
            std::int32_t m_timeoutMs;
            double m_queueFactor;
            bool m_isServer;
            Platform::byte* m_pHeader = nullptr;
            Buff m_out;
            Buff m_in;
            std::deque<Item> m_sendQueue;
            std::size_t m_queued = 0;  // bytes of the queue not yet written
            bool m_notifyEmpty = false;
            bool m_recvPaused = false;
            boost::optional<TickInfo> m_tickInfo;
            boost::optional<std::uint32_t> m_lastTick;
            bool m_destroying = false;
            iCore::MsgTimerEx m_timer;
        };

        Transp::Transp(const ProfileBase& profile, bool isServer)
            : m_name(profile.name), m_callback(profile.callback), m_pollMs(profile.pollMs),
              m_timeoutMs(profile.timeoutMs), m_queueFactor(profile.queueFactor), m_isServer(isServer),
              m_timer(iCore::CurrentMsgThread())
        {
            const QString name = Utils::WStringToQString(m_name);
            ESS_ASSERT(!name.isEmpty());
        }

        Transp::~Transp()
        {
            m_destroying = true;
            Disconnect(L"dtor", false);
            m_sendQueue.clear();
            m_out = Buff();
            m_in = Buff();
            m_pHeader = nullptr;
            m_published.reset();
            m_mem.reset();
        }

        void Transp::CreateSegment(std::uint32_t toClientSize, std::uint32_t toServerSize)
        {
            // The sizes are the program's own: rings that cannot hold a byte
            // or a segment beyond what Qt can make are mistakes of the caller.
            ESS_ASSERT(toClientSize >= 2 && toServerSize >= 2);
            const std::uint64_t size = Segment::Size(toClientSize, toServerSize);
            ESS_ASSERT(size <= INT_MAX);
            // The header is complete before a client can find the segment.
            // The segment is the one just made here: memory missing or
            // smaller than asked is a fault of the layer below, fatal under
            // the texts that name the header and the segment's size.
            const auto init = [&](void* data, int made) {
                if (data == nullptr) ESS_HALT(L"m_pHeader");
                if (static_cast<std::uint64_t>(made) < size) ESS_HALT(L"m_mem.size() >= size");
                std::memset(data, 0, static_cast<std::size_t>(made));
                Segment::Store(data, Segment::c_offsMagic, Segment::c_magic);
                Segment::Store(data, Segment::c_offsToClientSize, toClientSize);
                Segment::Store(data, Segment::c_offsToServerSize, toServerSize);
            };
            QString error;
            m_published = PublishedSegment::Create(Utils::WStringToQString(m_name), static_cast<int>(size), init, error);
            if (!m_published)
            {
                MemInitError(error);
                return;
            }
            m_pHeader = static_cast<Platform::byte*>(m_published->Data());
            m_out = Buff(m_pHeader + Segment::c_offsRing1, toClientSize, true);
            m_in = Buff(m_pHeader + Segment::Ring2Offset(toClientSize), toServerSize, false);
            m_timer.Start([this] { ProcessTicks(); }, m_pollMs, true);
        }

        void Transp::AttachToSegment()
        {
            m_mem = SegmentOpen::ForName(Utils::WStringToQString(m_name));
            if (!m_mem->attach(QSharedMemory::ReadWrite))
            {
                MemInitError(m_mem->errorString());
                return;
            }
            m_pHeader = static_cast<Platform::byte*>(m_mem->data());
            ESS_ASSERT(m_pHeader);
            // Everything below comes from another process: nothing is read
            // beyond the segment and nothing is written before it is checked.
            const std::uint64_t size = static_cast<std::uint64_t>(m_mem->size());
            if (size < Segment::c_overhead)
            {
                Refuse(L"bad segment size");
                return;
            }
            if (Segment::Load(m_pHeader, Segment::c_offsMagic) != Segment::c_magic)
            {
                Disconnect(L"wrong magic", true);
                return;
            }
            const std::uint32_t toClient = Segment::Load(m_pHeader, Segment::c_offsToClientSize);
            const std::uint32_t toServer = Segment::Load(m_pHeader, Segment::c_offsToServerSize);
            if (toClient < 2 || toServer < 2 || Segment::Size(toClient, toServer) > size)
            {
                Refuse(L"bad segment size");
                return;
            }
            m_out = Buff(m_pHeader + Segment::Ring2Offset(toClient), toServer, true);
            m_in = Buff(m_pHeader + Segment::c_offsRing1, toClient, false);
            if (!m_out.OwnIndexValid() || !m_in.OwnIndexValid())
            {
                Refuse(L"bad index");
                return;
            }
            // One segment serves one client: a second one would share the
            // rings and corrupt both streams.
            const std::uint32_t flag = Segment::CompareExchange(m_pHeader, Segment::c_offsAttachFlag,
                                                                Segment::c_flagNoClient, Segment::c_flagAttached);
            if (flag != Segment::c_flagNoClient)
            {
                Refuse(L"segment in use");
                return;
            }
            GoesConnected();
            m_timer.Start([this] { ProcessTicks(); }, m_pollMs, true);
        }

        void Transp::MemInitError(const QString& reason)
        {
            const std::wstring text = fmt::format(L"unable to {} memory, name '{}': {}",
                                                  m_isServer ? L"create" : L"attach to", m_name,
                                                  reason.toStdWString());
            Disconnect(text, true);
        }

        void Transp::Refuse(const std::wstring& text)
        {
            m_out = Buff();
            m_in = Buff();
            m_pHeader = nullptr;
            m_mem->detach();
            Disconnect(text, true);
        }

        std::size_t Transp::OwnTickOffs() const
        {
            return m_isServer ? Segment::c_offsServerTick : Segment::c_offsClientTick;
        }

        std::size_t Transp::PeerTickOffs() const
        {
            return m_isServer ? Segment::c_offsClientTick : Segment::c_offsServerTick;
        }

        // Only a change of the tick counts on the other side, so a clock that
        // stands still or is set back must still give a new value.
        std::uint32_t Transp::NextTick()
        {
            std::uint32_t tick = Platform::GetSystemTickCount();
            if (m_lastTick && tick == *m_lastTick)
            {
                ++tick;
            }
            m_lastTick = tick;
            return tick;
        }

        void Transp::GoesConnected()
        {
            m_tickInfo = TickInfo{Clock::now(), Segment::Load(m_pHeader, PeerTickOffs())};
            if (m_status.state != Status::Connected)
            {
                m_status = Status{Status::Connected, L""};
                Announce(Event{Event::StateChanged, {}});
            }
        }

        void Transp::ProcessTicks()
        {
            const Status::State state = m_status.state;
            const std::uint32_t flag = Segment::Load(m_pHeader, Segment::c_offsAttachFlag);
            if (state == Status::Initial && flag == Segment::c_flagAttached)
            {
                GoesConnected();
                return;
            }
            if (state != Status::Connected)
            {
                return;
            }
            // At the other side's end what it wrote before is still taken,
            // paused or not, and announced ahead of the end: nothing more
            // will come, and the ring is not read again.
            if (flag != Segment::c_flagAttached)
            {
                if (TakeIncoming(true))
                {
                    Disconnect(L"Disc by header value", false);
                }
                return;
            }
            ESS_ASSERT(m_tickInfo);
            Segment::Store(m_pHeader, OwnTickOffs(), NextTick());
            const std::uint32_t peerTick = Segment::Load(m_pHeader, PeerTickOffs());
            const Clock::time_point now = Clock::now();
            bool timedOut = false;
            if (peerTick != m_tickInfo->peerTick)
            {
                m_tickInfo = TickInfo{now, peerTick};
            }
            else
            {
                timedOut = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_tickInfo->changedAt).count() >
                           m_timeoutMs;
            }
            if (TrySend() && TakeIncoming(timedOut) && timedOut)
            {
                Disconnect(L"Disc timeout", false);
            }
        }

        bool Transp::TrySend()
        {
            // The other side's read index is looked at once a pass, with or
            // without anything to send, and the queue is written against
            // the value looked at.
            if (!m_out.TakePeerIndex())
            {
                Disconnect(L"bad index", true);
                return false;
            }
            // An empty queue is announced as soon as its last byte is in the
            // ring, even when that filled the ring.
            while (!m_sendQueue.empty())
            {
                const std::uint32_t room = m_out.BytesForWrite();
                if (room == 0)
                {
                    return true;
                }
                Item& item = m_sendQueue.front();
                const std::size_t rest = item.bytes.Size() - item.offset;
                const std::uint32_t part = rest > room ? room : static_cast<std::uint32_t>(rest);
                if (part > 0)
                {
                    m_out.Write(item.bytes.Data() + item.offset, part);
                }
                m_queued -= part;
                item.offset += part;
                if (item.offset == item.bytes.Size())
                {
                    m_sendQueue.pop_front();
                }
            }
            if (m_notifyEmpty)
            {
                m_notifyEmpty = false;
                Announce(Event{Event::SendBuffEmpty, {}});
            }
            return true;
        }

        bool Transp::TakeIncoming(bool atTheEnd)
        {
            if (!m_in.TakePeerIndex())
            {
                Disconnect(L"bad index", true);
                return false;
            }
            const std::uint32_t waiting = m_in.BytesForRead();
            if (waiting > 0 && (!m_recvPaused || atTheEnd))
            {
                Announce(Event{Event::Data, m_in.Read(waiting)});
            }
            return true;
        }

        void Transp::Send(const Utils::ByteArray& data)
        {
            if (m_status.state != Status::Connected)
            {
                Disconnect(fmt::format(L"Sending data in a wrong state '{}'",
                                       Utils::WidenBytes(Status::StateName(m_status.state))),
                           true);
                return;
            }
            if (data.Size() > SendRoom())
            {
                Disconnect(L"send queue limit", true);
                return;
            }
            // An empty item too is queued: it is written, as nothing, once
            // the ring has room, and its sender hears that the queue is empty.
            m_notifyEmpty = true;
            m_sendQueue.push_back(Item{data, 0});
            m_queued += data.Size();
            TrySend();
        }

        std::size_t Transp::SendRoom() const
        {
            const double limit = static_cast<double>(m_out.Size()) * m_queueFactor;
            const double queued = static_cast<double>(m_queued);
            return limit > queued ? static_cast<std::size_t>(limit - queued) : 0;
        }

        void Transp::Disconnect(const std::wstring& text, bool isError)
        {
            m_timer.Stop();
            if (m_pHeader != nullptr)
            {
                Segment::Store(m_pHeader, Segment::c_offsAttachFlag, Segment::c_flagLeft);
            }
            const Status::State state = isError ? Status::Error : Status::Disconnected;
            if (state != m_status.state)
            {
                m_status = Status{state, text};
                Announce(Event{Event::StateChanged, {}});
            }
        }

        void Transp::Announce(const Event& event)
        {
            if (m_destroying)
            {
                return;  // nobody is left to hear it
            }
            PutFunctor([this, event] {
                ESS_ASSERT(m_callback);
                m_callback(event);
            });
        }
    }

    std::unique_ptr<ITransp> CreateServer(const ServerProfile& profile)
    {
        auto transp = std::make_unique<Transp>(profile, true);
        transp->CreateSegment(profile.toClientSize, profile.toServerSize);
        return transp;
    }

    std::unique_ptr<ITransp> CreateClient(const ClientProfile& profile)
    {
        auto transp = std::make_unique<Transp>(profile, false);
        transp->AttachToSegment();
        return transp;
    }
}
