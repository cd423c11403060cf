#include "platform/foundation/MemoryFile.hpp"

#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::foundation {

Expected<FileDescriptor> MemoryFile::make(std::string_view name, std::string_view content) {
    FileDescriptor file(::memfd_create(std::string(name).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file.isOpen()) return Error::fromErrno("Cannot create a memory file");
    // Readable by its owner only, as a file on a disk would be.
    if (::fchmod(file.get(), 0600) != 0) return Error::fromErrno("Cannot restrict a memory file");
    for (std::string_view rest = content; !rest.empty();) {
        const ssize_t written = ::write(file.get(), rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return Error::fromErrno("Cannot write a memory file");
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // Whoever reads it gets exactly this content.
    if (::fcntl(file.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        return Error::fromErrno("Cannot seal a memory file");
    }
    return file;
}

}  // namespace platform::foundation
