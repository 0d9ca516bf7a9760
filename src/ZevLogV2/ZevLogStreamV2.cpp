/*
 * Gathers text in a body shared by a stream and its copies, and hands it over as one string when
 * the last copy goes.
 */
#include "ZevLogV2/ZevLogStreamV2.h"

#include "ESS/ErrorsSubsystem.h"
#include "ZevLogV2/ZevLogStringV2.h"

namespace ZevLogV2
{
    Stream::Stream(const PutFn& fn)
    {
        ESS_ASSERT(fn);
        m_body = std::make_shared<Body>();
        m_body->fn = fn;
    }

    Stream::~Stream()
    {
        // This copy still holds its reference here, so a count of 1 means that no other copy is
        // left.
        if (!m_body || m_body.use_count() != 1) return;
        try
        {
            m_body->fn(m_body->out.str());
        }
        catch (...)
        {
        }
    }

    Stream& Stream::operator<<(const std::string& text)
    {
        // Narrow text is decoded with the process locale's codec; an empty stream skips the
        // conversion.
        if (m_body) m_body->out << StringToWString(text);
        return *this;
    }

    Stream& Stream::operator<<(const char* p)
    {
        ESS_ASSERT(p != 0);
        if (m_body) m_body->out << StringToWString(p);
        return *this;
    }

    Stream& Stream::operator<<(const QString& text)
    {
        if (m_body) m_body->out << text.toStdWString();
        return *this;
    }

    Stream& Stream::operator<<(const boost::wformat& format)
    {
        if (m_body) m_body->out << format.str();
        return *this;
    }
}
