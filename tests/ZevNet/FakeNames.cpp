/*
 * Defines the program's own getaddrinfo, which takes the place of the system's for calls made in
 * this process. A name from the table is answered by joining two system lookups of literal
 * addresses into one list, two more names give a fixed failure or an empty success, and the rest
 * goes to the system's function. The callers own the returned list and free it with freeaddrinfo
 * as usual.
 */
#include "FakeNames.h"

#include <dlfcn.h>
#include <netdb.h>

#include <cstring>

namespace
{
    using GetAddrInfoFn = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

    int SystemGetAddrInfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res)
    {
        // RTLD_NEXT finds the definition after this program's own; a plain call to getaddrinfo
        // would come back here without end.
        static const auto next = reinterpret_cast<GetAddrInfoFn>(dlsym(RTLD_NEXT, "getaddrinfo"));
        return next(node, service, hints, res);
    }

    // The system's answer for the literal addresses, one after the other;
    // each entry is its own allocation, so freeaddrinfo frees the chain.
    int TwoLiterals(const char* first, const char* second, const char* service, const addrinfo* hints, addrinfo** res)
    {
        addrinfo literal = hints != nullptr ? *hints : addrinfo{};
        // The family is opened because a pair may mix IPv6 and IPv4. AI_ADDRCONFIG is removed so
        // that "::1" is not dropped on a machine without an IPv6 address.
        literal.ai_family = AF_UNSPEC;
        literal.ai_flags = (literal.ai_flags | AI_NUMERICHOST) & ~AI_ADDRCONFIG;
        addrinfo* head = nullptr;
        if (const int rc = SystemGetAddrInfo(first, service, &literal, &head)) return rc;
        addrinfo* tail = head;
        while (tail->ai_next != nullptr) tail = tail->ai_next;
        // The second list is hung directly onto the end of the first, so the order of the
        // addresses is kept.
        if (const int rc = SystemGetAddrInfo(second, service, &literal, &tail->ai_next))
        {
            // On failure the first list is freed and *res stays untouched.
            freeaddrinfo(head);
            return rc;
        }
        *res = head;
        return 0;
    }

    bool IsName(const char* node, const char* name)
    {
        return node != nullptr && std::strcmp(node, name) == 0;
    }

    struct TwoAddresses
    {
        const char* name;
        const char* first;
        const char* second;
    };

    constexpr TwoAddresses c_twoAddresses[] = {
        {NetTest::FakeNames::c_twoLoopbacks, "::1", "127.0.0.1"},
        {NetTest::FakeNames::c_loopbackThenMulticast, "::1", "224.0.0.1"},
        {NetTest::FakeNames::c_multicastThenLoopback, "ff02::1", "127.0.0.1"},
    };
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res)
{
    using namespace NetTest::FakeNames;
    for (const TwoAddresses& two : c_twoAddresses)
    {
        if (IsName(node, two.name)) return TwoLiterals(two.first, two.second, service, hints, res);
    }
    if (IsName(node, c_unknown)) return EAI_NONAME;
    if (IsName(node, c_noAddress))
    {
        *res = nullptr;
        return 0;
    }
    return SystemGetAddrInfo(node, service, hints, res);
}
