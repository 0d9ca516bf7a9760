#pragma once
// ZevLogV2::AppendUtf8: the UTF-8 bytes of a record's text, as the log file
// devices write them. The bytes are exactly what Qt's UTF-8 conversion makes
// of QString::fromStdWString(text), the form every log file has always had:
// a leading U+FEFF is dropped, and an element that is no Unicode scalar value
// (a surrogate, a value above U+10FFFF) comes out the way Qt gives it.
//
// It uses no process-wide object (no QTextCodec, no locale), so a device can
// write with it at any moment of the process's life, static destruction
// included. A pure function: any thread may call it.

#include <string>

namespace ZevLogV2
{
    void AppendUtf8(const std::wstring& text, std::string& out);
}
