// Reading one "send" message of the local media application with the
// bridge's protocol reader (Protocol::ParseMessage: the JSON tree, the
// envelope checks, the typed message), against Boost.JSON parsing the same
// UTF-8 text and taking the same members out of it (the baseline). The
// "FromUtf8" run adds the conversion of the frame to wide text that precedes
// every parse on the real road. Data texts of 100 B, 1 KiB and 64 KiB;
// logging is off, so the reader's own cost is measured.

#include "OrvaneVdi/Ws2VirtCh/WtvProtocol.h"
#include "Utils/DelayInit.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <string>

namespace
{
    using OrvaneVdi::Ws2VirtCh::MsgSend;
    using OrvaneVdi::Ws2VirtCh::Protocol;

    // A "send" whose data is JSON text of the desktop-side application with
    // non-ASCII characters, escaped once more as a JSON string.
    std::wstring SendText(std::size_t dataSize)
    {
        const std::wstring item = L"{\"cmd\":\"device\",\"name\":\"Mic \xe9\",\"vol\":0.75},";
        std::wstring data = L"[";
        while (data.size() + item.size() + 3 < dataSize) data += item;
        data += L"{}]";
        data.resize(dataSize, L' ');
        Utils::JsonObject msg;
        msg.Add(L"ver", L"1.1");
        msg.Add(L"type", L"send");
        msg.Add(L"id", 41235);
        msg.Add(L"method", L"media.control");
        msg.Add(L"data", data);
        return msg.ToString(Utils::JsonWriteFormatOption::SingleLineArrays);
    }

    struct Fixture
    {
        Fixture()
            : node(ZevLogV2::RootNode(), "Bench"), proto(node, [](const std::wstring&) {})
        {
            ZevLogV2::RootNode().SetLevel(0, true);
        }

        ZevLogV2::Log node;
        Protocol proto;
    };

    Fixture& TheFixture()
    {
        static Fixture fixture;
        return fixture;
    }

    void Label(benchmark::State& state, const std::string& utf8)
    {
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8.size()));
        state.SetLabel(std::to_string(utf8.size()) + " bytes of UTF-8");
    }

    void BM_ParseMessage(benchmark::State& state)
    {
        const std::wstring text = SendText(static_cast<std::size_t>(state.range(0)));
        const Protocol& proto = TheFixture().proto;
        for (auto _ : state)
        {
            const boost::shared_ptr<MsgSend> send = proto.ParseMessage(text).As<MsgSend>();
            benchmark::DoNotOptimize(send->m_data.data());
        }
        Label(state, Utils::WstringToUtf8(text));
    }

    void BM_ParseMessageFromUtf8(benchmark::State& state)
    {
        const std::string utf8 = Utils::WstringToUtf8(SendText(static_cast<std::size_t>(state.range(0))));
        const Protocol& proto = TheFixture().proto;
        for (auto _ : state)
        {
            const boost::shared_ptr<MsgSend> send = proto.ParseMessage(Utils::Utf8ToWstring(utf8)).As<MsgSend>();
            benchmark::DoNotOptimize(send->m_data.data());
        }
        Label(state, utf8);
    }

    void BM_BoostJsonParse(benchmark::State& state)
    {
        const std::string utf8 = Utils::WstringToUtf8(SendText(static_cast<std::size_t>(state.range(0))));
        for (auto _ : state)
        {
            const boost::json::value v = boost::json::parse(utf8);
            const boost::json::object& obj = v.as_object();
            if (obj.at("ver").as_string() != "1.1" || obj.at("type").as_string() != "send") state.SkipWithError("bad");
            const std::int64_t id = obj.at("id").as_int64();
            const std::string data(obj.at("data").as_string());
            const std::string method(obj.at("method").as_string());
            benchmark::DoNotOptimize(id);
            benchmark::DoNotOptimize(data.data());
            benchmark::DoNotOptimize(method.data());
        }
        Label(state, utf8);
    }

    void Sizes(benchmark::internal::Benchmark* b)
    {
        b->Arg(100)->Arg(1024)->Arg(64 * 1024);
    }

    BENCHMARK(BM_ParseMessage)->Apply(Sizes);
    BENCHMARK(BM_ParseMessageFromUtf8)->Apply(Sizes);
    BENCHMARK(BM_BoostJsonParse)->Apply(Sizes);
}
