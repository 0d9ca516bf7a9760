#pragma once
// VdiCommon::WtsEntryAdapter: the one object that calls the host's channel
// functions and receives its events, so that nobody else needs to know
// whether the host handed the plain or the extended entry-point table.
//
// One adapter exists at a time in the process (Inst()); the driver owns it.
// The host calls the event trampolines on its own threads; each forwards to
// the callback stored by InitChannel (connection events) or OpenChannel
// (channel events), and does nothing while no adapter exists or the callback
// is not set. The adapter's destructor closes that door: once it returns, no
// trampoline is inside a callback (it waits for the calls under way, except
// one on its own thread) and every later host call is ignored.
//
// InitChannel runs on the thread that entered the plug-in; OpenChannel on a
// host thread (inside a connection event); WriteToChannel on the sender's
// thread. The stored callbacks are guarded; the host functions are called
// without any lock held, so a host may call back from inside them.

#include "VMware/Client/WtsEntry.h"
#include "ZevLogV2/ZevLogNodeV2.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace VdiCommon
{
    class WtsEntryAdapter
    {
    public:
        using UINT = libVMware::UINT;
        using ConnectionFn = std::function<void(void* initHandle, UINT event, void* data, UINT dataLength)>;
        using ChannelFn = std::function<void(UINT openHandle, UINT event, void* data, UINT dataLength,
                                             UINT totalLength, UINT flags)>;

        struct InitResult
        {
            UINT code;
            void* initHandle;
        };

        struct OpenResult
        {
            UINT code;
            UINT openHandle;
        };

        // Becomes the single instance (a second live one is fatal).
        explicit WtsEntryAdapter(const WtsEntry& entry);
        // Detach(), then the object goes.
        ~WtsEntryAdapter();

        // Ends the single instance: no host event reaches a callback once
        // this returns. Waits (up to 10 s) for the events under way on other
        // threads. The host functions can still be called.
        void Detach();

        WtsEntryAdapter(const WtsEntryAdapter&) = delete;
        WtsEntryAdapter& operator=(const WtsEntryAdapter&) = delete;

        // Registers the channel `name` (at most 8 characters) with the host.
        // The extended form returns the init handle given to the entry point.
        InitResult InitChannel(const std::string& name, ConnectionFn onConnection);

        OpenResult OpenChannel(void* initHandle, const std::string& name, ChannelFn onChannel);

        // One host write; the user data of the write is `data` itself.
        UINT WriteToChannel(void* initHandle, UINT openHandle, void* data, UINT size);

        static bool IsInstInit();
        static WtsEntryAdapter& Inst();

        // The functions the host calls.
        static void ConnectionEventProc(void* initHandle, UINT event, void* data, UINT dataLength);
        static void ConnectionEventProcEx(void* userParam, void* initHandle, UINT event, void* data,
                                          UINT dataLength);
        static void ChannelEventProc(UINT openHandle, UINT event, void* data, UINT dataLength, UINT totalLength,
                                     UINT flags);
        static void ChannelEventProcEx(void* userParam, UINT openHandle, UINT event, void* data, UINT dataLength,
                                       UINT totalLength, UINT flags);

    private:
        class HostCall;

        ConnectionFn ConnectionCallback() const;
        ChannelFn ChannelCallback() const;

        static std::atomic<WtsEntryAdapter*> m_inst;

        ZevLogV2::Log m_log;
        const WtsEntry m_entry;
        mutable std::mutex m_mutex;  // guards the two callbacks
        ConnectionFn m_onConnection;
        ChannelFn m_onChannel;
    };
}
