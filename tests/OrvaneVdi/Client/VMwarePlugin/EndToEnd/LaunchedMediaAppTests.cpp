// The media applications that users run, each launched by the plug-in through
// its launcher template: Node's ws package and a page in headless Chromium.
// Each answers what B sends across the channel.

#include "Road.h"

#include <gtest/gtest.h>

namespace
{
    using EndToEnd::MediaApp;
    using EndToEnd::Road;

    TEST(EndToEndMediaApps, NodeAndChromiumAnswerAcrossTheChannel)
    {
        for (const MediaApp app : {MediaApp::Node, MediaApp::Chromium})
        {
            SCOPED_TRACE(app == MediaApp::Node ? "node" : "chromium");
            Road road({app});
            ASSERT_TRUE(road.Up());
            EXPECT_TRUE(road.RoundTrip("hello"));
            // Compressed both ways, and more than one packet.
            EXPECT_TRUE(road.RoundTrip(BridgeTest::Noise(3000)));
            EXPECT_TRUE(road.Finish());
        }
    }
}
