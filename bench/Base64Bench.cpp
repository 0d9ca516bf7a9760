// Base64 encoding and decoding of 1 MiB against Boost.Beast's coder over the
// same bytes and text.

#include "Utils/Base64.h"
#include "Utils/Random.h"

#include <benchmark/benchmark.h>
#include <boost/beast/core/detail/base64.hpp>

#include <string>

namespace
{
    namespace b64 = boost::beast::detail::base64;

    // 1 << 20 is 1048576 bytes, which is one more than a multiple of 3, so padded Base64 text for
    // it takes 349526 groups of 4, or 1398104 characters.
    constexpr std::size_t c_size = 1 << 20;

    const std::string& Bytes()
    {
        // Filled on the first call and kept for later ones. The fixed seed gives both encoders the
        // same input, and the benchmarks call this before their loops, so the filling is not
        // timed.
        static const std::string bytes = [] {
            Utils::Random rnd(42);
            std::string data(c_size, '\0');
            for (char& b : data) b = char(rnd.Next(256));
            return data;
        }();
        return bytes;
    }

    const std::string& Text()
    {
        // Both decoders read this one text, so the decode runs depend on the output of
        // Utils::Base64::Encode.
        static const std::string text = Utils::Base64::Encode(Bytes().data(), unsigned(Bytes().size()));
        return text;
    }

    void BM_Base64Encode(benchmark::State& state)
    {
        const std::string& bytes = Bytes();
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(Utils::Base64::Encode(bytes.data(), unsigned(bytes.size())));
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c_size));
    }

    void BM_BeastBase64Encode(benchmark::State& state)
    {
        const std::string& bytes = Bytes();
        for (auto _ : state)
        {
            std::string out(b64::encoded_size(bytes.size()), '\0');
            // encode returns the number of characters written, and the resize cuts the string to
            // it.
            out.resize(b64::encode(out.data(), bytes.data(), bytes.size()));
            benchmark::DoNotOptimize(out);
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c_size));
    }

    void BM_Base64Decode(benchmark::State& state)
    {
        const std::string& text = Text();
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(Utils::Base64::Decode(text));
        }
        // Counts the decoded bytes, not the characters read, so that decode rates compare directly
        // with encode rates.
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c_size));
    }

    void BM_BeastBase64Decode(benchmark::State& state)
    {
        const std::string& text = Text();
        for (auto _ : state)
        {
            // decoded_size is an upper bound that ignores padding: 1398104 characters give room
            // for 1048578 bytes, and the resize below drops the 2 not written.
            std::string out(b64::decoded_size(text.size()), '\0');
            out.resize(b64::decode(out.data(), text.data(), text.size()).first);
            benchmark::DoNotOptimize(out);
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c_size));
    }
}

BENCHMARK(BM_Base64Encode);
BENCHMARK(BM_BeastBase64Encode);
BENCHMARK(BM_Base64Decode);
BENCHMARK(BM_BeastBase64Decode);

BENCHMARK_MAIN();
