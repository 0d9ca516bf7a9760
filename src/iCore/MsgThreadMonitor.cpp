/*
 * Builds the whole report text in memory, then writes it out. MakeReport has the examined thread
 * dump its own queue, then adds the profiler's text from the calling thread. Save opens and
 * truncates the file only after that, so a failure while gathering leaves an older report intact.
 * WriteReport lets exceptions through to its caller; OnMonitoringError drops them.
 */
#include "iCore/MsgThreadMonitor.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ExeName.h"
#include "iCore/MsgProcessor.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <QFile>
#include <QString>
#include <QTextCodec>
#include <QTextStream>

namespace iCore
{
    namespace
    {
        constexpr int ReportMsgLimit = 32;
        const char* const ReportFileName = "ThreadMonitorCrushInfo.txt";
        const char* const ReportEncoding = "Windows-1251";

        std::string MakeReport(MsgThread& thread, ModuleKey key)
        {
            std::string report;
            // Capturing report by reference is sound because the call returns or throws only once
            // the function has run or been discarded, so nothing writes to it later.
            MsgThreadFnBlocked(thread, [&] { thread.GetMsgQueueDebugInfo(report, ReportMsgLimit); });
            if (IMsgProcessorProfiler* profiler = thread.GetOwnedProfiler(key))
            {
                std::string info;
                profiler->GetProfilerInfo(info);
                if (!info.empty())
                {
                    report += "\n\n" + info;
                }
            }
            return report;
        }

        // The report as a text list of one entry: its text and a line end.
        void Save(const std::string& report, const QString& fileName)
        {
            QFile file(fileName);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            {
                ESS_THROW(ESS::Exception, L"Can't open file " + fileName.toStdWString());
            }
            QTextStream stream(&file);
            stream.setCodec(QTextCodec::codecForName(ReportEncoding));
            // The bytes are decoded from the system's local 8-bit encoding and encoded again by
            // the stream's codec.
            stream << QString::fromLocal8Bit(report.data(), static_cast<int>(report.size())) << Qt::endl;
        }
    }

    void MsgThreadMonitor::OnMonitoringError(MsgThread& thread)
    {
        try
        {
            WriteReport(thread, Utils::ExeName::Instance().ExePath().parent_path().string());
        }
        catch (...)
        {
        }
    }

    void MsgThreadMonitor::WriteReport(MsgThread& thread, const std::string& directory)
    {
        Save(MakeReport(thread, ModuleKey()), QString::fromStdString(directory + "/" + ReportFileName));
    }
}
