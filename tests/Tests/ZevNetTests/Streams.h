#pragma once
// The streams of the network tests as the sender cuts them, for tests that
// compare what arrives or feed the validators: the blocks of one loop for
// the UDP or the TCP parameters.

#include "Tests/ZevNetTests/NetTestRun.h"
#include "Tests/ZevNetTests/RundomDataGenerator.h"
#include "Utils/ByteArray.h"

#include <vector>

namespace NetLoopTest
{
    // Every block a sender with these parameters sends, in order.
    inline std::vector<Utils::ByteArray> SentBlocks(const ZevNetTests::TestParams& params)
    {
        ZevNetTests::RundomDataGenerator gen(params);
        std::vector<Utils::ByteArray> blocks;
        while (gen.Remaining() > 0)
        {
            blocks.push_back(gen.NextRandomSize());
        }
        return blocks;
    }

    inline std::vector<std::size_t> Sizes(const std::vector<Utils::ByteArray>& blocks)
    {
        std::vector<std::size_t> sizes;
        for (const Utils::ByteArray& b : blocks) sizes.push_back(b.Size());
        return sizes;
    }

    struct UdpParams : ZevNetTests::TestParams
    {
        UdpParams() { ZevNetTests::FillUdpParams(*this); }
    };

    struct TcpParams : ZevNetTests::TestParams
    {
        TcpParams() { ZevNetTests::FillTcpParams(*this); }
    };
}
