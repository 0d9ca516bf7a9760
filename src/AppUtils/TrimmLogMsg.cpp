/*
 * Shortens long texts with one template, Trimm, that serves QString and std::wstring alike: the
 * overloads of AlignUTF16, Append and Slice hide what differs between the two types. The limits
 * come from a TrimmLogMsgParam, whose text form is parsed here and refused if a part is bad.
 */
#include "AppUtils/TrimmLogMsg.h"

#include "ESS/ErrorsSubsystem.h"

#include <QStringList>

#include <cwchar>

namespace
{
    using AppUtils::TrimmLogMsgParam;

    [[noreturn]] void Refuse(const std::string& text, const char* check)
    {
        ESS_THROW(ESS::Exception, ESS::ToWide("Bad trimming limits '" + text + "': " + check));
    }

    std::wstring Marker(std::size_t cut)
    {
        constexpr std::size_t buffSize = 128;
        wchar_t buff[buffSize];
        // swprintf returns a negative number when the buffer is too small; the longest marker,
        // with a 20-digit count, has 38 characters.
        const int written = std::swprintf(buff, buffSize, L"\n<-Cut %zu symbols->\n", cut);
        // A failed write counts as one that does not fit.
        const std::size_t sz = written < 0 ? buffSize : std::size_t(written);
        ESS_ASSERT(sz + 1 < buffSize);
        return std::wstring(buff, sz);
    }

    // A position that does not split a surrogate pair: past a low surrogate.
    std::size_t AlignUTF16(const QString& text, std::size_t pos)
    {
        const std::size_t sz = std::size_t(text.size());
        ESS_ASSERT(pos < sz);
        if (pos == 0) return 0;
        // Units 0xDC00 to 0xDFFF are low surrogates; a cut in front of one moves a unit forward,
        // so both halves of the pair land on the same side.
        const bool low = (text.at(int(pos)).unicode() & 0xFC00) == 0xDC00;
        return (low && pos + 1 < sz) ? pos + 1 : pos;
    }

    std::size_t AlignUTF16(const std::wstring& text, std::size_t pos)
    {
        ESS_ASSERT(pos < text.size());
        return pos;
    }

    // The marker in the text's own type (it is ASCII, so nothing is lost).
    void Append(QString& out, const std::wstring& marker)
    {
        for (const wchar_t c : marker) out.append(QChar(char16_t(c)));
    }

    void Append(std::wstring& out, const std::wstring& marker)
    {
        out += marker;
    }

    QString Slice(const QString& text, std::size_t pos, std::size_t len)
    {
        return text.mid(int(pos), int(len));
    }

    std::wstring Slice(const std::wstring& text, std::size_t pos, std::size_t len)
    {
        return text.substr(pos, len);
    }

    template<class TString>
    void Trimm(const TString& src, TString& dst, const TrimmLogMsgParam& param)
    {
        const std::size_t n = std::size_t(src.size());
        if (param.m_head + param.m_tail >= n)
        {
            dst = src;
            return;
        }
        const std::size_t a = AlignUTF16(src, std::size_t(param.m_head));
        // AlignUTF16 needs a position inside the text, so a tail of 0 takes n directly. As head <
        // n - tail, a is at most one past head and cannot pass c, so c - a does not wrap.
        const std::size_t c = param.m_tail == 0 ? n : AlignUTF16(src, n - std::size_t(param.m_tail));
        const std::wstring marker = Marker(c - a);
        // With limits 10/5, a text of 100 loses 85 characters to a marker of 20 and comes out at
        // 35; a text of 30 would lose 15 and stays whole.
        if (marker.size() >= c - a)
        {
            dst = src;
            return;
        }
        // Built apart from dst, since the in-place overloads pass one object as both src and dst.
        TString res = Slice(src, 0, a);
        Append(res, marker);
        res += Slice(src, c, n - c);
        dst = std::move(res);
    }

    std::uint64_t ReadNumber(const QString& part, const std::string& text)
    {
        bool ok = false;
        // toUInt fails above 4294967295, so the sum of two parsed limits cannot overflow 64 bits
        // in Trimm.
        const std::uint64_t value = part.toUInt(&ok, 10);
        if (!ok) Refuse(text, "ok");
        return value;
    }
}

namespace AppUtils
{
    TrimmLogMsgParam::TrimmLogMsgParam(const std::string& text)
    {
        const QStringList sl = QString::fromUtf8(text.data(), int(text.size())).split('/', Qt::SkipEmptyParts);
        if (sl.size() != 2) Refuse(text, "sl.size() == 2");
        m_head = ReadNumber(sl[0], text);
        m_tail = ReadNumber(sl[1], text);
    }

    void TrimmLogMsg(const QString& src, QString& dst, const TrimmLogMsgParam& param)
    {
        Trimm(src, dst, param);
    }

    void TrimmLogMsg(const std::wstring& src, std::wstring& dst, const TrimmLogMsgParam& param)
    {
        Trimm(src, dst, param);
    }

    void TrimmLogMsg(QString& text, const TrimmLogMsgParam& param)
    {
        Trimm(text, text, param);
    }

    void TrimmLogMsg(std::wstring& text, const TrimmLogMsgParam& param)
    {
        Trimm(text, text, param);
    }
}
