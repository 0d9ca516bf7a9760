/*
 * Runs an executor and hands an escaping exception back as an owned record, so that callers test a
 * pointer instead of catching. OsTryCatch ignores its type argument and takes the catching branch
 * of TryCatchShared.
 */
#include "Platform/PlatformTryCatch.h"

#include "ESS/BaseException.h"
#include "Utils/ExecuterWrapper.h"
#include "Utils/StringUtils.h"

#include <exception>
#include <typeinfo>

namespace Platform
{
    std::unique_ptr<Utils::ExceptionInfo> OsTryCatch(Utils::IExecutor& executor, OsTryCatchType)
    {
        // Only a platform with more diagnostics for uncaught exceptions lets
        // them pass; none such is built here.
        return TryCatchShared(executor, false);
    }

    std::unique_ptr<Utils::ExceptionInfo> TryCatchShared(Utils::IExecutor& executor, bool passThrough)
    {
        if (passThrough)
        {
            executor.Execute();
            return nullptr;
        }
        try
        {
            executor.Execute();
        }
        catch (const ESS::BaseException& e)
        {
            return std::make_unique<Utils::ExceptionInfo>(typeid(e).name(), e.WhatMsg());
        }
        catch (const std::exception& e)
        {
            // std::exception is polymorphic, so typeid names the class actually thrown, for
            // example std::runtime_error, in the compiler's encoded form.
            return std::make_unique<Utils::ExceptionInfo>(typeid(e).name(), Utils::LocaleStringToUnicode(e.what()));
        }
        catch (...)
        {
            std::terminate();
        }
        return nullptr;
    }
}
