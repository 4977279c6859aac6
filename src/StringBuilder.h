#pragma once

#include <sstream>
#include <string>

namespace vexlora {

// Composes a text from streamed values with the stream's default formatting:
//   std::string error = StringBuilder() << "Thread " << id << " not found";
class StringBuilder {
public:
    template <typename T>
    StringBuilder& operator<<(const T& value) {
        stream << value;
        return *this;
    }

    std::string str() const;
    operator std::string() const { return str(); }

private:
    std::ostringstream stream;
};

}  // namespace vexlora
