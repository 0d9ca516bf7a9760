#pragma once
// ZevLogV2::Stream: a record built with "<<". Log::Output(tag) returns one;
// the text collected by the stream and its copies is written as one record
// when the last copy is destroyed (an empty record when nothing was
// appended). A stream taken at an inactive level is empty: it allocates,
// converts and writes nothing.
//
//     m_log.Output(*ZevLogV2::g_info) << "peer " << name << " left";
//
// A stream and its copies belong to the thread that made them. The node must
// outlive them: destroying a node while a stream of it lives is fatal.

#include <boost/format.hpp>
#include <boost/function.hpp>

#include <QString>

#include <memory>
#include <sstream>
#include <string>

namespace ZevLogV2
{
    class Stream
    {
    public:
        using PutFn = boost::function<void (const std::wstring&)>;

        // An empty stream.
        Stream() = default;

        // A stream that hands its text to fn; an empty fn is fatal ("fn").
        explicit Stream(const PutFn& fn);

        Stream(const Stream&) = default;
        Stream& operator=(const Stream&) = default;

        // The last copy writes the record; no exception leaves it.
        ~Stream();

        Stream& operator<<(const std::string& text);
        // A null p is fatal ("p != 0"), also on an empty stream.
        Stream& operator<<(const char* p);
        Stream& operator<<(const QString& text);
        Stream& operator<<(const boost::wformat& format);

        bool Empty() const { return !m_body; }

    private:
        struct Body
        {
            PutFn fn;
            std::wostringstream out;
        };

        std::shared_ptr<Body> m_body;
    };
}
