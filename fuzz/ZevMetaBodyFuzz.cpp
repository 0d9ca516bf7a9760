// Fuzzes the record body reader with the payload of a packet as it arrives
// from the desktop side. The first byte chooses the record type (the shapes
// of the bridge's records and records with every member kind, base fields,
// nested records and vectors), the rest is the body. The property is that
// every input is either refused with an exception or read completely, and
// that a record read from any body writes a body that reads back to itself;
// nothing crashes, leaks, reads outside the input or allocates from an
// unchecked count.

#include "NoStackTrace.h"
#include "ZevMeta/SampleRecords.h"

#include <cstddef>
#include <cstdint>
#include <exception>

namespace
{
    void Require(bool condition)
    {
        if (!condition) __builtin_trap();
    }

    // Vectors of records and of texts (the tests' Lists without its vector
    // of empty records, whose million-item bodies of six bytes would take
    // the fuzzer's time without reaching new code).
    class Items : public ZevMeta::Object
    {
    public:
        std::vector<SampleRecords::Tunnel::Data> m_items;
        std::vector<std::string> m_names;

        ZevMeta::InfoPtr MakeMetaInfo() const override
        {
            auto info = boost::make_shared<ZevMeta::Info>(this);
            info->Add("m_items", &m_items);
            info->Add("m_names", &m_names);
            return info;
        }
    };

    template<class T>
    void ReadBody(const Utils::ByteArray& body)
    {
        T record;
        record.Clear();
        try
        {
            ZevMeta::ZevMetaMsgpackSerializer::Deserialize(record, body);
        }
        catch (const std::exception&)
        {
            return;
        }
        const Utils::ByteArray written = SampleRecords::BodyOf(record);
        T again;
        again.Clear();
        ZevMeta::ZevMetaMsgpackSerializer::Deserialize(again, written);
        Require(SampleRecords::BodyOf(again) == written);
        Require(again.ToString() == record.ToString());
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::SkipStackTraces();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // The body in storage of its own size, so that reading past it is seen.
    const Utils::ByteArray body = (size > 1) ? Utils::ByteArray(data + 1, size - 1) : Utils::ByteArray();
    switch (data[0] % 5)
    {
    case 0: ReadBody<SampleRecords::Tunnel::Data>(body); break;
    case 1: ReadBody<SampleRecords::Tunnel::RemoteSideStatus>(body); break;
    case 2: ReadBody<SampleRecords::AllTypes>(body); break;
    case 3: ReadBody<SampleRecords::Example>(body); break;
    default: ReadBody<Items>(body); break;
    }
    return 0;
}
