#pragma once
// Utils::WidenBytes: a narrow text widened byte by byte (each byte 0..255
// becomes the character with that code). Report texts put type names,
// locations and stack traces into wide texts this way. Pure; any thread.

#include <string>

namespace Utils
{
    inline std::wstring WidenBytes(const std::string& text)
    {
        std::wstring res;
        res.reserve(text.size());
        for (char c : text)
        {
            res.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        }
        return res;
    }
}
