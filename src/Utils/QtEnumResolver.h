#pragma once
// Utils::QtEnumResolverImpl: name and value lookups over a Qt
// meta-enumeration (QMetaEnum of a Q_ENUM or Q_FLAG). Stateless; any thread.

#include <QMetaEnum>

#include <string>

namespace Utils
{
    class QtEnumResolverImpl
    {
    public:
        // The names of all keys sharing a bit with value, in key order, joined
        // by " | "; empty when none does (a key of value 0 never matches).
        static std::string ResolveSet(const QMetaEnum& me, int value);

        // The name of the key with this value; null when there is none.
        static const char* Resolve(const QMetaEnum& me, int value);

        // The value of the key named exactly inValue (not null); false, with
        // value -1, when there is none.
        static bool Resolve(const QMetaEnum& me, const char* inValue, int& value);
    };
}
