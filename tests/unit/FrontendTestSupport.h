#pragma once

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ProtobufResponder.h"
#include "protocol_responses.pb.h"

namespace vexlora {

// Stands in for the connection: records every piece of every call of the send function as one
// frame.
class FrameSink {
public:
    ProtobufResponder::SendFunction function() {
        return [this](const iovec* pieces, int count) {
            std::lock_guard<std::mutex> lock(mutex);
            for (int i = 0; i < count; ++i) {
                frames.emplace_back(static_cast<const char*>(pieces[i].iov_base),
                                    pieces[i].iov_len);
            }
            arrived.notify_all();
            return 0;
        };
    }

    // The frames sent so far once at least `count` have arrived, or after a generous time-out.
    std::vector<std::string> waitForFrames(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(20), [&] { return frames.size() >= count; });
        return frames;
    }

    std::vector<std::string> sent() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> frames;
};

// The envelope of one frame, after checking that its length field counts the payload and that
// the payload parses with every required field present.
inline CompositeResponse parseFrame(const std::string& frame) {
    CompositeResponse response;
    EXPECT_GE(frame.size(), 4u);
    if (frame.size() < 4) return response;
    int32_t length = 0;
    std::memcpy(&length, frame.data(), 4);
    EXPECT_EQ(static_cast<size_t>(length), frame.size() - 4);
    EXPECT_TRUE(response.ParseFromArray(frame.data() + 4, static_cast<int>(frame.size() - 4)));
    return response;
}

// Bytes from hex pairs, optionally separated by blanks: "0a 02" -> 0x0a 0x02.
inline std::string BytesFromHex(const std::string& pairs) {
    std::string bytes;
    for (size_t i = 0; i + 1 < pairs.size();) {
        if (pairs[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<char>(std::stoi(pairs.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// Bytes as blank-separated lower-case hex pairs, so that failures show an encoding readably.
inline std::string HexOf(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        if (!text.empty()) text.push_back(' ');
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

// A message from its text form, for readable test data.
template <typename T>
T fromText(const std::string& text) {
    T message;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
    return message;
}

}  // namespace vexlora
