// What a listing costs in resident memory: the peak of the process that holds the back end's
// records for the IDE (palindor, lldb-vscode) while it lists a million values.
#pragma once

#include "DapBackend.h"
#include "PalindorBackend.h"

namespace bench {

// Ten pages of 10,000 children of a std::vector<int> of 10^6 on Palindor and the peer, then a
// slice of 1,000,000 elements behind a pointer on Palindor, each at a fresh stop of the scene
// "array" at `array_line`; prints one markdown table.
void RunMemory(PalindorBackend& palindor, DapBackend& peer, int array_line);

}  // namespace bench
