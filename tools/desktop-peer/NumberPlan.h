#pragma once
// DesktopPeer::NumberPlan: the blocks that the role "numbers" sends to the
// plug-in's channel echo server, in order. Each block is a run of
// little-endian 32-bit numbers followed by 0 to 3 filler bytes (0xEE), at
// most 1600 bytes. Together they walk the echo server's edge cases:
//
//   1, 2, 3 filler bytes alone            no number
//   0 + 1 filler                          one number, then a remainder
//   1..399 + 3, 400..798 + 2 fillers      4k+3 and 4k+2 byte blocks
//   799..802, 123456789, 804..808         a wrong number in the middle (803
//                                         expected); the next block goes on
//                                         with 803
//   803.. in blocks of 400 (1600 bytes)   up to 4999, the last block shorter,
//                                         so the count stands at 5000
//   5000..9997                            blocks of 400, the last shorter
//   9998, 9999, 0, 1                      the end of a run and two numbers
//                                         after it
//   0..9, then 10..9998 in blocks of 400  a second run from 0, to 9999 counted
//   9999 + 3 fillers                      its end, with a remainder
//
// A plain function of nothing: the same plan every time.

#include "Utils/ByteArray.h"

#include <vector>

namespace DesktopPeer
{
    std::vector<Utils::ByteArray> NumberPlan();
}
