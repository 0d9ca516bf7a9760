/*
 * Turns parsed JSON nodes into message objects and message objects back into JSON members. Reading
 * happens in the constructors: the base takes the id first, then a class its own members, so a
 * throw on the way leaves no object behind. The AddTo methods append only a class's own members,
 * to an object that already holds the envelope. "method" and "resuming" may be left out when
 * written and get a default when read, so both directions must stay in step. AnsweredId and
 * CompactJsonOrEmpty start from raw text and answer text that is not JSON with an empty result.
 */
#include "OrvaneVdi/Ws2VirtCh/WtvMsgs.h"

#include "ESS/EssThreadState.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypeName.h"
#include "Utils/StringUtils.h"
#include "VdiCommon/RoadBounds.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <typeinfo>

namespace OrvaneVdi::Ws2VirtCh
{
    namespace
    {
        // A signed 64-bit member. The JSON layer reads an integer above the
        // signed range as unsigned and AsInt would reinterpret it as a
        // negative number; such an id is refused instead of being taken for
        // another one.
        std::int64_t ReadInt64(const Utils::JsonNode& node, const wchar_t* name)
        {
            const Utils::JsonNode& member = node[name];
            const std::int64_t value = member.AsInt();
            // The member's own text settles whether a negative value is real: -1 starts with a
            // minus sign and passes, while 18446744073709551615 would also arrive as -1 but has no
            // sign, so it is refused.
            if (value < 0 && member.AsString().rfind(L'-', 0) != 0)
            {
                ESS_THROW(Utils::JsonNode::Error,
                          L"Value of node '" + member.Name() + L"' is out of the int64 range: " + member.AsString());
            }
            return value;
        }
    }

    MsgBase::MsgBase(const Utils::JsonNode& node) : m_id(ReadInt64(node, c_fId))
    {
        // Runs before the derived class reads its members, so the id is in the log even when a
        // later member makes the construction throw.
        ZevLogV2::RootNode().Add(*ZevLogV2::g_info, "MsgBase, id: {}", m_id);
    }

    // ------------------------------------------------------------------

    MsgSend::MsgSend(const Utils::JsonNode& node)
        : MsgBase(node), m_data(node[c_fData].AsString()), m_method(GetMethod(node))
    {
    }

    std::wstring MsgSend::GetMethod(const Utils::JsonNode& node)
    {
        // FindNode gives null for an absent member, where the index operator would throw and make
        // "method" mandatory.
        const std::shared_ptr<const Utils::JsonNode> method = node.FindNode(c_fMethod);
        return method ? method->AsString() : std::wstring();
    }

    void MsgSend::AddTo(Utils::JsonObject& obj) const
    {
        if (!m_method.empty()) obj.Add(c_fMethod, m_method);
        obj.Add(c_fData, m_data);
    }

    MsgRequestExit::MsgRequestExit(const Utils::JsonNode& node) : MsgBase(node), m_reason(node[L"reason"].AsString())
    {
    }

    void MsgError::AddTo(Utils::JsonObject& obj) const
    {
        obj.Add(L"name", Utils::LocaleStringToUnicode(m_kind.ToString()));
        if (!m_info.empty()) obj.Add(L"info", m_info);
        // Tests whether an id is present, not its value: id 0, the first one a counter hands out,
        // is still written.
        if (m_idOrig) obj.Add(c_fIdOrig, *m_idOrig);
    }

    boost::optional<std::int64_t> MsgError::AnsweredId(const std::wstring& text)
    {
        // The bound is in bytes, not characters: with a four-byte wchar_t, 1000 characters count
        // as 4000. Checking it first spares long texts the parse.
        if (text.size() * sizeof(wchar_t) > VdiCommon::RoadBounds::c_answerHeldBytes) return boost::none;
        // Every message is an object: anything else is not read (the reader
        // refuses a scalar root).
        if (!text.starts_with(L'{') || !Utils::JsonNode::IsValidJson(text)) return boost::none;
        const Utils::JsonNode node(text);
        const std::shared_ptr<const Utils::JsonNode> type = node.FindNode(c_fType);
        const std::shared_ptr<const Utils::JsonNode> idOrig = node.FindNode(c_fIdOrig);
        const bool isError = type && type->IsString() && type->AsString() == Utils::LocaleStringToUnicode(c_typeName);
        // "id_orig" is optional in an "error", so its absence is a normal outcome here and gives
        // none.
        if (!isError || !idOrig || !idOrig->IsInteger()) return boost::none;
        return idOrig->AsInt();
    }

    void MsgStatus::AddTo(Utils::JsonObject& obj) const
    {
        obj.Add(L"vdi_detected", m_vdiDetected);
        // Without a detected VDI neither the info nor the kind is written, so m_msRdp then has no
        // effect.
        if (!m_vdiDetected) return;
        if (!m_vdiInfo.empty()) obj.Add(L"vdi_info", m_vdiInfo);
        obj.Add(L"vdi_kind", m_msRdp ? L"Azure" : L"VMware");
    }

    MsgTranspState::MsgTranspState(const Utils::JsonNode& node)
        : MsgBase(node),
          m_connected(node[c_fConnected].AsBool()),
          m_remoteConnected(node[c_fRemoteConnected].AsBool()),
          m_resuming(GetResuming(node))
    {
    }

    bool MsgTranspState::GetResuming(const Utils::JsonNode& node)
    {
        return node.NodeExists(c_fResuming) ? node[c_fResuming].AsBool() : false;
    }

    void MsgTranspState::AddTo(Utils::JsonObject& obj) const
    {
        obj.Add(c_fConnected, m_connected);
        obj.Add(c_fRemoteConnected, m_remoteConnected);
        if (m_resuming) obj.Add(c_fResuming, true);
    }

    void MsgResponseInfo::AddTo(Utils::JsonObject& obj) const
    {
        obj.Add(L"vdi_info", m_vdiInfo);
        obj.Add(L"device_vendor", m_platform.VendorDeviceModel);
        obj.Add(L"os_kind", m_platform.PlatformOsName);
        obj.Add(L"cpu_arch", m_platform.PlatformArch);
        obj.Add(L"os_full", m_platform.PlatformOsFull);
    }

    MsgRecv::MsgRecv(const Utils::JsonNode& node)
        : MsgBase(node), m_idOrig(ReadInt64(node, c_fIdOrig)), m_data(node[c_fData].AsString())
    {
    }

    std::wstring MsgRecv::GetData() const
    {
        return CompactJsonOrEmpty(m_data);
    }

    void MsgRecv::AddTo(Utils::JsonObject& obj) const
    {
        obj.Add(c_fData, m_data);
        obj.Add(c_fIdOrig, m_idOrig);
    }

    // ------------------------------------------------------------------

    Message::Message(boost::shared_ptr<MsgBase> msg) : m_msg(std::move(msg))
    {
        // Checks the member, since the parameter has been moved from by now. Info and Get
        // dereference the pointer without a test and rely on this.
        ESS_ASSERT(m_msg);
    }

    std::string Message::Info() const
    {
        // typeid on a reference to a class with virtual methods yields the dynamic type, so the
        // derived class is named, not MsgBase.
        const MsgBase& msg = *m_msg;
        return Platform::FormatTypeidName(typeid(msg).name());
    }

    std::wstring CompactJsonOrEmpty(const std::wstring& data)
    {
        // Data that is not JSON is an expected case here; the guard lasts until the function
        // returns, so it covers the throw and the catch.
        ESS::ExceptionStackTraceScopedDisabler noTraces;
        try
        {
            return Utils::JsonNode(data).ToString();
        }
        catch (const ESS::BaseException&)
        {
            return std::wstring();
        }
    }
}
