#pragma once
// FakeChannelHost: a remote-desktop client's side of the virtual-channel
// interface, for tests and for the vc-host program. It hands out entry-point
// tables (plain or extended, 40 to 48 bytes, with chosen null pointers and
// magic) whose functions record every call and answer as scripted, and it
// plays the host's events into whatever the plug-in registered: connection
// events, incoming data cut into chunks, write results by user data.
//
// The host's functions carry no context, so the fake host exists once per
// process (Instance()). Any thread may use it; the plug-in's callbacks are
// called without its lock, on the thread that fires the event.

#include "VMware/Shared/ChannelApi.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace FakeChannelHost
{
    using libVMware::UINT;
    using Bytes = std::vector<std::uint8_t>;

    enum class Form
    {
        Plain,
        Ex,
    };

    // What a table looks like.
    struct TableSpec
    {
        Form form = Form::Plain;
        UINT cbSize = libVMware::c_entryPointsSize;
        UINT magic = libVMware::c_entryPointsExMagic;  // written at offset 40 when cbSize >= 44
        bool nullInit = false;
        bool nullOpen = false;
        bool nullClose = false;
        bool nullWrite = false;
    };

    // A table as the host hands it: 48 bytes of storage, cbSize of them valid.
    class Table
    {
    public:
        explicit Table(const TableSpec& spec);
        libVMware::CHANNEL_ENTRY_POINTS* Plain() { return reinterpret_cast<libVMware::CHANNEL_ENTRY_POINTS*>(m_bytes); }
        libVMware::_CHANNEL_ENTRY_POINTS_EX* Ex() { return reinterpret_cast<libVMware::_CHANNEL_ENTRY_POINTS_EX*>(m_bytes); }

    private:
        alignas(8) unsigned char m_bytes[48] = {};
    };

    // One write the plug-in made, and what the host returned.
    struct Write
    {
        Bytes bytes;
        void* userData;
        UINT openHandle;
        void* initHandle;
        UINT code;
    };

    // The channel API's "not open": a write on a channel that is not open.
    inline constexpr UINT c_notOpen = 10;

    // Chunk sizes of one message; the last size repeats to the end (so {n}
    // cuts the message into pieces of n bytes).
    using ChunkPlan = std::vector<std::size_t>;

    class Host
    {
    public:
        static Host& Instance();

        // Back to the first state: no registration, nothing recorded, the
        // default script (every call succeeds).
        void Reset();

        // --- Script ------------------------------------------------------
        // The init handle that the plain VirtualChannelInit returns, and the
        // one the test gives to the extended entry point.
        void* const plainInitHandle = reinterpret_cast<void*>(0x1001);
        void* const exInitHandle = reinterpret_cast<void*>(0x2002);
        void SetInitResult(UINT code);
        // Opens fail with `code` `times` times, then succeed.
        void FailOpens(UINT code, int times);
        // The handle the next successful open returns (it grows by one per open).
        void SetNextOpenHandle(UINT handle);
        // The codes of the next writes, in order; 0 afterwards. Whatever the
        // script, a write on a handle other than the open one (0 included:
        // no channel is open) returns c_notOpen, as the host does.
        void ScriptWriteResults(std::deque<UINT> codes);
        // A host whose queue holds `limit` writes: a write made while
        // `limit` accepted ones are outstanding (not answered by
        // CompleteWrite yet) returns `code`. 0 turns it off. A disconnection
        // empties the host's queue.
        void SetQueueLimit(std::size_t limit, UINT code = libVMware::CHANNEL_RC_NO_BUFFER);
        // Every write returns `code` until `duration` from now has passed.
        void RefuseWritesFor(std::chrono::milliseconds duration, UINT code = libVMware::CHANNEL_RC_NO_BUFFER);
        // While set, every write on the open channel is refused for now ("no
        // buffer"), whatever else is scripted: a host taking its channel down.
        void RefuseAllWrites(bool refusing);
        // Called inside VirtualChannelInit before it returns (events that
        // arrive while the registration runs).
        void SetDuringInit(std::function<void()> fn);
        // Called after each successful write has been recorded (outside the lock).
        void SetOnWrite(std::function<void(const Write&)> fn);
        // Called inside every write call, refused ones included, once it has
        // been recorded and before it returns its code (outside the lock):
        // what the host does on the writing thread while the plug-in writes.
        void SetDuringWrite(std::function<void(const Write&)> fn);
        // Called with each line of Calls() as it is recorded (under the lock:
        // it must not call back into the host).
        void SetOnCall(std::function<void(const std::string&)> fn);
        // Calls() and Writes() keep at most the latest `limit` entries each
        // (by default all of them); WriteCount() still counts every write.
        // A host that runs for hours keeps none: every write would stay.
        void LimitRecords(std::size_t limit);

        // --- What the plug-in did ----------------------------------------
        // One line per call: "Init <name> options <o> count <n> version <v>",
        // "InitEx ...", "Open <name> -> <code> handle <h>", "OpenEx ...",
        // "Write <size> user <hex>", "WriteEx ...", "Close ...".
        std::vector<std::string> Calls() const;
        // Every write call, refused ones included.
        std::vector<Write> Writes() const;
        std::size_t WriteCount() const;   // every write made, kept or not
        // Write calls that returned a failure code, and accepted writes not
        // answered yet.
        std::size_t RefusedCount() const;
        std::size_t Outstanding() const;
        // Waits until at least `count` writes were made and each taken one
        // was handed to the on-write function (SetOnWrite); false after
        // `limit`. What that function passes on (posts) comes before
        // anything the waiter does next.
        bool WaitForWrites(std::size_t count, std::chrono::milliseconds limit) const;
        bool Registered() const;
        void* InitHandle() const;   // as the host knows it (null before Init)
        UINT OpenHandle() const;    // 0 while not open

        // --- Events into the plug-in ---------------------------------------
        void FireConnection(UINT event, const void* data = nullptr, UINT dataLength = 0);
        void FireConnectionWithHandle(void* initHandle, UINT event, const void* data = nullptr, UINT dataLength = 0);
        // "Connected" with the server name (a null name gives a null pointer).
        void Connect(const char* serverName = "fake-server");
        void Disconnect();
        void FireChannel(UINT event, const void* data, UINT dataLength, UINT totalLength, UINT flags);
        void FireChannelWithHandle(UINT openHandle, UINT event, const void* data, UINT dataLength, UINT totalLength,
                                   UINT flags);
        // The message as the host delivers it: chunks per plan, the first
        // flagged first, the last flagged last, each with the total length,
        // all to the channel open when it starts. False when no channel is
        // open: the message reaches nothing.
        bool DeliverMessage(const Bytes& message, const ChunkPlan& plan);
        // Write complete (11) or cancelled (12) for the user data; one
        // outstanding write fewer.
        void CompleteWrite(void* userData, UINT event = libVMware::CHANNEL_EVENT_WRITE_COMPLETE);
        // Answers the write "write cancelled" on its own channel; true when
        // that channel was still open, so that the plug-in heard the cancel
        // on it. A disconnection comes wholly before the answer or wholly
        // after this check, never between them (m_channelOrder).
        bool CancelWrite(const Write& write);

        // The host's functions.
        static UINT VirtualChannelInit(void** ppInitHandle, libVMware::CHANNEL_DEF* pChannel, int channelCount,
                                       UINT versionRequested, libVMware::PCHANNEL_INIT_EVENT_FN fn);
        static UINT VirtualChannelInitEx(void* lpUserParam, void* clientContext, void* pInitHandle,
                                         libVMware::CHANNEL_DEF* pChannel, int channelCount, UINT versionRequested,
                                         libVMware::PCHANNEL_INIT_EVENT_EX_FN fn);
        static UINT VirtualChannelOpen(void* pInitHandle, UINT* pOpenHandle, char* pChannelName,
                                       libVMware::PCHANNEL_OPEN_EVENT_FN fn);
        static UINT VirtualChannelOpenEx(void* pInitHandle, UINT* pOpenHandle, char* pChannelName,
                                         libVMware::PCHANNEL_OPEN_EVENT_EX_FN fn);
        static UINT VirtualChannelClose(UINT openHandle);
        static UINT VirtualChannelCloseEx(void* pInitHandle, UINT openHandle);
        static UINT VirtualChannelWrite(UINT openHandle, void* pData, UINT dataLength, void* pUserData);
        static UINT VirtualChannelWriteEx(void* pInitHandle, UINT openHandle, void* pData, UINT dataLength,
                                          void* pUserData);

    private:
        Host() = default;

        UINT DoInit(const char* call, void* initHandle, const libVMware::CHANNEL_DEF* def, int count, UINT version);
        UINT DoOpen(const char* call, void* initHandle, UINT* pOpenHandle, const char* name,
                    const std::function<void(Host&)>& storeCallback);
        UINT DoWrite(const char* call, void* initHandle, UINT openHandle, const void* data, UINT size, void* user);
        // One outstanding write fewer, and its result on the channel.
        void AnswerWrite(UINT openHandle, void* userData, UINT event);
        void RecordCallLocked(std::string line);
        template<class T>
        void TrimLocked(std::deque<T>& records) const;

        mutable std::mutex m_mutex;
        mutable std::condition_variable m_writeCv;
        // Held across a disconnection (the open handle's end and the
        // plug-in's event) and across a cancel with its check, so that the
        // host counts as heard exactly the cancels the plug-in heard on an
        // open channel. Taken before m_mutex; no callback takes it.
        std::mutex m_channelOrder;
        // Script.
        UINT m_initResult = 0;
        UINT m_openFailCode = 0;
        int m_openFailures = 0;
        UINT m_nextOpenHandle = 7;
        std::deque<UINT> m_writeResults;
        std::size_t m_queueLimit = 0;
        UINT m_queueFullCode = 0;
        std::chrono::steady_clock::time_point m_refuseUntil{};
        UINT m_refuseCode = 0;
        bool m_refusingAll = false;
        std::function<void()> m_duringInit;
        std::function<void(const Write&)> m_onWrite;
        std::function<void(const Write&)> m_duringWrite;
        std::function<void(const std::string&)> m_onCall;
        // State.
        void* m_initHandle = nullptr;
        UINT m_openHandle = 0;
        libVMware::PCHANNEL_INIT_EVENT_FN m_connection = nullptr;
        libVMware::PCHANNEL_INIT_EVENT_EX_FN m_connectionEx = nullptr;
        libVMware::PCHANNEL_OPEN_EVENT_FN m_channel = nullptr;
        libVMware::PCHANNEL_OPEN_EVENT_EX_FN m_channelEx = nullptr;
        std::size_t m_recordLimit = SIZE_MAX;
        std::deque<std::string> m_calls;
        std::deque<Write> m_writes;
        std::size_t m_writeCount = 0;
        std::size_t m_writesHandedOn = 0;  // made and past the on-write function
        std::size_t m_refused = 0;
        std::size_t m_outstanding = 0;
    };

    // The chunks of a message of `size` bytes under `plan`: (offset, length).
    std::vector<std::pair<std::size_t, std::size_t>> CutChunks(std::size_t size, const ChunkPlan& plan);
}
