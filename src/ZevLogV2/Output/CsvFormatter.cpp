#include "ZevLogV2/Output/LogFormatters.h"

#include "Platform/PlatformThread.h"
#include "ZevLogV2/ZevLogStringV2.h"

#include <fmt/xchar.h>

namespace
{
    using ZevLogV2::LogRecord;

    class CsvFormatter : public ZevLogV2::IFormatter
    {
    public:
        std::wstring Format(const LogRecord& record) const override
        {
            std::wstring line = TimeColumn(record);
            line += m_separator;
            line += ZevLogV2::StringToWString(ThreadColumn(record));
            line += m_separator + L" [" + ZevLogV2::StringToWString(record.m_path) + L"] ";
            line += m_separator + L" [" + ZevLogV2::StringToWString(record.m_tagName) + L"] ";
            line += m_separator;
            AppendData(record.m_text, line);
            return line;
        }

        std::wstring Header() const override
        {
            return L"time" + m_separator + L"thread" + m_separator + L"path" + m_separator + L"tag" + m_separator + L"data";
        }

        std::wstring Footer() const override { return std::wstring(); }

    private:
        static std::wstring TimeColumn(const LogRecord& record)
        {
            const auto time = record.m_time.time_of_day();
            const auto date = record.m_time.date();
            return fmt::format(L"{:0>2}:{:0>2}:{:0>2}.{:0>3} {:0>2}/{:0>2}", time.hours(), time.minutes(),
                               time.seconds(), time.fractional_seconds() / 1000, date.month().as_number(),
                               date.day().as_number());
        }

        static std::string ThreadColumn(const LogRecord& record)
        {
            const std::string id = Platform::Thread::ThreadIdToStr(record.m_threadId);
            return record.m_threadName.empty() ? id : record.m_threadName + " [" + id + "]";
        }

        // Each run of line breaks becomes one line end and four empty columns.
        void AppendData(const std::wstring& text, std::wstring& line) const
        {
            bool inBreak = false;
            for (const wchar_t c : text)
            {
                const bool isBreak = (c == L'\r' || c == L'\n');
                if (isBreak && !inBreak)
                {
                    line += L'\n';
                    for (int i = 0; i < 4; ++i) line += m_separator;
                }
                else if (!isBreak)
                {
                    line += c;
                }
                inBreak = isBreak;
            }
        }

        const std::wstring m_separator = L"|";
    };
}

namespace ZevLogV2
{
    boost::shared_ptr<IFormatter> CreateCsvFormatter()
    {
        return boost::shared_ptr<IFormatter>(new CsvFormatter());
    }
}
