// Reading a config.ini-like text of 5000 lines (options, comment lines and
// blank lines, no sections) from memory into Utils::IniFile, against
// Boost.PropertyTree's INI reader on the same text (the baseline). The two
// texts differ only in the comment marker each reader knows: "//" and ";".
// The "Windows1251" run adds what the real road adds: decoding the bytes in
// the code page and encoding every line back. The larger argument shows
// that the load time grows with the number of lines, not faster.

#include "Utils/IniFile.h"
#include "Utils/QtIniFile.h"
#include "Utils/StringList.h"

#include <benchmark/benchmark.h>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace
{
    // Every 10th line a comment, every 25th blank, the rest options with
    // plain, numeric and quoted values.
    std::string ConfigText(int lineCount, const std::string& commentMarker)
    {
        std::string text;
        for (int i = 0; i < lineCount; ++i)
        {
            const std::string n = std::to_string(i);
            if (i % 25 == 0)
            {
                text += "\n";
            }
            else if (i % 10 == 0)
            {
                text += commentMarker + " Options of group " + n + ", read at start-up\n";
            }
            else if (i % 3 == 0)
            {
                text += "ServerAddress" + n + " = \"host" + n + ".example.com:443\"\n";
            }
            else
            {
                text += "LogLevel" + n + " = " + std::to_string(i * 7 % 1000) + "\n";
            }
        }
        return text;
    }

    std::vector<std::string> SplitLines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
        {
            lines.push_back(line);
        }
        return lines;
    }

    // Bytes and lines per second.
    void Count(benchmark::State& state, const std::string& text)
    {
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
        state.SetItemsProcessed(state.iterations() * state.range(0));
    }

    // Loads every line of the source with the settings of config.ini.
    void LoadAll(Utils::IIniFileDataSource& source)
    {
        Utils::IniFile file;
        file.Load(source, Utils::IniFileConfig());
        benchmark::DoNotOptimize(file.Section(0).ItemCount());
    }

    void BM_IniFileLoad(benchmark::State& state)
    {
        const std::string text = ConfigText(static_cast<int>(state.range(0)), "//");
        const auto sameLine = [](const std::string& line) { return line; };
        for (auto _ : state)
        {
            const std::vector<std::string> lines = SplitLines(text);
            Utils::IniFile::ContDataSrc<std::vector<std::string>, decltype(sameLine)> source(lines, sameLine);
            LoadAll(source);
        }
        Count(state, text);
    }

    void BM_IniFileLoadWindows1251(benchmark::State& state)
    {
        const std::string text = ConfigText(static_cast<int>(state.range(0)), "//");
        const Utils::QtIniFile::ConvertFunctor convert("Windows-1251");
        for (auto _ : state)
        {
            const Utils::StringList lines(text.data(), static_cast<int>(text.size()), "Windows-1251");
            Utils::IniFile::ContDataSrc<QStringList, Utils::QtIniFile::ConvertFunctor> source(lines, convert);
            LoadAll(source);
        }
        Count(state, text);
    }

    void BM_BoostReadIni(benchmark::State& state)
    {
        const std::string text = ConfigText(static_cast<int>(state.range(0)), ";");
        for (auto _ : state)
        {
            std::istringstream stream(text);
            boost::property_tree::ptree tree;
            boost::property_tree::ini_parser::read_ini(stream, tree);
            benchmark::DoNotOptimize(tree.size());
        }
        Count(state, text);
    }

    BENCHMARK(BM_IniFileLoad)->Arg(5000)->Arg(50000);
    BENCHMARK(BM_IniFileLoadWindows1251)->Arg(5000)->Arg(50000);
    BENCHMARK(BM_BoostReadIni)->Arg(5000)->Arg(50000);
}
