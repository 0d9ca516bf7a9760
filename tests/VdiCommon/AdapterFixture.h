#pragma once
// A client (a) and a server (b) adapter over the in-memory channel
// (AdapterPair), on a thread of their own (host) that the fixture owns.
// The test reaches the pair and the recorders only through host.Run; the
// fixture is made and destroyed on the test's thread, and destroys the pair
// on host. Events: the recorder type the test reads (MbcContract::Recorder
// or one derived from it).

#include "MediaBridgeControl/MbcTranspContract.h"
#include "Support/WaitUntil.h"
#include "VdiCommon/AdapterPair.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace AdapterTest
{
    template <class Events = MbcContract::Recorder>
    class AdapterFixture
    {
    public:
        explicit AdapterFixture(std::size_t channelPacketSize = 1600) : a(host.Thread()), b(host.Thread())
        {
            host.Run([&] {
                pair = std::make_unique<AdapterPair>(host.Thread(), a, b, channelPacketSize);
                a.transport = &pair->A();
                b.transport = &pair->B();
            });
        }
        ~AdapterFixture() { DestroyPair(); }

        AdapterFixture(const AdapterFixture&) = delete;
        AdapterFixture& operator=(const AdapterFixture&) = delete;

        // Both adapters gone; what a derived fixture calls first when it
        // judges what the recorders saw until the end.
        void DestroyPair()
        {
            host.Run([&] { pair.reset(); });
        }

        // Waits until both ends report a session.
        bool WaitUp()
        {
            return TestSupport::WaitUntil([&] {
                bool up = false;
                host.Run([&] {
                    up = pair && pair->A().GetState().state == MediaBridgeControl::TranspState::Connected &&
                         pair->B().GetState().state == MediaBridgeControl::TranspState::Connected;
                });
                return up;
            });
        }

        // Scripts the results of the client's next writes, then sends
        // `messages` from it.
        void SendScripted(const std::deque<VdiCommon::SendDataRes>& results,
                          const std::vector<Utils::ByteArray>& messages)
        {
            host.Run([&] {
                pair->channel.ScriptResults(0, results);
                for (const Utils::ByteArray& m : messages)
                {
                    a.transport->SendData(m);
                }
            });
        }

        MbcContract::ThreadHost host;
        Events a;
        Events b;
        std::unique_ptr<AdapterPair> pair;
    };

    // `count` messages of `size` bytes, told apart by their index from `seed` on.
    inline std::vector<Utils::ByteArray> Messages(std::size_t count, std::size_t size, int seed = 0)
    {
        std::vector<Utils::ByteArray> m;
        for (std::size_t i = 0; i < count; ++i)
        {
            m.push_back(MbcContract::Message(size, static_cast<int>(i) + seed));
        }
        return m;
    }

    // Write results for a channel's script, as runs of {count, result}.
    inline std::deque<VdiCommon::SendDataRes> Results(
        std::initializer_list<std::pair<std::size_t, VdiCommon::SendDataRes::EnumType>> runs)
    {
        std::deque<VdiCommon::SendDataRes> results;
        for (const auto& [count, result] : runs)
        {
            results.insert(results.end(), count, result);
        }
        return results;
    }

    // Indices into `sent` of the units received, -1 for one never sent.
    inline std::vector<int> SentIndices(const std::vector<Utils::ByteArray>& received,
                                        const std::vector<Utils::ByteArray>& sent)
    {
        std::vector<int> indices;
        for (const Utils::ByteArray& unit : received)
        {
            const auto at = std::find(sent.begin(), sent.end(), unit);
            indices.push_back(at == sent.end() ? -1 : static_cast<int>(at - sent.begin()));
        }
        return indices;
    }
}
