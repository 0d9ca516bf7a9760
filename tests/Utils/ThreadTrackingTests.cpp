// Thread tracking: notices come only from the module's load and unload, on
// the thread that loads or unloads it, and only when tracking was enabled
// before the load. The module's own load happened before any test could
// subscribe; its load/unload object is made here on chosen threads to show
// the rules. Scenarios that depend on whether tracking is enabled run in a
// process of their own (enabling is for good).

#include "Utils/ThreadTracking.h"

#include "Support/DeathTest.h"
#include "Support/OwnProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Utils::details::ThreadTrackingModuleNotices;
    using testing::HasSubstr;
    using testing::Not;

    // What one subscriber heard: "begin"/"end" with the thread it ran on.
    struct Heard
    {
        std::string what;
        std::thread::id thread;

        bool operator==(const Heard&) const = default;
    };

    class Listener
    {
    public:
        explicit Listener(std::string name)
            : m_handle(Utils::AddThreadTracker([this, name = std::move(name)](const Utils::ThreadTrackingInfo& info) {
                  const std::lock_guard<std::mutex> lock(m_mutex);
                  m_heard.push_back({name + (info.m_begin ? ":begin" : ":end"), std::this_thread::get_id()});
              }))
        {
        }

        std::vector<Heard> Notices() const
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            return m_heard;
        }

        void Release() { m_handle.reset(); }

    private:
        mutable std::mutex m_mutex;
        std::vector<Heard> m_heard;
        Utils::NotificationHandle m_handle;
    };

    // Makes the load/unload object on one thread and destroys it on another.
    void LoadAndUnloadOn(std::thread::id& loader, std::thread::id& unloader,
                         const std::function<void()>& betweenLoadAndUnload = {})
    {
        std::optional<ThreadTrackingModuleNotices> module;
        std::thread([&] {
            loader = std::this_thread::get_id();
            module.emplace();
        }).join();
        if (betweenLoadAndUnload) betweenLoadAndUnload();
        std::thread([&] {
            unloader = std::this_thread::get_id();
            module.reset();
        }).join();
    }

    TEST(ThreadTracking, NoticesComeOnTheLoadingAndUnloadingThreadsInSubscriptionOrder)
    {
        TestSupport::RunInOwnProcess([](TestSupport::ChildChecks& checks) {
            Listener first("first");
            Listener second("second");
            std::thread::id loader, unloader;
            Listener* late = nullptr;
            std::unique_ptr<Listener> lateOwner;
            LoadAndUnloadOn(loader, unloader, [&] {
                lateOwner = std::make_unique<Listener>("late");
                late = lateOwner.get();
            });

            checks.Expect(first.Notices() == std::vector<Heard>{{"first:begin", loader}, {"first:end", unloader}},
                          "the first subscriber hears begin on the loading thread, end on the unloading one");
            checks.Expect(second.Notices() == std::vector<Heard>{{"second:begin", loader}, {"second:end", unloader}},
                          "the second subscriber hears the same");
            checks.Expect(late->Notices() == std::vector<Heard>{{"late:end", unloader}},
                          "a subscriber added after the load hears the end only, the notification is shared");

            // A released subscription hears nothing more.
            second.Release();
            LoadAndUnloadOn(loader, unloader);
            checks.ExpectEq(second.Notices().size(), std::size_t{2}, "released: nothing more");
            checks.ExpectEq(first.Notices().size(), std::size_t{4}, "kept: both notices again");
            checks.Finish();
        });
    }

    TEST(ThreadTracking, ModuleLoadedBeforeTrackingWasEnabledNeverNotifies)
    {
        TestSupport::RunInOwnProcess([](TestSupport::ChildChecks& checks) {
            // Loaded while tracking is off: its unload stays silent.
            std::optional<ThreadTrackingModuleNotices> module;
            module.emplace();
            Listener listener("listener");
            module.reset();
            checks.Expect(listener.Notices().empty(), "a subscriber added after the load hears nothing");
            checks.Finish();
        });
    }

    TEST(ThreadTrackingDeath, SubscriberAddedAfterTheLoadHearsNothingAtProcessEnd)
    {
        // The real module was loaded with the process, before this subscriber:
        // its unload at exit must not reach it.
        EXPECT_EXIT(
            {
                static Utils::NotificationHandle handle = Utils::AddThreadTracker(
                    [](const Utils::ThreadTrackingInfo& info) { std::fprintf(stderr, "NOTICE %d\n", info.m_begin); });
                std::exit(0);
            },
            testing::ExitedWithCode(0), Not(HasSubstr("NOTICE")));
    }

    TEST(ThreadTrackingDeath, MisuseIsFatal)
    {
        TestSupport::ExpectDeaths({
            {"an empty function", [] { Utils::AddThreadTracker({}); }, SIGTERM, HasSubstr(">>>\nfn\n<<<")},
            {"releasing the subscription during the unload notice",
             [] {
                 static Utils::NotificationHandle handle;
                 handle = Utils::AddThreadTracker([](const Utils::ThreadTrackingInfo& info) {
                     if (!info.m_begin) handle.reset();
                 });
                 auto module = std::make_unique<ThreadTrackingModuleNotices>();
                 module.reset();
             },
             SIGTERM, HasSubstr("Read only mode")},
        });
    }
}
