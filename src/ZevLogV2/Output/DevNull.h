#pragma once
// ZevLogV2::DevNull: the output device that drops every text. Stateless.

#include "ZevLogV2/ZevLogDirectionIntfV2.h"

namespace ZevLogV2
{
    class DevNull : public IOutputDevice
    {
    public:
        void Write(const std::wstring&) override {}
    };
}
