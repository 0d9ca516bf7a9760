#include "Platform/PlatformShared.h"

#include "Platform/BlockSigpipe.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <iostream>

namespace Platform
{
    void PlatformShared::ExitWithMessage(const std::wstring& text, const std::wstring& brief,
                                         const SysExceptionInfoBase* sysInfo)
    {
        // Set by the first call and never cleared. Only the failing thread
        // runs this (under the ESS mutex), so a second call comes from an exit
        // handler or a hook of the first one: it must not notify the handler
        // list again (a nested notification is itself fatal), only report.
        static bool g_inRecursion = false;
        const bool recursive = g_inRecursion;
        g_inRecursion = true;

        // The host may have made standard error a pipe that nobody reads: the
        // report is then lost, but the exit handlers and the signal follow.
        BlockSigpipe();

        ExitInformation info;
        info.m_stage = 0;
        info.m_text = text.empty() ? std::wstring(L"<no description>") : text;
        info.m_brief = brief;
        info.m_pSysInfo = sysInfo;

        if (!recursive)
        {
            NotifyExitHandles(info);
        }

        const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
        std::cerr << std::endl << std::endl
                  << "Aborted! " << boost::posix_time::to_simple_string(now) << std::endl
                  << ToString(info.m_text) << std::endl;
        if (recursive)
        {
            std::cerr << std::endl << "Recursive exit!" << std::endl;
        }
        // A failed write leaves the stream failed; later reports try again.
        std::cerr.clear();

        if (!recursive)
        {
            info.m_stage = 1;
            NotifyExitHandles(info);
        }

        AppExit();
    }

    std::string PlatformShared::ToString(const std::wstring& text)
    {
        std::string out;
        out.reserve(text.size());
        for (const wchar_t c : text)
        {
            out += static_cast<char>(static_cast<unsigned char>(c & 0xFF));
        }
        return out;
    }
}
