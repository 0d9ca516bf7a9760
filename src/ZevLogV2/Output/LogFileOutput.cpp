#include "ZevLogV2/Output/LogFileOutput.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformDirectories.h"
#include "Utils/StringUtils.h"
#include "Utils/TextFileWriter.h"
#include "ZevLogV2/Output/LogUtf8.h"

#include <boost/any.hpp>
#include <boost/make_shared.hpp>

#include <unistd.h>

#include <cerrno>

namespace
{
    const char c_bom[] = "\xEF\xBB\xBF";
    const std::size_t c_bomSize = sizeof(c_bom) - 1;

    // The plain device: the system's own calls on its file's descriptor,
    // rather than a Qt text stream, whose codec may be destroyed before the
    // last records arrive (see LogFileOutput.h). The bytes are the stream's.
    class LogFileOutput : public ZevLogV2::LogFileOutputBase
    {
    public:
        explicit LogFileOutput(const std::wstring& path)
            : LogFileOutputBase(path)
        {
            // The file is new: it starts with a byte order mark, even when no
            // record ever follows.
            if (Descriptor() < 0 || (HasFileSizeLimit() && !ReserveFileBytes(c_bomSize)) ||
                !WriteAll(c_bom, c_bomSize))
            {
                ESS_THROW_PAYLOAD(Utils::TextFileWriter::Error, ESS::ToWide("Can't open file " + FileName()),
                                  boost::any());
            }
        }

    private:
        // The text and a line feed, in one write: the record has reached the
        // system when this returns true. Called under the root's lock.
        bool WriteImpl(const std::wstring& text) override
        {
            ZevLogV2::AppendUtf8(text, m_line);
            m_line.push_back('\n');
            if (HasFileSizeLimit() && !ReserveFileBytes(m_line.size()))
            {
                m_line.clear();
                return false;
            }
            const bool written = WriteAll(m_line.data(), m_line.size());
            m_line.clear();
            return written;
        }

        bool WriteAll(const char* data, std::size_t size) const
        {
            while (size > 0)
            {
                const ssize_t n = ::write(Descriptor(), data, size);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                data += n;
                size -= std::size_t(n);
            }
            return true;
        }

        // The bytes of the record being written (its buffer is kept from one
        // record to the next).
        std::string m_line;
    };
}

namespace ZevLogV2
{
    LogFileOutputRes CreateLogFileOutput(const std::wstring& path)
    {
        auto device = boost::make_shared<LogFileOutput>(path);
        return LogFileOutputRes{device, device->FileName()};
    }

    LogFileOutputRes CreateTmpLogFileOutput()
    {
        // Empty when the folder does not exist; the device then fails. A
        // trailing separator keeps the path a folder whatever its name.
        std::string folder = Platform::GetTempDirectory().string();
        if (!folder.empty()) folder += '/';
        return CreateLogFileOutput(Utils::Utf8ToWstring(folder));
    }
}
