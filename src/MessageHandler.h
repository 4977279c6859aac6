#pragma once

namespace vexlora {

// Receiver of the payload of every frame that arrives from the IDE, on the reader thread.
class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    // false stops the reading.
    virtual bool HandleMessage(const void* data, unsigned long size) = 0;
};

}  // namespace vexlora
