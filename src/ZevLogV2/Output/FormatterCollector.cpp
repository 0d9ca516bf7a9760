/*
 * Appends a copy of each record to a deque that const Format may change, and reports its size.
 */
#include "ZevLogV2/Output/FormatterCollector.h"

#include <fmt/xchar.h>

namespace ZevLogV2
{
    std::wstring FormatterCollector::Format(const LogRecord& record) const
    {
        m_records.push_back(record);
        return std::wstring();
    }

    std::wstring FormatterCollector::Info() const
    {
        return fmt::format(L"stored {} record(s)", m_records.size());
    }
}
