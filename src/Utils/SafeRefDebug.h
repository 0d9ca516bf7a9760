#pragma once
// Debug mode of guarded references: a per-target list of the live references
// and a callback that sees every reference taken or released and the failed
// destruction check. Meant for diagnosis only (nothing switches it on by
// default). The list is owned by its target's Utils::SafeRefServer (shared
// pointer); its operations may be called from any thread (own mutex).

#include "Platform/PlatformMutex.h"

#include <boost/function.hpp>
#include <boost/variant.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Utils
{
    class BaseSafeRef;
    class SafeRefServer;

    namespace SafeRefDebug
    {
        // A reference was taken (taken true) or released.
        struct EvRef
        {
            BaseSafeRef* ref;
            bool taken;
        };

        // The destruction check failed with this text.
        struct EvFailed
        {
            std::string text;
        };

        using Event = boost::variant<EvRef, EvFailed>;
        using CallbackFn = boost::function<void(const Event&)>;
    }

    // Always false: debug mode is switched on per object (SetDebug), never
    // for the whole process.
    bool SafeRefDebugModeEnabled();

    class SafeRefServerDebug
    {
    public:
        // untrackedRefs: references that were live before the list existed;
        // they are not listed, and their releases are accepted.
        explicit SafeRefServerDebug(int untrackedRefs) : m_untracked(untrackedRefs) {}
        SafeRefServerDebug(const SafeRefServerDebug&) = delete;
        SafeRefServerDebug& operator=(const SafeRefServerDebug&) = delete;

        // Appends ref (fatal when it is listed already); the first call
        // records the mangled name of server's dynamic type.
        void Add(BaseSafeRef* ref, const SafeRefServer* server);

        // Removes ref; the others keep their order. A ref that is not listed
        // is fatal unless it is one of the untracked references.
        void Remove(BaseSafeRef* ref);

        bool IsEmpty();

        // "~SafeRef list\n" and one "Server <type>; Ref <ref info>\n" per
        // reference, oldest first; fatal on an empty list.
        std::string GetItemsInfo();

    private:
        struct Item
        {
            BaseSafeRef* ref;
            std::string ownerTypeName;

            std::string GetInfo() const;
        };

        using List = std::vector<std::unique_ptr<Item>>;

        List::iterator Find(BaseSafeRef* ref);

        List m_list;                // in the order the references were taken
        Platform::Mutex m_mutex;    // guards everything here
        std::string m_ownerTypeName;
        int m_untracked;
    };
}
