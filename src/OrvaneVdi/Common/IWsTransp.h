#pragma once
// OrvaneVdi::Common::IWsTransp: the bridge's text transport towards the local
// media application. It sends whole text messages, tells its subscribers
// about received texts, the client connection coming and going, errors and
// the address it listens on, and says whether a text can be sent now.
//
// Everything happens on the owner's message thread: Send, Subscribe and
// Connected are called there, and subscribers are called there,
// synchronously, from inside the handling of the event that produced the
// notice. A subscriber may call Send, Connected, HasSendRoom and PauseRecv;
// subscribing from inside a notification is fatal.
//
// Flow control, as the bridge's byte transports have it:
//  - HasSendRoom() is false while the transport holds as much unsent text as
//    it takes, or while what it is given waits for a connection that is not
//    up yet; a sender then waits for EvSendRoom, which follows once room is
//    back. A text sent without room is still taken, never dropped.
//  - PauseRecv(true) stops EvData at once; the transport then stops reading
//    from the application once its own bounded hold is full, so that the
//    application is made to wait. PauseRecv(false) delivers what was held,
//    in order (from a message of its own, never inside the call), then goes
//    on. Both calls may repeat.
// A transport that never holds and never delivers a burst keeps the
// defaults.
//
// What was read from a connection and held, which no subscriber got, is not
// lost without a word when that connection goes: the subscribers get it in
// EvUnread, and a subscriber that goes takes it (TakeUnread).

#include "Utils/IBasicInterface.h"
#include "Utils/Notification.h"
#include "ZevNet/HostAddr.h"

#include <boost/function.hpp>

#include <string>
#include <variant>
#include <vector>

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
        // Room to send is back after HasSendRoom() was false.
        struct EvSendRoom
        {
        };
        // Texts read from a connection that goes, in order, which no
        // subscriber got, and none will (held while reading was paused, or
        // read as the connection went). While `connectionUp`, a text sent
        // from the handler is still taken for the application: by that
        // connection, which writes what it can before it goes; by the
        // reconnection window, which carries it to the connection that comes
        // back; or by the hand-over to the newer connection that replaced
        // it, which gets it first once it is up. Should that connection fail
        // first, its window takes it. Where none can open, or a window ends
        // with no connection back, it is dropped and the ids of the sends it
        // answers are logged. Otherwise it reaches nobody.
        struct EvUnread
        {
            std::vector<std::wstring> texts;
            bool connectionUp;
        };

        // The tag of each record is its index here.
        using Event = std::variant<EvState, EvData, EvError, EvStartListening, EvSendRoom, EvUnread>;
        using Handler = boost::function<void(const Event&)>;

        virtual void Send(std::wstring text) = 0;
        // Every event reaches every subscriber in order of subscription;
        // releasing the last copy of the handle ends the subscription.
        virtual Utils::NotificationHandle Subscribe(const Handler& handler) = 0;
        // Whether the application's connection is up, or a reconnection
        // window stands in for it: a text given to Send then goes out, or
        // is buffered for it.
        virtual bool Connected() const = 0;

        virtual bool HasSendRoom() const { return true; }
        virtual void PauseRecv(bool /*paused*/) {}
        // For a subscriber that goes: the texts read from the current
        // connection and held, which no subscriber got, in order; none of
        // them is delivered after, nor anything that connection reads later.
        virtual std::vector<std::wstring> TakeUnread() { return {}; }
    };
}
