/*
 * Implements a glog sink whose writes vanish, leaving nothing to flush.
 */
#include "NullLogger.h"

void NullLogger::Write(bool, time_t, const char*, size_t) {}

void NullLogger::Flush() {}

google::uint32 NullLogger::LogSize() { return 0; }
