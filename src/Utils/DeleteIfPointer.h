#pragma once
// Utils::Detail::TryDeletePointer: deletes an object that a message parameter
// owns through a pointer. A null pointer means the owner lost track of the
// object: that is reported as an exception (which ends the process when it
// meets a destructor). Called on the thread that destroys the owner.

#include "ESS/ErrorsSubsystem.h"

namespace Utils::Detail
{
    struct TryDeletePointer
    {
        template<class T>
        static void Do(T* p)
        {
            if (p == 0)
            {
                ESS_THROW(ESS::TutException, L"p != 0");
            }
            delete p;
        }
    };
}
