/*
 * Copies out the text gathered so far; streaming can continue afterwards.
 */
#include "StringBuilder.h"

namespace vexlora {

std::string StringBuilder::str() const { return stream.str(); }

}  // namespace vexlora
