// Record bodies and packets against their baselines in the same program:
//  - body write and read of a Data record (text of 16 B to 1 MiB) and of a
//    record with a 10 000-item vector, against msgpack-c packing and
//    unpacking the same values by hand;
//  - MakePacket and the receiver (record written, framed, cut into pieces
//    of 1, 64 or 1560 bytes, reassembled, validated and decoded) against a
//    plain copy of the same bytes in the same pieces.

#include "MbProtocol/MbCommand.h"
#include "MbProtocol/MbPacket.h"
#include "MbProtocol/MbStream.h"
#include "ZevMeta/SampleRecords.h"

#include <benchmark/benchmark.h>
#include <msgpack.hpp>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // glibc raises its heap-trim and mmap thresholds once the first large
    // block has been freed, as happens early in any long-running process.
    // Before that, every freed array of 64 KiB goes back to the system and is
    // faulted in again on the next iteration, on whichever side runs first.
    const bool g_allocatorWarm = [] {
        void* p = std::malloc(std::size_t(8) << 20);
        // Without this the compiler may drop the unused malloc and free pair, and the thresholds
        // would stay as they were.
        benchmark::DoNotOptimize(p);
        std::free(p);
        return true;
    }();

    using SampleRecords::Numbers;
    using SampleRecords::Tunnel::Data;
    using ZevMeta::ZevMetaMsgpackSerializer;

    Data MakeData(std::size_t textSize)
    {
        Data d;
        d.m_id = 123456;
        d.m_strData.assign(textSize, 't');
        return d;
    }

    // The values run from -30000000 at i = 0 to 9999 * 7919 - 30000000 = 49182081, so they fit an
    // int. The sign changes between i = 3788 (-2828) and i = 3789 (5091), so both signs are packed
    // and nearly all values need the 32-bit form.
    Numbers MakeNumbers()
    {
        Numbers n;
        for (int i = 0; i < 10000; ++i) n.m_values.push_back(i * 7919 - 30000000);
        return n;
    }

    // ------------------------------------------------------------------
    // msgpack-c by hand: the same values in the same forms.

    void PackByHand(msgpack::packer<msgpack::sbuffer>& pk, const Data& d)
    {
        // The pack calls pick the shortest form that holds the value, whatever the width in their
        // name. With a 16-byte text the id 123456 takes 5 bytes, the text 1 + 16, and the four
        // small integers 1 each: 26 bytes in all.
        pk.pack_uint8(4);
        pk.pack_int64(d.m_id);
        pk.pack_uint8(10);
        // Writes only the length, in the old raw form: 1 byte for 16 characters, 3 bytes for 1024,
        // 5 bytes for 65536. The body call must follow at once with exactly that many bytes, or
        // the reader loses its place.
        pk.pack_v4raw(static_cast<std::uint32_t>(d.m_strData.size()));
        pk.pack_v4raw_body(d.m_strData.data(), static_cast<std::uint32_t>(d.m_strData.size()));
        pk.pack_uint8(12);
        pk.pack_uint32(0);
    }

    void PackByHand(msgpack::packer<msgpack::sbuffer>& pk, const Numbers& n)
    {
        pk.pack_uint8(15);
        // The count goes ahead of the items as a plain integer, not as a msgpack array header, so
        // the reader can size its vector before the first item.
        pk.pack_uint32(static_cast<std::uint32_t>(n.m_values.size()));
        for (int v : n.m_values)
        {
            pk.pack_uint8(3);
            pk.pack_int32(v);
        }
    }

    // A cursor over packed bytes that it neither copies nor owns, so the buffer must outlive it.
    // Each call takes one object and leaves the offset at the next.
    class HandReader
    {
    public:
        HandReader(const char* p, std::size_t size) : m_p(p), m_size(size) {}

        template<class T>
        T Next()
        {
            // unpack takes the offset by reference and moves it past the object just read; it
            // throws when the bytes run out.
            const msgpack::object_handle oh = msgpack::unpack(m_p, m_size, m_off);
            return oh.get().as<T>();
        }

        std::string NextString()
        {
            const msgpack::object_handle oh = msgpack::unpack(m_p, m_size, m_off);
            // The next object must be a string, as the union member is read directly. The
            // characters are copied out while the handle, which owns the unpacked object's memory,
            // is still alive.
            const msgpack::object_str& s = oh.get().via.str;
            return std::string(s.ptr, s.size);
        }

    private:
        const char* m_p;
        std::size_t m_size;
        std::size_t m_off = 0;
    };

    // Mirrors the order of PackByHand: the integers around the id and the text are read only to
    // step over them, and dropping one of these calls would shift every later read.
    void UnpackByHand(const msgpack::sbuffer& buf, Data& d)
    {
        HandReader r(buf.data(), buf.size());
        r.Next<std::uint8_t>();
        d.m_id = r.Next<std::int64_t>();
        r.Next<std::uint8_t>();
        d.m_strData = r.NextString();
        r.Next<std::uint8_t>();
        r.Next<std::uint32_t>();
    }

    void UnpackByHand(const msgpack::sbuffer& buf, Numbers& n)
    {
        HandReader r(buf.data(), buf.size());
        r.Next<std::uint8_t>();
        // The stored count sets the size, and the loop below then reads exactly that many pairs,
        // 10000 here; a count of zero reads none.
        n.m_values.resize(r.Next<std::uint32_t>());
        for (int& v : n.m_values)
        {
            r.Next<std::uint8_t>();
            v = r.Next<std::int32_t>();
        }
    }

    // ------------------------------------------------------------------

    template<class R>
    void Write(benchmark::State& state, const R& record)
    {
        std::size_t bytes = 0;
        for (auto _ : state)
        {
            // A new array for each iteration, so its allocation and growth are timed, as they are
            // for the sbuffer in WriteByHand.
            Utils::ByteArray body;
            ZevMetaMsgpackSerializer::Serialize(record, body);
            bytes = body.Size();
            benchmark::DoNotOptimize(body);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    }

    template<class R>
    void WriteByHand(benchmark::State& state, const R& record)
    {
        std::size_t bytes = 0;
        for (auto _ : state)
        {
            msgpack::sbuffer buf;
            msgpack::packer<msgpack::sbuffer> pk(buf);
            PackByHand(pk, record);
            bytes = buf.size();
            benchmark::DoNotOptimize(buf);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    }

    // The body is written once before the loop, so only decoding is timed, along with the making
    // and destruction of the record decoded into. ReadByHand is laid out the same way.
    template<class R>
    void Read(benchmark::State& state, const R& record)
    {
        const Utils::ByteArray body = SampleRecords::BodyOf(record);
        for (auto _ : state)
        {
            R back;
            ZevMetaMsgpackSerializer::Deserialize(back, body);
            benchmark::DoNotOptimize(back);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.Size()));
    }

    template<class R>
    void ReadByHand(benchmark::State& state, const R& record)
    {
        msgpack::sbuffer buf;
        msgpack::packer<msgpack::sbuffer> pk(buf);
        PackByHand(pk, record);
        for (auto _ : state)
        {
            R back;
            UnpackByHand(buf, back);
            benchmark::DoNotOptimize(back);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buf.size()));
    }

    // The record is built before the timed loop starts, and the temporary lives until the call
    // returns.
    void BM_BodyWrite_Data(benchmark::State& state) { Write(state, MakeData(state.range(0))); }
    void BM_HandWrite_Data(benchmark::State& state) { WriteByHand(state, MakeData(state.range(0))); }
    void BM_BodyRead_Data(benchmark::State& state) { Read(state, MakeData(state.range(0))); }
    void BM_HandRead_Data(benchmark::State& state) { ReadByHand(state, MakeData(state.range(0))); }
    void BM_BodyWrite_Vector10000(benchmark::State& state) { Write(state, MakeNumbers()); }
    void BM_HandWrite_Vector10000(benchmark::State& state) { WriteByHand(state, MakeNumbers()); }
    void BM_BodyRead_Vector10000(benchmark::State& state) { Read(state, MakeNumbers()); }
    void BM_HandRead_Vector10000(benchmark::State& state) { ReadByHand(state, MakeNumbers()); }

    // ------------------------------------------------------------------
    // Packets: range(0) the piece size, range(1) the text size.

    class Responses : public MbProtocol::CommandList
    {
    public:
        Responses() : CommandList(false) { Add<Data>(); }
    };

    MbProtocol::PackHeader ResponseHeader()
    {
        MbProtocol::PackHeader h;
        h.req = 0;
        h.cmd = 0;
        h.version = 1;
        return h;
    }

    void BM_PacketRoundTrip(benchmark::State& state)
    {
        const auto pieceSize = static_cast<std::size_t>(state.range(0));
        const Data record = MakeData(static_cast<std::size_t>(state.range(1)));
        const Responses responses;
        // One receiver serves all iterations. Each iteration feeds it a whole packet, so the next
        // one starts at a packet boundary.
        MbProtocol::PackReceiver receiver(1, responses);
        std::size_t bytes = 0;
        for (auto _ : state)
        {
            // Made inside the loop, so writing and framing are part of the time; BM_PlainCopy
            // makes its packet once, outside.
            const Utils::ByteArray packet = MbProtocol::MakePacket(ResponseHeader(), record);
            bytes = packet.Size();
            for (const Utils::ByteArray& piece : packet.SplitBySize(pieceSize))
            {
                receiver.Put(piece);
                // Asked after each piece, since a packet can be complete only once its last piece
                // is in. The loop relies on a null pointer to end it.
                while (const boost::shared_ptr<MbProtocol::Packet> p = receiver.PeekPacket())
                {
                    benchmark::DoNotOptimize(p);
                }
            }
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    }

    void BM_PlainCopy(benchmark::State& state)
    {
        const auto pieceSize = static_cast<std::size_t>(state.range(0));
        const Utils::ByteArray packet = MbProtocol::MakePacket(ResponseHeader(), MakeData(static_cast<std::size_t>(state.range(1))));
        for (auto _ : state)
        {
            // Starts empty and reserves nothing, so the vector's regrowth counts in the baseline.
            std::vector<std::uint8_t> out;
            for (const Utils::ByteArray& piece : packet.SplitBySize(pieceSize))
            {
                out.insert(out.end(), piece.Data(), piece.Data() + piece.Size());
            }
            benchmark::DoNotOptimize(out);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.Size()));
    }

    void DataSizes(benchmark::internal::Benchmark* b)
    {
        for (int size : {16, 1 << 10, 1 << 16, 1 << 20}) b->Arg(size);
    }

    // Nine pairs, piece size first, because the benchmarks read it from range(0) and the text size
    // from range(1). The extremes differ widely: a 65536-byte text needs over 65536 pieces of 1
    // byte but, as 42 * 1560 = 65520, at least 43 of 1560.
    void PacketShapes(benchmark::internal::Benchmark* b)
    {
        for (int piece : {1, 64, 1560})
        {
            for (int text : {16, 1 << 10, 1 << 16}) b->Args({piece, text});
        }
    }
}

BENCHMARK(BM_BodyWrite_Data)->Apply(DataSizes);
BENCHMARK(BM_HandWrite_Data)->Apply(DataSizes);
BENCHMARK(BM_BodyRead_Data)->Apply(DataSizes);
BENCHMARK(BM_HandRead_Data)->Apply(DataSizes);
BENCHMARK(BM_BodyWrite_Vector10000);
BENCHMARK(BM_HandWrite_Vector10000);
BENCHMARK(BM_BodyRead_Vector10000);
BENCHMARK(BM_HandRead_Vector10000);
// Both packet benchmarks must take the same shapes, so that each round trip has a plain copy to be
// read against.
BENCHMARK(BM_PacketRoundTrip)->Apply(PacketShapes);
BENCHMARK(BM_PlainCopy)->Apply(PacketShapes);

BENCHMARK_MAIN();
