#pragma once

#include <cstddef>

namespace vexlora {

// After a thread has freed a large message (thousands of records, each a handful of small
// blocks), glibc's allocator keeps the freed blocks unsorted and sorts them, at most 10,000 per
// call, whenever that thread next asks for a block above its small sizes. Left alone, that work
// falls on the next requests, a millisecond or more each. Called right after the message is gone
// (while the IDE is still reading it), this sorts them at once, so later requests start with a
// settled heap. `freed_bytes` is the serialised size of what was freed; below 64 KiB nothing is
// done.
void settle_freed_memory(size_t freed_bytes);

}  // namespace vexlora
