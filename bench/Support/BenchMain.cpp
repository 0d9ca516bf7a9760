// The main() of the benchmark programs that define none: the process starts
// as the application's does (deferred initialisation run once), and the heap
// starts warm, as in a long-running process: once a large block has been
// freed, glibc stops handing the top of the heap back to the system after
// every free. On a cold heap a benchmark that frees large blocks pays for
// trimming the heap and faulting the pages in again, which measures the
// machine's page faults rather than the code.

#include "Utils/DelayInit.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    Utils::DelayInitHost::Inst().DoInit();
    void* large = std::malloc(8 << 20);
    benchmark::DoNotOptimize(large);
    std::free(large);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
