/*
 * Puts the code location in front of trace records and asks the log root whether a once-only
 * location was already used. ScopeTracer writes a pair of such records around a block, from its
 * constructor and destructor.
 */
#include "ZevLogV2/ZevLogTracerV2.h"

#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/algorithm/string/erase.hpp>

namespace ZevLogV2
{
    bool Tracer::CheckTraceOnce(const ESS::CppLocation& location, bool once, const Log& node)
    {
        if (!once) return true;
        return node.GetImpl().Root().CheckTraceOnce(location, node);
    }

    // Steps are erased wherever they occur, so "../../src/a.cpp" becomes "src/a.cpp".
    std::string Tracer::LocationToStr(const ESS::CppLocation& location)
    {
        std::string text = location.ToString();
        boost::algorithm::erase_all(text, "..\\");
        boost::algorithm::erase_all(text, "../");
        return "@\"" + text + "\"";
    }

    Stream Tracer::Trace(const ESS::CppLocation& location, bool once, const Log& node, const Tag& tag)
    {
        // A repeated location gets a default Stream, not one opened on the node.
        if (!CheckTraceOnce(location, once, node)) return Stream();
        Stream stream = node.Output(tag);
        stream << LocationToStr(location) << " ";
        return stream;
    }

    void Tracer::Trace(const ESS::CppLocation& location, bool once, const Log& node, const Tag& tag, const char* pMsg)
    {
        ESS_ASSERT(pMsg != 0);
        if (!node.Active(tag.Level())) return;
        if (!CheckTraceOnce(location, once, node)) return;
        node.Add(tag, (LocationToStr(location) + " " + pMsg).c_str());
    }

    // Keeps the text for the closing record, but only a pointer to the node, which must outlive
    // this object.
    ScopeTracer::ScopeTracer(const ESS::CppLocation& location, const Log& node)
        : m_data{&node, Tracer::LocationToStr(location)}
    {
        m_data.node->Add(*g_logTrace, "scope> {}", m_data.location);
    }

    ScopeTracer::~ScopeTracer()
    {
        // A destructor is noexcept by default, so an escaping exception would end the process; the
        // closing record is given up instead.
        try
        {
            m_data.node->Add(*g_logTrace, "scope< {}", m_data.location);
        }
        catch (...)
        {
        }
    }
}
