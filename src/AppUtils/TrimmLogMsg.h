#pragma once
// Trimming of long log texts: a text longer than head + tail characters keeps
// its first head and last tail characters, with the marker
// "\n<-Cut N symbols->\n" in place of the N characters cut. A text whose cut
// part would not be longer than the marker stays whole. QString texts count
// UTF-16 units and never split a surrogate pair; wide texts count code
// points.
//
// The limits are written "head/tail" (the option LogZevLogTrimm, "8800/200").
// Pure functions; any thread.

#include <QString>

#include <cstdint>
#include <string>

namespace AppUtils
{
    struct TrimmLogMsgParam
    {
        // "head/tail": two unsigned decimal numbers; empty parts between
        // slashes are dropped. Anything else raises ESS::Exception.
        explicit TrimmLogMsgParam(const std::string& text);
        TrimmLogMsgParam(std::uint64_t head, std::uint64_t tail) : m_head(head), m_tail(tail) {}

        std::uint64_t m_head;
        std::uint64_t m_tail;
    };

    void TrimmLogMsg(const QString& src, QString& dst, const TrimmLogMsgParam& param);
    void TrimmLogMsg(const std::wstring& src, std::wstring& dst, const TrimmLogMsgParam& param);
    void TrimmLogMsg(QString& text, const TrimmLogMsgParam& param);
    void TrimmLogMsg(std::wstring& text, const TrimmLogMsgParam& param);
}
