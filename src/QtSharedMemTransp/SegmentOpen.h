#pragma once
// The transport's QSharedMemory segment: found by the name as Qt's own users
// of the name find it, made and attached without Qt's key lock.
//
// A QSharedMemory given the name by setKey() guards create(), attach() and
// detach() with a system semaphore and a key file that belong to whichever
// QSharedMemory object happened to make them, in whatever process. When that
// object goes (a client that came too early, a tool that looked at the
// segment) it removes both, and a create() or attach() running elsewhere at
// that moment fails ("unable to set key on lock", "unable to lock") or waits
// for ever on a semaphore that nobody will raise. The transport's objects
// are given the same native key instead (the key file that setKey() would
// use), which Qt serves without that lock: its users of the name still find
// the segment, and nothing they do with the lock can fail or block the
// transport.
//
// A System V segment outlives its processes: a killed server leaves its
// segment behind, and every later create() of the name would fail with
// "already exists". A segment of this transport that nobody is attached to
// and whose creating process is gone is removed and the create() tried
// again. A segment in use, one whose creator still runs (a live server, or
// one still making it) and anything that does not carry the transport's
// magic are left alone: the create() then fails as before.
//
// Plain functions; the QSharedMemory objects belong to the caller and are
// used on the caller's thread.

#include <QSharedMemory>

#include <boost/optional.hpp>

#include <memory>

#include <sys/types.h>

namespace QtSharedMemTransp
{
    namespace SegmentOpen
    {
        // A QSharedMemory, not attached, for the segment of that name.
        std::unique_ptr<QSharedMemory> ForName(const QString& name);

        // QSharedMemory::create for reading and writing. A try after a
        // failure uses a fresh object for the same key (Qt keeps an error of
        // the first try in the object); mem is the last one tried, with its
        // error when the result is false.
        bool Create(std::unique_ptr<QSharedMemory>& mem, int size);

        // The System V key under which Qt keeps mem's segment; none while
        // the name's key file does not exist (then no segment can be found
        // by the name). Looking it up takes neither Qt's lock nor the segment.
        boost::optional<key_t> SystemKey(const QSharedMemory& mem);
    }
}
