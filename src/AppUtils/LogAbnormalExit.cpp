/*
 * The constructor fixes the path before it registers the handler, so a notice never finds it
 * unset. A failure while writing ends as a line on standard error, because an exception must not
 * disturb the exit under way.
 */
#include "AppUtils/LogAbnormalExit.h"

#include "AppUtils/AppDebugMode.h"
#include "Platform/PlatformExit.h"
#include "Utils/ExeName.h"
#include "Utils/TextFileWriter.h"

#include <QFile>

#include <exception>
#include <iostream>

namespace AppUtils
{
    LogAbnormalExit::LogAbnormalExit(const std::string& fileName)
    {
        if (!AppDebugMode()) return;

        m_path = Utils::ExeName::Instance().ExePath().parent_path() / fileName;
        // The handler captures this, so the object must stay where it is. m_exitHandle is declared
        // after m_path and is therefore destroyed first, while the path still exists.
        m_exitHandle = Platform::SetExitHandle([this](const Platform::ExitInformation& info) { Handle(info); });
    }

    void LogAbnormalExit::Handle(const Platform::ExitInformation& info)
    {
        if (info.m_stage != 0) return;

        try
        {
            Utils::TextFileWriter file(QFile::decodeName(m_path.c_str()), false, true, true, "utf-8");
            file.Write(QString::fromStdWString(info.m_text), true);
        }
        catch (const std::exception& e)
        {
            Err(std::string("exception ") + e.what());
        }
        catch (...)
        {
            Err("unknown exception");
        }
    }

    void LogAbnormalExit::Err(const std::string& message)
    {
        std::cerr << "\nLogAbnormalExit: " << message << std::endl;
    }
}
