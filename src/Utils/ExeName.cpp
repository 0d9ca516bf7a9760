/*
 * Builds the record of the program's path and argument lists, and publishes it through one atomic
 * pointer. Init constructs the record: the constructor cuts the arguments twice, once with a
 * separator meant never to match and once with the application's own, then resolves the program
 * file. The CmdLine values are only views into the two splitters, which the record owns, so they
 * stay valid as long as it does. Init must come before Instance(), which halts without a record.
 */
#include "Utils/ExeName.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformExePath.h"
#include "Utils/StringUtils.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem/operations.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

namespace fs = boost::filesystem;

namespace
{
    // The process-wide record. It is never destroyed: code that runs during
    // the process's exit may still ask for it.
    std::atomic<const Utils::ExeName*> g_pExeName{nullptr};

    // The error_code form makes a failed lookup count as a missing file instead of throwing.
    bool ExeFileExists(const fs::path& path)
    {
        boost::system::error_code ec;
        return !path.empty() && fs::exists(path, ec);
    }

    // Two arguments "app" and "-x" give "[2]: app -x " and a line end; the caller puts the label
    // in front.
    std::wstring ArgsText(const Utils::ExeName::CmdLine& cmdLine)
    {
        std::wstring text = L"[" + std::to_wstring(cmdLine.argc) + L"]: ";
        for (int i = 0; i < cmdLine.argc; ++i)
        {
            text += Utils::LocaleStringToUnicode(cmdLine.argv[i]) + L" ";
        }
        return text + L"\n";
    }
}

namespace Utils
{
    const std::string CmdLineSplitter::c_rawSplitValue = "NeverFindThisString...";

    CmdLineSplitter::CmdLineSplitter(int argc, char** argv, const std::string& separator)
    {
        ESS_ASSERT(argc >= 1);

        // The program path heads both lists, so either one can be read as an ordinary argc/argv.
        m_left.push_back(argv[0]);
        m_right.push_back(argv[0]);

        // Only the first separator cuts: a repeated one is an argument of the
        // right list like any other, which its reader refuses if it does not
        // take it. A command line never ends the process.
        bool leftSide = true;
        for (int i = 1; i < argc; ++i)
        {
            if (leftSide && argv[i] == separator)
            {
                leftSide = false;
                continue;
            }
            (leftSide ? m_left : m_right).push_back(argv[i]);
        }

        // The pointer arrays are made only after both lists are complete: a later push_back could
        // move the strings and leave the pointers dangling.
        MakeArr(m_left, m_leftArr);
        MakeArr(m_right, m_rightArr);
    }

    void CmdLineSplitter::MakeArr(std::vector<std::string>& strings, std::vector<char*>& arr)
    {
        arr.clear();
        for (std::string& s : strings)
        {
            arr.push_back(s.data());
        }
        // The closing null follows the argv convention and is not counted in argc, which is taken
        // from the string list.
        arr.push_back(nullptr);
    }

    void ExeName::Init(int argc, char** argv, const std::string& split, const std::string& altSplit)
    {
        ESS_ASSERT(g_pExeName == 0);
        // The pointer is set only after the constructor has returned, so IsInitialized() stays
        // false while the record is being built or if building it throws.
        g_pExeName = new ExeName(argc, argv, split, altSplit);
    }

    bool ExeName::IsInitialized()
    {
        return g_pExeName.load() != nullptr;
    }

    const ExeName& ExeName::Instance()
    {
        const ExeName* instance = g_pExeName.load();
        if (instance == nullptr)
        {
            ESS_HALT(L"g_pExeName != 0");
        }
        return *instance;
    }

    ExeName::ExeName(int argc, char** argv, const std::string& split, const std::string& altSplit)
        : m_rawSplitter(argc, argv, CmdLineSplitter::c_rawSplitValue)
    {
        ESS_ASSERT(argc >= 1);

        m_rawCmdLine = {int(m_rawSplitter.Left().size()), m_rawSplitter.LeftArr().data()};

        // altSplit wins wherever it stands; split is then a plain argument. With altSplit "B",
        // "app x B y" gives the main list "app y" and the other "app x". With split "A" and no
        // "B", "app x A y" gives main "app x" and other "app y".
        const bool useAlt = std::find(argv, argv + argc, altSplit) != argv + argc;
        m_appSplitter = std::make_unique<CmdLineSplitter>(argc, argv, useAlt ? altSplit : split);
        CmdLine left{int(m_appSplitter->Left().size()), m_appSplitter->LeftArr().data()};
        CmdLine right{int(m_appSplitter->Right().size()), m_appSplitter->RightArr().data()};
        m_mainCmdLine = useAlt ? right : left;
        m_splittedCmdLine = useAlt ? left : right;

        m_exeName = FindExePath(argv[0]);
        m_exeNameRaw = m_exeName.string();
        ESS_ASSERT(!m_exeName.empty() && !m_exeNameRaw.empty());
    }

    // The path is kept in the bytes the command line gave (the file system's
    // encoding on Linux); wide texts are only made for reports.
    fs::path ExeName::FindExePath(const char* arg0)
    {
        fs::path path(arg0);
        // An absolute path to an existing file is taken as it stands, with links unresolved;
        // anything else is looked up through the platform.
        if (!(path.is_absolute() && ExeFileExists(path)))
        {
            path = Utils::WstringToUtf8(Platform::OwnExeName(Utils::LocaleStringToUnicode(arg0)));
        }
        if (path.empty())
        {
            // A path that cannot be resolved raises the file-system error.
            path = fs::canonical(fs::absolute(boost::algorithm::trim_copy(std::string(arg0))));
        }
        // This checks the result of whichever step above supplied the path. The last attempt
        // starts again from arg0, not from the path that failed, and if its result does not exist
        // either the program halts.
        if (!ExeFileExists(path))
        {
            const std::wstring patched = Platform::PatchExecutivePath(arg0);
            path = Utils::WstringToUtf8(patched);
            if (!ExeFileExists(path))
            {
                ESS_HALT(ESS::ToWide(fmt::format("ExeName, patched path doesn't exist path: {}, arg: {}",
                                                 Utils::WstringToUtf8(patched), arg0)));
            }
        }
        return path;
    }

    ArgStringList ExeName::Args() const
    {
        return ArgStringList(m_mainCmdLine.argc, m_mainCmdLine.argv);
    }

    std::wstring ExeName::Info() const
    {
        // The padding before "main" lines it up with "splitted" in the log.
        return L"    main" + ArgsText(m_mainCmdLine) +
               L"splitted" + ArgsText(m_splittedCmdLine) +
               L"Binary: " + Utils::LocaleStringToUnicode(m_exeNameRaw) + L"\n";
    }
}
