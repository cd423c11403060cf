/*
 * Builds the InputPipe objects that feed a program's standard input. make gives a pipe whose
 * writing end never blocks, and holding gives a sealed memory file with no writer. One mutex
 * guards both descriptors, so the launcher's reader() and closeReader() may run on a different
 * thread from a caller's write() and closeWriter(). The launcher takes reader() to start the
 * program and then calls closeReader(); closeWriter() gives the program its end of input.
 */
#include "platform/foundation/InputPipe.hpp"

#include "platform/foundation/MemoryFile.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace platform::foundation {

Expected<std::shared_ptr<InputPipe>> InputPipe::make() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return Error::fromErrno("Cannot create a pipe");
    FileDescriptor reader(ends[0]);
    FileDescriptor writer(ends[1]);
    // Only the writing end is made nonblocking, so a full pipe makes write fail with EAGAIN
    // instead of waiting. The program's reading end keeps ordinary blocking reads.
    if (::fcntl(writer.get(), F_SETFL, O_NONBLOCK) != 0) return Error::fromErrno("Cannot prepare a pipe");
    return std::make_shared<InputPipe>(std::move(reader), std::move(writer));
}

Expected<std::shared_ptr<InputPipe>> InputPipe::holding(std::string_view bytes) {
    auto file = MemoryFile::make("program-input", bytes);
    if (!file) return file.error();
    // The program reads from where the descriptor stands.
    if (::lseek(file.value().get(), 0, SEEK_SET) != 0) return Error::fromErrno("Cannot rewind a program's input");
    // The empty writer makes every write() fail with EPIPE.
    return std::make_shared<InputPipe>(std::move(file.value()), FileDescriptor());
}

InputPipe::InputPipe(FileDescriptor reader, FileDescriptor writer) : reader_(std::move(reader)), writer_(std::move(writer)) {}

int InputPipe::reader() const {
    std::lock_guard lock(mutex_);
    return reader_.get();
}

void InputPipe::closeReader() {
    std::lock_guard lock(mutex_);
    reader_.reset();
}

// The lock keeps two concurrent writes from interleaving their bytes in the pipe.
Expected<void> InputPipe::write(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (!writer_.isOpen()) return Error{EPIPE, "The program's input is closed"};
    while (!bytes.empty()) {
        // MSG_NOSIGNAL does not exist for pipes: a reader that went away gives EPIPE here only
        // where SIGPIPE is ignored, as it is in the helper.
        const ssize_t written = ::write(writer_.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return Error::fromErrno("Cannot write to the program's input");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

void InputPipe::closeWriter() {
    std::lock_guard lock(mutex_);
    writer_.reset();
}

}  // namespace platform::foundation
