#pragma once
// ZevLogV2::NullFormatter: formats every record as an empty text (the log
// benchmark's baseline). Stateless.

#include "ZevLogV2/ZevLogDirectionIntfV2.h"

namespace ZevLogV2
{
    class NullFormatter : public IFormatter
    {
    public:
        std::wstring Format(const LogRecord&) const override { return std::wstring(); }
        std::wstring Header() const override { return std::wstring(); }
        std::wstring Footer() const override { return std::wstring(); }
    };
}
