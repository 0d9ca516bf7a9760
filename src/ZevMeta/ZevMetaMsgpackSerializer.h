#pragma once
// ZevMeta::ZevMetaMsgpackSerializer: the record body, the payload of every
// MbProtocol packet. A body is the flat sequence of a record's fields in the
// order of the walk (base description first, then the declared order), each
// written as its one-byte type id and its msgpack value; nested records add
// no id, only their own fields. No names, counts or msgpack containers: the
// writer and the reader must hold the same description.
//
// Wire forms (the desktop-side peer reads them, so they are exact): integers
// in their shortest form (positive values of signed types in the unsigned
// forms), bool as the integer 0 or 1, float 0xca, double 0xcb, text and byte
// blocks only in the old raw forms (0xa0+n, 0xda, 0xdb), wide text as a count
// and the low 16 bits of each character, a byte array as its size and, when
// not empty, one raw block, a vector as its count and its items.
//
// Reading checks every item's msgpack type and range, refuses containers and
// the forms the format above does not have, checks every count and size
// against the bytes present before anything is sized from it, and refuses
// bytes left over; every failure is an exception, after which the record is
// partly filled and must be discarded. Stateless; the caller's thread.

#include "Utils/ByteArray.h"
#include "ZevMeta/ZevMetaObject.h"

#include <cstddef>

namespace ZevMeta
{
    class ZevMetaMsgpackSerializer
    {
    public:
        // The most items a vector read from a body may hold.
        static constexpr std::size_t c_maxVectorItems = std::size_t(1) << 20;

        // Appends the body of obj after what dst already holds.
        static void Serialize(const ObjectBase& obj, Utils::ByteArray& dst);

        // Fills the described fields of obj from body; throws ESS::Exception
        // (wrong type id, missing bytes, wrong size, leftovers),
        // std::bad_cast (an item of the wrong kind or range),
        // msgpack::parse_error (unreadable bytes), the enumeration's
        // ConvertionException or std::bad_alloc.
        template<class T>
        static void Deserialize(T& obj, const Utils::ByteArray& body)
        {
            DeserializeObject(obj, body);
        }

        static void DeserializeObject(ObjectBase& obj, const Utils::ByteArray& body);
    };
}
