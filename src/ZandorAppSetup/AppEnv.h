#pragma once
// AppUtils::AppEnv: the application's environment record: the data folder of
// the application set-up's paths at the time it was made. The process-wide
// record is made on the first AppEnvInstance call (a thread-safe one-time
// initialisation) and never destroyed; it is only read afterwards.

#include <boost/filesystem/path.hpp>

#include <memory>

namespace AppUtils
{
    struct AppEnv
    {
        boost::filesystem::path m_dataPath;
    };

    // A new record from the set-up's paths; fatal before the set-up.
    std::unique_ptr<AppEnv> CreateEnv();

    const AppEnv& AppEnvInstance();
}
