#pragma once
// NetTest::HeldThread: keeps one idle thread of the process from running
// while it lives, so that what is posted to that thread meanwhile waits
// until it is let go. The thread is found by the beginning of its
// registered name (Utils::ThreadNames). Once the thread is blocked in the
// system on a futex, as a message thread is while it waits for work and
// holds no lock, a signal sent to it runs a handler there that waits for the
// release; the destructor releases it and waits until the handler has
// returned. Held() is false when the thread was not found, or not taken
// within the tests' wait limit.
//
// The signal's handler is the process's: a test that holds a thread runs in
// a process of its own. Made and destroyed on one test thread; one at a time.

#include <string>

namespace NetTest
{
    class HeldThread
    {
    public:
        explicit HeldThread(const std::string& namePrefix);
        ~HeldThread();
        HeldThread(const HeldThread&) = delete;
        HeldThread& operator=(const HeldThread&) = delete;

        bool Held() const { return m_held; }

    private:
        bool Hold(const std::string& namePrefix);

        int m_release[2] = {-1, -1};
        bool m_held = false;
    };
}
