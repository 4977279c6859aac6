// A census of the SB calls behind Palindor's records: at a fresh stop it makes, in the engine's
// order, the calls that one frame record and one value (children page, then value data) take,
// and prints the time spent in each call. It explains where a scenario's time goes.
#pragma once

#include <string>

namespace bench {

// Stops the debuggee in its scenes "deep" and "array" at their marked lines.
void RunCallCensus(const std::string& program, const std::string& source, int deep_line,
                   int array_line);

}  // namespace bench
