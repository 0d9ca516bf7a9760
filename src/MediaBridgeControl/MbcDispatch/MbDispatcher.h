#pragma once
// MbProtocol::MbDispatcher<I>: hands decoded packets to member functions of
// an events interface I, one handler per record type:
//
//     MbProtocol::MbDispatcher<IEvents> disp(events, onMatch);
//     disp.Add(&IEvents::OnStart);        // void OnStart(const Start&)
//     disp.Add(&IEvents::OnStop);
//     bool taken = disp.Dispatch(packet);
//
// Dispatch offers the packet to the handlers in the order they were added
// and stops at the first whose record type is the packet's. Before calling
// the events object, it calls the match callback (when set) with the
// packet, its record and the type's name, so a trace comes before the work.
// The record handed over is the packet's own; it lives as long as the packet.
// Exceptions of the callback or of the events object pass through.
//
// Filled once by its owner, then only used; on the owner's thread. The
// events object must outlive the dispatcher.

#include "MbProtocol/MbPacket.h"
#include "ZevMeta/ZevMetaObject.h"

#include <boost/noncopyable.hpp>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace MbProtocol
{
    template<class I>
    class MbDispatcher : boost::noncopyable
    {
    public:
        using MatchFn = std::function<void(const Packet& packet, const ZevMeta::Object& record,
                                           const std::string& typeName)>;

        // onMatch may be empty.
        MbDispatcher(I& events, MatchFn onMatch) : m_events(events), m_onMatch(std::move(onMatch)) {}

        template<class T>
        void Add(void (I::*fn)(const T&))
        {
            m_handlers.push_back([this, fn](const Packet& packet) {
                const boost::shared_ptr<T> record = packet.As<T>();
                if (!record) return false;
                if (m_onMatch) m_onMatch(packet, *record, typeid(T).name());
                (m_events.*fn)(*record);
                return true;
            });
        }

        // true when a handler took the packet.
        bool Dispatch(const Packet& packet) const
        {
            for (const Handler& h : m_handlers)
            {
                if (h(packet)) return true;
            }
            return false;
        }

    private:
        using Handler = std::function<bool(const Packet&)>;

        I& m_events;
        const MatchFn m_onMatch;
        std::vector<Handler> m_handlers;
    };
}
