// The main() of the benchmark programs that define none: the process starts
// as the application's does (deferred initialisation run once), and the heap
// behaves as in a long-running process, where glibc has raised its thresholds
// and keeps freed large blocks instead of handing them back to the system
// after every free. On a cold heap a benchmark that frees large blocks pays
// for mapping, trimming and faulting the pages in again, which measures the
// machine's page faults rather than the code.

#include "Utils/DelayInit.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

int main(int argc, char** argv)
{
    Utils::DelayInitHost::Inst().DoInit();
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
