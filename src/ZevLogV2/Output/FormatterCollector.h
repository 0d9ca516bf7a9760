#pragma once
// ZevLogV2::FormatterCollector: the memory store of the "mem-store"
// direction. Format keeps a full copy of each record, in the order written,
// and returns an empty text (its device, DevNull, drops it). The logging
// set-up later takes the records out of the store, front first, and replays
// them into the configured directions.
//
// Format runs under the log root's lock; the store may be read and emptied
// only under the same lock (inside LogRoot::ChangeDirections).

#include "ZevLogV2/ZevLogDirectionIntfV2.h"

#include <deque>

namespace ZevLogV2
{
    class FormatterCollector : public IFormatter
    {
    public:
        std::wstring Format(const LogRecord& record) const override;
        std::wstring Header() const override { return std::wstring(); }
        std::wstring Footer() const override { return std::wstring(); }

        // "stored <n> record(s)".
        std::wstring Info() const override;

        std::deque<LogRecord>& Store() { return m_records; }
        const std::deque<LogRecord>& Store() const { return m_records; }

    private:
        mutable std::deque<LogRecord> m_records;
    };
}
