#pragma once

namespace vexlora {

// Tells LLDB where this machine's debug server and LLDB's Python package live. A program that is
// not installed beside LLDB needs both: without the first every local launch fails, without the
// second LLDB's embedded Python (the `script` command, Python data formatters) does not load.
// Must run before LLDB is initialised. A debug server the user has named is kept; a Python path
// the user has set keeps its entries in front of LLDB's package.
void prepare_lldb_environment();

}  // namespace vexlora
