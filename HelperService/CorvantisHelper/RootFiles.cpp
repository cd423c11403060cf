/*
 * Reads files as root while refusing what another user could have arranged on the way. Each reader
 * opens the file once, with O_NOFOLLOW, and takes every check from fstat on that same descriptor,
 * so the file judged is the file read. The trusted readers first walk the folders from "/" by
 * descriptor and open only the last name inside the folder reached. readPrivateFileOf does the
 * same under the owning user's file-system identity, and also caps the size.
 */
#include "HelperService/CorvantisHelper/RootFiles.hpp"

#include "HelperService/CorvantisHelper/ScopedFileSystemIdentity.hpp"

#include "platform/foundation/FileDescriptor.hpp"
#include "platform/foundation/FileSystem.hpp"

#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvantis::helper::RootFiles {

using platform::foundation::Error;
using platform::foundation::Expected;
using platform::foundation::FileDescriptor;

namespace {

// The stat comes from the descriptor itself, so later checks judge the very file that will be
// read.
struct OpenFile {
    FileDescriptor descriptor;
    struct stat info {};
};

// With AT_FDCWD the path is opened as given; with a folder descriptor only the last name is
// opened, inside that folder, so nothing above it is looked up again.
Expected<OpenFile> openRegularFile(const std::filesystem::path& path, int folder = AT_FDCWD) {
    const auto name = folder == AT_FDCWD ? path : path.filename();
    // O_NOFOLLOW makes a link as the last name fail with ELOOP. O_NONBLOCK lets a FIFO open
    // without waiting for a writer, and the S_ISREG check then refuses it.
    OpenFile file{FileDescriptor(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))};
    if (!file.descriptor.isOpen()) {
        if (errno == ELOOP) return Error{ELOOP, path.string() + " is a symbolic link"};
        return Error::fromErrno("Cannot open " + path.string());
    }
    if (::fstat(file.descriptor.get(), &file.info) != 0) return Error::fromErrno("Cannot inspect " + path.string());
    if (!S_ISREG(file.info.st_mode)) return Error{EINVAL, path.string() + " is not a regular file"};
    return file;
}

Expected<std::string> readAll(const OpenFile& file, const std::filesystem::path& path) {
    return platform::foundation::FileSystem::readOpenFile(file.descriptor.get(), path.string());
}

// At most `largest` bytes: a file that is larger, or grows past it while it is read, is refused.
Expected<std::string> readAtMost(const OpenFile& file, const std::filesystem::path& path, std::size_t largest) {
    const Error tooLarge{EFBIG, path.string() + " is larger than " + std::to_string(largest) + " bytes"};
    if (static_cast<std::uintmax_t>(file.info.st_size) > largest) return tooLarge;
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.descriptor.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return Error::fromErrno("Cannot read " + path.string());
        if (count == 0) return content;
        // The bytes are counted again as they arrive. With largest 1000, a file that fstat listed
        // at 800 but that has grown to 1200 is refused at the read that passes 1000.
        if (content.size() + static_cast<std::size_t>(count) > largest) return tooLarge;
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

// A file of `owner`'s that nobody else can have written.
Expected<void> requireOwnFile(const OpenFile& file, const std::filesystem::path& path, uid_t owner) {
    const auto& info = file.info;
    if (info.st_uid != owner) return Error{EPERM, path.string() + " belongs to uid " + std::to_string(info.st_uid)};
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Error{EPERM, path.string() + " is writable by group or others"};
    // A count of zero is refused too: a file unlinked after it was opened.
    if (info.st_nlink != 1) return Error{EPERM, path.string() + " has more than one name"};
    return {};
}

// The folder of `path`, opened so that nobody but root (or this process's user) can have put
// anything on the way to it: every folder from "/" on is no symbolic link, belongs to one of
// them and is writable by nobody else, unless it is sticky (like /tmp), where others cannot
// move or remove what is not theirs.
Expected<FileDescriptor> openTrustedFolderOf(const std::filesystem::path& path) {
    if (!path.is_absolute() || !path.has_filename()) return Error{EINVAL, path.string() + " is not an absolute file path"};
    std::filesystem::path reached = "/";
    // The walk starts from an O_PATH descriptor, which openat and fstat can use without read
    // permission on the folder.
    FileDescriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const auto parts = path.parent_path().relative_path();
    // Each pass checks the folder opened in the pass before, then opens the next part relative to
    // it. For "/etc/x/conf" the parts are "etc" and "x": "/", "/etc" and "/etc/x" are checked, and
    // the descriptor of "/etc/x" is returned.
    for (auto part = parts.begin();; ++part) {
        if (!folder.isOpen()) {
            // A link as a part fails the O_NOFOLLOW open with ELOOP; a part that is a file fails
            // O_DIRECTORY with ENOTDIR.
            if (errno == ELOOP || errno == ENOTDIR) return Error{errno, reached.string() + " is not a folder"};
            return Error::fromErrno("Cannot open " + reached.string());
        }
        struct stat info {};
        if (::fstat(folder.get(), &info) != 0) return Error::fromErrno("Cannot inspect " + reached.string());
        if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
            return Error{EPERM, reached.string() + " belongs to uid " + std::to_string(info.st_uid)};
        }
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
            return Error{EPERM, reached.string() + " is writable by group or others"};
        }
        if (part == parts.end()) return folder;
        if (*part == "..") return Error{EINVAL, path.string() + " climbs out of a folder"};
        reached /= *part;
        folder = FileDescriptor(::openat(folder.get(), part->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
}

}  // namespace

// Only the last name is kept from being a link; the folders on the way are not checked.
Expected<std::string> readRegularFile(const std::filesystem::path& path) {
    auto file = openRegularFile(path);
    if (!file) return file.error();
    return readAll(file.value(), path);
}

Expected<std::string> readTrustedFile(const std::filesystem::path& path) {
    auto folder = openTrustedFolderOf(path);
    if (!folder) return folder.error();
    auto file = openRegularFile(path, folder.value().get());
    if (!file) return file.error();
    // The file must belong to the effective user itself; unlike the folders, root's ownership
    // passes only when the helper runs as root.
    if (auto own = requireOwnFile(file.value(), path, ::geteuid()); !own) return own.error();
    return readAll(file.value(), path);
}

Expected<std::string> readTrustedLink(const std::filesystem::path& path) {
    auto folder = openTrustedFolderOf(path);
    if (!folder) return folder.error();
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW inspects the link itself, inside the folder already checked, not what it
    // points to.
    if (::fstatat(folder.value().get(), path.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return Error::fromErrno("Cannot inspect " + path.string());
    }
    if (!S_ISLNK(info.st_mode)) return Error{EINVAL, path.string() + " is not a symbolic link"};
    if (info.st_uid != ::geteuid()) return Error{EPERM, path.string() + " belongs to uid " + std::to_string(info.st_uid)};
    // readlinkat writes no terminating zero and returns the byte count. A count that fills all
    // PATH_MAX bytes may have been cut short, so it is refused.
    std::string target(PATH_MAX, '\0');
    const auto length = ::readlinkat(folder.value().get(), path.filename().c_str(), target.data(), target.size());
    if (length < 0) return Error::fromErrno("Cannot read the link " + path.string());
    if (static_cast<std::size_t>(length) == target.size()) return Error{ENAMETOOLONG, path.string() + " names too long a target"};
    target.resize(static_cast<std::size_t>(length));
    return target;
}

Expected<std::string> readPrivateFileOf(const std::filesystem::path& path, uid_t uid, gid_t gid, std::size_t largest) {
    if (!path.is_absolute() || !path.has_filename()) return Error{EINVAL, path.string() + " is not an absolute file path"};
    // The identity object lives until this function returns, so the folder and the file are opened
    // and read as that user.
    auto identity = ScopedFileSystemIdentity::assume(uid, gid);
    if (!identity) return identity.error();
    const auto folderPath = path.parent_path();
    const FileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen()) {
        if (errno == ELOOP || errno == ENOTDIR) return Error{errno, folderPath.string() + " is not a folder"};
        return Error::fromErrno("Cannot open " + folderPath.string());
    }
    struct stat folderInfo {};
    if (::fstat(folder.get(), &folderInfo) != 0) return Error::fromErrno("Cannot inspect " + folderPath.string());
    if (folderInfo.st_uid != uid) {
        return Error{EPERM, folderPath.string() + " belongs to uid " + std::to_string(folderInfo.st_uid)};
    }
    // Any group or other bit refuses the folder, not only write bits: 0700 passes, 0750 does not.
    if ((folderInfo.st_mode & (S_IRWXG | S_IRWXO)) != 0) return Error{EPERM, folderPath.string() + " is open to other users"};
    auto file = openRegularFile(path, folder.get());
    if (!file) return file.error();
    if (auto own = requireOwnFile(file.value(), path, uid); !own) return own.error();
    return readAtMost(file.value(), path, largest);
}

}  // namespace corvantis::helper::RootFiles
