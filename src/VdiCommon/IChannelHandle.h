#pragma once
// VdiCommon::IChannelHandle: one open virtual channel of the desktop side, as
// the program that runs there supplies it (through CreateChannelFn) to the
// desktop-side channel server (VdiServer.h). The server calls it only on its
// own polling thread and destroys it when a read reports the channel closed,
// or when the server itself goes.
//
// Read() must not block for long: it runs on the poller's message thread
// between two of its 50 ms ticks.

#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"
#include "VdiCommon/SendDataRes.h"
#include "ZevMeta/ZevMetaEnum.h"

#include <boost/function.hpp>

#include <cstddef>
#include <memory>

namespace ZevLogV2
{
    class Log;
}

namespace VdiCommon
{
    // What one Read() found.
    class ChannelReadStatus : public Utils::ComparableT<ChannelReadStatus>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType
        {
            Ok = 0,       // a read was made; the bytes may be empty
            Closed = 1,   // the channel has been closed; the handle is done
            Failed = 2,   // nothing was read this time; the channel stays
        };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"Ok", "Closed", "Failed"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {Ok, Closed, Failed};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 3};
            return g_info;
        }

        ZEV_SMART_ENUM(ChannelReadStatus)
    };

    struct ChannelReadResult
    {
        ChannelReadStatus status;
        Utils::ByteArray data;     // one whole packet of the peer, or nothing
    };

    class IChannelHandle : public Utils::IBasicInterface
    {
    public:
        // The largest packet the channel carries; above 0.
        virtual std::size_t GetMaxPacketSize() = 0;
        virtual ChannelReadResult Read() = 0;
        virtual SendDataRes Write(const Utils::ByteArray& packet) = 0;
    };

    // Opens the channel; empty when it cannot be opened now. Given the
    // poller's log node.
    using CreateChannelFn = boost::function<std::unique_ptr<IChannelHandle>(ZevLogV2::Log&)>;
}
