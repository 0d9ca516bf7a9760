#pragma once
// ZevNetTests::IDataLoop / IDataLoopEvent: the two sides of a network data
// loop. A loop carries each block its driver hands it through real sockets
// of the local host and reports what comes out of the far end.
//
// The driver creates the loop on its message thread and must outlive it;
// every call and every event of a loop runs on that thread. TransferData is
// allowed only after ReadyInd.

#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"

#include <string>

namespace ZevNetTests
{
    class IDataLoop : public Utils::IBasicInterface
    {
    public:
        // Carries one block.
        virtual void TransferData(const Utils::ByteArray& block) = 0;
    };

    class IDataLoopEvent : public Utils::IBasicInterface
    {
    public:
        // The loop carries data from now on; never inside its constructor.
        virtual void ReadyInd() = 0;
        // Bytes that came out of the far end.
        virtual void TransferedData(const Utils::ByteArray& data) = 0;
        // A socket error, its text in UTF-8.
        virtual void ErrorOccured(std::string text) = 0;
    };
}
