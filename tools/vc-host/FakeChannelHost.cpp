/*
 * Answers the plug-in's virtual-channel calls from a script and sends host events back to it. The
 * static entry points reach the one host through Instance() and, closes aside, lead into DoInit,
 * DoOpen and DoWrite, which store the registered callback, choose a result code and record the
 * call. In the other direction the Fire functions copy the callback under m_mutex and call it
 * after unlocking, because a callback may call straight back into the host and the mutex is not
 * recursive. Init must come before events, and a successful open before writes or messages; a
 * disconnection or Reset ends the open handle.
 */
#include "FakeChannelHost.h"

#include <cstring>
#include <fmt/format.h>

namespace FakeChannelHost
{
    namespace
    {
        // Calls the plug-in's plain callback, or else its extended one (whose
        // leading user parameter the plug-in gave as null).
        template<class TPlain, class TEx, class... TArgs>
        void CallEither(TPlain plain, TEx ex, TArgs... args)
        {
            // With neither callback registered the event is dropped silently, so firing before
            // Init or Open does no harm.
            if (plain != nullptr)
            {
                plain(args...);
            }
            else if (ex != nullptr)
            {
                ex(nullptr, args...);
            }
        }

        std::string ChannelName(const char* name)
        {
            // The length is bounded because the name sits in a fixed-size field and may lack its
            // terminator; a plain string constructor would then read past it.
            return name == nullptr ? std::string("<null>") : std::string(name, strnlen(name, libVMware::CHANNEL_NAME_LEN + 1));
        }
    }

    namespace
    {
        // A table of either form: both hold their four functions in the same places.
        template<class TTable, class TInit, class TOpen, class TClose, class TWrite>
        void WriteTable(unsigned char* bytes, const TableSpec& spec, TInit init, TOpen open, TClose close, TWrite write)
        {
            TTable t{};
            // Taken from the spec and not from sizeof, so a test can announce a size that differs
            // from what is really filled in.
            t.cbSize = spec.cbSize;
            t.protocolVersion = libVMware::VIRTUAL_CHANNEL_VERSION_WIN2000;
            t.pVirtualChannelInit = spec.nullInit ? nullptr : init;
            t.pVirtualChannelOpen = spec.nullOpen ? nullptr : open;
            t.pVirtualChannelClose = spec.nullClose ? nullptr : close;
            t.pVirtualChannelWrite = spec.nullWrite ? nullptr : write;
            std::memcpy(bytes, &t, sizeof t);
        }
    }

    Table::Table(const TableSpec& spec)
    {
        if (spec.form == Form::Plain)
        {
            WriteTable<libVMware::CHANNEL_ENTRY_POINTS>(m_bytes, spec, &Host::VirtualChannelInit,
                                                        &Host::VirtualChannelOpen, &Host::VirtualChannelClose,
                                                        &Host::VirtualChannelWrite);
        }
        else
        {
            WriteTable<libVMware::_CHANNEL_ENTRY_POINTS_EX>(m_bytes, spec, &Host::VirtualChannelInitEx,
                                                            &Host::VirtualChannelOpenEx, &Host::VirtualChannelCloseEx,
                                                            &Host::VirtualChannelWriteEx);
        }
        // The magic counts only if it lies wholly inside the announced size: at offset 40 with 4
        // bytes that means cbSize of 44 or more. It is written after the table, whose copy covers
        // the bytes before it.
        if (spec.cbSize >= libVMware::c_entryPointsMagicOffset + sizeof(UINT))
        {
            std::memcpy(m_bytes + libVMware::c_entryPointsMagicOffset, &spec.magic, sizeof spec.magic);
        }
    }

    Host& Host::Instance()
    {
        static Host host;
        return host;
    }

    // Call it while no write is under way: DoWrite raises m_writesHandedOn in a second locked
    // step, so an older write finishing later would be counted in the fresh state.
    void Host::Reset()
    {
        std::lock_guard lock(m_mutex);
        m_initResult = 0;
        m_openFailCode = 0;
        m_openFailures = 0;
        m_nextOpenHandle = 7;
        m_writeResults.clear();
        m_queueLimit = 0;
        m_queueFullCode = 0;
        // The clock's zero point lies in the past, so DoWrite's time check refuses nothing.
        m_refuseUntil = {};
        m_refuseCode = 0;
        m_refusingAll = false;
        m_duringInit = nullptr;
        m_onWrite = nullptr;
        m_duringWrite = nullptr;
        m_onCall = nullptr;
        m_initHandle = nullptr;
        m_openHandle = 0;
        m_connection = nullptr;
        m_connectionEx = nullptr;
        m_channel = nullptr;
        m_channelEx = nullptr;
        m_recordLimit = SIZE_MAX;
        m_calls.clear();
        m_writes.clear();
        m_refused = 0;
        m_outstanding = 0;
        m_writeCount = 0;
        m_writesHandedOn = 0;
    }

    void Host::SetInitResult(UINT code)
    {
        std::lock_guard lock(m_mutex);
        m_initResult = code;
    }

    // FailOpens(5, 2) after a reset makes two opens return 5; the third succeeds with handle 7 and
    // the fourth with 8, since failed opens use up no handle.
    void Host::FailOpens(UINT code, int times)
    {
        std::lock_guard lock(m_mutex);
        m_openFailCode = code;
        m_openFailures = times;
    }

    void Host::SetNextOpenHandle(UINT handle)
    {
        std::lock_guard lock(m_mutex);
        m_nextOpenHandle = handle;
    }

    void Host::ScriptWriteResults(std::deque<UINT> codes)
    {
        std::lock_guard lock(m_mutex);
        m_writeResults = std::move(codes);
    }

    void Host::SetQueueLimit(std::size_t limit, UINT code)
    {
        std::lock_guard lock(m_mutex);
        m_queueLimit = limit;
        m_queueFullCode = code;
    }

    void Host::RefuseWritesFor(std::chrono::milliseconds duration, UINT code)
    {
        std::lock_guard lock(m_mutex);
        // The steady clock keeps the span right even when the wall clock is changed during a run.
        m_refuseUntil = std::chrono::steady_clock::now() + duration;
        m_refuseCode = code;
    }

    void Host::RefuseAllWrites(bool refusing)
    {
        std::lock_guard lock(m_mutex);
        m_refusingAll = refusing;
    }

    void Host::SetDuringInit(std::function<void()> fn)
    {
        std::lock_guard lock(m_mutex);
        m_duringInit = std::move(fn);
    }

    void Host::SetOnWrite(std::function<void(const Write&)> fn)
    {
        std::lock_guard lock(m_mutex);
        m_onWrite = std::move(fn);
    }

    void Host::SetDuringWrite(std::function<void(const Write&)> fn)
    {
        std::lock_guard lock(m_mutex);
        m_duringWrite = std::move(fn);
    }

    void Host::SetOnCall(std::function<void(const std::string&)> fn)
    {
        std::lock_guard lock(m_mutex);
        m_onCall = std::move(fn);
    }

    void Host::LimitRecords(std::size_t limit)
    {
        std::lock_guard lock(m_mutex);
        m_recordLimit = limit;
        // Trims at once, so that a lowered limit also drops what was recorded before, oldest
        // first.
        TrimLocked(m_calls);
        TrimLocked(m_writes);
    }

    // Needs m_mutex held by the caller. With a limit of 0 each new record is removed again right
    // after it is added.
    template<class T>
    void Host::TrimLocked(std::deque<T>& records) const
    {
        while (records.size() > m_recordLimit) records.pop_front();
    }

    void Host::RecordCallLocked(std::string line)
    {
        // The listener runs before the line is moved into m_calls and trimmed, so it sees every
        // line even when the limit keeps none.
        if (m_onCall)
        {
            m_onCall(line);
        }
        m_calls.push_back(std::move(line));
        TrimLocked(m_calls);
    }

    std::vector<std::string> Host::Calls() const
    {
        std::lock_guard lock(m_mutex);
        return {m_calls.begin(), m_calls.end()};
    }

    std::vector<Write> Host::Writes() const
    {
        std::lock_guard lock(m_mutex);
        return {m_writes.begin(), m_writes.end()};
    }

    std::size_t Host::WriteCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_writeCount;
    }

    std::size_t Host::RefusedCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_refused;
    }

    std::size_t Host::Outstanding() const
    {
        std::lock_guard lock(m_mutex);
        return m_outstanding;
    }

    bool Host::WaitForWrites(std::size_t count, std::chrono::milliseconds limit) const
    {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before sleeping and after each wake-up, so a count already
        // reached returns at once and a spurious wake-up changes nothing. Refused writes count
        // too.
        return m_writeCv.wait_for(lock, limit, [&] { return m_writesHandedOn >= count; });
    }

    bool Host::Registered() const
    {
        std::lock_guard lock(m_mutex);
        // True from the moment a callback is stored, even if the Init call then returns a failure
        // code; only Reset makes it false again.
        return m_connection != nullptr || m_connectionEx != nullptr;
    }

    void* Host::InitHandle() const
    {
        std::lock_guard lock(m_mutex);
        return m_initHandle;
    }

    UINT Host::OpenHandle() const
    {
        std::lock_guard lock(m_mutex);
        return m_openHandle;
    }

    void Host::FireConnection(UINT event, const void* data, UINT dataLength)
    {
        // Other events leave m_channelOrder alone, and the handle and the count of outstanding
        // writes stay as they are.
        if (event != libVMware::CHANNEL_EVENT_DISCONNECTED)
        {
            FireConnectionWithHandle(InitHandle(), event, data, dataLength);
            return;
        }
        std::lock_guard order(m_channelOrder);
        {
            // The handle ends before the plug-in hears of it, so a write made from its disconnect
            // callback already gets c_notOpen. The inner lock is released before the event is
            // fired, since that path takes m_mutex again.
            std::lock_guard lock(m_mutex);
            m_openHandle = 0;
            m_outstanding = 0;
        }
        FireConnectionWithHandle(InitHandle(), event, data, dataLength);
    }

    void Host::FireConnectionWithHandle(void* initHandle, UINT event, const void* data, UINT dataLength)
    {
        libVMware::PCHANNEL_INIT_EVENT_FN plain = nullptr;
        libVMware::PCHANNEL_INIT_EVENT_EX_FN ex = nullptr;
        {
            std::lock_guard lock(m_mutex);
            plain = m_connection;
            ex = m_connectionEx;
        }
        CallEither(plain, ex, initHandle, event, const_cast<void*>(data), dataLength);
    }

    void Host::Connect(const char* serverName)
    {
        // The length includes the terminating null: "fake-server" has 11 characters and is sent as
        // 12 bytes.
        const UINT length = serverName == nullptr ? 0 : static_cast<UINT>(std::strlen(serverName) + 1);
        FireConnection(libVMware::CHANNEL_EVENT_CONNECTED, serverName, length);
    }

    void Host::Disconnect()
    {
        FireConnection(libVMware::CHANNEL_EVENT_DISCONNECTED);
    }

    void Host::FireChannel(UINT event, const void* data, UINT dataLength, UINT totalLength, UINT flags)
    {
        FireChannelWithHandle(OpenHandle(), event, data, dataLength, totalLength, flags);
    }

    void Host::FireChannelWithHandle(UINT openHandle, UINT event, const void* data, UINT dataLength,
                                     UINT totalLength, UINT flags)
    {
        libVMware::PCHANNEL_OPEN_EVENT_FN plain = nullptr;
        libVMware::PCHANNEL_OPEN_EVENT_EX_FN ex = nullptr;
        {
            std::lock_guard lock(m_mutex);
            plain = m_channel;
            ex = m_channelEx;
        }
        CallEither(plain, ex, openHandle, event, const_cast<void*>(data), dataLength, totalLength, flags);
    }

    bool Host::DeliverMessage(const Bytes& message, const ChunkPlan& plan)
    {
        // Read once for the whole message: if the channel is closed and reopened midway, the
        // remaining chunks still carry the old handle and don't spill into the new channel.
        const UINT openHandle = OpenHandle();
        if (openHandle == 0)
        {
            return false;
        }
        // An empty message gives no chunks, so nothing is fired and the result is still true.
        const auto chunks = CutChunks(message.size(), plan);
        for (std::size_t i = 0; i < chunks.size(); ++i)
        {
            // A message of one chunk carries both flags; chunks in the middle carry neither.
            UINT flags = 0;
            flags |= i == 0 ? libVMware::CHANNEL_FLAG_FIRST : 0;
            flags |= i + 1 == chunks.size() ? libVMware::CHANNEL_FLAG_LAST : 0;
            FireChannelWithHandle(openHandle, libVMware::CHANNEL_EVENT_DATA_RECEIVED, message.data() + chunks[i].first,
                                  static_cast<UINT>(chunks[i].second), static_cast<UINT>(message.size()), flags);
        }
        return true;
    }

    void Host::CompleteWrite(void* userData, UINT event)
    {
        AnswerWrite(OpenHandle(), userData, event);
    }

    bool Host::CancelWrite(const Write& write)
    {
        // Held until the handle has been compared, so that no disconnection fits between answer
        // and check. The plug-in's callback runs under this lock and must therefore not disconnect
        // or cancel through the host.
        std::lock_guard order(m_channelOrder);
        AnswerWrite(write.openHandle, write.userData, libVMware::CHANNEL_EVENT_WRITE_CANCELLED);
        // A handle of 0 never counts as open; without that test, a write refused for handle 0
        // would match the 0 that stands for a closed channel.
        return write.openHandle != 0 && write.openHandle == OpenHandle();
    }

    void Host::AnswerWrite(UINT openHandle, void* userData, UINT event)
    {
        {
            std::lock_guard lock(m_mutex);
            // Stops at 0, because a late answer can arrive after a disconnection has emptied the
            // queue, and the unsigned count would wrap to a huge value.
            m_outstanding -= m_outstanding > 0 ? 1 : 0;
        }
        // The user data travels as the event's data pointer with length 0; that pointer is how the
        // plug-in tells which write is being answered.
        FireChannelWithHandle(openHandle, event, userData, 0, 0, 0);
    }

    // Shared by both Init forms, which store their callback first, so that events fired from
    // duringInit already reach the plug-in. Only the first channel definition is recorded, and a
    // null one is logged as "<null>".
    UINT Host::DoInit(const char* call, void* initHandle, const libVMware::CHANNEL_DEF* def, int count, UINT version)
    {
        std::function<void()> duringInit;
        UINT code = 0;
        {
            std::lock_guard lock(m_mutex);
            RecordCallLocked(fmt::format("{} {} options {} count {} version {}", call,
                                          def == nullptr ? std::string("<null>") : ChannelName(def->name),
                                          def == nullptr ? 0 : def->options, count, version));
            // The code is fixed before duringInit runs, so a SetInitResult made in there affects
            // the next Init only.
            code = m_initResult;
            m_initHandle = initHandle;
            duringInit = m_duringInit;
        }
        // Runs on the copy and outside the lock, because firing events from here takes m_mutex
        // again.
        if (duringInit)
        {
            duringInit();
        }
        return code;
    }

    UINT Host::DoOpen(const char* call, void* initHandle, UINT* pOpenHandle, const char* name,
                      const std::function<void(Host&)>& storeCallback)
    {
        std::lock_guard lock(m_mutex);
        // storeCallback runs under m_mutex and may only assign fields. It runs for a failing open
        // too, so the latest callback is kept whatever the result.
        storeCallback(*this);
        UINT code = 0;
        if (m_openFailures > 0)
        {
            --m_openFailures;
            code = m_openFailCode;
        }
        else
        {
            m_openHandle = m_nextOpenHandle++;
            *pOpenHandle = m_openHandle;
        }
        // A failed open is logged with handle 0, and the caller's handle variable is left
        // unwritten.
        RecordCallLocked(fmt::format("{} {} init {} -> {} handle {}", call, ChannelName(name), initHandle, code,
                                      code == 0 ? m_openHandle : 0));
        return code;
    }

    UINT Host::DoWrite(const char* call, void* initHandle, UINT openHandle, const void* data, UINT size, void* user)
    {
        std::function<void(const Write&)> onWrite;
        std::function<void(const Write&)> duringWrite;
        Write write;
        UINT code = 0;
        {
            std::lock_guard lock(m_mutex);
            // The first matching case decides, and later ones are not consulted: codes scripted by
            // ScriptWriteResults are not used up by writes on a wrong handle or during
            // RefuseAllWrites, and a scripted 0 gets through even when the queue is full.
            if (openHandle == 0 || openHandle != m_openHandle)
            {
                code = c_notOpen;
            }
            else if (m_refusingAll)
            {
                code = libVMware::CHANNEL_RC_NO_BUFFER;
            }
            else if (!m_writeResults.empty())
            {
                code = m_writeResults.front();
                m_writeResults.pop_front();
            }
            else if (m_queueLimit > 0 && m_outstanding >= m_queueLimit)
            {
                // With a limit of 2 and two unanswered writes, the third gets this code; one
                // CompleteWrite brings the count to 1 and makes room again.
                code = m_queueFullCode;
            }
            else if (std::chrono::steady_clock::now() < m_refuseUntil)
            {
                code = m_refuseCode;
            }
            // Raises exactly one of the two counters: a refused write takes no queue place and
            // waits for no answer.
            ++(code == 0 ? m_outstanding : m_refused);
            RecordCallLocked(fmt::format("{} {} handle {} user {} -> {}", call, size, openHandle, user, code));
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            // Copies the bytes, since the buffer belongs to the plug-in and may be gone when a
            // test reads the record. The local copy also serves the functions below if the limit
            // drops the stored one.
            write = Write{Bytes(bytes, bytes + size), user, openHandle, initHandle, code};
            ++m_writeCount;
            m_writes.push_back(write);
            TrimLocked(m_writes);
            onWrite = m_onWrite;
            duringWrite = m_duringWrite;
        }
        if (onWrite && code == 0)
        {
            onWrite(write);
        }
        {
            // Counted only after onWrite has returned, which is what WaitForWrites promises. The
            // change is made under m_mutex so that a waiter between its test and its sleep can't
            // miss the notification.
            std::lock_guard lock(m_mutex);
            ++m_writesHandedOn;
        }
        m_writeCv.notify_all();
        // Runs after the waiters were notified, so WaitForWrites may return while this function is
        // still busy on the writing thread.
        if (duringWrite)
        {
            duringWrite(write);
        }
        return code;
    }

    UINT Host::VirtualChannelInit(void** ppInitHandle, libVMware::CHANNEL_DEF* pChannel, int channelCount,
                                  UINT versionRequested, libVMware::PCHANNEL_INIT_EVENT_FN fn)
    {
        // The callback and the caller's handle are both set before DoInit, because events may
        // arrive before this call returns.
        Host& host = Instance();
        {
            std::lock_guard lock(host.m_mutex);
            host.m_connection = fn;
        }
        *ppInitHandle = host.plainInitHandle;
        return host.DoInit("Init", host.plainInitHandle, pChannel, channelCount, versionRequested);
    }

    UINT Host::VirtualChannelInitEx(void* lpUserParam, void* clientContext, void* pInitHandle,
                                    libVMware::CHANNEL_DEF* pChannel, int channelCount, UINT versionRequested,
                                    libVMware::PCHANNEL_INIT_EVENT_EX_FN fn)
    {
        Host& host = Instance();
        {
            std::lock_guard lock(host.m_mutex);
            host.m_connectionEx = fn;
            // An extended Init leaves two lines in Calls(): this one with the user and context
            // pointers, then the one DoInit adds.
            host.RecordCallLocked(fmt::format("InitEx user {} context {}", lpUserParam, clientContext));
        }
        // The extended form has no handle to give out: the caller's pInitHandle becomes the one
        // that later events carry.
        return host.DoInit("InitEx", pInitHandle, pChannel, channelCount, versionRequested);
    }

    UINT Host::VirtualChannelOpen(void* pInitHandle, UINT* pOpenHandle, char* pChannelName,
                                  libVMware::PCHANNEL_OPEN_EVENT_FN fn)
    {
        // The lambda is all that differs between the two forms: it puts the callback into the
        // field of its own type, from which FireChannelWithHandle later picks.
        return Instance().DoOpen("Open", pInitHandle, pOpenHandle, pChannelName, [fn](Host& h) { h.m_channel = fn; });
    }

    UINT Host::VirtualChannelOpenEx(void* pInitHandle, UINT* pOpenHandle, char* pChannelName,
                                    libVMware::PCHANNEL_OPEN_EVENT_EX_FN fn)
    {
        return Instance().DoOpen("OpenEx", pInitHandle, pOpenHandle, pChannelName,
                                 [fn](Host& h) { h.m_channelEx = fn; });
    }

    UINT Host::VirtualChannelClose(UINT openHandle)
    {
        Host& host = Instance();
        std::lock_guard lock(host.m_mutex);
        host.RecordCallLocked(fmt::format("Close handle {}", openHandle));
        return 0;
    }

    UINT Host::VirtualChannelCloseEx(void* pInitHandle, UINT openHandle)
    {
        Host& host = Instance();
        std::lock_guard lock(host.m_mutex);
        host.RecordCallLocked(fmt::format("CloseEx init {} handle {}", pInitHandle, openHandle));
        return 0;
    }

    UINT Host::VirtualChannelWrite(UINT openHandle, void* pData, UINT dataLength, void* pUserData)
    {
        // The plain form gets no init handle, so the record holds null there.
        return Instance().DoWrite("Write", nullptr, openHandle, pData, dataLength, pUserData);
    }

    UINT Host::VirtualChannelWriteEx(void* pInitHandle, UINT openHandle, void* pData, UINT dataLength,
                                     void* pUserData)
    {
        return Instance().DoWrite("WriteEx", pInitHandle, openHandle, pData, dataLength, pUserData);
    }

    std::vector<std::pair<std::size_t, std::size_t>> CutChunks(std::size_t size, const ChunkPlan& plan)
    {
        std::vector<std::pair<std::size_t, std::size_t>> chunks;
        std::size_t at = 0;
        for (std::size_t i = 0; at < size; ++i)
        {
            // Past the end of the plan its last size repeats: 10 bytes under {4, 3} give (0,4),
            // (4,3), (7,3), and under {4} give (0,4), (4,4), (8,2). An empty plan means one chunk.
            const std::size_t want = plan.empty() ? size : plan[std::min(i, plan.size() - 1)];
            // A planned size of 0 is raised to 1, or the loop would never advance; the other bound
            // cuts the last chunk to what is left.
            const std::size_t length = std::min(std::max<std::size_t>(want, 1), size - at);
            chunks.emplace_back(at, length);
            at += length;
        }
        return chunks;
    }
}
