/*
 * Feeds Qt's messages to registered hooks through one Handler, made on the first registration and
 * kept in g_pHandler. Qt calls StaticHandle, which takes the global mutex and passes the message
 * to Dispatch; that walks a copy of the hook list or, when the list is empty, falls back to the
 * previous handler. The constructor and destructor of QtMsgHandler add and remove entries under
 * the same mutex, with the object's address as the key.
 */
#include "Utils/QtMsgHandler.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/GlobalMutexScope.h"

#include <algorithm>
#include <vector>

namespace Utils
{
    namespace
    {
        // The dispatcher installed in Qt; see QtMsgHandler.
        class Handler
        {
        public:
            Handler() : m_prev(qInstallMessageHandler(&Handler::StaticHandle))
            {
                ESS_ASSERT(m_prev);
            }

            // Takes the mutex itself. An owner may be listed only once, because Unregister removes
            // a single entry.
            void Register(QtMsgHandler* pOwner, const QtMsgHandler::CallbackFn& fn)
            {
                ESS_ASSERT(pOwner && fn);
                const GlobalMutexScope lock;
                const auto i = Find(pOwner);
                ESS_ASSERT(i == m_list.end());
                m_list.push_back({pOwner, fn});
            }

            // Takes no lock of its own: the caller must already hold the global mutex, as
            // ~QtMsgHandler does.
            void Unregister(QtMsgHandler* pOwner)
            {
                const auto i = Find(pOwner);
                ESS_ASSERT(i != m_list.end());
                m_list.erase(i);
            }

            static void StaticHandle(QtMsgType type, const QMessageLogContext& context, const QString& text);

        private:
            struct Item
            {
                QtMsgHandler* pOwner;
                QtMsgHandler::CallbackFn fn;
            };

            std::vector<Item>::iterator Find(QtMsgHandler* pOwner)
            {
                ESS_ASSERT(pOwner != 0);
                return std::find_if(m_list.begin(), m_list.end(),
                                    [pOwner](const Item& item) { return item.pOwner == pOwner; });
            }

            void Dispatch(QtMsgType type, const QMessageLogContext& context, const QString& text)
            {
                // The previous handler is used only while the list is empty. With at least one
                // hook registered, a message does not reach it even if every hook returns
                // Continue.
                if (m_list.empty())
                {
                    m_prev(type, context, text);
                    return;
                }

                // A hook may add or end registrations on this thread while it
                // runs: walk the list as it was when the message came.
                const std::vector<Item> items = m_list;
                const QtMsgHandler::Msg msg{type, &context, text};
                // A hook added during this walk first sees the next message.
                for (const Item& item : items)
                {
                    if (item.fn(msg) != QtMsgHandler::HookResult::Continue) return;
                }
            }

            std::vector<Item> m_list;
            // Declared after m_list, so the list is already built when the initialiser of m_prev
            // makes the dispatcher active in Qt.
            const QtMessageHandler m_prev;
        };

        // Made with the first QtMsgHandler and never destroyed: Qt may emit
        // messages until the process ends.
        Handler* g_pHandler = 0;

        void Handler::StaticHandle(QtMsgType type, const QMessageLogContext& context, const QString& text)
        {
            const GlobalMutexScope lock;
            ESS_ASSERT(g_pHandler);
            g_pHandler->Dispatch(type, context, text);
        }
    }

    QtMsgHandler::QtMsgHandler(const CallbackFn& fn)
    {
        {
            // The lock covers both the test and the creation, so two threads cannot install two
            // dispatchers. A message from another thread meanwhile waits in StaticHandle until
            // g_pHandler is set.
            const GlobalMutexScope lock;
            if (g_pHandler == 0) g_pHandler = new Handler();
        }
        g_pHandler->Register(this, fn);
    }

    QtMsgHandler::~QtMsgHandler()
    {
        const GlobalMutexScope lock;
        ESS_ASSERT(g_pHandler != 0);
        g_pHandler->Unregister(this);
    }

    QString QtMsgHandler::Msg::Location() const
    {
        ESS_ASSERT(m_pContext != 0);

        QString result;
        if (m_pContext->file != 0)
        {
            result += QStringLiteral("%1:%2").arg(QString::fromUtf8(m_pContext->file)).arg(m_pContext->line);
        }
        if (m_pContext->function != 0)
        {
            if (!result.isEmpty()) result += QLatin1Char(' ');
            result += QString::fromUtf8(m_pContext->function);
        }
        return result;
    }

    QString QtMsgHandler::Msg::Category() const
    {
        ESS_ASSERT(m_pContext != 0);
        return QString::fromUtf8(m_pContext->category);
    }
}
