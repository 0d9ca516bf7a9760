#pragma once
// Trace points: records that begin with their code location.
//  - Tracer::Trace writes "@\"<file>:<line> in <function>\" <message>", with
//    once set at most once per location for the whole process, whatever the
//    node. The stream form tests "once" before the level (an inactive call
//    uses up the location); the message form tests the level first.
//  - ScopeTracer writes "scope> <location>" when a block is entered and
//    "scope< <location>" when it is left, at "LogTrace".
// Called on the thread of the node's owner; the once-bookkeeping is the log
// root's, under its lock.

#include "ESS/CppLocation.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogStreamV2.h"

#include <string>

namespace ZevLogV2
{
    class Tracer
    {
    public:
        static Stream Trace(const ESS::CppLocation& location, bool once, const Log& node, const Tag& tag);

        // A null pMsg is fatal ("pMsg != 0").
        static void Trace(const ESS::CppLocation& location, bool once, const Log& node, const Tag& tag,
                          const char* pMsg);

        // True when once is false or the location is seen for the first time.
        static bool CheckTraceOnce(const ESS::CppLocation& location, bool once, const Log& node);

        // The location's text without "..\" and "../" steps, as @"<text>".
        static std::string LocationToStr(const ESS::CppLocation& location);

        Tracer() = delete;
    };

    class ScopeTracer
    {
    public:
        ScopeTracer(const ESS::CppLocation& location, const Log& node);
        ScopeTracer(const ScopeTracer&) = delete;
        ScopeTracer& operator=(const ScopeTracer&) = delete;
        ~ScopeTracer();

    private:
        struct Data
        {
            const Log* node;
            std::string location;
        };

        Data m_data;
    };
}
