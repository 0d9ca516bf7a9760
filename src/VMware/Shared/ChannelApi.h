#pragma once
// libVMware: the remote-desktop client's virtual-channel interface as the
// plug-in sees it (the published channel API, plain and extended forms),
// declared here from its documented layout. Plain C types: the host fills
// the entry-point tables and calls the event functions on its own threads.
//
// Layout of an entry-point table (x86-64): offset 0 cbSize, 4 the protocol
// version, 8 Init, 16 Open, 24 Close, 32 Write; 40 bytes. A host may hand a
// larger table, whose bytes 40..43 then hold a magic value.

#include <cstddef>
#include <cstdint>

namespace libVMware
{
    using UINT = std::uint32_t;

    // Return codes of the host's functions: 0 is success, anything else a
    // failure.
    inline constexpr UINT CHANNEL_RC_OK = 0;
    // The two failures of a write that only say "not now": the host has no
    // buffer or no memory for it while its queue is full. The same write may
    // be made again later; every other failure is final.
    inline constexpr UINT CHANNEL_RC_NO_BUFFER = 8;
    inline constexpr UINT CHANNEL_RC_NO_MEMORY = 12;

    // Events of the connection (the init-event function).
    inline constexpr UINT CHANNEL_EVENT_INITIALIZED = 0;
    inline constexpr UINT CHANNEL_EVENT_CONNECTED = 1;
    inline constexpr UINT CHANNEL_EVENT_V1_CONNECTED = 2;
    inline constexpr UINT CHANNEL_EVENT_DISCONNECTED = 3;
    inline constexpr UINT CHANNEL_EVENT_TERMINATED = 4;

    // Events of an open channel (the open-event function).
    inline constexpr UINT CHANNEL_EVENT_DATA_RECEIVED = 10;
    inline constexpr UINT CHANNEL_EVENT_WRITE_COMPLETE = 11;
    inline constexpr UINT CHANNEL_EVENT_WRITE_CANCELLED = 12;

    // Flags of a data-received chunk.
    inline constexpr UINT CHANNEL_FLAG_FIRST = 1;
    inline constexpr UINT CHANNEL_FLAG_LAST = 2;

    inline constexpr UINT VIRTUAL_CHANNEL_VERSION_WIN2000 = 1;

    // The size of the tables the plug-in uses, and the magic value that a
    // larger extended table is expected to carry.
    inline constexpr UINT c_entryPointsSize = 40;
    inline constexpr UINT c_entryPointsMagicOffset = 40;
    inline constexpr UINT c_entryPointsExMagic = 0x46524450;

    // One channel to register: the name (at most 7 characters, zero-filled)
    // and an options word.
    inline constexpr std::size_t CHANNEL_NAME_LEN = 7;
    struct CHANNEL_DEF
    {
        char name[CHANNEL_NAME_LEN + 1];
        UINT options;
    };

    using PCHANNEL_INIT_EVENT_FN = void (*)(void* pInitHandle, UINT event, void* pData, UINT dataLength);
    using PCHANNEL_INIT_EVENT_EX_FN = void (*)(void* lpUserParam, void* pInitHandle, UINT event, void* pData,
                                               UINT dataLength);
    using PCHANNEL_OPEN_EVENT_FN = void (*)(UINT openHandle, UINT event, void* pData, UINT dataLength,
                                            UINT totalLength, UINT dataFlags);
    using PCHANNEL_OPEN_EVENT_EX_FN = void (*)(void* lpUserParam, UINT openHandle, UINT event, void* pData,
                                               UINT dataLength, UINT totalLength, UINT dataFlags);

    using PVIRTUALCHANNELINIT = UINT (*)(void** ppInitHandle, CHANNEL_DEF* pChannel, int channelCount,
                                         UINT versionRequested, PCHANNEL_INIT_EVENT_FN pChannelInitEventProc);
    using PVIRTUALCHANNELOPEN = UINT (*)(void* pInitHandle, UINT* pOpenHandle, char* pChannelName,
                                         PCHANNEL_OPEN_EVENT_FN pChannelOpenEventProc);
    using PVIRTUALCHANNELCLOSE = UINT (*)(UINT openHandle);
    using PVIRTUALCHANNELWRITE = UINT (*)(UINT openHandle, void* pData, UINT dataLength, void* pUserData);

    using PVIRTUALCHANNELINITEX = UINT (*)(void* lpUserParam, void* clientContext, void* pInitHandle,
                                           CHANNEL_DEF* pChannel, int channelCount, UINT versionRequested,
                                           PCHANNEL_INIT_EVENT_EX_FN pChannelInitEventProcEx);
    using PVIRTUALCHANNELOPENEX = UINT (*)(void* pInitHandle, UINT* pOpenHandle, char* pChannelName,
                                           PCHANNEL_OPEN_EVENT_EX_FN pChannelOpenEventProcEx);
    using PVIRTUALCHANNELCLOSEEX = UINT (*)(void* pInitHandle, UINT openHandle);
    using PVIRTUALCHANNELWRITEEX = UINT (*)(void* pInitHandle, UINT openHandle, void* pData, UINT dataLength,
                                            void* pUserData);

    struct CHANNEL_ENTRY_POINTS
    {
        UINT cbSize;
        UINT protocolVersion;
        PVIRTUALCHANNELINIT pVirtualChannelInit;
        PVIRTUALCHANNELOPEN pVirtualChannelOpen;
        PVIRTUALCHANNELCLOSE pVirtualChannelClose;
        PVIRTUALCHANNELWRITE pVirtualChannelWrite;
    };

    struct _CHANNEL_ENTRY_POINTS_EX
    {
        UINT cbSize;
        UINT protocolVersion;
        // The same places as the plain table, holding the extended functions.
        PVIRTUALCHANNELINITEX pVirtualChannelInit;
        PVIRTUALCHANNELOPENEX pVirtualChannelOpen;
        PVIRTUALCHANNELCLOSEEX pVirtualChannelClose;
        PVIRTUALCHANNELWRITEEX pVirtualChannelWrite;
    };

    // The plug-in's exports that receive the tables.
    using PVIRTUALCHANNELENTRY = int (*)(CHANNEL_ENTRY_POINTS* pEntryPoints);
    using PVIRTUALCHANNELENTRYEX = int (*)(_CHANNEL_ENTRY_POINTS_EX* pEntryPointsEx, void* pInitHandle);

    static_assert(sizeof(CHANNEL_DEF) == 12);
    static_assert(sizeof(CHANNEL_ENTRY_POINTS) == c_entryPointsSize);
    static_assert(sizeof(_CHANNEL_ENTRY_POINTS_EX) == c_entryPointsSize);
    static_assert(offsetof(CHANNEL_ENTRY_POINTS, pVirtualChannelInit) == 8);
    static_assert(offsetof(CHANNEL_ENTRY_POINTS, pVirtualChannelOpen) == 16);
    static_assert(offsetof(CHANNEL_ENTRY_POINTS, pVirtualChannelClose) == 24);
    static_assert(offsetof(CHANNEL_ENTRY_POINTS, pVirtualChannelWrite) == 32);
    static_assert(offsetof(_CHANNEL_ENTRY_POINTS_EX, pVirtualChannelWrite) == 32);
}
