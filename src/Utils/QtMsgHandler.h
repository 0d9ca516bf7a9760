#pragma once
// Utils::QtMsgHandler: a hook into Qt's diagnostic messages (qDebug,
// qWarning, qCritical, qInfo, with or without a logging category). Each
// object registers its function for its own lifetime; one process-wide
// dispatcher, installed as Qt's message handler when the first object is
// made and never removed, offers every message to the registered functions,
// oldest first, until one returns something other than Continue. While no
// function is registered, messages go to the handler that was installed
// before the dispatcher (Qt's default one when there was none).
//
// Registration, removal and dispatch hold the process-wide recursive mutex
// (Utils::GlobalMutextLock): hooks run one message at a time, on the thread
// that emits it, and a hook that emits a Qt message itself re-enters the
// dispatch on the same thread. A hook must not wait for another thread that
// may be emitting a Qt message or registering a hook.

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

#include <QString>
#include <QtGlobal>

namespace Utils
{
    class QtMsgHandler : boost::noncopyable
    {
    public:
        enum class HookResult
        {
            Stop = 0,       // later hooks do not see the message
            Continue = 1,   // the next hook sees it
        };

        // One message as a hook sees it; valid only during the hook call.
        struct Msg
        {
            QtMsgType m_type;
            const QMessageLogContext* m_pContext;
            QString m_text;

            // "file:line function"; either part is left out when the context
            // lacks it, empty when both are missing.
            QString Location() const;

            // The logging category's name; empty when there is none.
            QString Category() const;
        };

        using CallbackFn = boost::function<HookResult(const Msg&)>;

        // Registers fn (not empty) behind the earlier hooks.
        explicit QtMsgHandler(const CallbackFn& fn);

        // Removes this hook; the others keep their order.
        ~QtMsgHandler();
    };
}
