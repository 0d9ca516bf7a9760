/*
 * Connects the host's channel callbacks to the one live adapter. InitChannel and OpenChannel store
 * a callback and then hand the host a static trampoline; the trampoline finds the adapter through
 * m_inst, copies the callback under the mutex and calls it unlocked. The Ex trampolines forward to
 * the plain ones, so both kinds of table share one path for events. The constructor publishes the
 * adapter, and Detach withdraws it and then waits for trampolines on other threads to leave.
 * OpenChannel needs the handle that InitChannel returned, and WriteToChannel the one from
 * OpenChannel.
 */
#include "VMware/Client/WtsEntryAdapter.h"

#include "VMware/Shared/ArrCopy.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <chrono>
#include <thread>
#include <type_traits>

namespace VdiCommon
{
    namespace
    {
        // Trampoline calls under way in the process, and on this thread.
        std::atomic<int> g_hostCallsInFlight{0};
        // Lets a thread that detaches from inside a host callback leave out its own calls, which
        // cannot end while it waits.
        thread_local int t_hostCallDepth = 0;

        // How long the adapter's destruction waits for host calls under way.
        constexpr std::chrono::seconds c_hostCallDrainLimit{10};

        template<class TTable>
        libVMware::UINT TableSize(const TTable& table)
        {
            return table.cbSize;
        }
    }

    std::atomic<WtsEntryAdapter*> WtsEntryAdapter::m_inst{nullptr};

    // Counts a trampoline call for the time it may touch the adapter. The
    // count is raised before the instance is read and the destructor clears
    // the instance before it reads the count (both sequentially consistent),
    // so the destructor either sees the call or the call sees no instance.
    class WtsEntryAdapter::HostCall
    {
    public:
        HostCall()
        {
            ++g_hostCallsInFlight;
            ++t_hostCallDepth;
        }
        ~HostCall()
        {
            --t_hostCallDepth;
            --g_hostCallsInFlight;
        }
        HostCall(const HostCall&) = delete;
        HostCall& operator=(const HostCall&) = delete;

        // Null before an adapter is published and after Detach. Use the pointer only while this
        // object lives, as its count is what holds Detach back.
        WtsEntryAdapter* Adapter() const { return m_inst.load(); }
    };

    WtsEntryAdapter::WtsEntryAdapter(const WtsEntry& entry)
        : m_log(ZevLogV2::RootNode(), "WtsAdapter"), m_entry(entry)
    {
        ESS_ASSERT(m_inst == nullptr);
        std::visit(
            [this](const auto& e) {
                using T = std::decay_t<decltype(e)>;
                const char* format = std::is_same_v<T, WtsChannelEntry>
                                         ? "PCHANNEL_ENTRY_POINTS sz '{}' vs '{}' passed"
                                         : "PCHANNEL_ENTRY_POINTS_EX sz '{}' vs '{}' passed";
                m_log.Add(*ZevLogV2::g_info, format, libVMware::c_entryPointsSize, TableSize(e.table));
            },
            m_entry);
        // Published last, so a host call that finds the adapter finds its log and table set.
        m_inst = this;
    }

    WtsEntryAdapter::~WtsEntryAdapter()
    {
        Detach();
    }

    void WtsEntryAdapter::Detach()
    {
        WtsEntryAdapter* self = this;
        // Clears the instance only if it is still this adapter, so a second Detach leaves a later
        // adapter alone. A failed exchange overwrites its first argument, hence the local
        // variable.
        m_inst.compare_exchange_strong(self, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + c_hostCallDrainLimit;
        // Only other threads' calls are waited for: with three under way, one of them on this
        // thread, the loop ends once the count is down to one.
        while (g_hostCallsInFlight.load() > t_hostCallDepth)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                m_log.Add(*ZevLogV2::g_warning, "Host calls still running after {} s",
                          c_hostCallDrainLimit.count());
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    bool WtsEntryAdapter::IsInstInit()
    {
        return m_inst != nullptr;
    }

    WtsEntryAdapter& WtsEntryAdapter::Inst()
    {
        ESS_ASSERT(IsInstInit());
        return *m_inst;
    }

    WtsEntryAdapter::InitResult WtsEntryAdapter::InitChannel(const std::string& name, ConnectionFn onConnection)
    {
        {
            // The callback is in place before the host gets the trampoline, so an event that comes
            // during the call finds it. The lock ends with this block because the trampoline takes
            // the same mutex.
            std::lock_guard lock(m_mutex);
            m_onConnection = std::move(onConnection);
        }
        libVMware::CHANNEL_DEF def{};
        VMware::Shared::ArrCopy(def.name, name);
        def.options = 0;
        if (const auto* plain = std::get_if<WtsChannelEntry>(&m_entry))
        {
            void* initHandle = nullptr;
            const UINT code = plain->table.pVirtualChannelInit(&initHandle, &def, 1,
                                                               libVMware::VIRTUAL_CHANNEL_VERSION_WIN2000,
                                                               &ConnectionEventProc);
            return {code, initHandle};
        }
        // The handle came with the extended entry point, so it is passed in and returned as it is.
        // The user parameter can be null because the trampoline ignores it.
        const auto& ex = std::get<WtsChannelEntryEx>(m_entry);
        const UINT code = ex.table.pVirtualChannelInit(nullptr, nullptr, ex.initHandle, &def, 1,
                                                         libVMware::VIRTUAL_CHANNEL_VERSION_WIN2000,
                                                         &ConnectionEventProcEx);
        return {code, ex.initHandle};
    }

    WtsEntryAdapter::OpenResult WtsEntryAdapter::OpenChannel(void* initHandle, const std::string& name,
                                                             ChannelFn onChannel)
    {
        {
            std::lock_guard lock(m_mutex);
            m_onChannel = std::move(onChannel);
        }
        char channelName[libVMware::CHANNEL_NAME_LEN + 1];
        VMware::Shared::ArrCopy(channelName, name);
        UINT openHandle = 0;
        const UINT code =
            std::holds_alternative<WtsChannelEntry>(m_entry)
                ? std::get<WtsChannelEntry>(m_entry).table.pVirtualChannelOpen(initHandle, &openHandle, channelName,
                                                                              &ChannelEventProc)
                : std::get<WtsChannelEntryEx>(m_entry).table.pVirtualChannelOpen(initHandle, &openHandle,
                                                                                  channelName, &ChannelEventProcEx);
        return {code, openHandle};
    }

    libVMware::UINT WtsEntryAdapter::WriteToChannel(void* initHandle, UINT openHandle, void* data, UINT size)
    {
        if (const auto* plain = std::get_if<WtsChannelEntry>(&m_entry))
        {
            // The data pointer goes in twice, the second time as the user data that the host
            // returns with its write-complete or write-cancelled event, which identifies the
            // write. The bytes must stay valid until then.
            return plain->table.pVirtualChannelWrite(openHandle, data, size, data);
        }
        return std::get<WtsChannelEntryEx>(m_entry).table.pVirtualChannelWrite(initHandle, openHandle, data, size,
                                                                                 data);
    }

    WtsEntryAdapter::ConnectionFn WtsEntryAdapter::ConnectionCallback() const
    {
        // Returned as a copy, so the trampoline runs it without the mutex and it may itself call
        // InitChannel or OpenChannel.
        std::lock_guard lock(m_mutex);
        return m_onConnection;
    }

    WtsEntryAdapter::ChannelFn WtsEntryAdapter::ChannelCallback() const
    {
        std::lock_guard lock(m_mutex);
        return m_onChannel;
    }

    void WtsEntryAdapter::ConnectionEventProc(void* initHandle, UINT event, void* data, UINT dataLength)
    {
        // Comes before the instance is read and lasts until the callback returns, so Detach on
        // another thread sees the whole call. Without an adapter or a callback the event is
        // dropped.
        HostCall call;
        if (WtsEntryAdapter* adapter = call.Adapter())
        {
            if (const ConnectionFn fn = adapter->ConnectionCallback())
            {
                fn(initHandle, event, data, dataLength);
            }
        }
    }

    void WtsEntryAdapter::ConnectionEventProcEx(void* /*userParam*/, void* initHandle, UINT event, void* data,
                                                UINT dataLength)
    {
        // Takes no HostCall of its own, since the plain trampoline counts the call.
        ConnectionEventProc(initHandle, event, data, dataLength);
    }

    void WtsEntryAdapter::ChannelEventProc(UINT openHandle, UINT event, void* data, UINT dataLength,
                                           UINT totalLength, UINT flags)
    {
        HostCall call;
        if (WtsEntryAdapter* adapter = call.Adapter())
        {
            if (const ChannelFn fn = adapter->ChannelCallback())
            {
                // Lengths and flags go on unchanged: data the host brings in pieces is not joined
                // here.
                fn(openHandle, event, data, dataLength, totalLength, flags);
            }
        }
    }

    void WtsEntryAdapter::ChannelEventProcEx(void* /*userParam*/, UINT openHandle, UINT event, void* data,
                                             UINT dataLength, UINT totalLength, UINT flags)
    {
        ChannelEventProc(openHandle, event, data, dataLength, totalLength, flags);
    }
}
