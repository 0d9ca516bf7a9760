#include "ZevLogV2/Output/LogFileOutput.h"

#include "Utils/TextFileWriter.h"

#include <QFile>

#include <boost/make_shared.hpp>

#include <memory>

namespace
{
    const std::uint64_t c_bomSize = 3;

    class LogFileOutput : public ZevLogV2::LogFileOutputBase
    {
    public:
        explicit LogFileOutput(const std::wstring& path)
            : LogFileOutputBase(path)
        {
            // The writer gives a file it creates a byte order mark.
            const bool existed = !QFileName().isEmpty() && QFile::exists(QFileName());
            m_writer = std::make_unique<Utils::TextFileWriter>(QFileName(), false, true, false, "UTF-8");
            m_bomPending = !existed;
        }

    private:
        bool WriteImpl(const std::wstring& text) override
        {
            if (HasFileSizeLimit())
            {
                const std::uint64_t bytes = Utf8Size(text) + 1 + (m_bomPending ? c_bomSize : 0);
                if (!ReserveFileBytes(bytes)) return false;
                m_bomPending = false;
            }
            return m_writer->Write(QString::fromStdWString(text), true);
        }

        // The UTF-8 size of text, never less than the writer's: an element
        // that is no character becomes U+FFFD (3 bytes), and a surrogate
        // pair, counted as two such elements, becomes 4.
        static std::uint64_t Utf8Size(const std::wstring& text)
        {
            std::uint64_t size = 0;
            for (const wchar_t c : text)
            {
                const auto u = static_cast<std::uint32_t>(c);
                size += u < 0x80 ? 1 : u < 0x800 ? 2 : (u < 0x10000 || u > 0x10FFFF) ? 3 : 4;
            }
            return size;
        }

        std::unique_ptr<Utils::TextFileWriter> m_writer;
        bool m_bomPending = false;
    };
}

namespace ZevLogV2
{
    LogFileOutputRes CreateLogFileOutput(const std::wstring& path)
    {
        auto device = boost::make_shared<LogFileOutput>(path);
        return LogFileOutputRes{device, device->FileName()};
    }
}
