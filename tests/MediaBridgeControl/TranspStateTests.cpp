/*
 * Checks how a transport state and a send result turn into text, what their default values are,
 * and that an index with no value behind it ends the process with SIGTERM instead of being stored.
 */
#include "MediaBridgeControl/TranspState.h"
#include "VdiCommon/SendDataRes.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
    using MediaBridgeControl::MbcTranspState;
    using MediaBridgeControl::TranspState;

    TEST(TranspStateTests, TextShowsTheNameAndOnlyAnotherText)
    {
        struct Case
        {
            TranspState state;
            std::wstring text;
            std::wstring expected;
        };
        // An empty text, or one equal to the state's name, adds nothing; "peer closed" follows the
        // name after one space.
        const std::vector<Case> cases = {
            {TranspState::Connected, L"Connected", L"Connected"},
            {TranspState::Connected, L"", L"Connected"},
            {TranspState::Disconnected, L"peer closed", L"Disconnected peer closed"},
            {TranspState::FatalError, L"FatalError", L"FatalError"},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ((MbcTranspState{c.state, c.text, L"details are never shown"}.ToString()), c.expected);
        }
    }

    TEST(TranspStateTests, DefaultsAndInvalidIndices)
    {
        EXPECT_EQ(TranspState().ToString(), "Disconnected");
        EXPECT_EQ(VdiCommon::SendDataRes().ToString(), "Failed");
        EXPECT_EQ(VdiCommon::SendDataRes(VdiCommon::SendDataRes::RemoteNotReady).ToString(), "RemoteNotReady");
        // The message must show the failed index check, so a death for another reason does not
        // pass.
        const auto fatal = TestSupport::ContainsInOrder({">>>\nRawInfo().IsValidIndex(val)\n<<<"});
        TestSupport::ExpectDeaths({
            {"transport state 3", [] { TranspState().SetValueIndex(3); }, SIGTERM, fatal},
            {"send result 4", [] { VdiCommon::SendDataRes().SetValueIndex(4); }, SIGTERM, fatal},
        });
    }
}
