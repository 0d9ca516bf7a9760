#pragma once
// Cross-thread references: calls from any thread into an object that lives on
// one thread (a message object on its message thread, or an object on the
// thread running an I/O context), made only while the object lives.
//
//  - Utils::CtRefImpl::CrossThreadRefHostEx: a member of the owner, made and
//    destroyed on the owner's thread. It hands out references (MakeRef);
//    once it is destroyed no call is posted any more, and calls already
//    posted do nothing.
//  - Utils::CtRefImpl::CrossThreadRef<T>: a copyable reference to a target of
//    the owner, a boost::function or an interface pointer. AsyncCall copies
//    the arguments, posts the call to the owner's thread and returns at once;
//    it may be called, copied and dropped on any thread. When the last copy
//    goes, its on-destroy function (if any) is posted to the owner.

#include "ESS/ErrorsSubsystem.h"
#include "Utils/CallableSignature.h"
#include "Utils/CrossThreadRefHost.h"
#include "Utils/ThreadContextChecker.h"

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/shared_ptr.hpp>

#include <string>
#include <type_traits>
#include <utility>

namespace Utils
{
    namespace CtRefImpl
    {
        // The reference type of a target: a lambda becomes the boost::function
        // of its call signature; a boost::function or an interface pointer
        // stays as it is.
        template<class T, bool = details::HasCallOperator<T>::value>
        struct IfLamdaToFuncType
        {
            using type = T;
        };
        template<class T>
        struct IfLamdaToFuncType<T, true>
        {
            using type = details::CallableFunction<T>;
        };

        // The mangled names of the listed objects' types, joined by ", ".
        std::string DestroyListInfo(const boost::ptr_vector<IVirtualDestroy>& list);

        template<class T>
        class CrossThreadRef : public IVirtualDestroy
        {
        public:
            // An empty reference. false: calls through it are dropped and
            // return false; true: a call is fatal.
            explicit CrossThreadRef(bool fatalOnCall)
            {
                if (!fatalOnCall)
                {
                    m_emptyHandler = boost::make_shared<EmptyHandler>([](const IVirtualDestroy&) {});
                }
            }

            // Fatal "host" without a host.
            CrossThreadRef(const T& target, const boost::shared_ptr<IHost>& host,
                           const boost::function<void()>& onDestroy)
            {
                ESS_ASSERT(host);
                m_body = boost::make_shared<Body>(boost::make_shared<DataStore>(target, host), onDestroy);
            }

            // Any thread. For a function target the arguments are the
            // function's; for an interface target the first is a member
            // function of the interface. True when the call was queued on the
            // owner's thread; false when the owner is gone (or the reference
            // is empty).
            template<class... Args>
            bool AsyncCall(Args&&... args) const
            {
                if (CheckIfEmpty())
                {
                    return false;
                }
                return m_body->Host().PutMsg(MakeCall(std::forward<Args>(args)...));
            }

            // True when the reference is set and its host still alive. Any
            // thread; the host may be destroyed right after the answer.
            explicit operator bool() const { return m_body && m_body->Host().Alive(); }

            // True when the reference is empty and its handler took the call;
            // fatal "No handler, access to empty ref" when it has none.
            bool CheckIfEmpty() const
            {
                if (m_body)
                {
                    return false;
                }
                if (!m_emptyHandler)
                {
                    ESS_HALT(L"No handler, access to empty ref");
                }
                const EmptyHandler& fn = *m_emptyHandler;
                ESS_ASSERT(fn);
                fn(*this);
                return true;
            }

            // "(empty)", or "use count N, destroy list [...]".
            std::string DebugInfo() const
            {
                if (!m_body)
                {
                    return "(empty)";
                }
                return "use count " + std::to_string(m_body.use_count()) + ", destroy list [" +
                       DestroyListInfo(m_body->DestroyList()) + "]";
            }

        private:
            using EmptyHandler = boost::function<void(const IVirtualDestroy&)>;

            struct DataStore
            {
                DataStore(const T& t, const boost::shared_ptr<IHost>& h) : target(t), host(h) {}

                const T target;
                const boost::shared_ptr<IHost> host;
            };

            // Shared by all copies of one reference.
            class Body : public IBasicInterface, boost::noncopyable
            {
            public:
                Body(boost::shared_ptr<DataStore> data, const boost::function<void()>& onDestroy)
                    : m_data(std::move(data)), m_onDestroy(onDestroy)
                {
                }

                // The last copy is gone (on any thread).
                ~Body() override
                {
                    IHost& host = Host();
                    if (m_onDestroy)
                    {
                        host.PutMsg(m_onDestroy);
                    }
                    host.RemoveByParent(this);
                    m_destroyList.clear();
                }

                IHost& Host() const { return *m_data->host; }
                const boost::shared_ptr<DataStore>& Data() const { return m_data; }
                const boost::ptr_vector<IVirtualDestroy>& DestroyList() const { return m_destroyList; }

            private:
                boost::shared_ptr<DataStore> m_data;
                boost::function<void()> m_onDestroy;
                boost::ptr_vector<IVirtualDestroy> m_destroyList;
            };

            // The posted call holds a share of the data store (and so of the
            // host body) and copies of the arguments; on the owner's thread
            // it calls the target only while the host lives. It is made once
            // and shared, so that the owner's posting copies only a pointer.
            template<class... Args>
            boost::function<void()> MakeCall(Args&&... args) const
            {
                if constexpr (std::is_pointer_v<T>)
                {
                    return Share(MakeInterfaceCall(std::forward<Args>(args)...));
                }
                else
                {
                    return Share([data = m_body->Data(), ... a = std::decay_t<Args>(std::forward<Args>(args))] {
                        if (data->host->AliveSafe())
                        {
                            data->target(a...);
                        }
                    });
                }
            }

            template<class TMember, class... Args>
            auto MakeInterfaceCall(TMember member, Args&&... args) const
            {
                return [data = m_body->Data(), member, ... a = std::decay_t<Args>(std::forward<Args>(args))] {
                    if (data->host->AliveSafe())
                    {
                        (data->target->*member)(a...);
                    }
                };
            }

            template<class TCall>
            static boost::function<void()> Share(TCall call)
            {
                const auto shared = boost::make_shared<TCall>(std::move(call));
                return [shared] { (*shared)(); };
            }

            boost::shared_ptr<Body> m_body;
            boost::shared_ptr<EmptyHandler> m_emptyHandler;
        };

        // The host: a member of its owner, on the owner's thread. Only the
        // thread-safe form (posting under the body's lock) exists.
        template<bool c_maxThreadSafety = true>
        class CrossThreadRefHostEx : boost::noncopyable
        {
            static_assert(c_maxThreadSafety, "only the thread-safe host exists");

        public:
            // Fatal "fn" when the owner gives no posting function.
            template<class TOwner>
            explicit CrossThreadRefHostEx(TOwner& owner) : m_checker(true)
            {
                const PutMsgFn fn = CrossThreadSpecStream() << owner;
                ESS_ASSERT(fn);
                m_body = boost::make_shared<HostBody>(fn);
            }

            ~CrossThreadRefHostEx()
            {
                if (!Destroyed())
                {
                    DoDestroy(AnyValueHolder());
                }
            }

            // A reference to target; onDestroy (may be empty) is posted to the
            // owner when the reference's last copy goes while the host lives.
            template<class TTarget>
            CrossThreadRef<typename IfLamdaToFuncType<TTarget>::type> MakeRef(
                const TTarget& target, const boost::function<void()>& onDestroy = boost::function<void()>())
            {
                ValidateState();
                using Ref = CrossThreadRef<typename IfLamdaToFuncType<TTarget>::type>;
                return Ref(typename IfLamdaToFuncType<TTarget>::type(target), m_body, onDestroy);
            }

            // Fatal "Current()" off the host's thread, "!Destroyed()" after
            // the destruction.
            void ValidateState() const
            {
                m_checker.Assert();
                ESS_ASSERT(!Destroyed());
            }

            // Fatal "m_body" when already destroyed.
            void DoDestroy(const AnyValueHolder& result)
            {
                ESS_ASSERT(m_body);
                m_body->Destroy(result);
                m_body.reset();
            }

            bool Destroyed() const { return !m_body; }

        private:
            ThreadContextChecker m_checker;
            boost::shared_ptr<HostBody> m_body;
        };
    }
}
