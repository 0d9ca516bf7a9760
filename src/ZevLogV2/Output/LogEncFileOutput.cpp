#include "ZevLogV2/Output/LogFileOutput.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/Output/LogUtf8.h"
#include "ZevLogV2/Output/LogzFormat.h"

#include <QDataStream>
#include <QFile>

#include <boost/any.hpp>
#include <boost/make_shared.hpp>

#include <string>

namespace
{
    class LogEncFileOutput : public ZevLogV2::LogFileOutputBase
    {
    public:
        explicit LogEncFileOutput(const std::wstring& path)
            : LogFileOutputBase(path), m_stream(&m_file)
        {
            // Unbuffered: every record goes to the system in one write, which
            // is the flush that each record needs. The descriptor stays the
            // base's.
            if (Descriptor() < 0 ||
                !m_file.open(Descriptor(), QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            {
                ESS_THROW_PAYLOAD(ESS::Exception, ESS::ToWide("Can't open file " + FileName()), boost::any());
            }

            if (ReserveFileBytes(ZevLogV2::c_logzHeaderSize))
            {
                m_stream.setByteOrder(QDataStream::BigEndian);
                m_stream.writeRawData(ZevLogV2::c_logzMagic, sizeof(ZevLogV2::c_logzMagic));
                m_stream << quint32(ZevLogV2::c_logzVersion);
            }
            if (m_file.pos() != ZevLogV2::c_logzHeaderSize)
            {
                ESS_THROW_PAYLOAD(ESS::Exception, L"Bad header size", boost::any());
            }
        }

    private:
        bool WriteImpl(const std::wstring& text) override
        {
            // No text codec: records still arrive during static destruction,
            // when Qt's codecs may be gone (see LogUtf8.h).
            std::string bytes;
            ZevLogV2::AppendUtf8(text, bytes);
            bytes.append("\r\n", 2);
            // Nothing is scrambled for a record that is not written, so the
            // key stream stays in step with the file.
            if (!ReserveFileBytes(std::uint64_t(bytes.size()))) return false;

            m_transform.BlockProcess(bytes.data(), bytes.size());
            return m_file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
        }

        QFile m_file;
        QDataStream m_stream;
        ZevLogV2::StreamTransform m_transform;
    };
}

namespace ZevLogV2
{
    LogFileOutputRes CreateLogEncFileOutput(const std::wstring& path)
    {
        auto device = boost::make_shared<LogEncFileOutput>(path);
        return LogFileOutputRes{device, device->FileName()};
    }
}
