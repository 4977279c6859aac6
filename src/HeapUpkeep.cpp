#include "HeapUpkeep.h"

#include <cstdlib>

namespace vexlora {

namespace {

constexpr size_t kSettleThreshold = 64 * 1024;
// Every freed block held at least 8 bytes of the serialised message, and one round sorts up to
// 10,000 blocks: one round per 80,000 bytes (and one more) covers them all. A round with nothing
// left to sort costs a fraction of a microsecond.
constexpr size_t kBytesPerRound = 80 * 1000;
// Above the small sizes, so each round sorts; below the size glibc maps on its own, so it is
// taken from this thread's heap.
constexpr size_t kRoundBlockSize = 4096;

}  // namespace

void settle_freed_memory(size_t freed_bytes) {
    if (freed_bytes < kSettleThreshold) {
        return;
    }
    for (size_t round = 0; round <= freed_bytes / kBytesPerRound; ++round) {
        // Held in a volatile so that the pair is not optimised away.
        void* volatile block = std::malloc(kRoundBlockSize);
        std::free(block);
    }
}

}  // namespace vexlora
