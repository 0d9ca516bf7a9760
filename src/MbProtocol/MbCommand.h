#pragma once
// MbProtocol::CommandList: one direction of a protocol, the ordered list of
// the record types it carries. A type's position is its command number on
// the wire, so both peers must list the same types in the same order. A
// protocol derives one request list and one response list:
//
//     class ReqList : public MbProtocol::CommandList
//     {
//     public:
//         ReqList() : CommandList(true) { Add<Data>(); Add<RemoteSideStatus>(); }
//     };
//
// A record type is quiet (its packets are not logged when sent or
// dispatched) when it derives from MbProtocol::TraitNonTraceable.
// Lists are filled in their constructors and only read afterwards, on their
// protocol's thread.

#include "ESS/ErrorsSubsystem.h"
#include "MbProtocol/MbStream.h"
#include "MbProtocol/TraitNonTraceable.h"
#include "Utils/ByteArray.h"
#include "ZevMeta/ZevMetaMsgpackSerializer.h"

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace MbProtocol
{
    using RecordPtr = boost::shared_ptr<ZevMeta::Object>;

    // A new record of type T, cleared, then filled from the payload; the
    // reader's exceptions pass through.
    template<class T>
    boost::shared_ptr<T> RestoreData(const Utils::ByteArray& payload)
    {
        auto record = boost::make_shared<T>();
        record->Clear();
        ZevMeta::ZevMetaMsgpackSerializer::Deserialize(*record, payload);
        return record;
    }

    class CommandList : boost::noncopyable
    {
    public:
        class Info
        {
        public:
            using CreateFn = boost::function<RecordPtr(const Utils::ByteArray&)>;

            Info(const std::string& typeName, CreateFn createFn, bool quiet);

            std::string m_typeName;
            CreateFn m_createFn;
            bool m_quiet;
        };

        explicit CommandList(bool isRequest) : m_isRequest(isRequest) {}
        virtual ~CommandList() = default;

        template<class T>
        void Add()
        {
            const std::string name = typeid(T).name();
            ESS_ASSERT(TypeToCommand(name).IsBad());
            m_types.emplace_back(name, &RestoreData<T>, std::is_base_of_v<TraitNonTraceable, T>);
        }

        bool IsRequest() const { return m_isRequest; }
        std::size_t Size() const { return m_types.size(); }
        const Info& At(CommandId id) const;

        // The position of the type, or a bad id.
        CommandId TypeToCommand(const std::string& typeName) const;

        // Decodes the payload as the record type of the command.
        RecordPtr Create(CommandId id, const Utils::ByteArray& payload) const;

    private:
        const bool m_isRequest;
        std::vector<Info> m_types;
    };
}
