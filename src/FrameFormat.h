#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlora {

// A frame is a 4-byte signed length in host byte order (little-endian), counting the payload
// only, followed by that many bytes of one serialised message; the same in both directions.
constexpr size_t kFrameLengthFieldSize = sizeof(int32_t);
constexpr size_t kMaxFramePayloadSize = 2147483647;

}  // namespace vexlora
