#pragma once

#include <string>

namespace vexlora {

// Whether the text is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// form, no surrogate and nothing above U+10FFFF. LLDB's embedded Python crashes on text that is
// not, so such text is refused before it reaches the interpreter.
inline bool IsValidUtf8(const std::string& text) {
    size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        size_t length = 0;
        unsigned char low = 0x80;  // the allowed range of the second byte
        unsigned char high = 0xbf;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        } else {
            return false;
        }
        if (text.size() - index < length) {
            return false;
        }
        for (size_t next = 1; next < length; ++next) {
            const auto byte = static_cast<unsigned char>(text[index + next]);
            const bool inRange =
                next == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xbf);
            if (!inRange) {
                return false;
            }
        }
        index += length;
    }
    return true;
}

}  // namespace vexlora
