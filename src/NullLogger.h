#pragma once

#include <glog/logging.h>

// A glog log sink that discards everything. Given to the WARNING, ERROR and FATAL log files so
// that every message lands in the one INFO log file only. glog owns an installed sink and
// deletes it at shut-down, so each severity gets its own instance made with new.
class NullLogger : public google::base::Logger {
public:
    ~NullLogger() override = default;

    void Write(bool force_flush, time_t timestamp, const char* message,
               size_t message_length) override;
    void Flush() override;
    google::uint32 LogSize() override;
};
