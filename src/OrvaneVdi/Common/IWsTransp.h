#pragma once
// OrvaneVdi::Common::IWsTransp: the bridge's text transport towards the local
// media application. It sends whole text messages, tells its subscribers
// about received texts, the client connection coming and going, errors and
// the address it listens on, and says whether a text can be sent now.
//
// Everything happens on the owner's message thread: Send, Subscribe and
// Connected are called there, and subscribers are called there,
// synchronously, from inside the handling of the event that produced the
// notice. A subscriber may call Send and Connected; subscribing from inside
// a notification is fatal.

#include "Utils/IBasicInterface.h"
#include "Utils/Notification.h"
#include "ZevNet/HostAddr.h"

#include <boost/function.hpp>

#include <string>
#include <variant>

namespace OrvaneVdi::Common
{
    class IWsTransp : public Utils::IBasicInterface
    {
    public:
        // The client connection is now up (true) or gone (false).
        struct EvState
        {
            bool connected;
        };
        // One received text message, whole.
        struct EvData
        {
            std::wstring text;
        };
        // An error, already formatted ("Client error: ..." or "Server error: ...").
        struct EvError
        {
            std::wstring text;
        };
        // The address the server listens on, with the port actually bound.
        struct EvStartListening
        {
            ZevNet::HostAddr addr;
        };

        // The tag of each record is its index here.
        using Event = std::variant<EvState, EvData, EvError, EvStartListening>;
        using Handler = boost::function<void(const Event&)>;

        virtual void Send(const std::wstring& text) = 0;
        // Every event reaches every subscriber in order of subscription;
        // releasing the last copy of the handle ends the subscription.
        virtual Utils::NotificationHandle Subscribe(const Handler& handler) = 0;
        // Whether a text given to Send now would go out (or be buffered).
        virtual bool Connected() const = 0;
    };
}
