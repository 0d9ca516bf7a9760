/*
 * Turns a log record into one wide-character line by appending each part in turn to a single
 * buffer. Format fixes the column order and Header names the columns in that same order, so the
 * two must change together. The helpers write only to the line they are given, and the one member
 * is a constant separator, so nothing carries over from one record to the next.
 */
#include "ZevLogV2/Output/LogFormatters.h"

#include "Platform/PlatformThread.h"
#include "ZevLogV2/ZevLogStringV2.h"

#include <fmt/xchar.h>

#include <iterator>

namespace
{
    using ZevLogV2::LogRecord;

    // The formatters' helpers; no state of its own.
    class FormatHelper
    {
    protected:
        // Appends value with at least width digits, zeros in front: what the
        // format "{:0>N}" gives, without a formatting pass.
        template<class T>
        static void AppendPadded(std::wstring& out, T value, std::size_t width)
        {
            // The unsigned cast below would turn a negative value into a huge one, so fmt handles
            // it; its zeros go before the sign, and -5 with width 3 gives "0-5".
            if (value < 0)
            {
                fmt::format_to(std::back_inserter(out), L"{:0>{}}", value, width);
                return;
            }
            // A 64-bit unsigned value has at most 20 decimal digits, so 24 places are enough.
            wchar_t digits[24];
            std::size_t n = 0;
            auto rest = static_cast<unsigned long long>(value);
            // The body runs at least once, so 0 still yields a digit. Digits come out lowest first
            // and are copied back in reverse: 45 with width 3 stores 5, 4, then writes one zero
            // and "45".
            do
            {
                digits[n++] = wchar_t(L'0' + rest % 10);
                rest /= 10;
            } while (rest != 0);
            for (std::size_t i = n; i < width; ++i) out += L'0';
            while (n > 0) out += digits[--n];
        }
    };

    // One line per record, made in one buffer:
    // "hh:mm:ss.mmm MM/dd|<thread>| [<path>] | [<tag>] |<data>".
    class CsvFormatter : public ZevLogV2::IFormatter, FormatHelper
    {
    public:
        std::wstring Format(const LogRecord& record) const override
        {
            std::wstring line;
            // The 64 covers the fixed parts: 18 characters of time, 4 separators and 11 of
            // brackets and spaces, which leaves 31 for the thread id. A longer line just makes the
            // string grow.
            line.reserve(64 + record.m_threadName.size() + record.m_path.size() + record.m_tagName.size() +
                         record.m_text.size());
            AppendTime(record, line);
            line += m_separator;
            AppendThread(record, line);
            line += m_separator;
            line += L" [";
            ZevLogV2::AppendAsWString(record.m_path, line);
            line += L"] ";
            line += m_separator;
            line += L" [";
            ZevLogV2::AppendAsWString(record.m_tagName, line);
            line += L"] ";
            line += m_separator;
            AppendData(record.m_text, line);
            return line;
        }

        std::wstring Header() const override
        {
            return fmt::format(L"time{0}thread{0}path{0}tag{0}data", m_separator);
        }

        std::wstring Footer() const override { return std::wstring(); }

    private:
        const std::wstring m_separator = L"|";

        // "hh:mm:ss.mmm MM/dd", the milliseconds cut, not rounded.
        static void AppendTime(const LogRecord& record, std::wstring& line)
        {
            const auto time = record.m_time.time_of_day();
            const auto date = record.m_time.date();
            AppendPadded(line, time.hours(), 2);
            line += L':';
            AppendPadded(line, time.minutes(), 2);
            line += L':';
            AppendPadded(line, time.seconds(), 2);
            line += L'.';
            // The division takes the fraction as microseconds: 45678 becomes 45 and is written
            // "045".
            AppendPadded(line, time.fractional_seconds() / 1000, 3);
            line += L' ';
            AppendPadded(line, date.month().as_number(), 2);
            line += L'/';
            AppendPadded(line, date.day().as_number(), 2);
        }

        // "<name> [<id>]", or the id alone for a thread without a name.
        static void AppendThread(const LogRecord& record, std::wstring& line)
        {
            const std::string id = Platform::Thread::ThreadIdToStr(record.m_threadId);
            if (record.m_threadName.empty())
            {
                ZevLogV2::AppendAsWString(id, line);
                return;
            }
            ZevLogV2::AppendAsWString(record.m_threadName, line);
            line += L" [";
            ZevLogV2::AppendAsWString(id, line);
            line += L']';
        }

        // Each run of line breaks becomes one line end and four empty columns.
        void AppendData(const std::wstring& text, std::wstring& line) const
        {
            if (text.find_first_of(L"\r\n") == std::wstring::npos)
            {
                line += text;
                return;
            }
            // Remembers whether the previous character was a break, so that "\r\n" counts once:
            // "a\r\n\nb" gives "a", a line end, "||||" and "b". A text that ends in a break leaves
            // a last line of separators alone.
            bool inBreak = false;
            for (const wchar_t c : text)
            {
                const bool isBreak = (c == L'\r' || c == L'\n');
                if (isBreak && !inBreak)
                {
                    line += L'\n';
                    // Four separators put the continued text in the fifth column, data; a new
                    // column before it changes this count too.
                    for (int i = 0; i < 4; ++i) line += m_separator;
                }
                else if (!isBreak)
                {
                    line += c;
                }
                inBreak = isBreak;
            }
        }
    };
}

namespace ZevLogV2
{
    // CsvFormatter is local to this source file, so other code gets one here and sees only
    // IFormatter.
    boost::shared_ptr<IFormatter> CreateCsvFormatter()
    {
        return boost::shared_ptr<IFormatter>(new CsvFormatter());
    }
}
