// Writing log records to files.
//  - A record with three arguments through a node, the CSV formatter and the
//    plain file device, against spdlog's synchronous basic file sink (the
//    baseline) writing a line of the same length: the same columns, the
//    thread column padded to the width of ours. The devices flush every
//    record to the system, so the baseline flushes every record too
//    (flush_on trace); the run without that flush shows what buffering
//    alone would give.
//  - The same record through the encrypted device, against the plain one.
//  - Both with 8 threads writing at once into one file.
//  - The two devices alone, writing a 100-character text.
// Each run writes a fresh file in a folder of its own under the temporary
// folder, removed afterwards. The counter line_bytes gives the length of the
// lines written, to check that both sides write the same amount.

#include "Platform/PlatformThread.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"
#include "ZevLogV2/Output/LogFileOutput.h"
#include "ZevLogV2/Output/LogFormatters.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem/operations.hpp>

#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <memory>
#include <string>

namespace
{
    namespace fs = boost::filesystem;

    constexpr const char* c_format = "record {} of {} at {}";
    const char* const c_session = "session-42";
    const double c_rate = 2.5;

    // A folder for one run's file, removed with it.
    class RunFolder
    {
    public:
        RunFolder() : m_dir(fs::temp_directory_path() / fs::unique_path("zev-log-bench-%%%%-%%%%"))
        {
            fs::create_directories(m_dir);
        }
        ~RunFolder()
        {
            boost::system::error_code ec;
            fs::remove_all(m_dir, ec);
        }

        const fs::path& Dir() const { return m_dir; }

        // The bytes of every file in the folder per record written.
        double BytesPerRecord(benchmark::State& state) const
        {
            std::uintmax_t bytes = 0;
            for (fs::directory_iterator it(m_dir), end; it != end; ++it) bytes += fs::file_size(it->path());
            const double records = double(state.iterations()) * state.threads();
            return records > 0 ? double(bytes) / records : 0;
        }

    private:
        fs::path m_dir;
    };

    std::wstring Wide(const fs::path& path)
    {
        return Utils::Utf8ToWstring(path.string());
    }

    // The process's own root exists too (made on first use, as in the
    // plug-in); its temporary log file goes at start-up.
    const bool g_processRootWithoutTmpFile = (ZevLogV2::DeleteDefaultTmpFile(), true);

    // One log root for the whole program, its directions replaced per run;
    // the temporary file it starts with is deleted at once.
    ZevLogV2::LogRoot& BenchRoot()
    {
        static ZevLogV2::LogRoot root;
        static const bool withoutTmpFile = (ZevLogV2::DeleteDefaultTmpFile(root), true);
        (void)withoutTmpFile;
        return root;
    }

    using Factory = ZevLogV2::LogFileOutputRes (*)(const std::wstring&);

    // State shared by the threads of one run, made and dropped by thread 0
    // (the threads meet before and after the timed loop).
    std::unique_ptr<RunFolder> g_folder;
    std::unique_ptr<ZevLogV2::Log> g_node;
    std::shared_ptr<spdlog::logger> g_spdlog;

    void ZevLogToFile(benchmark::State& state, Factory factory)
    {
        if (state.thread_index() == 0)
        {
            g_folder = std::make_unique<RunFolder>();
            const ZevLogV2::LogFileOutputRes file = factory(Wide(g_folder->Dir()));
            BenchRoot().ChangeDirections([&file](ZevLogV2::LogDirections& dirs) {
                dirs.Clear();
                dirs.Add({"bench", ZevLogV2::CreateCsvFormatter(), file.m_device});
            });
            g_node = std::make_unique<ZevLogV2::Log>(BenchRoot().RootNode(), "Bench");
        }

        int i = 0;
        for (auto _ : state)
        {
            g_node->Add(*ZevLogV2::g_info, c_format, ++i, c_session, c_rate);
        }

        if (state.thread_index() == 0)
        {
            g_node.reset();
            BenchRoot().ChangeDirections([](ZevLogV2::LogDirections& dirs) { dirs.Clear(); });
            state.counters["line_bytes"] = g_folder->BytesPerRecord(state);
            g_folder.reset();
        }
    }

    void SpdlogToFile(benchmark::State& state, bool flushEach)
    {
        if (state.thread_index() == 0)
        {
            g_folder = std::make_unique<RunFolder>();
            auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((g_folder->Dir() / "spdlog.log").string(), true);
            g_spdlog = std::make_shared<spdlog::logger>("R.Bench", sink);
            const std::size_t threadWidth =
                Platform::Thread::ThreadIdToStr(Platform::GetCurrentThreadID()).size();
            g_spdlog->set_pattern("%H:%M:%S.%e %m/%d|%" + std::to_string(threadWidth) + "t| [%n] | [%l] |%v");
            g_spdlog->set_level(spdlog::level::trace);
            if (flushEach) g_spdlog->flush_on(spdlog::level::trace);
        }

        int i = 0;
        for (auto _ : state)
        {
            g_spdlog->info(c_format, ++i, c_session, c_rate);
        }

        if (state.thread_index() == 0)
        {
            g_spdlog.reset();
            state.counters["line_bytes"] = g_folder->BytesPerRecord(state);
            g_folder.reset();
        }
    }

    void DeviceWrite(benchmark::State& state, Factory factory)
    {
        RunFolder folder;
        const std::wstring text(100, L'x');
        {
            const ZevLogV2::LogFileOutputRes file = factory(Wide(folder.Dir()));
            for (auto _ : state)
            {
                file.m_device->Write(text);
            }
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    }

    BENCHMARK_CAPTURE(SpdlogToFile, Baseline_FlushEach, true)->UseRealTime();
    BENCHMARK_CAPTURE(ZevLogToFile, CsvPlainFile, &ZevLogV2::CreateLogFileOutput)->UseRealTime();
    BENCHMARK_CAPTURE(ZevLogToFile, CsvEncryptedFile, &ZevLogV2::CreateLogEncFileOutput)->UseRealTime();
    BENCHMARK_CAPTURE(SpdlogToFile, Baseline_Buffered, false)->UseRealTime();

    BENCHMARK_CAPTURE(SpdlogToFile, Baseline_FlushEach, true)->Threads(8)->UseRealTime();
    BENCHMARK_CAPTURE(ZevLogToFile, CsvPlainFile, &ZevLogV2::CreateLogFileOutput)->Threads(8)->UseRealTime();
    BENCHMARK_CAPTURE(ZevLogToFile, CsvEncryptedFile, &ZevLogV2::CreateLogEncFileOutput)->Threads(8)->UseRealTime();

    BENCHMARK_CAPTURE(DeviceWrite, Plain, &ZevLogV2::CreateLogFileOutput);
    BENCHMARK_CAPTURE(DeviceWrite, Encrypted, &ZevLogV2::CreateLogEncFileOutput);
}
