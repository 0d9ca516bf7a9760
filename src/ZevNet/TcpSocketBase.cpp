/*
 * Runs the connection state machine on the owner's thread and forwards operations to the I/O side.
 * Reports from the I/O side arrive on NetThread, where they are only wrapped into functors and
 * queued; the functors change m_state and call the observer on the owner's thread, so m_state
 * needs no lock. Disconnect ties the two directions together: it replaces the I/O side and makes
 * the events still queued stale.
 */
#include "ZevNet/TcpSocketBase.h"

#include "ESS/ErrorsSubsystem.h"
#include "ESS/Exceptions.h"
#include "iCore/MsgObject.h"

#include <atomic>

namespace ZevNet
{
    // The owner-side events on the owner's thread. Each carries the
    // generation current when the I/O side posted it and runs only while
    // that is still the generation: the generation moves on (on the owner's
    // thread) right after an old I/O side has been deleted.
    class TcpSocketBase::MsgQueue : public iCore::MsgObject
    {
    public:
        explicit MsgQueue(iCore::MsgThread& thread) : iCore::MsgObject(thread) {}

        template<class F>
        void Post(F fn)
        {
            // Read on the posting thread and compared again when the functor runs. An event posted
            // under generation 3 finds 4 after a Disconnect and does nothing.
            const int generation = m_generation.load();
            PutFunctor([this, generation, fn] {
                if (generation == m_generation.load())
                {
                    fn();
                }
            });
        }

        void NextGeneration() { ++m_generation; }

    private:
        std::atomic<int> m_generation{0};
    };

    std::string TcpSocketBase::ResolveState(ConnectionState state)
    {
        switch (state)
        {
        case stDisc:
            return "stDisc";
        case stGoesConn:
            return "stGoesConn";
        case stConn:
            return "stConn";
        }
        throw ESS::NoReturnException(L"No return!", ESS_HERE);
    }

    TcpSocketBase::TcpSocketBase(iCore::MsgThread& thread, ConnectionState state)
        : m_state(state), m_queue(std::make_unique<MsgQueue>(thread))
    {
    }

    // Defaulted here because unique_ptr needs the complete MsgQueue to delete it, and the header
    // only declares that class.
    TcpSocketBase::~TcpSocketBase() = default;

    void TcpSocketBase::ConnectToHost(const HostAddr& addr)
    {
        if (m_state == stGoesConn)
        {
            Disconnect();
        }
        AssertState(stDisc);
        m_state = stGoesConn;
        GetImpl().ConnectToHost(addr);
    }

    void TcpSocketBase::SendData(const Utils::ByteArray& data)
    {
        // Checked before the state, so a null array throws even on an unconnected socket instead
        // of halting.
        if (data.IsNull())
        {
            ESS_THROW(ESS::Exception, L"SendData: the array has no storage");
        }
        AssertState(stConn);
        GetImpl().SendData(data);
    }

    std::size_t TcpSocketBase::UnsentBytes() const
    {
        return m_state == stConn ? GetImpl().UnsentBytes() : 0;
    }

    void TcpSocketBase::PauseRead(bool paused)
    {
        GetImpl().PauseRead(paused);
    }

    HostAddr TcpSocketBase::LocalHostInf() const
    {
        AssertState(stConn);
        return GetImpl().LocalHostInf();
    }

    HostAddr TcpSocketBase::PeerHostInf() const
    {
        AssertState(stConn);
        return GetImpl().PeerHostInf();
    }

    void TcpSocketBase::Disconnect()
    {
        if (m_state == stDisc)
        {
            return;
        }
        // The order matters: ResetImpl returns only after the old I/O side is deleted and can post
        // nothing more, and only then does the generation move. The other way round, an event
        // posted between the two steps would carry the new generation and reach the owner as if it
        // belonged to the next connection.
        m_state = stDisc;
        ResetImpl();
        m_queue->NextGeneration();
    }

    void TcpSocketBase::CleanQueue()
    {
        // Unlike Disconnect, this leaves the state and the I/O side alone; events posted from now
        // on carry the new generation and are delivered.
        m_queue->NextGeneration();
    }

    void TcpSocketBase::AssertState(ConnectionState expected) const
    {
        if (m_state != expected)
        {
            ESS_HALT(ESS::ToWide("Wrong state. Expected " + ResolveState(expected) + " Current " +
                                 ResolveState(m_state)));
        }
    }

    ITcpSocketToUser& TcpSocketBase::Observer() const
    {
        ESS_ASSERT(m_pObserver != 0);
        return *m_pObserver;
    }

    void TcpSocketBase::Connected(SocketId)
    {
        m_queue->Post([this] {
            AssertState(stGoesConn);
            // Changed before the observer is called, so the observer may call SendData from inside
            // its Connected handler.
            m_state = stConn;
            Observer().Connected(Id());
        });
    }

    void TcpSocketBase::AllDataSent(SocketId)
    {
        m_queue->Post([this] {
            if (m_state == stConn)
            {
                Observer().AllDataSent(Id());
            }
        });
    }

    void TcpSocketBase::ReceiveData(boost::shared_ptr<SocketData> data)
    {
        m_queue->Post([this, data] {
            AssertState(stConn);
            Observer().ReceiveData(data);
        });
    }

    void TcpSocketBase::Error(boost::shared_ptr<SocketError> error)
    {
        m_queue->Post([this, error] {
            // Both other states are legitimate here: stGoesConn for a failed attempt, stConn for a
            // broken connection.
            if (m_state == stDisc)
            {
                ESS_HALT(ESS::ToWide("Wrong state. Current " + ResolveState(m_state)));
            }
            // Disconnecting first leaves stDisc and a fresh I/O side, so the observer may call
            // ConnectToHost from its Error handler. The captured shared pointer keeps the error
            // record alive although the I/O side that made it is gone.
            Disconnect();
            Observer().Error(error);
        });
    }
}
