#pragma once
// TestSupport::HookSink: an exception hook that records what the hooks see
// (the raw type name, the message and the report text of every exception and
// fatal assert offered to them). It registers itself on construction and
// unregisters on destruction, so it sees exactly what is offered during its
// life. The hooks run on throwing threads; Records() may be read from any
// thread.

#include "ESS/ErrorsSubsystem.h"

#include <mutex>
#include <string>
#include <vector>

namespace TestSupport
{
    class HookSink : public ESS::ExceptionHook
    {
    public:
        struct Record
        {
            std::string typeName;       // typeid(...).name() of the dynamic type
            std::wstring msg;
            std::wstring whatMsg;
        };

        HookSink();

        std::vector<Record> Records() const;

        void Hook(const ESS::BaseException* e) override;

    private:
        mutable std::mutex m_mutex;
        std::vector<Record> m_records;
    };
}
