// Reading a message of the local media application into the JSON reading
// tree, and writing it back with the object builder, against Boost.JSON's
// parse and serialize of the same texts (the baseline; it reads and writes
// UTF-8, the tree reads and the builder writes wide text). Two sizes: a
// typical 300-byte "send" message and a 64 KiB one whose "data" member carries
// escaped JSON text. The "FromUtf8" runs add the conversion of the frame
// to wide text that precedes every parse on the real road.

#include "Utils/JsonNode.h"
#include "Utils/SimpleJson.h"
#include "Utils/StringUtils.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <string>

namespace
{
    // The text of a "data" member: JSON of the desktop-side application,
    // escaped once more as a JSON string.
    std::wstring Payload(std::size_t size)
    {
        const std::wstring item =
            L"{\"cmd\":\"device\",\"name\":\"Microphone (USB Audio) \xe9\xe8\",\"volume\":0.75,\"ids\":[1,2,3]},";
        std::wstring payload = L"[";
        while (payload.size() + item.size() < size) payload += item;
        payload += L"{}]";
        return payload;
    }

    Utils::JsonObject Message(std::size_t payloadSize)
    {
        Utils::JsonObject msg;
        msg.Add(L"ver", L"1.1");
        msg.Add(L"type", L"send");
        msg.Add(L"id", 41235);
        msg.Add(L"method", L"media.control");
        msg.Add(L"urgent", false);
        msg.Add(L"data", Payload(payloadSize));
        return msg;
    }

    struct Texts
    {
        explicit Texts(std::size_t payloadSize)
            : object(Message(payloadSize)),
              wide(object.ToString(Utils::JsonWriteFormatOption::SingleLineArrays)),
              utf8(Utils::WstringToUtf8(wide)),
              boostValue(boost::json::parse(utf8))
        {
        }

        Utils::JsonObject object;
        std::wstring wide;
        std::string utf8;
        boost::json::value boostValue;
    };

    const Texts& Small()
    {
        static const Texts texts(220);
        return texts;
    }

    const Texts& Large()
    {
        static const Texts texts(55 * 1024);
        return texts;
    }

    const Texts& Pick(const benchmark::State& state)
    {
        return state.range(0) == 0 ? Small() : Large();
    }

    void Label(benchmark::State& state, std::size_t bytes)
    {
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
        state.SetLabel(std::to_string(bytes) + " bytes of UTF-8");
    }

    void BM_JsonNodeParse(benchmark::State& state)
    {
        const Texts& t = Pick(state);
        for (auto _ : state)
        {
            Utils::JsonNode root(t.wide);
            benchmark::DoNotOptimize(root);
        }
        Label(state, t.utf8.size());
    }

    void BM_JsonNodeParseFromUtf8(benchmark::State& state)
    {
        const Texts& t = Pick(state);
        for (auto _ : state)
        {
            Utils::JsonNode root(Utils::Utf8ToWstring(t.utf8));
            benchmark::DoNotOptimize(root);
        }
        Label(state, t.utf8.size());
    }

    void BM_BoostJsonParse(benchmark::State& state)
    {
        const Texts& t = Pick(state);
        for (auto _ : state)
        {
            boost::json::value v = boost::json::parse(t.utf8);
            benchmark::DoNotOptimize(v);
        }
        Label(state, t.utf8.size());
    }

    void BM_JsonObjectWrite(benchmark::State& state)
    {
        const Texts& t = Pick(state);
        for (auto _ : state)
        {
            std::wstring text = t.object.ToString(Utils::JsonWriteFormatOption::SingleLineArrays);
            benchmark::DoNotOptimize(text);
        }
        Label(state, t.utf8.size());
    }

    void BM_BoostJsonSerialize(benchmark::State& state)
    {
        const Texts& t = Pick(state);
        for (auto _ : state)
        {
            std::string text = boost::json::serialize(t.boostValue);
            benchmark::DoNotOptimize(text);
        }
        Label(state, t.utf8.size());
    }

    // Argument 0: the 300-byte message; 1: the 64 KiB one.
    BENCHMARK(BM_JsonNodeParse)->Arg(0)->Arg(1);
    BENCHMARK(BM_BoostJsonParse)->Arg(0)->Arg(1);
    BENCHMARK(BM_JsonNodeParseFromUtf8)->Arg(0)->Arg(1);
    BENCHMARK(BM_JsonObjectWrite)->Arg(0)->Arg(1);
    BENCHMARK(BM_BoostJsonSerialize)->Arg(0)->Arg(1);
}

BENCHMARK_MAIN();
