// The type-name formatter on the names that reports and protocol texts use
// most: a nested record, a pointer to one, std::string and a template. The
// run-time library's demangler on the same names is the baseline.

#include "Platform/PlatformTypeName.h"

#include <benchmark/benchmark.h>

#include <boost/function.hpp>

#include <cstdlib>
#include <cxxabi.h>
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

    template<class T>
    void BM_CxaDemangle(benchmark::State& state)
    {
        const char* name = typeid(T).name();
        for (auto _ : state)
        {
            int status = 0;
            char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
            benchmark::DoNotOptimize(text);
            std::free(text);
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
BENCHMARK_TEMPLATE(BM_CxaDemangle, std::string);
BENCHMARK_TEMPLATE(BM_CxaDemangle, BenchTypes::Protocol::SessionRecord);
BENCHMARK_TEMPLATE(BM_CxaDemangle, boost::function<void ()>);
BENCHMARK(BM_MakeEnumTypeid);

BENCHMARK_MAIN();
