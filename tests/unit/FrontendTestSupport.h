// Helpers shared by the front-end unit tests: a stand-in connection, frame and message builders,
// test data and a patient wait.
#pragma once

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ProtobufResponder.h"
#include "protocol_responses.pb.h"

namespace vexlora {

// How long a test waits for something another thread does before it gives up.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(30);

// Polls `condition` until it holds; false when `timeout` passes first.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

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
        arrived.wait_for(lock, kPatience, [&] { return frames.size() >= count; });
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

// A send function that holds the writer inside its first call until released, and records every
// call's frames.
class GatedSink {
public:
    ProtobufResponder::SendFunction function() {
        return [this](const iovec* pieces, int count) {
            std::unique_lock<std::mutex> lock(mutex);
            std::vector<std::string> batch;
            for (int i = 0; i < count; ++i) {
                batch.emplace_back(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
            }
            calls.push_back(std::move(batch));
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            return 0;
        };
    }

    // The calls made so far once at least `count` have been made, or after a generous time-out.
    std::vector<std::vector<std::string>> waitForCalls(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, kPatience, [&] { return calls.size() >= count; });
        return calls;
    }

    // The number of frames written once at least `count` have been, or after a generous time-out.
    size_t waitForFrames(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, kPatience, [&] { return framesIn() >= count; });
        return framesIn();
    }

    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

private:
    size_t framesIn() const {
        size_t frames = 0;
        for (const auto& call : calls) frames += call.size();
        return frames;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::vector<std::vector<std::string>> calls;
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

// Bytes from their values: Bytes({0x0a, 0}) -> 0x0a 0x00.
inline std::string Bytes(std::initializer_list<int> values) {
    std::string result;
    for (int value : values) result.push_back(static_cast<char>(value));
    return result;
}

// A message from its text form, for readable test data.
template <typename T>
T fromText(const std::string& text) {
    T message;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
    return message;
}

// A message of type T filled in by `fill`.
template <typename T>
std::unique_ptr<T> Build(const std::function<void(T&)>& fill) {
    auto message = std::make_unique<T>();
    fill(*message);
    return message;
}

using FieldNames = std::set<std::string>;

// The names of the fields set in the message.
inline FieldNames NamesOfSetFields(const google::protobuf::Message& message) {
    std::vector<const google::protobuf::FieldDescriptor*> fields;
    message.GetReflection()->ListFields(message, &fields);
    FieldNames names;
    for (const auto* field : fields) names.insert(field->name());
    return names;
}

// Two values of different types, in this order.
inline std::vector<LLDBValue> SomeValues() {
    return {
        fromText<LLDBValue>(R"pb(id: 1 name: "a" type: "int" type_class: TypeClassBuiltin)pb"),
        fromText<LLDBValue>(R"pb(id: 2 name: "b" type: "int *" type_class: TypeClassPointer)pb")};
}

inline LLDBFrame SomeFrame() {
    return fromText<LLDBFrame>(R"pb(number: 0 function: "main" pc: 4096)pb");
}

}  // namespace vexlora
