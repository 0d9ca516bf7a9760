#pragma once
// VMware::Client::ClientObjects: the objects that start-up hands to the
// driver and that live as long as the channel's connection. They are added
// on the thread that entered the plug-in (the first one binds the thread
// check) and destroyed, last added first, by the first Clear (the
// disconnected event, which the host delivers on that thread) or, when no
// disconnection came, by ExitCleanup at process exit.
//
// A Clear on another thread than the entering one is a host breaking the
// API's rules: it is logged and the objects are destroyed there all the same
// (their owners must stand being destroyed off their thread). An object
// handed over after the clear is destroyed at once, with a warning.
//
// Owned by the driver. Add, Clear and ExitCleanup may race (a disconnection
// during start-up); the list is guarded and objects are destroyed outside
// the lock.

#include "Utils/IBasicInterface.h"
#include "Utils/ThreadContextChecker.h"
#include "ZevLogV2/ZevLogNodeV2.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace VMware::Client
{
    class ClientObjects
    {
    public:
        explicit ClientObjects(ZevLogV2::Log& parent);
        ~ClientObjects();

        void Add(std::unique_ptr<Utils::IVirtualDestroy> object);

        // Destroys the objects, last added first; a second call logs
        // "multiple clear" and destroys nothing.
        void Clear();

        // At process exit: destroys what no disconnection destroyed, on the
        // exiting thread, with the list of their types.
        void ExitCleanup();

    private:
        using Objects = std::vector<std::unique_ptr<Utils::IVirtualDestroy>>;

        static void DestroyInReverse(Objects objects);

        ZevLogV2::Log m_log;
        std::mutex m_mutex;
        Objects m_arr;
        std::optional<Utils::ThreadContextChecker> m_thread;  // bound by the first Add
        bool m_clear = false;
    };
}
