#include "Platform/PlatformTryCatch.h"

#include "Utils/ExecuterWrapper.h"

#include <exception>

namespace Platform
{
    std::unique_ptr<Utils::ExceptionInfo> OsTryCatch(Utils::IExecutor& executor, OsTryCatchType)
    {
        try
        {
            executor.Execute();
        }
        catch (const std::exception& e)
        {
            // The record tells the system's own exceptions (ESS::BaseException)
            // from other std::exceptions and keeps the right text for each.
            return std::make_unique<Utils::ExceptionInfo>(e);
        }
        catch (...)
        {
            std::terminate();
        }
        return nullptr;
    }
}
