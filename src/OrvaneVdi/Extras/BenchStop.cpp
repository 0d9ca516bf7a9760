#include "OrvaneVdi/Extras/BenchStop.h"

#include "OrvaneVdi/Extras/VdiTranspBench.h"
#include "iCore/MsgThread.h"

#include <mutex>

namespace OrvaneVdi::Extras
{
    namespace
    {
        struct Record
        {
            std::mutex mutex;
            bool stopPending = false;
            iCore::MsgThread* running = nullptr;
        };

        Record& TheRecord()
        {
            static Record record;
            return record;
        }
    }

    void BenchStop::Register(iCore::MsgThread& thread)
    {
        Record& r = TheRecord();
        const std::lock_guard<std::mutex> lock(r.mutex);
        r.running = &thread;
        if (r.stopPending)
        {
            r.stopPending = false;
            thread.Break();
        }
    }

    void BenchStop::Unregister()
    {
        Record& r = TheRecord();
        const std::lock_guard<std::mutex> lock(r.mutex);
        r.running = nullptr;
    }

    void StopBenchmark()
    {
        Record& r = TheRecord();
        const std::lock_guard<std::mutex> lock(r.mutex);
        if (r.running != nullptr)
        {
            r.running->Break();
            return;
        }
        r.stopPending = true;
    }
}
