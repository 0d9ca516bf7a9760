#include "VdiCommon/MbcAdapter.h"

#include "AppUtils/AppConfig.h"
#include "SessTranspLayer/StlConnection.h"
#include "Utils/BoolFromStr.h"
#include "Utils/BoundedQueue.h"
#include "Utils/OptionsMap.h"
#include "Utils/SafeRef.h"
#include "Utils/StringUtils.h"
#include "Utils/ThreadContextChecker.h"
#include "VdiCommon/ChannelWriter.h"
#include "VdiCommon/PacketLossEmulator.h"
#include "VdiCommon/RoadBounds.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <exception>
#include <utility>
#include <vector>

namespace VdiCommon
{
    namespace
    {
        using MediaBridgeControl::MbcTranspState;
        using MediaBridgeControl::TranspState;
        using SessTranspLayer::DiscCause;
        using SessTranspLayer::SrcId;

        constexpr std::uint32_t c_respTimeoutMs = 8000;
        constexpr std::uint32_t c_pingPeriodMs = 12000;
        constexpr std::uint32_t c_fragmentTimeoutMs = 1200;

        // A raw key of config.ini; nothing when the key is absent or no
        // configuration is loaded.
        boost::optional<std::string> RawKey(const std::string& key)
        {
            if (!AppUtils::AppConfigInstanceInitialized())
            {
                return boost::none;
            }
            return AppUtils::AppConfigInstance().GetRawValue(key);
        }

        // A decimal number of at most 18 digits, else nothing.
        boost::optional<std::uint64_t> Decimal(const std::string& text)
        {
            const std::string t = Utils::TrimStr(text);
            if (t.empty() || t.size() > 18)
            {
                return boost::none;
            }
            std::uint64_t value = 0;
            for (char c : t)
            {
                if (!std::isdigit(static_cast<unsigned char>(c)))
                {
                    return boost::none;
                }
                value = value * 10 + static_cast<std::uint64_t>(c - '0');
            }
            return value;
        }

        class MbcAdapter : public iCore::MsgObject,
                           public MediaBridgeControl::IMbcTransp,
                           public SessTranspLayer::IStl2Owner,
                           public SessTranspLayer::IStlTransport,
                           public ILowLevelTransportEvents,
                           public virtual Utils::SafeRefServer
        {
        public:
            explicit MbcAdapter(const MbcAdapterEnv& env);
            ~MbcAdapter() override = default;

            // IMbcTransp
            void SendData(const Utils::ByteArray& data) override;
            MbcTranspState GetState() const override;
            void Disconnect(bool restart) override;
            TranspState GetStateKind() const override;
            bool HasSendRoom() const override;
            void PauseRecv(bool paused) override;
            bool ReportsSendDone() const override;
            void AbandonSends() override;

            // IStl2Owner
            void Connected(SrcId id) override;
            void ReceiveData(const Utils::ByteArray& data, SrcId id) override;
            void Disconnected(DiscCause cause, SrcId id) override;
            void SendRoom(SrcId id) override;
            void SendDone(std::size_t written, std::size_t lost, SrcId id) override;

            // IStlTransport
            void SetUser(SessTranspLayer::IStlTransport2Owner& owner) override;
            void Send(const Utils::ByteArray& packet) override;
            bool IsConnected() const override;
            bool CanSend(std::size_t chunks) const override;
            std::size_t UnwrittenChunks() const override;
            std::uint64_t ChunksTaken() const override;

            // ILowLevelTransportEvents
            void OnConnected(bool connected, std::size_t maxPacketSize) override;
            void OnDataRecv(const Utils::ByteArray& packet) override;
            void OnSendRoom() override;
            void OnRecvOverflow() override;

        private:
            void ReadLossOption();
            std::size_t EffectivePacketSize(std::size_t reported);
            void SetupStlConnection(std::size_t maxPackSize);
            void OnWriteFailed();
            void OnWriterRoom();
            // What became of a chunk, told to the engine of the moment.
            void OnChunkFate(std::uint64_t chunk, SessTranspLayer::ChunkFate fate);
            void SetState(TranspState state, bool posted);
            bool IsStlTransport2OwnerSet() const { return m_pIStlTransp2Owner != nullptr; }
            bool PacketLogOn() const { return m_log.Active(m_packetTag.Level()); }
            // Posts `run` unless a post of it is still to run (`pending`).
            void PostOnce(bool& pending, void (MbcAdapter::*run)());
            void HoldReceived(const Utils::ByteArray& data);
            void PostDrain();
            void DrainHeld();
            // Lets a channel this adapter paused read on.
            void ResumeChannel();
            // The owner hears of the sends accounted for, in a message of its own.
            void PostSendDone();
            void DeliverSendsDone();

            // Every entry runs on the owner's thread; destruction may not, on
            // a relaxed message thread.
            Utils::ThreadContextChecker m_thread{false};
            ZevLogV2::Log m_log;
            ZevLogV2::Tag m_packetTag;
            bool m_isServer;
            boost::optional<std::size_t> m_packetSizeLimit;
            MediaBridgeControl::IMbcTranspEvents& m_events;
            PacketLossEmulator m_dropper;
            std::vector<std::uint32_t> m_reconnectDelays;
            std::size_t m_reconnectIndex = 0;
            TranspState m_state;
            std::wstring m_stateText;
            std::wstring m_details;
            // Declared before the channel, which calls back into it until
            // the channel is destroyed.
            ChannelWriter m_writer;
            std::unique_ptr<ILowLevelTransport> m_llTransport;
            std::unique_ptr<SessTranspLayer::StlConnection> m_stlConnection;
            std::size_t m_maxPacketSize = 0;
            bool m_autoReconnect;
            SessTranspLayer::IStlTransport2Owner* m_pIStlTransp2Owner = nullptr;
            bool m_llConnected = false;
            bool m_reconnectOnDisc = false;
            // Received data held while the owner paused receiving, in order,
            // each unit with the count of the channel's packets it needed.
            // Its "no room" pauses the channel, its "room again" lets it
            // read on.
            struct HeldUnit
            {
                Utils::ByteArray data;
                std::uint64_t packets;
            };
            bool m_recvPaused = false;
            Utils::BoundedQueue<HeldUnit> m_recvHeld;
            bool m_channelPaused = false;  // asked the channel to make the peer wait, until the hold has room again
            bool m_drainPosted = false;
            // What became of the owner's sends, in order: runs of {written, lost}.
            std::deque<std::pair<std::size_t, std::size_t>> m_sendsDone;
            bool m_sendsDonePosted = false;
            std::uint64_t m_channelPackets = 0;  // delivered by the channel so far
            std::uint64_t m_passedOnUpTo = 0;    // of them, reported passed on while it is paused
        };

        MbcAdapter::MbcAdapter(const MbcAdapterEnv& env)
            : iCore::MsgObject(env.m_thread),
              m_log(env.m_log, "MbcAdapter", false, ZevLogV2::ChildrenDetach::Forbid),
              m_packetTag(16, "packet"),
              m_isServer(env.m_isServer),
              m_packetSizeLimit(env.m_packetSizeLimit),
              m_events(env.m_events),
              m_dropper(m_log, [] { return PacketLossEmulator::Clock::now(); }),
              m_reconnectDelays{50, 100, 250, 500, 1000, 3000, 12000},
              m_writer(env.m_thread, m_log, m_packetTag,
                       ChannelWriter::Events{
                           [this] { OnWriteFailed(); }, [this] { OnWriterRoom(); },
                           [this](std::uint64_t chunk) { OnChunkFate(chunk, SessTranspLayer::ChunkFate::Written); },
                           [this](std::uint64_t chunk) { OnChunkFate(chunk, SessTranspLayer::ChunkFate::Lost); }}),
              m_autoReconnect(env.m_autoReconnect),
              m_recvHeld(RoadBounds::c_recvHold, RoadBounds::c_recvHoldRoomAgain)
        {
            ReadLossOption();
            ESS_ASSERT(env.m_createFn);
            m_llTransport = env.m_createFn(LlEnvToCreate{env.m_thread, env.m_log, *this});
            m_writer.SetChannel(m_llTransport.get());
            if (m_llTransport)
            {
                m_log.Add(*ZevLogV2::g_info, "Starting low level transport; is server {}, auto-reconnect {}",
                          m_isServer, m_autoReconnect);
                m_llTransport->Start();
            }
            else
            {
                m_log.Add(*ZevLogV2::g_info, "Cannot create low level transport");
                SetState(TranspState::FatalError, true);
            }
        }

        // A malformed option is refused with a warning; it never ends the host.
        void MbcAdapter::ReadLossOption()
        {
            const boost::optional<std::string> text = RawKey("MbcAdapterLoss");
            if (!text)
            {
                return;
            }
            try
            {
                const Utils::OptionsMap items = Utils::ParseOptionsMapCont<Utils::OptionsMap>(*text);
                const auto after = items.find("dropAfterSec");
                const auto whole = items.find("dropWholePack");
                const boost::optional<std::uint64_t> seconds =
                    after == items.end() ? boost::none : Decimal(after->second);
                const boost::optional<bool> wholePack =
                    whole == items.end() ? boost::none : Utils::BoolFromStr(whole->second);
                if (!seconds || *seconds > 0x7FFFFFFF || !wholePack)
                {
                    m_log.Add(*ZevLogV2::g_warning, "MbcAdapterLoss '{}' ignored: needs dropAfterSec and dropWholePack",
                              *text);
                    return;
                }
                m_dropper.Enable(static_cast<std::int32_t>(*seconds), *wholePack);
            }
            catch (const std::exception& e)
            {
                m_log.Add(*ZevLogV2::g_warning, "MbcAdapterLoss '{}' ignored: {}", *text, e.what());
            }
        }

        // ---- the channel ----

        std::size_t MbcAdapter::EffectivePacketSize(std::size_t reported)
        {
            std::size_t size = reported;
            if (m_packetSizeLimit && *m_packetSizeLimit < size)
            {
                size = *m_packetSizeLimit;
            }
            if (const boost::optional<std::string> text = RawKey("MbcAdapterMaxPacketSize"))
            {
                // Only a number from 1 up can bound the size; 0 would stop
                // every packet.
                const boost::optional<std::uint64_t> value = Decimal(*text);
                if (!value || *value == 0)
                {
                    m_log.Add(*ZevLogV2::g_warning, "MbcAdapterMaxPacketSize '{}' ignored", *text);
                }
                else if (*value < size)
                {
                    size = static_cast<std::size_t>(*value);
                }
            }
            return size;
        }

        void MbcAdapter::OnConnected(bool connected, std::size_t maxPacketSize)
        {
            m_thread.Assert();
            const std::size_t size = EffectivePacketSize(maxPacketSize);
            m_log.Add(*ZevLogV2::g_info, "LL transport event {}, maxPackSz: {}{}", connected ? "EvTrConn" : "EvTrDisc",
                      size, size != maxPacketSize ? " (tweaked)" : "");
            if (connected == m_llConnected)
            {
                m_log.Add(*ZevLogV2::g_warning, "Double LL transport event!");
                return;
            }
            m_llConnected = connected;
            // A loss that a failed write reported already is not reported again.
            bool lossIsNews = false;
            if (connected)
            {
                SetupStlConnection(size);
            }
            else
            {
                lossIsNews = m_writer.ChannelLost();
            }
            if (m_pIStlTransp2Owner == nullptr)
            {
                m_log.Add(*ZevLogV2::g_error, "IStlTransportOwner not set. Low level transport event is lost");
                return;
            }
            if (connected)
            {
                m_pIStlTransp2Owner->OnConnected();
                m_writer.SetConnected(true);
            }
            else if (lossIsNews)
            {
                m_pIStlTransp2Owner->OnError(L"MbcLowLevelTransportEvents disc");
            }
        }

        void MbcAdapter::SetupStlConnection(std::size_t maxPackSize)
        {
            ESS_ASSERT(maxPackSize > 0);
            if (maxPackSize == m_maxPacketSize)
            {
                m_log.Add(*ZevLogV2::g_info, "SetupStlConnection ignored because packet size is not changed");
                return;
            }
            m_log.Add(*ZevLogV2::g_info, "Init StlConnection on {}, maxPacketSize: {}, respTimeout: {}",
                      m_isServer ? "Server" : "Client", maxPackSize, c_respTimeoutMs);
            SessTranspLayer::StlConnectionParam param;
            param.isClient = m_isServer ? 0 : 1;
            param.maxPacketSize = maxPackSize;
            param.respTimeoutMs = c_respTimeoutMs;
            param.pingPeriodMs = c_pingPeriodMs;
            param.fragmentTimeoutMs = c_fragmentTimeoutMs;
            param.unsentBound = RoadBounds::c_sessionUnsent;
            m_pIStlTransp2Owner = nullptr;
            // An owner that waits for room would wait for the old engine.
            const bool roomOwed = m_stlConnection && !m_stlConnection->HasSendRoom();
            if (m_stlConnection)
            {
                // The owner hears now what became of the sends it still
                // holds. A chunk still on its way has no fate yet (a channel
                // may answer the writes it held after its reports): its send
                // counts as lost, even when the host answers "Ok" later; that
                // answer reaches the new engine, which ignores the chunks of
                // the old one.
                m_stlConnection->AbandonSends();
            }
            // The new engine is made while the old one still exists (which
            // sends nothing and calls nobody from now on), so its log node
            // takes a numbered name beside the old one's; then it replaces it.
            m_stlConnection = std::make_unique<SessTranspLayer::StlConnection>(param, m_log, *this, *this);
            m_maxPacketSize = maxPackSize;
            // The old engine's session ended with it, and the error it had
            // still to handle went with it.
            m_writer.SessionEnded();
            if (roomOwed)
            {
                PutFunctor([this] { m_events.OnSendRoom(); });
            }
        }

        void MbcAdapter::OnDataRecv(const Utils::ByteArray& packet)
        {
            m_thread.Assert();
            ++m_channelPackets;
            if (packet.IsEmpty())
            {
                m_log.Add(*ZevLogV2::g_warning, "OnDataRecv ignored, data is empty");
                return;
            }
            if (PacketLogOn())
            {
                m_log.Add(m_packetTag, "Packet received [{}] {{ {} }}", packet.Size(), packet.ToString(0, 0));
            }
            if (m_pIStlTransp2Owner == nullptr)
            {
                m_log.Add(*ZevLogV2::g_warning, "OnDataRecv ignored, m_pIStlTransp2Owner = 0");
                return;
            }
            if (m_dropper.IsEnabled() && m_dropper.DropPacket(packet))
            {
                return;
            }
            m_pIStlTransp2Owner->OnDataReceived(packet);
        }

        void MbcAdapter::OnSendRoom()
        {
            m_thread.Assert();
            m_writer.OnChannelRoom();
        }

        // ---- the session engine's transport ----

        void MbcAdapter::SetUser(SessTranspLayer::IStlTransport2Owner& owner)
        {
            m_thread.Assert();
            ESS_ASSERT(!IsStlTransport2OwnerSet());
            m_pIStlTransp2Owner = &owner;
        }

        void MbcAdapter::Send(const Utils::ByteArray& data)
        {
            m_thread.Assert();
            ESS_ASSERT(!data.IsNull());
            ESS_ASSERT(!data.IsEmpty());
            ESS_ASSERT(data.Size() <= m_maxPacketSize);
            m_writer.Take(data, m_maxPacketSize);
        }

        // The engine reads it when it is made, inside the channel's report
        // that it is connected. A loss holds the writer back until the
        // session's end (ChannelWriter::SessionEnded), not the channel's
        // state: an engine made after one starts as the first did.
        bool MbcAdapter::IsConnected() const
        {
            m_thread.Assert();
            return m_llConnected;
        }

        bool MbcAdapter::CanSend(std::size_t chunks) const
        {
            m_thread.Assert();
            return m_writer.CanTake(chunks);
        }

        std::size_t MbcAdapter::UnwrittenChunks() const
        {
            m_thread.Assert();
            return m_writer.Unwritten();
        }

        std::uint64_t MbcAdapter::ChunksTaken() const
        {
            m_thread.Assert();
            return m_writer.Taken();
        }

        // Only a failed write is a transport error: a full queue or a
        // cancelled write is written again by the writer.
        void MbcAdapter::OnWriteFailed()
        {
            m_thread.Assert();
            if (m_pIStlTransp2Owner != nullptr)
            {
                m_pIStlTransp2Owner->OnError(L"Unrecoverable ll-transport error.");
            }
        }

        void MbcAdapter::OnWriterRoom()
        {
            m_thread.Assert();
            if (m_pIStlTransp2Owner != nullptr)
            {
                m_pIStlTransp2Owner->OnSendRoom();
            }
        }

        // The engine of the moment; it ignores the chunks an engine before
        // it handed over.
        void MbcAdapter::OnChunkFate(std::uint64_t chunk, SessTranspLayer::ChunkFate fate)
        {
            m_thread.Assert();
            if (m_pIStlTransp2Owner != nullptr)
            {
                m_pIStlTransp2Owner->OnChunkFate(chunk, fate);
            }
        }

        // ---- the session engine's owner ----

        void MbcAdapter::Connected(SrcId id)
        {
            m_thread.Assert();
            m_log.Add(*ZevLogV2::g_info, "Connected: {0:#x}", id);
            m_reconnectIndex = 0;
            SetState(TranspState::Connected, false);
        }

        void MbcAdapter::ReceiveData(const Utils::ByteArray& data, SrcId id)
        {
            m_thread.Assert();
            m_log.Add(*ZevLogV2::g_info, "ReceiveData, size: {}, id: {:#x}", data.Size(), id);
            // What came before is still held: this waits behind it.
            if (m_recvPaused || !m_recvHeld.Empty())
            {
                HoldReceived(data);
                return;
            }
            m_events.OnRecvData(data);
        }

        void MbcAdapter::SendRoom(SrcId)
        {
            m_thread.Assert();
            m_events.OnSendRoom();
        }

        void MbcAdapter::SendDone(std::size_t written, std::size_t lost, SrcId)
        {
            m_thread.Assert();
            if (lost > 0)
            {
                m_log.Add(*ZevLogV2::g_warning, "Sends lost with the session: {}", lost);
            }
            if (!m_sendsDone.empty() && m_sendsDone.back().second == 0)
            {
                m_sendsDone.back().first += written;
                m_sendsDone.back().second = lost;
            }
            else if (!m_sendsDone.empty() && written == 0)
            {
                m_sendsDone.back().second += lost;
            }
            else
            {
                m_sendsDone.emplace_back(written, lost);
            }
            PostSendDone();
        }

        void MbcAdapter::PostOnce(bool& pending, void (MbcAdapter::*run)())
        {
            if (pending)
            {
                return;
            }
            pending = true;
            PutFunctor([this, &pending, run] {
                pending = false;
                (this->*run)();
            });
        }

        void MbcAdapter::PostSendDone()
        {
            PostOnce(m_sendsDonePosted, &MbcAdapter::DeliverSendsDone);
        }

        void MbcAdapter::DeliverSendsDone()
        {
            std::deque<std::pair<std::size_t, std::size_t>> done;
            done.swap(m_sendsDone);
            for (const auto& [written, lost] : done)
            {
                m_events.OnSendDone(written, lost);
            }
        }

        // The owner is about to destroy the transport, and hears now of every
        // send: only what the channel's host took counts as written. Nothing
        // more reaches the channel; the channel answers every write on its
        // way (ILowLevelTransport rule 8), and those answers reach the engine
        // (a failed one as a transport error, whose handling is posted and
        // goes with the engine); what is still unanswered then is lost.
        void MbcAdapter::AbandonSends()
        {
            m_thread.Assert();
            m_writer.Abandon();
            if (m_llTransport)
            {
                m_llTransport->AbandonWrites();
            }
            if (m_stlConnection)
            {
                m_stlConnection->AbandonSends();
            }
            DeliverSendsDone();
        }

        // ---- pausing what is received ----

        void MbcAdapter::PauseRecv(bool paused)
        {
            m_thread.Assert();
            if (paused == m_recvPaused)
            {
                return;
            }
            m_recvPaused = paused;
            if (!paused)
            {
                PostDrain();
            }
        }

        void MbcAdapter::HoldReceived(const Utils::ByteArray& data)
        {
            m_recvHeld.Push({data, m_channelPackets}, data.Size());
            if (!m_recvHeld.HasRoom() && m_recvHeld.NoteNoRoom())
            {
                m_log.Add(*ZevLogV2::g_warning, "Received data held: {} packets, {} bytes; the channel is paused",
                          m_recvHeld.Size(), m_recvHeld.Bytes());
                m_channelPaused = true;
                m_passedOnUpTo = m_channelPackets;
                if (m_llTransport)
                {
                    m_llTransport->PauseRecv(true);
                }
            }
        }

        // Delivered from a message of its own, never inside the owner's
        // PauseRecv call.
        void MbcAdapter::PostDrain()
        {
            PostOnce(m_drainPosted, &MbcAdapter::DrainHeld);
        }

        void MbcAdapter::DrainHeld()
        {
            // The owner may pause again in any delivery.
            m_recvHeld.PopWhile([this](const HeldUnit&) { return !m_recvPaused; },
                                 [this](HeldUnit unit) {
                                     m_events.OnRecvData(unit.data);
                                     // A paused channel counts its packets as held until
                                     // they are passed on, and every unit as its reader's
                                     // progress.
                                     if (m_channelPaused && m_llTransport)
                                     {
                                         const std::uint64_t upTo = std::max(unit.packets, m_passedOnUpTo);
                                         m_llTransport->RecvPassedOn(static_cast<std::size_t>(upTo - m_passedOnUpTo));
                                         m_passedOnUpTo = upTo;
                                     }
                                 });
            if (m_recvHeld.TakeRoomAgain())
            {
                m_log.Add(*ZevLogV2::g_info, "Received data held: {} packets; the channel reads on",
                          m_recvHeld.Size());
                ResumeChannel();
            }
        }

        void MbcAdapter::ResumeChannel()
        {
            if (!m_channelPaused) return;
            m_channelPaused = false;
            if (m_llTransport)
            {
                m_llTransport->PauseRecv(false);
            }
        }

        // The channel dropped the peer's data past its bound: what is held
        // here belongs to the same session and goes too, and the session is
        // reset as for any transport error.
        void MbcAdapter::OnRecvOverflow()
        {
            m_thread.Assert();
            m_recvHeld.Clear();
            m_recvHeld.ForgetFlow();
            ResumeChannel();
            if (m_pIStlTransp2Owner != nullptr)
            {
                m_pIStlTransp2Owner->OnError(L"Received data beyond the channel's bound.");
            }
        }

        void MbcAdapter::Disconnected(DiscCause cause, SrcId id)
        {
            m_thread.Assert();
            m_log.Add(*ZevLogV2::g_info, "Disconnected: {}, cause: {}", id, cause.ToString());
            // A loss that ended it is behind: the writer writes again.
            m_writer.SessionEnded();
            SetState(TranspState::Disconnected, false);
            if (!m_reconnectOnDisc && !m_autoReconnect)
            {
                return;
            }
            const std::uint32_t delay = m_reconnectDelays[m_reconnectIndex];
            if (m_reconnectIndex + 1 < m_reconnectDelays.size())
            {
                ++m_reconnectIndex;
            }
            m_reconnectOnDisc = false;
            m_log.Add(*ZevLogV2::g_info, "Trying to reconnect in {} ms", delay);
            PutFunctor(
                [this] {
                    if (m_stlConnection)
                    {
                        m_stlConnection->Connect();
                    }
                },
                static_cast<int>(delay), false);
        }

        // ---- the owner ----

        void MbcAdapter::SendData(const Utils::ByteArray& data)
        {
            m_thread.Assert();
            if (!m_stlConnection)
            {
                m_log.Add(*ZevLogV2::g_warning, "Try to SendData to a IMbcTransp that is not created");
                SendDone(0, 1, 0);
                return;
            }
            if (!m_stlConnection->IsConnected())
            {
                m_log.Add(*ZevLogV2::g_warning, "Try to SendData to a IMbcTransp that in not connected state");
            }
            // Without a session the engine drops it and accounts for it, in order.
            m_stlConnection->Send(data);
        }

        void MbcAdapter::Disconnect(bool restart)
        {
            m_thread.Assert();
            if (!m_stlConnection)
            {
                m_log.Add(*ZevLogV2::g_warning, "Try to Disconnect when there is no stlConnection");
                return;
            }
            m_log.Add(*ZevLogV2::g_info, "Disconnect by command");
            m_reconnectOnDisc = restart;
            m_stlConnection->Disconnect();
        }

        TranspState MbcAdapter::GetStateKind() const
        {
            m_thread.Assert();
            return m_state;
        }

        bool MbcAdapter::ReportsSendDone() const
        {
            m_thread.Assert();
            return true;
        }

        bool MbcAdapter::HasSendRoom() const
        {
            m_thread.Assert();
            return !m_stlConnection || m_stlConnection->HasSendRoom();
        }

        MbcTranspState MbcAdapter::GetState() const
        {
            m_thread.Assert();
            MbcTranspState res;
            res.state = m_state;
            res.text = m_stateText;
            res.details = m_stlConnection ? Utils::LocaleStringToUnicode(m_stlConnection->GetStats().ToString())
                                          : m_details;
            return res;
        }

        void MbcAdapter::SetState(TranspState state, bool posted)
        {
            if (state == m_state)
            {
                return;
            }
            m_log.Add(*ZevLogV2::g_info, "State changed from: {}, to: {}", m_state.ToString(), state.ToString());
            m_state = state;
            m_stateText = Utils::LocaleStringToUnicode(state.ToString());
            if (posted)
            {
                PutFunctor([this] { m_events.OnStateChanged(); });
            }
            else
            {
                m_events.OnStateChanged();
            }
        }
    }

    std::unique_ptr<MediaBridgeControl::IMbcTransp> CreateTransport(const MbcAdapterEnv& env)
    {
        ESS_ASSERT(env.m_thread.InCurrentThreadContext());
        return std::make_unique<MbcAdapter>(env);
    }
}
