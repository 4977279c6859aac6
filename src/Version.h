#pragma once

#include <string>

namespace vexlora {

// An LLDB version as major.minor.patch.
class Version {
public:
    Version(int major, int minor, int patch);

    // Reads "lldb-BBBB..." (build number B gives B/100, B/10 mod 10, B mod 10) or
    // "lldb version X.Y[.Z]..."; INVALID for any other text or a number that cannot be read.
    static Version parse(const std::string& text);

    // "major.minor", followed by ".patch" only when the patch is not 0.
    std::string to_string() const;

    bool operator==(const Version& other) const;
    bool operator!=(const Version& other) const;

    static const Version INVALID;  // 0.0.0

    int major;
    int minor;
    int patch;
};

// Reads "X.Y[.Z]" from the start of `text`; 0.0.0 without a dot or when a number cannot be read.
Version parse_semver(const std::string& text);

}  // namespace vexlora
