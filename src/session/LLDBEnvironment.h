#pragma once

namespace vexlora {

// Tells LLDB where this machine's debug server and LLDB's Python package live. A program that is
// not installed beside LLDB needs both: without the first every local launch fails, without the
// second LLDB's embedded Python (the `script` command, Python data formatters) does not load.
// Must run before LLDB is initialised. A debug server the user has named is kept; a Python path
// the user has set keeps its entries in front of LLDB's package.
void prepare_lldb_environment();

// Gives the calling thread a Python thread state of its own for the rest of its life, once LLDB's
// embedded Python is up (later calls on the thread do nothing). LLDB takes Python's lock around
// every formatter and script call; on a thread without a state of its own, each such call makes
// a new one and frees it again, stack memory included, which costs more than a small formatter
// call itself. LLDB's own command line calls them on its main thread, which keeps its state.
void keep_script_thread_state();

}  // namespace vexlora
