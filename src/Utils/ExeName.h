#pragma once
// Utils::ExeName: the process-wide record of the program's own file and its
// command line, made once at start-up by ExeName::Init and never destroyed.
//
// The command line may carry two argument lists at once, cut at a separator
// word: the main command line (meant for this program) and the other part.
// Both begin with the program path. Utils::CmdLineSplitter does the cutting.
//
// Init runs once, on the start-up thread; Instance() and the const accessors
// may then be used from any thread (the record never changes).

#include "Utils/ArgStringList.h"

#include <boost/filesystem/path.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Utils
{
    // Cuts arguments at the first separator word (a later one is a plain argument) into a left
    // and a right list, each headed by the program path and usable as argc/argv. The vectors point
    // into the strings, so a splitter is not copyable.
    class CmdLineSplitter
    {
    public:
        // A separator that keeps every argument on the left.
        static const std::string c_rawSplitValue;

        CmdLineSplitter(int argc, char** argv, const std::string& separator);

        CmdLineSplitter(const CmdLineSplitter&) = delete;
        CmdLineSplitter& operator=(const CmdLineSplitter&) = delete;

        // Fills arr with a pointer to each string's characters, then a null.
        static void MakeArr(std::vector<std::string>& strings, std::vector<char*>& arr);

        const std::vector<std::string>& Left() const { return m_left; }
        const std::vector<std::string>& Right() const { return m_right; }
        std::vector<char*>& LeftArr() { return m_leftArr; }
        std::vector<char*>& RightArr() { return m_rightArr; }

    private:
        std::vector<std::string> m_left;
        std::vector<std::string> m_right;
        std::vector<char*> m_leftArr;
        std::vector<char*> m_rightArr;
    };

    class ExeName
    {
    public:
        struct CmdLine
        {
            int argc = 0;
            char** argv = nullptr;
        };

        // Creates the instance; a second call is fatal. With an argument equal
        // to altSplit the command line is cut there and the main command line
        // is the right part; otherwise it is cut at split and the main command
        // line is the left part.
        static void Init(int argc, char** argv, const std::string& split, const std::string& altSplit);

        // The instance; fatal before Init.
        static const ExeName& Instance();

        // Whether Init has run (for code that may run before it, such as
        // the early debug log).
        static bool IsInitialized();

        ExeName(const ExeName&) = delete;
        ExeName& operator=(const ExeName&) = delete;

        // The program file's full path.
        const boost::filesystem::path& ExePath() const { return m_exeName; }
        // The same path in the locale's encoding.
        const std::string& ExePathRaw() const { return m_exeNameRaw; }

        const CmdLine& MainCmdLine() const { return m_mainCmdLine; }
        const CmdLine& SplittedCmdLine() const { return m_splittedCmdLine; }
        const CmdLine& RawCmdLine() const { return m_rawCmdLine; }

        // The arguments of the main command line, the program path first.
        ArgStringList Args() const;

        // The two command lines and the path, for the start-up log.
        std::wstring Info() const;

    private:
        ExeName(int argc, char** argv, const std::string& split, const std::string& altSplit);

        static boost::filesystem::path FindExePath(const char* arg0);

        CmdLine m_mainCmdLine;
        CmdLine m_splittedCmdLine;
        CmdLine m_rawCmdLine;
        CmdLineSplitter m_rawSplitter;
        std::unique_ptr<CmdLineSplitter> m_appSplitter;
        boost::filesystem::path m_exeName;
        std::string m_exeNameRaw;
    };
}
