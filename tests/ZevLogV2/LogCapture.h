#pragma once
// Test kit of the log tree: a private LogRoot whose directions are replaced
// by one capturing direction, so each test sees exactly the records it
// causes. The capture keeps every record and every text its device was
// given, under the root's lock like any direction. The temporary log file
// that a new root starts with is deleted with its direction, so tests leave
// no files behind.

#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"
#include "ZevLogV2/Output/LogFileOutputBase.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/make_shared.hpp>

#include <string>
#include <vector>

namespace LogTest
{
    // Keeps each record; formats it as "<path>|<tag>|<text>".
    class CaptureFormatter : public ZevLogV2::IFormatter
    {
    public:
        std::wstring Format(const ZevLogV2::LogRecord& record) const override
        {
            records.push_back(record);
            return ZevLogV2::StringToWString(record.m_path + "|" + record.m_tagName + "|") + record.m_text;
        }
        std::wstring Header() const override { return header; }
        std::wstring Footer() const override { return std::wstring(); }

        std::wstring header;
        mutable std::vector<ZevLogV2::LogRecord> records;
    };

    class CaptureDevice : public ZevLogV2::IOutputDevice
    {
    public:
        void Write(const std::wstring& text) override { lines.push_back(text); }

        std::vector<std::wstring> lines;
    };

    inline ZevLogV2::LogDirections::Direction MakeDirection(const std::string& name,
                                                            boost::shared_ptr<ZevLogV2::IFormatter> formatter,
                                                            boost::shared_ptr<ZevLogV2::IOutputDevice> device)
    {
        return ZevLogV2::LogDirections::Direction{name, std::move(formatter), std::move(device)};
    }

    // The file of the first direction that writes one (a new root's
    // "tmp-file"); empty when there is none.
    inline std::string FirstLogFile(const ZevLogV2::LogDirections& dirs)
    {
        for (const ZevLogV2::LogDirections::Direction& dir : dirs)
        {
            if (const auto* file = dynamic_cast<const ZevLogV2::LogFileOutputBase*>(dir.device.get()))
            {
                return file->FileName();
            }
        }
        return std::string();
    }

    // A root of its own with the one direction "capture".
    class CapturedRoot
    {
    public:
        CapturedRoot()
            : formatter(boost::make_shared<CaptureFormatter>()), device(boost::make_shared<CaptureDevice>())
        {
            ZevLogV2::DeleteDefaultTmpFile(root);
            root.ChangeDirections([this](ZevLogV2::LogDirections& dirs) {
                dirs.Clear();
                dirs.Add(MakeDirection("capture", formatter, device));
            });
            Reset();
        }

        void Reset()
        {
            formatter->records.clear();
            device->lines.clear();
        }

        // The lines written so far, narrowed (tests write ASCII).
        std::vector<std::string> Lines() const
        {
            std::vector<std::string> res;
            for (const std::wstring& l : device->lines) res.emplace_back(l.begin(), l.end());
            return res;
        }

        ZevLogV2::LogRoot root;
        boost::shared_ptr<CaptureFormatter> formatter;
        boost::shared_ptr<CaptureDevice> device;
    };
}
