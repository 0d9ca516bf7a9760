#pragma once
// OrvaneVdi::Common::CreateQtCoreApp: a Qt core application object for a
// process that has no program of its own (the plug-in inside its host). It is
// built from the argument count and vector of Utils::ExeName; its event loop
// is never run, all work runs on the program's own threads. Destroying the
// holder destroys the application object, on the thread that destroys it,
// which must be the thread that made it.

#include "Utils/IBasicInterface.h"

#include <memory>

namespace OrvaneVdi::Common
{
    std::unique_ptr<Utils::IVirtualDestroy> CreateQtCoreApp();
}
