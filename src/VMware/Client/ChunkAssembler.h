#pragma once
// VMware::Client::ChunkAssembler: joins the chunks in which the host delivers
// incoming channel data back into messages of at most
// VdiCommon::RoadBounds::c_maxMessage bytes.
//
// A chunk flagged first opens a message of the total length it announces;
// later chunks are appended, never beyond that total; the chunk flagged last
// (it may be the first too) closes the message and hands it on. A chunk
// without the first flag while no message is open starts a message of its
// own size.
//
// A message of at most one packet (Shared::Constants::c_defaultBufferLength)
// gets a buffer of its announced total at once. A longer one, which a server
// whose side is a byte stream makes by joining several packets, grows with
// the bytes that actually arrive, so that an announced total alone never
// sizes an allocation.
//
// The host's lengths are checked, never trusted: a chunk needs data and
// 0 < length <= total <= VdiCommon::RoadBounds::c_maxMessage; a refused chunk is dropped
// with a warning and so is the message it belonged to. A chunk that would
// pass the open message's total, or a first chunk while a message is open,
// drops the open message with a warning. Nothing is ever written beyond the
// buffer.
//
// Owned by the driver, used by one host thread at a time (the caller locks).

#include "Utils/ByteArray.h"
#include "ZevLogV2/ZevLogNodeV2.h"

#include <cstdint>

namespace VMware::Client
{
    class ChunkAssembler
    {
    public:
        // Warnings go to `log`, which must outlive the assembler.
        explicit ChunkAssembler(const ZevLogV2::Log& log) : m_log(log) {}

        // The complete message that this chunk closes; a null array when the
        // chunk completes nothing or is refused.
        Utils::ByteArray Add(const void* data, std::uint32_t length, std::uint32_t total, std::uint32_t flags);

        // Bytes of the open message so far (0 when none is open).
        std::size_t OpenSize() const { return m_buffer.IsNull() ? 0 : m_buffer.Size(); }

        // Forgets the open message without a word.
        void Reset() { m_buffer = Utils::ByteArray(); }

    private:
        void DropOpen();
        // Makes room for `length` more bytes of the open message.
        void MakeRoom(std::size_t length);

        const ZevLogV2::Log& m_log;
        Utils::ByteArray m_buffer;  // the open message; null when none is open
        std::size_t m_total = 0;    // the open message's announced length
    };
}
