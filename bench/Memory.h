// What a listing costs in resident memory: the peak of the process that holds the back end's
// records for the IDE (palindor, lldb-vscode) while it lists many values.
#pragma once

#include <functional>
#include <memory>

#include "DapBackend.h"
#include "PalindorBackend.h"

namespace bench {

// Ten pages of 10,000 children of a std::vector<int> of 10^6 on the peer and on Palindor, then a
// slice of 1,000,000 elements behind a pointer on Palindor, each with a back end made for it and
// at a fresh stop of the scene "array" at `array_line`; prints one markdown table.
void RunMemory(const std::function<std::unique_ptr<DapBackend>()>& make_peer,
               const std::function<std::unique_ptr<PalindorBackend>()>& make_palindor,
               int array_line);

}  // namespace bench
