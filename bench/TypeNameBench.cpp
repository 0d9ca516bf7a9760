// The type-name formatter on the names that reports and protocol texts use
// most: a nested record, a pointer to one, std::string and a template.

#include "Platform/PlatformTypeName.h"

#include <benchmark/benchmark.h>

#include <boost/function.hpp>

#include <string>
#include <typeinfo>

namespace BenchTypes
{
    namespace Protocol
    {
        struct SessionRecord {};
    }
}

namespace
{
    template<class T>
    void BM_FormatTypeidName(benchmark::State& state)
    {
        const char* name = typeid(T).name();
        for (auto _ : state)
        {
            std::string text = Platform::FormatTypeidName(name);
            benchmark::DoNotOptimize(text);
        }
    }

    void BM_MakeEnumTypeid(benchmark::State& state)
    {
        for (auto _ : state)
        {
            std::string text = Platform::MakeEnumTypeid("BenchTypes::Protocol", "SessionRecord");
            benchmark::DoNotOptimize(text);
        }
    }
}

BENCHMARK_TEMPLATE(BM_FormatTypeidName, int);
BENCHMARK_TEMPLATE(BM_FormatTypeidName, std::string);
BENCHMARK_TEMPLATE(BM_FormatTypeidName, BenchTypes::Protocol::SessionRecord);
BENCHMARK_TEMPLATE(BM_FormatTypeidName, BenchTypes::Protocol::SessionRecord*);
BENCHMARK_TEMPLATE(BM_FormatTypeidName, boost::function<void ()>);
BENCHMARK(BM_MakeEnumTypeid);

BENCHMARK_MAIN();
