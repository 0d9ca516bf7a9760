// The Qt signal adapter: the function runs later, on the adapter's thread,
// when that thread's event loop runs; never inside the emission, and never
// after the adapter has been destroyed. A core application object is made
// per scenario, each in a process of its own.

#include "Utils/QtSignalToFunc.h"

#include "Support/DeathTest.h"
#include "Support/OwnProcess.h"
#include "Support/WaitUntil.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <thread>

namespace
{
    using testing::HasSubstr;

    // Runs body with a core application object on the calling thread.
    void WithApplication(const std::function<void(TestSupport::ChildChecks&)>& body)
    {
        // body and Finish both run inside the lifetime of app, so whatever body creates is gone
        // before the application object is.
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            // QCoreApplication keeps a reference to argc and the argv pointer, so these locals
            // must outlive it; declared first, they are destroyed after app. The name is a
            // writable array and argv ends with a null pointer, as for a real main.
            int argc = 1;
            char name[] = "QtSignalToFuncTests";
            char* argv[] = {name, nullptr};
            QCoreApplication app(argc, argv);
            body(checks);
            checks.Finish();
        });
    }

    TEST(QtSignalToFunc, CallsTheFunctionLaterOnTheAdaptersThread)
    {
        WithApplication([](TestSupport::ChildChecks& checks) {
            QObject watched;
            int calls = 0;
            std::thread::id calledOn;
            // The adapter is declared after the variables its function captures by reference, so
            // it is destroyed before them and before watched.
            Utils::QtSignalToFunc adapter(watched, "objectNameChanged", [&] {
                ++calls;
                calledOn = std::this_thread::get_id();
            });

            // objectNameChanged is emitted only when the name really changes, so each rename in
            // this scenario needs a text of its own.
            watched.setObjectName("renamed here");
            checks.ExpectEq(calls, 0, "not called inside the emission");
            // The wait condition itself runs the event loop: without processEvents in it the
            // posted call would never arrive. The cast is needed because Expect is given a plain
            // bool.
            checks.Expect(static_cast<bool>(TestSupport::WaitUntil([&] {
                              QCoreApplication::processEvents();
                              return calls > 0;
                          })),
                          "called once the event loop runs");
            checks.ExpectEq(calls, 1, "called once");

            // Emitted on another thread: the call still comes here.
            std::thread([&] { watched.setObjectName("renamed there"); }).join();
            // The join makes this check free of races. Nothing has processed events since the
            // emission, so a count of 2 here could only come from a call made on the emitting
            // thread.
            checks.ExpectEq(calls, 1, "not called on the emitting thread");
            checks.Expect(static_cast<bool>(TestSupport::WaitUntil([&] {
                              QCoreApplication::processEvents();
                              return calls > 1;
                          })),
                          "called for the emission on the other thread");
            // Each call overwrites calledOn, so this is the thread of the second call, the one
            // caused by the emission elsewhere.
            checks.Expect(calledOn == std::this_thread::get_id(), "runs on the adapter's thread");
        });
    }

    TEST(QtSignalToFunc, DestroyedAdapterNeverCallsItsFunction)
    {
        WithApplication([](TestSupport::ChildChecks& checks) {
            QObject watched;
            int calls = 0;
            // Held by pointer so that the adapter can end while watched lives on and can still
            // emit.
            auto adapter = std::make_unique<Utils::QtSignalToFunc>(watched, "objectNameChanged", [&] { ++calls; });
            watched.setObjectName("posted before the end");
            // The order matters: the emission has posted a call, but no events have run yet.
            // Destroying the adapter now must take that pending call with it, or the next
            // processEvents would raise calls to 1.
            adapter.reset();
            QCoreApplication::processEvents();
            watched.setObjectName("after the end");
            QCoreApplication::processEvents();
            checks.ExpectEq(calls, 0, "the posted call was discarded and no new one connected");
        });
    }

    TEST(QtSignalToFunc, ObjectWithSlotCallsItsFunction)
    {
        int calls = 0;
        QObject watched;
        Utils::QtObjWithSlot receiver([&] { ++calls; });
        // Sender and receiver live on one thread, so the default connection calls the slot
        // directly inside the emission. That is why this test needs no event loop and can expect
        // the call right after the rename.
        QObject::connect(&watched, &QObject::objectNameChanged, &receiver, &Utils::QtObjWithSlot::Slot);
        watched.setObjectName("x");
        EXPECT_EQ(calls, 1);
    }

    TEST(QtSignalToFuncDeath, MisuseIsFatal)
    {
        TestSupport::ExpectDeaths({
            {"a signal the class does not have",
             [] {
                 QObject watched;
                 Utils::QtSignalToFunc adapter(watched, "noSuchSignal", [] {});
             },
             SIGTERM, testing::AllOf(HasSubstr("Method not found: noSuchSignal"), HasSubstr("QtSignalToFunc.cpp:37 in "))},
            {"an overloaded signal", [] {
                 // QObject declares destroyed with a default argument, which Qt's meta-object
                 // lists as two methods, destroyed(QObject*) and destroyed(). A bare name cannot
                 // choose between them.
                 QObject watched;
                 Utils::QtSignalToFunc adapter(watched, "destroyed", [] {});
             },
             SIGTERM, HasSubstr("Duplicate method: destroyed")},
            {"an empty function", [] {
                 // The signal name is valid here, so the empty function alone has to trigger the
                 // check.
                 QObject watched;
                 Utils::QtSignalToFunc adapter(watched, "objectNameChanged", {});
             },
             SIGTERM, HasSubstr(">>>\nm_fn\n<<<")},
            {"an empty signal name", [] {
                 QObject watched;
                 Utils::QtSignalToFunc adapter(watched, "", [] {});
             },
             SIGTERM, HasSubstr("!signalMethod.empty()")},
        });
    }
}
