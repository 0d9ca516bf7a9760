#pragma once
// ZevLogV2::LogUdpOutput: the log output device of the "udp" direction. It
// sends every formatted record as UTF-8 datagrams of at most 517 bytes (512
// bytes of text, plus "[...]" on every datagram but a record's last) to one
// receiver given as "host:port" (split at the last ":", so "::1:5140" is host
// "::1"). A writer only hands a copy of the text to the device's own message
// thread "log-udp-sock"; conversion, chunking and sending happen there, and
// the datagrams of a literal address leave in the order written.
//
// The device blocks itself for good, logging "UDP device error '<text>'"
// once on the root node, at the first socket error, when its socket cannot
// bind, or when the address is not "host:port" with a port from 0 to 65535;
// a blocked device sends nothing. Its socket is IPv4: an IPv6 receiver
// blocks it at the first record (the logging set-up refuses one before).
//
// Ownership: the log root's direction owns the device; the device owns the
// runner of "log-udp-sock"; that thread owns the Body (with its socket) and
// destroys it when it stops. Write, SetEnabled and Info from any thread;
// the device may be made and destroyed on different threads (a log set-up
// let go on a host's thread other than the one that made it).
//
// The records of a component's very end are the ones that tell why it
// ended: the device's destruction first lets what writers handed over leave,
// waiting up to c_sendAtEndLimit for it.
//
// It lives beside the sockets so that logging itself never links them:
// RegisterLogUdpOutput hands its factory to the logging set-up.

#include "ZevLogV2/ZevLogDirectionIntfV2.h"

#include <chrono>
#include <memory>
#include <string>

namespace iCore
{
    class ThreadRunnerFunc;
}

namespace ZevLogV2
{
    class LogUdpOutput : public IOutputDevice
    {
    public:
        // Each datagram carries at most this many bytes of the text.
        static constexpr std::size_t c_chunkSize = 512;
        // The longest wait of the destruction for the records handed over.
        static constexpr std::chrono::milliseconds c_sendAtEndLimit{1000};

        // Starts "log-udp-sock" and returns once the body exists there.
        explicit LogUdpOutput(const std::string& address);
        // Sends what was handed over (within c_sendAtEndLimit), then stops the
        // thread and waits for it; the body and its socket go with it.
        ~LogUdpOutput() override;

        void Write(const std::wstring& text) override;
        // "<address> enabled|disabled ok|blocked".
        std::wstring Info() const override;
        // Applies also to texts handed over and not yet sent; returns the
        // setting it replaced.
        bool SetEnabled(bool on);

        class Body;

    private:
        Body* m_body = nullptr;
        std::unique_ptr<iCore::ThreadRunnerFunc> m_runner;
    };

    // Makes the logging set-up's "udp" direction use this device.
    void RegisterLogUdpOutput();
}
