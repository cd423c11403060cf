#pragma once

#include "platform/foundation/Expected.hpp"
#include "platform/foundation/FileDescriptor.hpp"

#include <string_view>

namespace platform::foundation {

// A file that exists only in memory, never on a disk or under a path (memfd): a secret handed
// to a program as a descriptor it can read, and read again, for as long as it keeps it open.
// It is gone once the last descriptor of it is closed.
class MemoryFile {
public:
    // `name` shows only in /proc as the descriptor's target; the content is all of the file.
    static Expected<FileDescriptor> make(std::string_view name, std::string_view content);
};

}  // namespace platform::foundation
