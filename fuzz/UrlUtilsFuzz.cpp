// Fuzzes the URL helpers with any text: the URL and SIP splitters, the query
// parser, percent-decoding and the scheme cutter. The properties: nothing
// crashes or reads outside the text; the parts keep the splitter's rules
// (a path starts with "/", the host and port hold none of the separators
// cut before them); and every byte string round-trips through each encoder
// and the decoder.

#include "Utils/StringUtils.h"
#include "Utils/UrlUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
    void Require(bool condition)
    {
        if (!condition) __builtin_trap();
    }

    void CheckParts(const Utils::UrlParts& parts)
    {
        Require(parts.m_path.empty() || parts.m_path[0] == '/');
        Require(parts.m_path.find('?') == std::string::npos);
        Require(parts.m_host.find_first_of("/?") == std::string::npos);
        Require(parts.m_port.find_first_of("/?:") == std::string::npos);
        Require(parts.m_user.find_first_of("/?@") == std::string::npos);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    Utils::UrlParts parts;
    Require(parts.ParseUrl(text));
    CheckParts(parts);
    for (const auto& [name, value] : parts.m_params)
    {
        Require(parts.ParamExist(name));
        Require(parts.GetParam(name, L"-") == value);
    }

    Utils::UrlParts sip;
    if (sip.ParseSipUrl(text)) CheckParts(sip);

    for (const bool flag : {false, true})
    {
        Require(Utils::UrlDecode(Utils::UrlEncode(text, true), flag) == text);
        Require(Utils::UrlDecode(Utils::EncodeURLParam(text), flag) == text);
        Require(Utils::UrlDecode(text, flag).size() <= text.size());
    }
    Require(Utils::UrlDecode(Utils::UrlEncode(text, false), false) == text);

    std::wstring wide = Utils::Utf8ToWstring(text);
    const std::wstring protocol = Utils::GetUrlProtocol(wide, L"def");
    Require(Utils::CutUrlProtocol(wide, L"def") == protocol);
    return 0;
}
