#include "ZevLogV2/Output/LogFileOutput.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/TextFileWriter.h"
#include "ZevLogV2/Output/LogUtf8.h"

#include <QFile>

#include <boost/any.hpp>
#include <boost/make_shared.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace
{
    const char c_bom[] = "\xEF\xBB\xBF";
    const std::size_t c_bomSize = sizeof(c_bom) - 1;

    // The plain device: the system's own calls on a descriptor it owns,
    // rather than a Qt text stream, whose codec may be destroyed before the
    // last records arrive (see LogFileOutput.h). The bytes are the stream's.
    class LogFileOutput : public ZevLogV2::LogFileOutputBase
    {
    public:
        explicit LogFileOutput(const std::wstring& path)
            : LogFileOutputBase(path)
        {
            const QByteArray name = QFile::encodeName(QFileName());
            const bool existed = !name.isEmpty() && ::access(name.constData(), F_OK) == 0;
            if (!name.isEmpty()) m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (m_fd < 0)
            {
                ESS_THROW_PAYLOAD(Utils::TextFileWriter::Error, ESS::ToWide("Can't open file " + name.toStdString()),
                                  boost::any());
            }
            // A file this device creates starts with a byte order mark, written
            // with the first record.
            if (!existed) m_line.assign(c_bom, c_bomSize);
        }

        ~LogFileOutput() override
        {
            ::close(m_fd);
        }

        LogFileOutput(const LogFileOutput&) = delete;
        LogFileOutput& operator=(const LogFileOutput&) = delete;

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
                const ssize_t n = ::write(m_fd, data, size);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                data += n;
                size -= std::size_t(n);
            }
            return true;
        }

        int m_fd = -1;
        // The bytes of the record being written (its buffer is kept from one
        // record to the next); before the first record, the byte order mark.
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
}
