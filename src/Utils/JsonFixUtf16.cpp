#include "Utils/JsonFixUtf16.h"

#include "ESS/ErrorsSubsystem.h"
#include "Json/Reader.h"
#include "Utils/AtomicTypes.h"

#include <QString>
#include <QTextCodec>
#include <QVector>
#include <boost/any.hpp>
#include <fmt/format.h>
#include <fmt/xchar.h>

namespace
{
    using Iter = std::wstring::const_iterator;

    static_assert(sizeof(wchar_t) == sizeof(uint), "UCS-4 units are copied into wide strings as they are");

    class JsonBadInput : public ESS::Exception
    {
    public:
        using ESS::Exception::Exception;
    };

    // A failure text names the input from the failing escape on, cut after
    // this many characters: a long string full of bad escapes would
    // otherwise cost time and log space that grow with the square of its
    // length.
    constexpr std::ptrdiff_t c_maxQuotedInput = 256;

    QTextCodec* g_pCodec = nullptr;
    Utils::AtomicInt g_seqConverted(0);
    Utils::AtomicInt g_exceptions(0);

    [[noreturn]] void BadInput(const std::wstring& msg)
    {
        ESS_THROW_PAYLOAD(JsonBadInput, msg, boost::any());
    }

    unsigned HexToNum(wchar_t c)
    {
        if (c >= L'0' && c <= L'9') return static_cast<unsigned>(c - L'0');
        if (c >= L'a' && c <= L'f') return static_cast<unsigned>(c - L'a' + 10);
        if (c >= L'A' && c <= L'F') return static_cast<unsigned>(c - L'A' + 10);
        BadInput(std::wstring(L"Bad hex char '") + c + L"'");
    }

    // The 16-bit value of the four digits of the escape at first ("\uXXXX").
    unsigned ReadSeq(Iter first, Iter last)
    {
        const int available = static_cast<int>(last - first);
        unsigned value = 0;
        for (int offs = 2; offs < 6; ++offs)
        {
            ESS_ASSERT((int)offs < available);
            value = value * 16 + HexToNum(first[offs]);
        }
        return value;
    }

    // The UTF-16 code units of the run of escapes at first, low byte first,
    // and the number of characters the run takes; raises JsonBadInput when
    // the run holds no complete escape or a malformed one.
    std::string ReadRun(Iter first, Iter last, std::size_t& consumed)
    {
        std::string input;
        consumed = 0;
        Iter p = first;
        while (last - p >= 2)
        {
            if (p[0] != L'\\' || p[1] != L'u') break;
            if (last - p < 6) BadInput(L"Not enough chars in '\\u' sequence!");
            const unsigned unit = ReadSeq(p, last);
            input.push_back(static_cast<char>(unit & 0xFF));
            input.push_back(static_cast<char>(unit >> 8));
            p += 6;
            consumed += 6;
        }
        if (input.empty()) BadInput(L"Unable to convert even one '\\uXXXX' token");
        return input;
    }

    std::size_t JsonFixUtf16(std::wstring& out, Iter first, Iter last)
    {
        // The characters of the well-formed escapes before a malformed one.
        std::size_t wellFormed = 0;
        try
        {
            std::size_t consumed = 0;
            std::string input;
            try
            {
                input = ReadRun(first, last, consumed);
            }
            catch (const ESS::Exception& e)
            {
                wellFormed = consumed;
                const std::wstring input = last - first <= c_maxQuotedInput
                                               ? std::wstring(first, last)
                                               : std::wstring(first, first + c_maxQuotedInput) + L"...";
                BadInput(fmt::format(L"Error '{}' for input '{}'", e.Msg(), input));
            }
            if (consumed == 6) return 0;    // a single escape is the reader's
            ESS_ASSERT((input.size() % 2) == 0);
            ESS_ASSERT(g_pCodec);
            // The units are text, never a byte-order mark: a leading U+FEFF
            // stays, and a leading U+FFFE does not swap the bytes of the rest.
            QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
            const QString text = g_pCodec->toUnicode(input.data(), static_cast<int>(input.size()), &state);
            const QVector<uint> ucs4 = text.toUcs4();
            out.append(reinterpret_cast<const wchar_t*>(ucs4.constData()), static_cast<std::size_t>(ucs4.size()));
            g_seqConverted.Inc();
            return consumed;
        }
        catch (const std::exception&)
        {
            g_exceptions.Inc();
            // Each escape before the malformed one would be offered again and
            // fail at the same place, which makes a long run cost the square
            // of its length: they are given here what the reader's own rule
            // gives each of them, one character per escape.
            for (std::size_t at = 0; at < wellFormed; at += 6)
            {
                out += static_cast<wchar_t>(ReadSeq(first + static_cast<std::ptrdiff_t>(at), last));
            }
            return wellFormed;
        }
    }

}

namespace Utils
{
    void InitJsonFixUtf16()
    {
        g_pCodec = QTextCodec::codecForName("UTF-16");
        ESS_ASSERT(g_pCodec != 0);
        Json::g_fixUtf16Hook = &JsonFixUtf16;
    }

    std::string GetJsonFixUtf16Stats()
    {
        return fmt::format("seq converted {}, exceptions {}", g_seqConverted.Get(), g_exceptions.Get());
    }
}
