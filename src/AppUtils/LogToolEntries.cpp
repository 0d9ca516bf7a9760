// The named entries of the log tools:
//  - the benchmarks "ZevLogBenchV2" (six fixed profiles) and
//    "ZevLogBenchLoopV2" (one profile for a given count, without end when
//    none is given; a count that is no number is refused): each profile writes
//    records through a bench node to one direction and prints its rate on
//    the standard output; they replace the log root's directions for good;
//  - "LogDecr" and "LogDecrPath", which turn encrypted log files into text.

#include "ESS/ErrorsSubsystem.h"
#include "ESS/Exceptions.h"
#include "Utils/AppEntry.h"
#include "Utils/LexicalCastV2.h"
#include "Utils/QtHelpers.h"
#include "Utils/TimerTicks.h"
#include "ZevLogV2/Output/DevNull.h"
#include "ZevLogV2/Output/LogDecrypt.h"
#include "ZevLogV2/Output/LogFileOutput.h"
#include "ZevLogV2/Output/LogFormatters.h"
#include "ZevLogV2/Output/NullFormatter.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/make_shared.hpp>

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <string>

namespace
{
    // Measures how fast log records pass through one direction, and registers the command entries
    // of the log tools. An entry fills a Profile; a Bench made from it replaces the root's
    // directions, sets the level of its own node, then times a loop of Add calls and prints the
    // rate. Directions, level and the profile's own record come before the clock starts, so the
    // set-up is not measured. The load mode chooses what the loop passes to Add: a format with an
    // argument, a narrow text or a wide text.
    enum LoadMode
    {
        CharFormat = 0,
        CharStr = 1,
        WCharStr = 2,
    };

    // The brace lists in RunBench and RunBenchLoop depend on this member order. The first three
    // fields serve as flags: {0, 1, 0, CharFormat, n} means active, null device, csv formatter.
    struct Profile
    {
        int inactive;
        int nullDevice;
        int nullFormatter;
        int loadMode;
        std::uint64_t count;

        // The count is left out. {0, 1, 0, CharFormat, n} gives "active for load CharFormat; dev
        // null; fmt csv".
        std::string ToString() const
        {
            return fmt::format("{} for load {}; dev {}; fmt {}", inactive ? "non-active" : "active", LoadName(),
                               nullDevice ? "null" : "file", nullFormatter ? "null" : "csv");
        }

    private:
        const char* LoadName() const
        {
            switch (loadMode)
            {
            case CharFormat: return "CharFormat";
            case CharStr: return "CharStr";
            case WCharStr: return "WCharStr";
            }
            // Reached only when loadMode, a plain int, holds none of the three enumerators.
            ESS_THROW(ESS::NoReturnException, L"No return!");
        }
    };

    class Bench
    {
    public:
        explicit Bench(const Profile& profile)
            : m_profile(profile), m_log(ZevLogV2::RootNode(), "Bench", true, ZevLogV2::ChildrenDetach::Forbid)
        {
        }

        void Run()
        {
            UseBenchDirection();
            // The level alone separates an inactive profile from an active one; direction and load
            // are set up alike.
            m_log.SetLevel(ZevLogV2::LevelToMask(m_profile.inactive ? 1 : 16), true);
            // Choosing the loop once, ahead of the timer, keeps the switch out of the measured
            // time. The returned function captures this and is called only inside Run, so the
            // Bench outlives it.
            const std::function<void()> load = Load();
            m_log.Add(*ZevLogV2::g_important, ("Profile: " + m_profile.ToString()).c_str());

            Utils::TimerTicks timer;
            timer.Reset();
            load();
            const std::uint32_t elapsed = std::uint32_t(timer.Get());

            std::string line;
            // A run of 99 ms or less gets no rate, which also keeps the division below away from
            // zero. For example, 131072 records in 500 ms give 131072 / 0.5 = 262144 records per
            // second.
            if (elapsed > 99)
            {
                const auto rate = std::int64_t(double(m_profile.count) / (elapsed / 1000.0));
                line = fmt::format("{} rec/sec for profile '{}'; elapsed {} ms",
                                   Utils::PrefixFormat(rate, 1000, 2, "%1%2").toStdString(), m_profile.ToString(),
                                   elapsed);
            }
            else
            {
                line = fmt::format("Too fast for profile '{}'", m_profile.ToString());
            }
            std::cout << line << std::endl;
        }

    private:
        void UseBenchDirection() const
        {
            boost::shared_ptr<ZevLogV2::IFormatter> formatter;
            if (m_profile.nullFormatter) formatter = boost::make_shared<ZevLogV2::NullFormatter>();
            else formatter = ZevLogV2::CreateCsvFormatter();

            boost::shared_ptr<ZevLogV2::IOutputDevice> device;
            if (m_profile.nullDevice)
            {
                device = boost::make_shared<ZevLogV2::DevNull>();
            }
            else
            {
                device = ZevLogV2::CreateTmpLogFileOutput().m_device;
            }

            ZevLogV2::Instance().ChangeDirections([&](ZevLogV2::LogDirections& dirs)
            {
                // Clearing first leaves the bench direction as the only one, so other outputs add
                // nothing to the measured time.
                dirs.Clear();
                dirs.Add({"bench-dir", formatter, device});
            });
        }

        std::function<void()> Load()
        {
            switch (m_profile.loadMode)
            {
            case CharFormat: return [this] { FmtLoad(); };
            case CharStr: return [this] { SimpleStrLoad(); };
            // An unknown mode would land here too, but Run calls ToString before it starts the
            // load, and that throws for such a mode.
            default: return [this] { SimpleWStrLoad(); };
            }
        }

        void FmtLoad()
        {
            for (std::uint64_t i = 0; i < m_profile.count; ++i) m_log.Add(*ZevLogV2::g_info, "loop {} value", i);
        }

        void SimpleStrLoad()
        {
            // The text is the one FmtLoad uses but no argument is passed, so the argument is all
            // that differs between the two loops.
            for (std::uint64_t i = 0; i < m_profile.count; ++i) m_log.Add(*ZevLogV2::g_info, "loop {} value");
        }

        void SimpleWStrLoad()
        {
            for (std::uint64_t i = 0; i < m_profile.count; ++i) m_log.Add(*ZevLogV2::g_info, L"loop {} value");
        }

        const Profile m_profile;
        ZevLogV2::Log m_log;
    };

    void Run(const Profile& profile)
    {
        // The Bench is a temporary, so its log node is gone before the next profile creates one of
        // the same name.
        Bench(profile).Run();
    }

    int RunBench(const Utils::ArgStringList&)
    {
        const std::uint64_t count = 131072;
        // Among the first five profiles each step changes one setting (device, formatter, then the
        // load twice), so neighbouring rates show the cost of that setting. The inactive profile
        // has 320 times as many records, 131072 * 320 = 41943040, since a run must last at least
        // 100 ms to get a rate.
        const Profile profiles[] = {
            {0, 0, 0, CharFormat, count}, {0, 1, 0, CharFormat, count}, {0, 1, 1, CharFormat, count},
            {0, 1, 1, CharStr, count},    {0, 1, 1, WCharStr, count},   {1, 0, 0, CharFormat, 41943040},
        };
        for (const Profile& profile : profiles) Run(profile);
        return 0;
    }

    // A count that is no number is refused with one line and the result -1;
    // nothing runs.
    int RunBenchLoop(const Utils::ArgStringList& args)
    {
        // The largest 64-bit value stands for "without end": no run gets that far. It also stays
        // in force when more than one argument is given, as only a single argument is read as a
        // count.
        std::uint64_t count = std::numeric_limits<std::uint64_t>::max();
        if (args.size() == 1)
        {
            try
            {
                count = LexicalCast<std::uint64_t>(args.front());
            }
            catch (const BadLexicalCast&)
            {
                std::cout << "Bad count '" << args.front() << "': a number of records is expected" << std::endl;
                return -1;
            }
        }
        Run({0, 1, 0, WCharStr, count});
        return 0;
    }

    // Constructing these objects is what registers the entries; nothing else in this file refers
    // to them.
    const Utils::AppEntryItem g_benchEntry("ZevLogBenchV2", RunBench, true);
    const Utils::AppEntryItem g_benchLoopEntry("ZevLogBenchLoopV2", RunBenchLoop, true);
}

// The log library's own tools, registered here with the benchmarks: nothing
// else links the reader's source file into a program.
namespace ZevLogV2
{
    // Being const at namespace scope, both objects are local to this file, so their short names
    // cannot clash with those of other files.
    const Utils::AppEntryItem g_entry("LogDecr", LogDecr, true);
    const Utils::AppEntryItem g_entryPath("LogDecrPath", LogDecrPath, true);
}
