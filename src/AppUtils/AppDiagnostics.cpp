/*
 * Gathers facts about the running process as text for diagnostics. The start-up report is built up
 * in one wide string and handed to the root log node in a single call, so its lines stay together.
 * The thread listing works in two steps: the constructor copies ids and registered names once, and
 * Info formats that copy later without asking the platform again, so threads started or ended in
 * between do not show.
 */
#include "AppUtils/AppDiagnostics.h"

#include "AppUtils/AppBuildInfo.h"
#include "AppUtils/AppDebugMode.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/OsVersion.h"
#include "Platform/PlatformNames.h"
#include "Platform/PlatformProcSnapshot.h"
#include "Utils/ExeName.h"
#include "Utils/PosixDateTime.h"
#include "Utils/StringUtils.h"
#include "Utils/ThreadNames.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTracerV2.h"

#include <QStringList>

#include <boost/format.hpp>

#include <unistd.h>

namespace
{
    // The format must take exactly two arguments, because boost::format throws by default when the
    // count differs. Formatting is done in the locale's narrow encoding and only the result is
    // widened, which is why callers convert wide arguments first.
    std::wstring WidePrintf(const char* format, const std::string& a, const std::string& b)
    {
        return Utils::LocaleStringToUnicode((boost::format(format) % a % b).str());
    }

    QString ThreadIdText(Platform::Thread::ThreadID id)
    {
        return QString::fromStdString(Platform::Thread::ThreadIdToStr(id));
    }
}

namespace AppUtils
{
    void LogImportantInfo()
    {
        ZevLogV2::Log& root = ZevLogV2::RootNode();
        const ZevLogV2::ScopeTracer trace(ESS_HERE, root);

        const Platform::OsVersion os;
        const AppBuildInfo build;
        std::wstring text = WidePrintf("OS: %s (ver %s)\n", Utils::UnicodeToLocaleString(os.description),
                                   Utils::UnicodeToLocaleString(os.VersionString()));
        text += L"Build Original: " + Utils::LocaleStringToUnicode(build.GetFullBuildInfo(false)) + L"\n";
        text += Utils::ExeName::Instance().Info() + L"\n";
        text += Platform::GetComputerUserName(false) + L"@" + Platform::GetComputerName() + L"\n";
        text += L"UTC offset " + Utils::LocaleStringToUnicode(Utils::PosixDateTime::GetUtcOffsetString()) + L"\n";
        text += L"PID: " + std::to_wstring(getpid()) + L"\n";
        // Optional lines are left out entirely when they have nothing to say, so the number of
        // lines in the record varies.
        if (!build.JenkinsUrl().empty()) text += Utils::LocaleStringToUnicode(build.JenkinsUrl()) + L"\n";
        if (AppDebugMode()) text += L"debug mode is enabled!\n";
        text += L"Qt version: " + QString(qVersion()).toStdWString() + L"\n";
        root.Add(*ZevLogV2::g_important, text.c_str());
    }

    ThreadsSnapshot::ThreadsSnapshot()
    {
        const std::unique_ptr<Platform::IProcSnapshot> snapshot = Platform::CreateProcSnapshot();
        // Without a snapshot the list stays empty, which Info reports as "no thread info".
        if (!snapshot) return;
        for (int i = 0; i < snapshot->ThreadCount(); ++i)
        {
            const Platform::Thread::ThreadID id = snapshot->ThreadAt(i);
            m_threads.push_back({id, Utils::ThreadNames::Instance().ThreadName(id)});
        }
    }

    QString ThreadsSnapshot::Info(bool brief) const
    {
        if (m_threads.empty()) return "no thread info";

        QStringList user;
        QStringList system;
        for (const Thread& thread : m_threads)
        {
            // The id is padded on the left to six characters, so 123 gives "   123: name" and the
            // names line up. The name is filled in last, so a "%1" inside it stays as text.
            if (thread.name.empty()) system << ThreadIdText(thread.id);
            else user << QString("%1: %2").arg(ThreadIdText(thread.id), 6).arg(QString::fromStdString(thread.name));
        }

        QString text = QString("Threads: user %1, system %2").arg(user.size()).arg(system.size());
        if (!brief) text += "\n system: " + system.join(", ") + "\n" + user.join("\n");
        return text;
    }
}
