// The fake host's count of what the plug-in heard: a write it answers
// "write cancelled" is one the plug-in heard cancelled exactly when its
// channel was still open for the plug-in at the answer. A disconnection on
// another thread may come while the answer is on its way; it must come
// wholly before the answer or wholly after the host's check, so that a
// cancel the plug-in heard is never counted as lost, nor the reverse.
// Here a plug-in of the test's own hears the events in-process.

#include "FakeChannelHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace
{
    using FakeChannelHost::Host;
    using libVMware::UINT;

    // The plug-in as the events leave it: its open channel (0 once it heard
    // the disconnection) and whether it heard the cancel on that channel.
    struct Plugin
    {
        std::mutex mutex;
        std::condition_variable changed;
        UINT channel = 0;
        bool heardCancel = false;
        // Called once the cancel was heard, before the host's call returns.
        std::function<void()> onCancel;
    };
    Plugin* g_plugin = nullptr;

    void ConnectionEvent(void*, UINT event, void*, UINT)
    {
        if (event != libVMware::CHANNEL_EVENT_DISCONNECTED) return;
        {
            std::lock_guard lock(g_plugin->mutex);
            g_plugin->channel = 0;
        }
        g_plugin->changed.notify_all();
    }

    void ChannelEvent(UINT openHandle, UINT event, void*, UINT, UINT, UINT)
    {
        if (event != libVMware::CHANNEL_EVENT_WRITE_CANCELLED) return;
        {
            std::lock_guard lock(g_plugin->mutex);
            if (openHandle == 0 || openHandle != g_plugin->channel) return;
            g_plugin->heardCancel = true;
        }
        if (g_plugin->onCancel) g_plugin->onCancel();
    }

    TEST(FakeChannelHost, ACancelCountsAsHeardExactlyWhenThePluginHeardIt)
    {
        struct Case
        {
            std::string name;
            bool disconnectFirst;  // else the disconnection starts while the cancel is heard
        };
        for (const Case& c : {Case{"disconnected while the cancel is on its way", false},
                              Case{"disconnected before the cancel", true}})
        {
            SCOPED_TRACE(c.name);
            Host& host = Host::Instance();
            host.Reset();
            Plugin plugin;
            g_plugin = &plugin;
            void* initHandle = nullptr;
            libVMware::CHANNEL_DEF def{"TxKoVCh", 0};
            ASSERT_EQ(Host::VirtualChannelInit(&initHandle, &def, 1, 1, ConnectionEvent), 0u);
            char name[] = "TxKoVCh";
            ASSERT_EQ(Host::VirtualChannelOpen(initHandle, &plugin.channel, name, ChannelEvent), 0u);
            char bytes[] = "packet";
            ASSERT_EQ(Host::VirtualChannelWrite(plugin.channel, bytes, sizeof bytes, bytes), 0u);
            const FakeChannelHost::Write write = host.Writes().back();

            std::thread disconnection;
            if (c.disconnectFirst)
            {
                host.Disconnect();
            }
            else
            {
                // The disconnection starts on another thread once the
                // plug-in heard the cancel, and is given time to reach it
                // before the host's call goes on: it must not get there
                // before the call has returned.
                plugin.onCancel = [&] {
                    disconnection = std::thread([&host] { host.Disconnect(); });
                    std::unique_lock lock(plugin.mutex);
                    plugin.changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return plugin.channel == 0; });
                };
            }
            const bool heard = host.CancelWrite(write);
            if (disconnection.joinable()) disconnection.join();
            EXPECT_EQ(plugin.channel, 0u) << "the disconnection reached the plug-in";
            EXPECT_EQ(heard, plugin.heardCancel) << "the host counts what the plug-in heard";
            EXPECT_EQ(plugin.heardCancel, !c.disconnectFirst);
            g_plugin = nullptr;
        }
        Host::Instance().Reset();
    }
}
