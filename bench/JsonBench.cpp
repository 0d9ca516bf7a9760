// Reading a message of the local media application into the JSON reading
// tree, and writing it back with the object builder, against Boost.JSON's
// parse and serialize of the same texts (the baseline; it reads and writes
// UTF-8, the tree reads and the builder writes wide text). Two sizes: a
// typical 300-byte "send" message and a 64 KiB one whose "data" member carries
// escaped JSON text. The "FromUtf8" runs add the conversion of the frame
// to wide text that precedes every parse on the real road.

#include "Json/Reader.h"
#include "Utils/JsonNode.h"
#include "Utils/SimpleJson.h"
#include "Utils/StringUtils.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

    // The reader's check for repeated names in an object of many members
    // must cost the same whatever the names. Text from outside may choose
    // them: names that all fall into one bucket of a hash table keyed by the
    // standard library's fixed-seed hash (for a table sized to the object),
    // or names that share a long prefix. Each set is measured against
    // ordinary names of the same count and length.
    constexpr std::size_t c_members = 2048;

    // "k" and a hexadecimal counter, padded with '_' to `length` characters.
    std::wstring CounterName(std::size_t counter, std::size_t length)
    {
        wchar_t digits[20];
        std::swprintf(digits, 20, L"%zx", counter);
        std::wstring name = L"k" + std::wstring(digits);
        name.resize(length, L'_');
        return name;
    }

    std::vector<std::wstring> OrdinaryNames(std::size_t length)
    {
        std::vector<std::wstring> names;
        for (std::size_t i = 0; i < c_members; ++i) names.push_back(CounterName(i, length));
        return names;
    }

    std::vector<std::wstring> OneBucketNames(std::size_t length)
    {
        std::unordered_map<std::wstring_view, std::size_t> table;
        table.reserve(c_members);
        const std::size_t buckets = table.bucket_count();
        std::vector<std::wstring> names;
        for (std::size_t counter = 0; names.size() < c_members; ++counter)
        {
            std::wstring name = CounterName(counter, length);
            if (std::hash<std::wstring_view>()(name) % buckets == 0) names.push_back(std::move(name));
        }
        return names;
    }

    // The counter at the end: every pair of names shares all but a few
    // characters.
    std::vector<std::wstring> SharedPrefixNames(std::size_t length)
    {
        std::vector<std::wstring> names;
        for (std::wstring name : OrdinaryNames(length))
        {
            std::reverse(name.begin(), name.end());
            names.push_back(std::move(name));
        }
        return names;
    }

    std::wstring ObjectText(const std::vector<std::wstring>& names)
    {
        std::wstring text = L"{";
        for (const std::wstring& name : names) text += L"\"" + name + L"\":1,";
        text.back() = L'}';
        return text;
    }

    // Argument: 0 ordinary short names, 1 short names in one hash bucket,
    // 2 ordinary long names, 3 long names with a shared prefix.
    const std::wstring& NamesText(int set)
    {
        static const std::wstring texts[] = {
            ObjectText(OrdinaryNames(12)), ObjectText(OneBucketNames(12)),
            ObjectText(OrdinaryNames(256)), ObjectText(SharedPrefixNames(256))};
        return texts[set];
    }

    void BM_JsonReadManyNames(benchmark::State& state)
    {
        const std::wstring& text = NamesText(int(state.range(0)));
        for (auto _ : state)
        {
            Json::Value value = Json::Read(text);
            benchmark::DoNotOptimize(value);
        }
        state.SetLabel(std::to_string(c_members) + " members");
    }

    // Argument 0: the 300-byte message; 1: the 64 KiB one.
    BENCHMARK(BM_JsonNodeParse)->Arg(0)->Arg(1);
    BENCHMARK(BM_BoostJsonParse)->Arg(0)->Arg(1);
    BENCHMARK(BM_JsonNodeParseFromUtf8)->Arg(0)->Arg(1);
    BENCHMARK(BM_JsonObjectWrite)->Arg(0)->Arg(1);
    BENCHMARK(BM_BoostJsonSerialize)->Arg(0)->Arg(1);
    BENCHMARK(BM_JsonReadManyNames)->DenseRange(0, 3);
}

BENCHMARK_MAIN();
