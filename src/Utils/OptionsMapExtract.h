#pragma once
// Utils::Extract: a typed value read out of a Utils::OptionsMap.
//
// A missing key gives an empty optional. A value that does not convert is
// reported to the exception hooks (by LexicalCast) and then either gives an
// empty optional or, with assertOnError, is fatal. Options that come from
// outside (configuration) pass assertOnError false. Stateless; any thread.

#include "ESS/ErrorsSubsystem.h"
#include "Utils/LexicalCastV2.h"
#include "Utils/OptionsMap.h"
#include "Utils/WidenBytes.h"

#include <boost/optional.hpp>

#include <string>

namespace Utils
{
    template<class T>
    boost::optional<T> Extract(const OptionsMap& map, const std::string& key, bool assertOnError)
    {
        const OptionsMap::const_iterator it = map.find(key);
        if (it == map.end())
        {
            return boost::none;
        }
        try
        {
            return LexicalCast<T>(it->second);
        }
        catch (const ESS::Exception& e)
        {
            if (assertOnError)
            {
                ESS_HALT(L"Exception for value '" + WidenBytes(key) + L"' " + e.WhatMsg());
            }
        }
        return boost::none;
    }
}
