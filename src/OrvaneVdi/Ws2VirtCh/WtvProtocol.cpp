/*
 * Checks and builds incoming messages, and wraps outgoing ones in an envelope before handing their
 * text on. On the way in, a text passes the length bound, the parse, the version check and the
 * factory, and is logged only once a message exists. On the way out, Send calls AddEnvelope, then
 * the message's AddTo, then Transmit; that order fixes the order of the members in the text. The
 * id counter is the only state that changes between calls, and only AddEnvelope touches it.
 */
#include "OrvaneVdi/Ws2VirtCh/WtvProtocol.h"

#include "ESS/ErrorsSubsystem.h"
#include "ESS/EssThreadState.h"
#include "VdiCommon/RoadBounds.h"
#include "Utils/StringUtils.h"

#include <boost/make_shared.hpp>

#include <map>

namespace OrvaneVdi::Ws2VirtCh
{
    namespace
    {
        class Factory
        {
        public:
            using MakeFn = Message (*)(const Utils::JsonNode&);
            using MakeMap = std::map<std::wstring, MakeFn>;

            static const MakeMap& GetMakeMap()
            {
                // Built once, on the first call, and only read afterwards. A type not added here
                // is refused on receipt even if its class has a reading constructor, as "recv" is.
                static const MakeMap map = []
                {
                    MakeMap m;
                    Add<MsgRequestExit>(m);
                    Add<MsgSend>(m);
                    Add<MsgRequestInfo>(m);
                    return m;
                }();
                return map;
            }

        private:
            template<class T>
            static void Add(MakeMap& m)
            {
                // The lambda captures nothing, so it converts to the plain function pointer
                // MakeFn.
                m.emplace(Utils::LocaleStringToUnicode(T::c_typeName),
                          [](const Utils::JsonNode& node) { return Message(boost::make_shared<T>(node)); });
            }
        };
    }

    // m_logData is made as a child of m_logProto, so m_logProto must stay declared before it:
    // members are initialised in declaration order.
    Protocol::Protocol(ZevLogV2::Log& log, SendFn sendFn)
        : m_logProto(log, "Proto"),
          m_logData(m_logProto, "Data"),
          m_sendFn(std::move(sendFn)),
          m_tagTx(ZevLogV2::KnownLogLevel::User, "Tx"),
          m_tagRx(ZevLogV2::KnownLogLevel::User, "Rx")
    {
        ESS_ASSERT(m_sendFn);
    }

    std::set<std::wstring> Protocol::CompatVersions()
    {
        // Versions accepted when reading; writing uses c_ver, so a peer that sends "1.0" is still
        // answered with "1.1".
        static const std::set<std::wstring> versions{L"1.0", L"1.1"};
        return versions;
    }

    std::wstring Protocol::GetTypeName(const Utils::JsonNode& node)
    {
        return node[c_fType].AsString();
    }

    Message Protocol::ConstructMsg(const Utils::JsonNode& node)
    {
        const std::wstring type = GetTypeName(node);
        const Factory::MakeMap& makers = Factory::GetMakeMap();
        const auto maker = makers.find(type);
        if (maker == makers.end()) ESS_THROW(ESS::Exception, L"Can't find type in factory: " + type);
        return maker->second(node);
    }

    Message Protocol::ParseMessage(const std::wstring& text) const
    {
        // Refused before parsing: the tree of a huge text costs several times
        // its size.
        if (text.size() > VdiCommon::RoadBounds::c_maxMessage)
        {
            ESS_THROW(ESS::Exception, L"Message is too long: " + std::to_wstring(text.size()) + L" characters");
        }

        const Utils::JsonNode node(text);
        const std::wstring ver = node[c_fVer].AsString();
        // Comes before the factory, so a message with both a foreign version and an unknown type
        // is reported as a bad version.
        if (CompatVersions().count(ver) == 0) ESS_THROW(ESS::Exception, L"Bad version: " + ver);

        Message msg = ConstructMsg(node);
        LogReceived(node);
        return msg;
    }

    void Protocol::LogReceived(const Utils::JsonNode& node) const
    {
        if (m_logProto.Active(m_tagRx.Level())) m_logProto.Add(m_tagRx, L"recv {}", node.ToString());

        if (!m_logData.Active(m_tagRx.Level())) return;
        // The data log of a "send" is a courtesy: whatever fails here leaves
        // the message as it was read.
        ESS::ExceptionStackTraceScopedDisabler noTraces;
        try
        {
            if (GetTypeName(node) != Utils::LocaleStringToUnicode(MsgSend::c_typeName)) return;
            // "data" is a string that itself holds JSON, hence the second parse. Text that is not
            // JSON throws and ends in the catch below, without a line in the data log.
            m_logData.Add(m_tagRx, L"{}", Utils::JsonNode(node[MsgSend::c_fData].AsString()).ToString());
        }
        catch (...)
        {
        }
    }

    void Protocol::AddEnvelope(Utils::JsonObject& obj, const char* typeName, std::int64_t id)
    {
        obj.Add(c_fVer, c_ver);
        obj.Add(c_fType, Utils::LocaleStringToUnicode(typeName));
        // Only -1 draws on the counter: on a new Protocol, messages with ids -1, 7 and -1 go out
        // as 0, 7 and 1.
        obj.Add(c_fId, id == -1 ? m_idCounter++ : id);
    }

    void Protocol::Transmit(const Utils::JsonObject& obj, const MsgBase& msg) const
    {
        std::wstring text = obj.ToString(Utils::JsonWriteFormatOption::SingleLineArrays);
        if (m_logProto.Active(m_tagTx.Level()))
        {
            // The text to send is laid out over several lines; parsing it again gives the compact
            // form for the log.
            m_logProto.Add(m_tagTx, L"send {}", Utils::JsonNode(text).ToString());
        }
        if (m_logData.Active(m_tagTx.Level()))
        {
            const std::wstring data = msg.GetData();
            if (!data.empty()) m_logData.Add(m_tagTx, L"{}", data);
        }
        // Must stay last: the move gives the text away, and the log above still reads it.
        m_sendFn(std::move(text));
    }
}
