#pragma once

#include "platform/foundation/Expected.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <sys/types.h>

namespace corvantis::helper {

// A fresh folder only the helper's user can enter (0700), made inside a runtime folder that
// only that user can write, and removed with everything in it when the object goes. Files in
// it are new files, never followed links.
class RunFolder {
public:
    static platform::foundation::Expected<std::unique_ptr<RunFolder>> make(const std::filesystem::path& runtimeFolder,
                                                                           std::string_view prefix);
    struct Swept {
        std::size_t folders = 0;
        std::size_t processes = 0;
    };
    // Removes the folders that earlier runs left in `runtimeFolder` (a helper killed during a run
    // never removed them): every folder named as `make` names them, nothing else. A folder's
    // recorded process that still runs (see `recordProcess`) is killed with its process group
    // first, and gone before this returns, so that whatever the caller puts back next is no
    // longer in use. Only in a runtime folder that nobody but the helper's user can write; none
    // there is no error.
    static platform::foundation::Expected<Swept> sweep(const std::filesystem::path& runtimeFolder);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Records the process that works in the folder, so that a later helper's sweep can end it
    // should this helper be killed while it runs.
    platform::foundation::Expected<void> recordProcess(pid_t pid) const;

    // Creates `name` in the folder with `mode` and writes `content` to it.
    platform::foundation::Expected<std::filesystem::path> write(std::string_view name, std::string_view content,
                                                                mode_t mode) const;

private:
    explicit RunFolder(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
};

}  // namespace corvantis::helper
