/*
 * Answers lookups from Qt's enumeration meta-data: a set of bits to a joined list of names, one
 * value to its name, or a name to its value.
 */
#include "Utils/QtEnumResolver.h"

#include "ESS/ErrorsSubsystem.h"

#include <cstring>

namespace Utils
{
    std::string QtEnumResolverImpl::ResolveSet(const QMetaEnum& me, int value)
    {
        std::string result;
        for (int i = 0; i < me.keyCount(); ++i)
        {
            // One shared bit is enough: value 5 matches keys 1 and 4, and also a combined key 3.
            if ((me.value(i) & value) == 0) continue;
            if (!result.empty()) result += " | ";
            result += me.key(i);
        }
        return result;
    }

    const char* QtEnumResolverImpl::Resolve(const QMetaEnum& me, int value)
    {
        return me.valueToKey(value);
    }

    bool QtEnumResolverImpl::Resolve(const QMetaEnum& me, const char* inValue, int& value)
    {
        ESS_ASSERT(inValue != 0);

        for (int i = 0; i < me.keyCount(); ++i)
        {
            const char* pCurrKey = me.key(i);
            ESS_ASSERT(pCurrKey != 0);
            if (std::strcmp(pCurrKey, inValue) == 0)
            {
                value = me.value(i);
                return true;
            }
        }

        // A key may itself have the value -1, so only the returned flag tells a miss.
        value = -1;
        return false;
    }
}
