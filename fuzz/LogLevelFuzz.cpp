// Fuzzes the level text of the option LogNodes, as the logging set-up hands
// it to the log root: the parser and the mask function it returns, asked for
// the masks of node paths. The input is the level text, a line feed, and a
// node path. The properties: the parser either returns or raises a
// std::exception, never anything else and never slowly; the mask function
// never fails; and a pattern entry matches a path exactly when the regular
// expression that the pattern stands for (every character itself, "*" any
// run of characters, the whole path) matches it.

#include "NoStackTrace.h"
#include "ZevLogV2/ZevLogLevelV2.h"
#include "ZevLogV2/ZevLogPathV2.h"

#include <boost/make_shared.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
    using namespace ZevLogV2;

    // The path's chain of nodes, or null when a name breaks the name rule.
    boost::shared_ptr<const Path> MakePath(const std::string& fullName)
    {
        boost::shared_ptr<const Path> path;
        std::string::size_type start = 0;
        for (;;)
        {
            const auto dot = fullName.find('.', start);
            const std::string name = fullName.substr(start, dot == std::string::npos ? dot : dot - start);
            if (!Path::IsValidName(name)) return nullptr;
            path = boost::make_shared<const Path>(path, name);
            if (dot == std::string::npos) return path;
            start = dot + 1;
        }
    }

    // The pattern as the regular expression it stands for: every special
    // character escaped, then each (escaped) star made ".*".
    boost::regex PatternRegex(const std::string& pattern)
    {
        std::string expr;
        for (const char c : pattern)
        {
            if (c == '*') expr += ".*";
            else if (std::string(".^$|()[]{}+?\\").find(c) != std::string::npos) expr += std::string("\\") + c;
            else expr += c;
        }
        return boost::regex(expr);
    }

    // A pattern item "pattern = 0x1" of the text's own, checked against the
    // regular expression on the path: patterns of few stars and short paths
    // only, which the backtracking expression can take.
    void CheckPattern(const std::string& pattern, const Path& path)
    {
        if (pattern.empty() || pattern.find_first_of("=;") != std::string::npos) return;
        if (pattern != std::string(pattern.c_str())) return;   // an inner NUL
        if (std::count(pattern.begin(), pattern.end(), '*') > 4 || pattern.size() > 64) return;
        if (pattern.find('*') == std::string::npos) return;
        // The parser trims the node; such a pattern is not what was written.
        if (std::isspace(static_cast<unsigned char>(pattern.front())) ||
            std::isspace(static_cast<unsigned char>(pattern.back())))
        {
            return;
        }
        if (path.FullName().size() > 64) return;
        const LevelParseResult res = ParseLogLevelOptions(pattern + " = 0x1");
        const bool matched = res.maskFn(path).has_value();
        bool expected = false;
        try
        {
            expected = boost::regex_match(path.FullName(), PatternRegex(pattern));
        }
        catch (const std::runtime_error&)
        {
            return;   // the expression gave up (its complexity limit): no answer to compare
        }
        if (matched != expected) __builtin_trap();
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::SkipStackTraces();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto lf = input.find('\n');
    const std::string text = input.substr(0, lf);
    const std::string pathText = lf == std::string::npos ? std::string("R.App") : input.substr(lf + 1);
    const boost::shared_ptr<const Path> path = MakePath(pathText);

    try
    {
        const LevelParseResult res = ParseLogLevelOptions(text);
        if (path) res.maskFn(*path);
        LevelMaskToString(static_cast<LogLevelMask>(std::hash<std::string>()(text)));
    }
    catch (const std::exception&)
    {
    }
    if (path) CheckPattern(text, *path);
    return 0;
}
