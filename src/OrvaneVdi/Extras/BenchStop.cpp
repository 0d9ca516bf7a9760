/*
 * Passes a stop request from one thread to a benchmark on another through a single record, which
 * every function here locks. Starting, Register and Withdraw keep the count of announced
 * benchmarks, and that count decides whether a stop that finds no running thread is kept or
 * forgotten.
 */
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
            // Announced benchmarks whose thread has not registered yet.
            unsigned starting = 0;
            iCore::MsgThread* running = nullptr;
        };

        Record& TheRecord()
        {
            static Record record;
            return record;
        }
    }

    void BenchStop::Starting()
    {
        Record& r = TheRecord();
        const std::lock_guard<std::mutex> lock(r.mutex);
        ++r.starting;
    }

    void BenchStop::Withdraw()
    {
        Record& r = TheRecord();
        const std::lock_guard<std::mutex> lock(r.mutex);
        // The count is unsigned: going below zero would wrap it to a huge value, and later stops
        // would be kept with no benchmark to take them.
        if (r.starting > 0) --r.starting;
        // With two announced, one Withdraw leaves a count of 1 and the pending stop stays for the
        // other.
        if (r.starting == 0) r.stopPending = false;
    }

    void BenchStop::Register(iCore::MsgThread& thread)
    {
        Record& r = TheRecord();
        const std::lock_guard<std::mutex> lock(r.mutex);
        if (r.starting > 0) --r.starting;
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
            // Break is called under the mutex, so Unregister cannot complete meanwhile and the
            // thread is still the registered one.
            r.running->Break();
            return;
        }
        // Only a benchmark already on its way is stopped as it starts.
        if (r.starting > 0) r.stopPending = true;
    }
}
