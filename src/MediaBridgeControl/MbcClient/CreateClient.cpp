/*
 * Builds the client over the system's transport by wrapping CreateClientMbcTransport in a factory
 * for CreateClientOver.
 */
#include "MediaBridgeControl/MbcClient/CreateClient.h"

#include "MediaBridgeControl/MbcClient/ClientMbcTransport.h"

namespace MediaBridgeControl
{
    std::unique_ptr<IMbcClient> CreateClient(ZevLogV2::Log& log, IMbcClientEvents& events,
                                             const ClientMbcTranspArg* arg)
    {
        const ClientMbcTranspArg transpArg = arg ? *arg : ClientMbcTranspArg(NoneArg());
        // Capturing the local transpArg by reference holds because CreateClientOver runs the
        // factory before it returns and does not keep it.
        return CreateClientOver(log, events,
                                [&transpArg](iCore::MsgThread& thread, ZevLogV2::Log& node, IMbcTranspEvents& owner) {
                                    return CreateClientMbcTransport(MbcTranspCtorParams{thread, node, owner, transpArg});
                                });
    }
}
