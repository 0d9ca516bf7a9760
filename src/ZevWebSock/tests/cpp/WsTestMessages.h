#pragma once
// The generated messages of the WebSocket loopback tests. The message of an
// index is a pure function of the index and the length range, so a sender
// and a receiver make the same one on their own and nothing is stored: a
// generator seeded with index * 3 + 17 decides the kind (an odd first draw
// means binary, which happens for even indices), then the length (minLen to
// maxLen inclusive), then the characters (digits and Latin letters). A text
// message is the characters widened from the locale's encoding.
//
// A plain function; any thread.

#include "ZevWebSock/WsData.h"

namespace ZevWebSock::tests
{
    WsData GetWsDataForPkgIndex(int index, unsigned minLen, unsigned maxLen);
}
