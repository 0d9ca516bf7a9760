#include "ToolRoles.h"

#include "OrvaneVdi/TranspTest/TranspTest.h"

namespace DesktopPeer
{
    namespace
    {
        // The peer's shared transport as the uniquely owned one the
        // throughput test keeps.
        class OwnedTransport : public MediaBridgeControl::IMbcTransp
        {
        public:
            explicit OwnedTransport(std::shared_ptr<MediaBridgeControl::IMbcTransp> transp) : m_transp(std::move(transp))
            {
            }

            void SendData(const Utils::ByteArray& data) override { m_transp->SendData(data); }
            MediaBridgeControl::MbcTranspState GetState() const override { return m_transp->GetState(); }
            void Disconnect(bool restart) override { m_transp->Disconnect(restart); }
            MediaBridgeControl::TranspState GetStateKind() const override { return m_transp->GetStateKind(); }

        private:
            std::shared_ptr<MediaBridgeControl::IMbcTransp> m_transp;
        };
    }

    void StartTranspTest(const MakeTransportFn& transport)
    {
        const OrvaneVdi::TranspTest::Test::CreateTranspFn factory =
            [transport](ZevLogV2::Log& log, MediaBridgeControl::IMbcTranspEvents& events) {
                return std::make_unique<OwnedTransport>(transport(log, events));
            };
        // The thread owns the test.
        new OrvaneVdi::TranspTest::Test("Desktop", factory, false);
    }

    BenchRole::BenchRole(const MakeTransportFn& transport, const std::function<void(const std::string&)>& say)
        : m_thread([this, transport, say] { m_start.Run(transport, say); })
    {
    }

    BenchRole::~BenchRole()
    {
        // Cancels the benchmark if the thread has not announced it yet, so
        // a stop right after the start is never lost.
        m_start.Stop();
        m_thread.join();
    }
}
