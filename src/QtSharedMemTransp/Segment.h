#pragma once
// The shared-memory segment of QtSharedMemTransp, in the machine's native
// byte order (little-endian on x86-64), every field a 32-bit unsigned
// integer. A is the data size of ring 1 (server to client), B of ring 2
// (client to server); the segment is 40 + A + B bytes:
//
//   offset   field                      written by
//   0        magic 0x5600A307           server, at creation
//   4        A                          server, at creation
//   8        B                          server, at creation
//   12       server tick                server, every poll while connected
//   16       client tick                client, every poll while connected
//   20       attach flag                client 0 -> 1 on attach; either side 2 on leaving
//   24       ring 1 write index         server
//   28       ring 1 read index          client
//   32       ring 1 data (A bytes)      server
//   32 + A   ring 2 write index         client
//   36 + A   ring 2 read index          server
//   40 + A   ring 2 data (B bytes)      client
//
// Every field has one writer (the flag two), who stores it with an atomic
// exchange after the data it covers are in place; the other side loads it
// with acquire order. Nothing here trusts the other process: Buff keeps its
// own index privately, and reads the peer's index once per pass, checks it
// and then works only with the value it checked, so that a peer that
// rewrites its index in the middle of a copy changes nothing of it.
//
// Plain functions and a small value type over memory that another process
// shares; whoever holds a Buff uses it on one thread.

#include "Utils/ByteArray.h"

#include <cstddef>
#include <cstdint>

namespace QtSharedMemTransp
{
    namespace Segment
    {
        constexpr std::uint32_t c_magic = 0x5600A307;
        constexpr std::size_t c_headerSize = 24;
        constexpr std::size_t c_overhead = 40;  // header and the two index pairs

        constexpr std::size_t c_offsMagic = 0;
        constexpr std::size_t c_offsToClientSize = 4;
        constexpr std::size_t c_offsToServerSize = 8;
        constexpr std::size_t c_offsServerTick = 12;
        constexpr std::size_t c_offsClientTick = 16;
        constexpr std::size_t c_offsAttachFlag = 20;
        constexpr std::size_t c_offsRing1 = 24;

        constexpr std::uint32_t c_flagNoClient = 0;
        constexpr std::uint32_t c_flagAttached = 1;
        constexpr std::uint32_t c_flagLeft = 2;

        // The segment's size for two rings of these data sizes.
        constexpr std::uint64_t Size(std::uint64_t toClient, std::uint64_t toServer)
        {
            return c_overhead + toClient + toServer;
        }
        // The offset of ring 2's index pair.
        constexpr std::size_t Ring2Offset(std::uint32_t toClientSize) { return 32 + std::size_t(toClientSize); }

        // The 32-bit field at offs: published by an atomic exchange (a full
        // barrier), read with acquire order.
        std::uint32_t Load(const void* segment, std::size_t offs);
        void Store(void* segment, std::size_t offs, std::uint32_t value);
        // Stores desired only when the field holds expected; the value found.
        std::uint32_t CompareExchange(void* segment, std::size_t offs, std::uint32_t expected, std::uint32_t desired);
    }

    // One one-way ring of data size N: a write index W, a read index R (each
    // in 0 .. N-1, W == R is empty) and N data bytes. It holds at most N - 1
    // bytes. One side only writes it, the other only reads it; each keeps
    // its own index here and publishes it after the data copy.
    class Buff
    {
    public:
        Buff() = default;
        // indexPair: the ring's W followed by R, then N data bytes. Both
        // indices start from what the segment holds (0 for a new segment);
        // OwnIndexValid() is false when the own one is not below N.
        Buff(Platform::byte* indexPair, std::uint32_t size, bool writer);

        std::uint32_t Size() const { return m_size; }
        bool OwnIndexValid() const { return m_own < m_size; }

        // Reads the peer's index once and takes it when a sound peer could
        // have put it there: below N, and moved on from the value taken
        // before no further than the bytes allow (a reader's R up to W, a
        // writer's W up to R - 1). False for any other value ("bad index"
        // to the caller), which is then never used.
        bool TakePeerIndex();

        // Against the peer's index taken last: the writer's room
        // (N - used - 1) and the reader's waiting bytes (used).
        std::uint32_t BytesForWrite() const;
        std::uint32_t BytesForRead() const;

        // Copies size bytes in, wrapping at N, then publishes W. Fatal
        // "BytesForWrite() >= size" beyond the room.
        void Write(const Platform::byte* data, std::uint32_t size);
        // Copies size bytes out, wrapping at N, then publishes R. Fatal
        // "BytesForRead() >= size" beyond what waits.
        Utils::ByteArray Read(std::uint32_t size);

        // The tests' seam: run in Write and Read after the room or the
        // waiting bytes were taken and before the copy, so that a test can
        // play a peer that rewrites its index there. Null (the default)
        // runs nothing. Returns the one installed before; any thread.
        using CopySeam = void (*)();
        static CopySeam SetCopySeam(CopySeam seam);

    private:
        std::uint32_t LoadPeerIndex() const;
        // The bytes in the ring with these indices (both below N).
        std::uint32_t Used(std::uint32_t write, std::uint32_t read) const;
        std::uint32_t UsedWith(std::uint32_t peer) const;

        Platform::byte* m_indexPair = nullptr;
        Platform::byte* m_data = nullptr;
        std::uint32_t m_size = 0;
        bool m_writer = false;
        std::uint32_t m_own = 0;   // W for the writer, R for the reader
        std::uint32_t m_peer = 0;  // the other one, as taken last
    };
}
