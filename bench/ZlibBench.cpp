// Compressing and inflating JSON-like text through the zlib pipes into a
// growing byte-array sink, against direct zlib calls into a buffer of the
// right size.
// Inflating is also compared with direct zlib calls that stream through the
// same 8 KiB buffer as the pipe: zlib itself works harder when its output
// arrives in small pieces, whoever calls it. The inflate runs also report
// their complexity in the output size.
//
// The shared benchmark main starts the heap warm: on a cold heap each pipe
// that frees zlib's 270 KB of state at the top of the heap would pay for
// trimming and faulting it in again.

#include "Utils/ByteArray.h"
#include "Utils/Random.h"
#include "Utils/ZlibPipe.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
    constexpr int c_buffSize = 8192;

    // Appends to a byte array that grows geometrically when its room runs
    // out, as the bridge's inflate output does: N bytes cost O(N) copying.
    class ByteArraySink : public Utils::IBiWriterStream
    {
    public:
        explicit ByteArraySink(std::size_t capacity) : m_bytes(capacity) {}

        void Write(unsigned char byte) override { Write(&byte, 1); }

        void Write(const void* data, std::size_t size) override
        {
            if (m_bytes.Size() + size > m_bytes.Capacity())
            {
                Utils::ByteArray larger(std::max(m_bytes.Size() + size, 2 * m_bytes.Capacity()));
                larger.Append(m_bytes, false);
                m_bytes = larger;
            }
            m_bytes.Append(data, size, false);
        }

        const Utils::ByteArray& Bytes() const { return m_bytes; }

    private:
        Utils::ByteArray m_bytes;
    };

    std::string JsonLikeText(std::size_t size)
    {
        Utils::Random rnd(7);
        std::string text;
        while (text.size() < size)
        {
            text += "{\"id\":" + std::to_string(rnd.Next(100000)) +
                    ",\"type\":\"recv\",\"id_orig\":" + std::to_string(rnd.Next(1000)) + ",\"data\":\"" +
                    rnd.RandomString(static_cast<int>(rnd.Next(60)), "abcdefghij klmnop,.") + "\"},";
        }
        text.resize(size);
        return text;
    }

    std::vector<unsigned char> DirectDeflate(const std::string& text)
    {
        z_stream s{};
        deflateInit(&s, Z_DEFAULT_COMPRESSION);
        std::vector<unsigned char> out(deflateBound(&s, text.size()));
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        s.avail_in = static_cast<uInt>(text.size());
        s.next_out = out.data();
        s.avail_out = static_cast<uInt>(out.size());
        deflate(&s, Z_FINISH);
        out.resize(s.total_out);
        deflateEnd(&s);
        return out;
    }

    void BM_ZlibDeflatePipe(benchmark::State& state)
    {
        const std::string text = JsonLikeText(static_cast<std::size_t>(state.range(0)));
        for (auto _ : state)
        {
            ByteArraySink sink(text.size() + text.size() / 2);
            Utils::ZlibDeflate deflater(sink, c_buffSize);
            deflater.Add(text.data(), static_cast<int>(text.size()), true);
            benchmark::DoNotOptimize(sink.Bytes().Size());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    }

    void BM_ZlibDeflateDirect(benchmark::State& state)
    {
        const std::string text = JsonLikeText(static_cast<std::size_t>(state.range(0)));
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(DirectDeflate(text).size());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    }

    // Deflates text of range(0) bytes made by makeText, then times
    // inflateOnce(compressed, size) per iteration and reports the throughput
    // and the complexity in the output size.
    template<class Inflate>
    void InflateRuns(benchmark::State& state, std::string (*makeText)(std::size_t), Inflate inflateOnce)
    {
        const auto size = static_cast<std::size_t>(state.range(0));
        const auto compressed = DirectDeflate(makeText(size));
        for (auto _ : state)
        {
            inflateOnce(compressed, size);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
        state.SetComplexityN(state.range(0));
    }

    // Inflates through a pipe with an output buffer of buffSize bytes into a
    // sink reserved, as the bridge does, at eight times the compressed size.
    void InflatePipe(benchmark::State& state, std::string (*makeText)(std::size_t), int buffSize = c_buffSize)
    {
        InflateRuns(state, makeText, [buffSize](const std::vector<unsigned char>& compressed, std::size_t size) {
            ByteArraySink sink(8 * compressed.size());
            Utils::ZlibInflate inflater(sink, buffSize, size);
            bool finished = false;
            inflater.Add(compressed.data(), static_cast<int>(compressed.size()), finished);
            benchmark::DoNotOptimize(finished);
        });
    }

    void BM_ZlibInflatePipe(benchmark::State& state)
    {
        InflatePipe(state, JsonLikeText);
    }

    // The same with a 64 KiB output buffer: fewer, larger pieces let zlib
    // copy back-references within its output instead of from its window.
    void BM_ZlibInflatePipe64KBuffer(benchmark::State& state)
    {
        InflatePipe(state, JsonLikeText, 64 << 10);
    }

    // A record that inflates far beyond its reserve (about 1 KiB of input per
    // MiB of digits): the sink grows a few times, and the cost stays linear
    // in the output.
    void BM_ZlibInflateBeyondReserve(benchmark::State& state)
    {
        InflatePipe(state, [](std::size_t size) { return std::string(size, '0'); });
    }

    // Starts inflating all of `compressed` on a stream the caller ends.
    void StartInflate(z_stream& s, const std::vector<unsigned char>& compressed)
    {
        inflateInit(&s);
        s.next_in = const_cast<Bytef*>(compressed.data());
        s.avail_in = static_cast<uInt>(compressed.size());
    }

    void BM_ZlibInflateDirectStreamed(benchmark::State& state)
    {
        std::vector<unsigned char> buff(c_buffSize);
        InflateRuns(state, JsonLikeText, [&buff](const std::vector<unsigned char>& compressed, std::size_t size) {
            Utils::ByteArray out(size);
            z_stream s{};
            StartInflate(s, compressed);
            do
            {
                s.next_out = buff.data();
                s.avail_out = static_cast<uInt>(buff.size());
                benchmark::DoNotOptimize(inflate(&s, Z_NO_FLUSH));
                out.Append(buff.data(), buff.size() - s.avail_out, true);
            } while (s.avail_out == 0);
            inflateEnd(&s);
        });
    }

    void BM_ZlibInflateDirect(benchmark::State& state)
    {
        InflateRuns(state, JsonLikeText, [](const std::vector<unsigned char>& compressed, std::size_t size) {
            Utils::ByteArray out(size);
            z_stream s{};
            StartInflate(s, compressed);
            s.next_out = out.Data();
            s.avail_out = static_cast<uInt>(size);
            benchmark::DoNotOptimize(inflate(&s, Z_FINISH));
            out.Resize(s.total_out);
            inflateEnd(&s);
        });
    }
}

BENCHMARK(BM_ZlibDeflatePipe)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_ZlibDeflateDirect)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_ZlibInflatePipe)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(BM_ZlibInflatePipe64KBuffer)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_ZlibInflateBeyondReserve)->RangeMultiplier(4)->Range(64 << 10, 16 << 20)->Complexity(benchmark::oN);
BENCHMARK(BM_ZlibInflateDirectStreamed)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(BM_ZlibInflateDirect)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
