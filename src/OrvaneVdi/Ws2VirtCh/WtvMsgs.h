#pragma once
// The messages of the local application's JSON protocol (Ws2VirtCh), one
// class per "type". Every message is one JSON object that opens with "ver",
// "type" and "id"; the members after them are the class's own:
//
//   "send"            local application -> bridge   "method" (only when not empty), "data"
//   "request_exit"    local application -> bridge   "reason"
//   "request_info"    local application -> bridge   none
//   "error"           bridge -> local application   "name", "info" (not empty), "id_orig" (when set)
//   "status"          bridge (desktop side)         "vdi_detected"; when true "vdi_info" (not empty), "vdi_kind"
//   "transport_state" bridge -> local application   "connected", "remote_connected", "resuming" (only when true)
//   "response_info"   bridge -> local application   "vdi_info", "device_vendor", "os_kind", "cpu_arch", "os_full"
//   "recv"            bridge -> local application   "data", "id_orig"
//
// Readers (constructors from a parsed Utils::JsonNode) exist for "send",
// "request_exit", "request_info" (MsgBase alone), "recv" and
// "transport_state"; they throw Utils::JsonNode::Error for a missing member
// or one of the wrong kind, and never yield a partial message. Writers
// (AddTo) append the class's own members in the order above.
//
// An id of -1 means "the protocol's counter gives the id when written".
// Messages are plain values, owned by whoever made them (a received one is
// shared through Message), used on one thread.

#include "AppUtils/VdiOsPlatformInfo.h"
#include "Utils/JsonNode.h"
#include "Utils/SimpleJson.h"
#include "ZevMeta/ZevMetaEnum.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace OrvaneVdi::Ws2VirtCh
{
    inline constexpr const wchar_t* c_fVer = L"ver";
    inline constexpr const wchar_t* c_fType = L"type";
    inline constexpr const wchar_t* c_fId = L"id";
    // The id of the message that a "recv" or an "error" refers to.
    inline constexpr const wchar_t* c_fIdOrig = L"id_orig";

    class ErrKind : public Utils::ComparableT<ErrKind>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType { generic = 0, bad_state_for_send = 1, bad_msg_format = 2, win_service = 3 };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"generic", "bad_state_for_send", "bad_msg_format",
                                                      "win_service"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {generic, bad_state_for_send, bad_msg_format,
                                                                 win_service};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 4};
            return g_info;
        }

        ZEV_SMART_ENUM(ErrKind)
    };

    class MsgBase
    {
    public:
        explicit MsgBase(std::int64_t id = -1) : m_id(id) {}
        // Reads "id" (a signed 64-bit integer) and logs "MsgBase, id: {}".
        explicit MsgBase(const Utils::JsonNode& node);
        // The text for the data log; empty unless a class gives one.
        virtual std::wstring GetData() const { return std::wstring(); }
        virtual ~MsgBase() = default;

        std::int64_t m_id;
    };

    class MsgSend : public MsgBase
    {
    public:
        static constexpr const char* c_typeName = "send";
        static constexpr const wchar_t* c_fData = L"data";
        static constexpr const wchar_t* c_fMethod = L"method";

        MsgSend(std::wstring data, std::wstring method, std::int64_t id = -1)
            : MsgBase(id), m_data(std::move(data)), m_method(std::move(method))
        {
        }
        explicit MsgSend(const Utils::JsonNode& node);

        // "method", or the empty text when absent.
        static std::wstring GetMethod(const Utils::JsonNode& node);

        void AddTo(Utils::JsonObject& obj) const;

        std::wstring m_data;
        std::wstring m_method;
    };

    class MsgRequestExit : public MsgBase
    {
    public:
        static constexpr const char* c_typeName = "request_exit";

        explicit MsgRequestExit(const Utils::JsonNode& node);

        std::wstring m_reason;
    };

    class MsgRequestInfo : public MsgBase
    {
    public:
        static constexpr const char* c_typeName = "request_info";

        using MsgBase::MsgBase;
    };

    class MsgError : public MsgBase
    {
    public:
        static constexpr const char* c_typeName = "error";

        MsgError(ErrKind kind, std::wstring info, boost::optional<std::int64_t> idOrig, std::int64_t id = -1)
            : MsgBase(id), m_kind(kind), m_info(std::move(info)), m_idOrig(idOrig)
        {
        }

        void AddTo(Utils::JsonObject& obj) const;

        // The "id_orig" of a written "error" that answers a message, or none
        // for any other text. An answer is short: a text longer than
        // VdiCommon::RoadBounds::c_answerHeldBytes as held is not read.
        static boost::optional<std::int64_t> AnsweredId(const std::wstring& text);

        ErrKind m_kind;
        std::wstring m_info;
        boost::optional<std::int64_t> m_idOrig;     // the id of the message that caused the error
    };

    class MsgStatus : public MsgBase
    {
    public:
        static constexpr const char* c_typeName = "status";

        MsgStatus(bool vdiDetected, std::wstring vdiInfo, bool msRdp, std::int64_t id = -1)
            : MsgBase(id), m_vdiDetected(vdiDetected), m_vdiInfo(std::move(vdiInfo)), m_msRdp(msRdp)
        {
        }

        void AddTo(Utils::JsonObject& obj) const;

        bool m_vdiDetected;
        std::wstring m_vdiInfo;
        bool m_msRdp;       // "vdi_kind" "Azure" when set, else "VMware"
    };

    class MsgTranspState : public MsgBase
    {
    public:
        static constexpr const char* c_typeName = "transport_state";
        static constexpr const wchar_t* c_fConnected = L"connected";
        static constexpr const wchar_t* c_fRemoteConnected = L"remote_connected";
        static constexpr const wchar_t* c_fResuming = L"resuming";

        MsgTranspState(bool connected, bool remoteConnected, bool resuming, std::int64_t id = -1)
            : MsgBase(id), m_connected(connected), m_remoteConnected(remoteConnected), m_resuming(resuming)
        {
        }
        explicit MsgTranspState(const Utils::JsonNode& node);

        // "resuming", or false when absent.
        static bool GetResuming(const Utils::JsonNode& node);

        void AddTo(Utils::JsonObject& obj) const;

        bool m_connected;
        bool m_remoteConnected;
        bool m_resuming;
    };

    class MsgResponseInfo : public MsgBase
    {
    public:
        static constexpr const char* c_typeName = "response_info";

        MsgResponseInfo(std::wstring vdiInfo, VdiOs::PlatformInfo platform, std::int64_t id = -1)
            : MsgBase(id), m_vdiInfo(std::move(vdiInfo)), m_platform(std::move(platform))
        {
        }

        void AddTo(Utils::JsonObject& obj) const;

        std::wstring m_vdiInfo;
        VdiOs::PlatformInfo m_platform;
    };

    class MsgRecv : public MsgBase
    {
    public:
        static constexpr const char* c_typeName = "recv";
        static constexpr const wchar_t* c_fData = L"data";

        MsgRecv(std::int64_t idOrig, std::wstring data, std::int64_t id = -1)
            : MsgBase(id), m_idOrig(idOrig), m_data(std::move(data))
        {
        }
        explicit MsgRecv(const Utils::JsonNode& node);

        // "data" parsed as JSON and written compact; empty when it is not JSON.
        std::wstring GetData() const override;

        void AddTo(Utils::JsonObject& obj) const;

        std::int64_t m_idOrig;      // the id of the desktop's tunnel data record
        std::wstring m_data;
    };

    // One received message; never empty.
    class Message
    {
    public:
        explicit Message(boost::shared_ptr<MsgBase> msg);

        // The readable class name of the held message, e.g.
        // "OrvaneVdi::Ws2VirtCh::MsgSend".
        std::string Info() const;

        // The held message when it is a T, else null (sharing ownership).
        template<class T>
        boost::shared_ptr<T> As() const
        {
            return boost::dynamic_pointer_cast<T>(m_msg);
        }

        const MsgBase& Get() const { return *m_msg; }

    private:
        boost::shared_ptr<MsgBase> m_msg;
    };

    // The compact text of a "data" that holds JSON, or empty when it does not;
    // for the data logs, with exception stack traces off.
    std::wstring CompactJsonOrEmpty(const std::wstring& data);
}
