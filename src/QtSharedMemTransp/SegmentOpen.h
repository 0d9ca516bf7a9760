#pragma once
// How the transport finds a QSharedMemory segment by its name, as Qt's own
// users of the name find it, without Qt's key lock.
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
// transport. How the server makes its segment: PublishedSegment.h.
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
        // The same for the segment whose System V key comes from that file.
        std::unique_ptr<QSharedMemory> ForKeyFile(const QString& file);
        // The key file of the name: where the segment's key comes from.
        QString KeyFile(const QString& name);

        // The System V key under which Qt keeps the segment of that key file;
        // none while the file does not exist (then no segment can be found
        // by it). Looking it up takes neither Qt's lock nor the segment.
        boost::optional<key_t> SystemKey(const QString& keyFile);
    }
}
