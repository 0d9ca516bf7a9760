#pragma once
// TestUtils::ThrownMessage: runs a callable that must raise TException and
// gives the exception's message; a test failure (and an empty text) when it
// raises nothing. Any other exception leaves to the test.

#include <gtest/gtest.h>

#include <string>

namespace TestUtils
{
    template<class TException, class TFn>
    std::wstring ThrownMessage(TFn fn)
    {
        try
        {
            fn();
        }
        catch (const TException& e)
        {
            return e.Msg();
        }
        ADD_FAILURE() << "no exception";
        return std::wstring();
    }
}
