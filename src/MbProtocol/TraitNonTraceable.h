#pragma once
// MbProtocol::TraitNonTraceable: the empty marker base of a quiet record
// type. A command list gives a type that derives from it the quiet flag, so
// that its packets are not logged when sent or dispatched (a record that
// streams, such as a measured level, would flood the log). Nothing to own,
// no thread.

namespace MbProtocol
{
    class TraitNonTraceable
    {
    protected:
        TraitNonTraceable() = default;
        ~TraitNonTraceable() = default;
    };
}
