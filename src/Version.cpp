/*
 * Turns LLDB's version text into three comparable numbers and back into short text. The prefix
 * picks the reading: a build number is split by its decimal digits, while a release text loses its
 * prefix and goes through the dotted reader. Both read numbers through one helper that reports
 * failure as an empty optional, so malformed text ends as INVALID rather than an exception.
 */
#include "Version.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "StringBuilder.h"

namespace vexlora {

namespace {

const char kBuildPrefix[] = "lldb-";
const char kReleasePrefix[] = "lldb version ";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A decimal int read from `position` as std::stoi would read it (leading white space, one sign,
// digits up to the first non-digit), but empty instead of throwing when there is no number or
// it does not fit an int.
std::optional<int> ReadNumber(const std::string& text, size_t position) {
    // A position equal to the size passes: it points at the terminating NUL, where strtol finds no
    // digits.
    if (position > text.size()) {
        return std::nullopt;
    }
    const char* begin = text.c_str() + position;
    char* end = nullptr;
    // strtol leaves errno alone on success, so a stale ERANGE would reject a good number.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

}  // namespace

const Version Version::INVALID(0, 0, 0);

Version::Version(int major, int minor, int patch) : major(major), minor(minor), patch(patch) {}

Version Version::parse(const std::string& text) {
    if (StartsWith(text, kBuildPrefix)) {
        const size_t numberStart = sizeof(kBuildPrefix) - 1;
        if (text.find('.', numberStart) == std::string::npos) {
            return INVALID;
        }
        const std::optional<int> build = ReadNumber(text, numberStart);
        if (!build) {
            return INVALID;
        }
        // Build 1403 in "lldb-1403.0" gives 14, 140 % 10 = 0 and 3, so 14.0.3.
        return Version(*build / 100, (*build / 10) % 10, *build % 10);
    }
    if (StartsWith(text, kReleasePrefix)) {
        return parse_semver(text.substr(sizeof(kReleasePrefix) - 1));
    }
    return INVALID;
}

std::string Version::to_string() const {
    StringBuilder builder;
    builder << major << "." << minor;
    if (patch != 0) {
        builder << "." << patch;
    }
    return builder;
}

bool Version::operator==(const Version& other) const {
    return major == other.major && minor == other.minor && patch == other.patch;
}

bool Version::operator!=(const Version& other) const { return !(*this == other); }

Version parse_semver(const std::string& text) {
    const size_t firstDot = text.find('.');
    if (firstDot == std::string::npos) {
        return Version::INVALID;
    }
    const std::optional<int> major = ReadNumber(text, 0);
    const std::optional<int> minor = ReadNumber(text, firstDot + 1);
    if (!major || !minor) {
        return Version::INVALID;
    }
    // Without a second dot the patch stays 0, so "15.0" equals "15.0.0"; a second dot with no
    // number after it, as in "15.0.", gives INVALID.
    int patch = 0;
    const size_t secondDot = text.find('.', firstDot + 1);
    if (secondDot != std::string::npos) {
        const std::optional<int> number = ReadNumber(text, secondDot + 1);
        if (!number) {
            return Version::INVALID;
        }
        patch = *number;
    }
    return Version(*major, *minor, patch);
}

}  // namespace vexlora
