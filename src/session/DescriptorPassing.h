#pragma once

#include <string>

namespace vexlora {

// Connects as a client to the Unix-domain stream socket at socket_path, receives the one file
// descriptor its peer passes (in a message with at least one byte of ordinary data) and closes
// the socket again. Returns the descriptor; a result of 0 or less means none was received, with
// the reason in `error` when there is one.
int receive_passed_descriptor(const std::string& socket_path, std::string& error);

}  // namespace vexlora
