#pragma once
// The receiving side's checks of a data-loop test: each validator
// regenerates the sender's stream from the same parameters and compares what
// arrives with it. NextBlock returns true once all expected data has been
// seen; a mismatch raises ESS::TutException.
//  - UdpValidator: the k-th datagram must equal the k-th block sent, so a
//    lost, doubled, reordered or damaged datagram fails at the next one.
//  - TcpValidator: the stream arrives in chunks of any size; both running
//    CRCs advance over the received chunk sizes and are compared once, when
//    the last expected byte has arrived.
// Plain objects of the test's thread.

#include "Tests/ZevNetTests/RundomDataGenerator.h"
#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"

#include <cstdint>

namespace ZevNetTests
{
    class TestParams;

    class IRandomDataValidator : public Utils::IBasicInterface
    {
    public:
        virtual bool NextBlock(Utils::ByteArray ba) = 0;
    };

    class UdpValidator : public IRandomDataValidator
    {
    public:
        explicit UdpValidator(const TestParams& params) : m_gen(params) {}

        bool NextBlock(Utils::ByteArray ba) override;

    private:
        RundomDataGenerator m_gen;
    };

    class TcpValidator : public IRandomDataValidator
    {
    public:
        explicit TcpValidator(const TestParams& params) : m_gen(params) {}

        // ba must hold a block (fatal for a null array).
        bool NextBlock(Utils::ByteArray ba) override;

    private:
        std::uint32_t m_crc = 0xFFFFFFFF;
        RundomDataGenerator m_gen;
    };
}
