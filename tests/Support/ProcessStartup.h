#pragma once
// TestSupport::ProcessStartup: the once-per-process start-up of the
// application, for test binaries whose code needs it (message threads, the
// thread-name registry, anything registered for deferred initialisation).
// A binary opts in once, from one of its test files, before the tests run:
//
//     const bool g_startup = TestSupport::ProcessStartup::Register();
//
// Every process of that binary (death-test children re-execute it, so they
// too) then does, before its first test and on the main thread:
//  1. Utils::ExeName from the process's own command line;
//  2. Utils::DelayInitHost::Inst().DoInit(), once: tests of such a binary
//     must not run it again (that is fatal, "!m_initDone");
//  3. the stack-trace controller, per-thread control unless a test sets
//     another mode;
//  4. an exception hook that records into a TestSupport::HookSink in place
//     of the application's log node "ESS".
// SetStackTraceMode and Hooks() are for the test bodies, on the main thread.

#include "AppUtils/SetupErrorHandling.h"
#include "Support/HookSink.h"

#include <gtest/gtest.h>

#include <memory>

namespace TestSupport
{
    class ProcessStartup : public testing::Environment
    {
    public:
        // Hands the start-up to GoogleTest; returns true so that it can
        // initialise a namespace-scope constant.
        static bool Register();

        // Replaces the installed controller by one in the given mode.
        static void SetStackTraceMode(AppUtils::ThreadStackCaptureMode mode);

        // What the exception hooks were offered since the start-up.
        static const HookSink& Hooks();

        void SetUp() override;
        void TearDown() override;

    private:
        ProcessStartup() = default;

        static ProcessStartup& Instance();

        std::unique_ptr<Utils::IVirtualDestroy> m_controller;
        std::unique_ptr<HookSink> m_hooks;
    };
}
