// Fuzzes the JSON reading tree with the bytes of a WebSocket frame, as the
// bridge receives them: UTF-8 decoding, the reader with the escape repair
// installed, the tree, and the walks that logging and look-ups make. The
// property is that nothing crashes, leaks or hangs and memory stays bounded:
// every malformed input ends in JsonNode::Error.

#include "Json/Reader.h"
#include "NoStackTrace.h"
#include "Utils/DelayInit.h"
#include "Utils/JsonNode.h"
#include "Utils/StringUtils.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace
{
    // At most how deeply containers nest in text (brackets inside strings
    // count too).
    int NestingBound(const std::wstring& text)
    {
        int depth = 0;
        int deepest = 0;
        for (const wchar_t c : text)
        {
            if (c == L'[' || c == L'{') deepest = std::max(deepest, ++depth);
            else if ((c == L']' || c == L'}') && depth > 0) --depth;
        }
        return deepest;
    }

    void Walk(const Utils::JsonNode& root, const std::wstring& text)
    {
        root.ToString();
        root.ToPrettyString();
        // Listed paths repeat their ancestors' names: their total length
        // grows with the cube of the depth, by design.
        if (NestingBound(text) > 64) return;
        for (const std::wstring& path : root.ListNodes())
        {
            const std::shared_ptr<const Utils::JsonNode> node = root.FindNode(path);
            if (node == nullptr) continue;      // a name holding "." cannot be reached
            if (node->IsArray() && !node->IsEmpty()) (*node)[node->SubNodesCount() - 1];
            try
            {
                node->AsString();
            }
            catch (const Utils::JsonNode::Error&)
            {
            }
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::SkipStackTraces();
    Utils::DelayInitHost::Inst().DoInit();
    // The start-up must have installed the escape repair that every parse
    // of the bridge goes through.
    if (Json::g_fixUtf16Hook == nullptr) __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = Utils::Utf8ToWstring(std::string(reinterpret_cast<const char*>(data), size));
    const bool valid = Utils::JsonNode::IsValidJson(text);
    try
    {
        const Utils::JsonNode root(text);
        if (!valid) __builtin_trap();   // the tree accepted what the check refused
        Walk(root, text);
    }
    catch (const Utils::JsonNode::Error&)
    {
    }
    return 0;
}
