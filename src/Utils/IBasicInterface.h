#pragma once
// Root interfaces of the object model.
//  - Utils::IBasicInterface: the base of nearly every interface; it only makes
//    the destructor virtual, so an object can be destroyed through any of its
//    interfaces.
//  - Utils::IVirtualDestroy: a type-erased owner handle. Whoever holds the
//    std::unique_ptr<Utils::IVirtualDestroy> owns the object behind it;
//    destroying the handle runs the concrete destructor.
// Neither carries state; thread rules are those of the implementing class.

namespace Utils
{
    class IBasicInterface
    {
    public:
        virtual ~IBasicInterface() = default;
    };

    class IVirtualDestroy : public IBasicInterface
    {
    };
}
