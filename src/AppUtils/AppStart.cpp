/*
 * Brings a process up in a fixed order: name the executable, set the environment, run the deferred
 * initialisers, install the hooks, write the banner. The initialisers fill the Qt tag table and
 * pass the debug mode to the log root, so they must run before a Qt message can reach QtMsgHook.
 * From then on Qt messages and exceptions flow into two static log nodes until the returned holder
 * is destroyed. AppStart keeps that holder on its stack, so the hooks cover the entry's whole run.
 */
#include "AppUtils/AppStart.h"

#include "AppUtils/AppDebugMode.h"
#include "ESS/ErrorsSubsystem.h"
#include "ESS/ExceptionHook.h"
#include "Utils/AppEntry.h"
#include "Utils/DebugLogFile.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"
#include "Utils/QtMsgHandler.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <QLoggingCategory>
#include <QtGlobal>

#include <boost/shared_ptr.hpp>
#include <boost/make_shared.hpp>

#include <chrono>
#include <map>

namespace
{
    using ZevLogV2::ChildrenDetach;
    using ZevLogV2::Log;

    // The start frame's nodes are the first the library makes, so they create
    // the log root while the library is loaded. Destroyed at unload.
    Log g_sysErr(ZevLogV2::RootNode(), "ESS", false, ChildrenDetach::Forbid);
    Log g_qtLog(ZevLogV2::RootNode(), "QtMsg", false, ChildrenDetach::Forbid);

    // Qt message type -> tag; made by a deferred initialiser, never freed.
    using QtTags = std::map<int, boost::shared_ptr<ZevLogV2::Tag>>;
    const QtTags* g_qtTags = nullptr;

    void MakeQtTags()
    {
        using ZevLogV2::KnownLogLevel;
        auto* tags = new QtTags();
        const auto add = [tags](QtMsgType type, const char* name, KnownLogLevel level)
        {
            tags->emplace(int(type), boost::make_shared<ZevLogV2::Tag>(level, name));
        };
        add(QtInfoMsg, "QtInfo", KnownLogLevel::Info);
        // Shares the Info level with QtInfo, so both are filtered alike and only the tag name
        // tells them apart.
        add(QtDebugMsg, "QtDebug", KnownLogLevel::Info);
        add(QtWarningMsg, "QtWarning", KnownLogLevel::Warning);
        add(QtCriticalMsg, "QtCritical", KnownLogLevel::Error);
        add(QtFatalMsg, "QtFatal", KnownLogLevel::Error);
        // Published once it is full, so QtMsgHook finds either null, on which it asserts, or the
        // complete table.
        g_qtTags = tags;
    }

    Utils::DelayInit::Functor g_qtTagsInit(MakeQtTags, 0);

    // The log root learns the application's debug mode once the frame has
    // named the executable (the "debug.mode" marker lies beside it); until
    // then the root's flag is false. Registered here rather than with the
    // default log directions so that the log tree does not link the
    // application framework.
    void PassDebugModeToLogRoot()
    {
        ZevLogV2::Instance().SetDebugMode(AppUtils::AppDebugMode());
    }

    Utils::DelayInit::Functor g_logDebugModeInit(PassDebugModeToLogRoot, 0);

    // Registered while it lives: from construction to destruction.
    class AppExceptionHook : public ESS::ExceptionHook
    {
    public:
        AppExceptionHook() { ESS::RegisterHook(this); }

        void Hook(const ESS::BaseException* pE) override
        {
            ESS_ASSERT(pE != 0);
            // An exception type that also derives from INonTraceable stays out of the log; the
            // cast works across bases, so the two need not be related.
            if (dynamic_cast<const ESS::INonTraceable*>(pE) != nullptr) return;
            g_sysErr.Add(*ZevLogV2::g_error, pE->WhatMsg().c_str());
        }
    };

    Utils::QtMsgHandler::HookResult QtMsgHook(const Utils::QtMsgHandler::Msg& msg)
    {
        ESS_ASSERT(g_qtTags);

        // Fallback for a message type without a row in the table: it is logged as information
        // rather than dropped.
        const ZevLogV2::Tag* tag = ZevLogV2::g_info;
        const auto row = g_qtTags->find(int(msg.m_type));
        if (row != g_qtTags->end())
        {
            const ZevLogV2::Tag* const px = row->second.get();
            ESS_ASSERT(px != 0);
            tag = px;
        }
        // Tested before any text is put together, so a filtered message costs little more than the
        // lookup.
        if (!g_qtLog.Active(tag->Level())) return Utils::QtMsgHandler::HookResult::Continue;

        QString text = msg.m_text;
        const QString location = msg.Location();
        if (!location.isEmpty()) text += " @ " + location;
        const QString category = msg.Category();
        // With text "lost", location "L" and category "net" the record reads "[net] lost @ L";
        // Qt's own "default" category adds no prefix.
        if (!category.isEmpty() && category != "default") text = "[" + category + "] " + text;

        g_qtLog.PutRecord(*tag, text.toStdWString(), Log::PutMode::Always);
        return Utils::QtMsgHandler::HookResult::Continue;
    }

    // The holder of the hooks: the Qt hook goes first, then the exception
    // hook (members are destroyed in reverse order).
    class VirtDest : public Utils::IVirtualDestroy
    {
    public:
        VirtDest() : m_qtHook(QtMsgHook) {}

    private:
        AppExceptionHook m_exceptionHook;
        Utils::QtMsgHandler m_qtHook;
    };

    void WriteBanner()
    {
        Utils::DebugLogFile::Write(std::string(), false);
        Utils::DebugLogFile::Write(std::string(36, '-'), false);
        Utils::DebugLogFile::Write(std::string(), false);
        Utils::DebugLogFile::Write(std::string(" Started..."), true);
        Utils::DebugLogFile::Write(L"ARGS:\n" + Utils::ExeName::Instance().Info(), false);
        Utils::DebugLogFile::Write(std::string(), false);
    }
}

std::unique_ptr<Utils::IVirtualDestroy> AppStartWithAsyncDest(int argc, char** argv)
{
    Utils::ExeName::Init(argc, argv, "{", "}");
    AppUtils::AppLoadingLog()->Add(*ZevLogV2::g_info, "main()");
    // Qt 5's network bearer code reads this variable; -1 stops its periodic polling, and it must
    // be set before Qt networking starts.
    qputenv("QT_BEARER_POLL_TIMEOUT", "-1");
    Utils::DelayInitHost::Inst().DoInit();

    std::unique_ptr<Utils::IVirtualDestroy> holder = std::make_unique<VirtDest>();
    WriteBanner();
    return holder;
}

int AppStart(int argc, char** argv)
{
    const std::unique_ptr<Utils::IVirtualDestroy> holder = AppStartWithAsyncDest(argc, argv);
    const int result = Utils::AppEntryRun("app", AppUtils::AppDebugMode());
    // Written only when the entry returns; an exception leaving it skips this line.
    Utils::DebugLogFile::Write(std::string("main() completed"), true);
    return result;
}

QLoggingCategory& g_qtLogCatergoryAppStart()
{
    static QLoggingCategory category("plovex.appstart");
    return category;
}

void TestQtLogHook()
{
    QMessageLogger().debug("debug...");
    if (g_qtLogCatergoryAppStart().isCriticalEnabled())
    {
        QMessageLogger(nullptr, 0, nullptr, g_qtLogCatergoryAppStart().categoryName()).critical("Hello world!");
    }
    {
        // Installs the same function as the start frame, so the tag table must exist before this
        // check runs. The braces end the hook before the last warning.
        const Utils::QtMsgHandler hook(QtMsgHook);
        QMessageLogger().debug("to hook...");
    }
    QMessageLogger().warning("to default handler...");
}

namespace AppUtils
{
    ZevLogV2::Log* AppLoadingLog()
    {
        // Held by pointer and never deleted, so static destruction at exit does not end the node.
        static Log* const log = new Log(ZevLogV2::RootNode(), "Loading", false, ChildrenDetach::Forbid);
        return log;
    }

    void LoadingStage(const std::string& name, const boost::function<void()>& f)
    {
        ESS_ASSERT(!name.empty() && f);

        const auto start = std::chrono::steady_clock::now();
        f();
        // Rounds down: a stage of 1999 microseconds is logged as 1 ms. The steady clock keeps the
        // figure right when the system time is changed meanwhile.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        AppLoadingLog()->Add(*ZevLogV2::g_info, "state '{}' time {} ms", name, elapsed.count());
    }
}
