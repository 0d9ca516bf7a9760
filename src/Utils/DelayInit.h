#pragma once
// Deferred initialisation. Work that needs other modules to be ready must not
// run while the library is being loaded (static objects are constructed in no
// controlled order, before the host calls any entry point). Each source file
// instead registers a function with a priority in the one process-wide
// Utils::DelayInitHost, through a static Utils::DelayInit (or
// Utils::DelayInit::Functor) object; the application start-up runs the whole
// list once with DoInit, lowest priority first.
//
// No lock: registration happens while the library is loaded, on one thread,
// and DoInit runs once, on the thread that starts the application.

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

#include <utility>
#include <vector>

namespace Utils
{
    class DelayInitHost : boost::noncopyable
    {
    public:
        // The process-wide instance, created on the first call and destroyed
        // at process exit (with the entries still listed).
        static DelayInitHost& Inst();

        // Appends f with its priority; an empty f is a fatal assert. An entry
        // registered after DoInit is kept and never run.
        void Register(const boost::function<void ()>& f, int priority);

        // Runs every entry once, by ascending priority (entries of equal
        // priority in no defined order), then drops the list. A second call is
        // a fatal assert. An exception from an entry leaves at once: the later
        // entries do not run, the list stays and the host stays not done.
        void DoInit();

    private:
        DelayInitHost() = default;

        bool m_initDone = false;
        std::vector<std::pair<boost::function<void ()>, int>> m_entries;
    };

    class DelayInit : boost::noncopyable
    {
    public:
        // Registers the creation of a default-constructed T into p; the
        // pointer is assigned without looking at its previous value. The
        // object is never freed by this class. It is made once: when a later
        // entry throws and the list runs again, the object of the first run
        // stays (a second one would leave the first unreachable).
        template<class T>
        DelayInit(T*& p, int priority)
        {
            DelayInitHost::Inst().Register([this, &p] {
                if (!m_made)
                {
                    p = new T();
                    m_made = true;
                }
            }, priority);
        }

        // Registers a function without arguments; a null function is
        // refused by the host.
        class Functor : boost::noncopyable
        {
        public:
            template<class TFn>
            Functor(TFn& fn, int priority)
            {
                DelayInitHost::Inst().Register(boost::function<void ()>(fn), priority);
            }
        };

    private:
        // Set by the registered entry, which runs on the thread of DoInit;
        // the object is static, so it outlives every run of the list.
        bool m_made = false;
    };
}
