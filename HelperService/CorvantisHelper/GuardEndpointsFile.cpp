/*
 * Keeps the endpoints file the guard reads in step with what the helper asks, with every change
 * made under one mutex. use records the rendered profile's endpoints and rewrites the file only
 * when its content differs. forget drops one server's entries, and recall adds back that server's
 * rendered entries that are missing. Both start from the file as it now reads. clear empties the
 * remembered list and removes the file.
 */
#include "HelperService/CorvantisHelper/GuardEndpointsFile.hpp"

#include "HelperService/CorvantisHelper/RootFiles.hpp"
#include "platform/foundation/FileSystem.hpp"

#include <algorithm>
#include <cerrno>

namespace corvantis::helper {

GuardEndpointsFile::GuardEndpointsFile(std::filesystem::path path, std::shared_ptr<HelperLog> log)
    : path_(std::move(path)), log_(std::move(log)) {}

void GuardEndpointsFile::use(const std::vector<ServerEndpoint>& endpoints) {
    std::lock_guard lock(mutex_);
    rendered_ = endpoints;
    // Comparing with the file rather than with rendered_ skips a rewrite when the same profile
    // comes again, and brings back a file that was changed meanwhile.
    if (current() != endpoints) write(endpoints);
}

void GuardEndpointsFile::forget(const Ipv4Address& server) {
    std::lock_guard lock(mutex_);
    auto endpoints = current();
    // erase_if returns how many entries went; forgetting a server with no entry writes nothing.
    if (std::erase_if(endpoints, [&](const ServerEndpoint& endpoint) { return endpoint.address == server; }) != 0) {
        write(endpoints);
    }
}

void GuardEndpointsFile::recall(const Ipv4Address& server) {
    std::lock_guard lock(mutex_);
    auto endpoints = current();
    const auto before = endpoints.size();
    // Only endpoints the last rendered profile named can come back, so after clear recall writes
    // nothing; the find keeps an endpoint already in the file from being added twice.
    for (const auto& endpoint : rendered_) {
        if (endpoint.address == server && std::find(endpoints.begin(), endpoints.end(), endpoint) == endpoints.end()) {
            endpoints.push_back(endpoint);
        }
    }
    if (endpoints.size() != before) write(endpoints);
}

void GuardEndpointsFile::clear() {
    std::lock_guard lock(mutex_);
    rendered_.clear();
    const auto removed = platform::foundation::FileSystem::removeItem(path_);
    // A file already gone is what clear wants, so ENOENT is not logged.
    if (!removed && removed.error().code != ENOENT) {
        log_->notice("The kill-switch guard's server endpoints were not removed: " + removed.error().message);
    }
}

std::vector<ServerEndpoint> GuardEndpointsFile::current() const {
    const auto content = RootFiles::readTrustedFile(path_);
    // A file readTrustedFile refuses counts as empty, so the next use writes it afresh.
    return content ? ServerEndpoints::read(content.value()) : std::vector<ServerEndpoint>{};
}

void GuardEndpointsFile::write(const std::vector<ServerEndpoint>& endpoints) {
    namespace FileSystem = platform::foundation::FileSystem;
    // If the folder cannot be made, replaceFile is not tried and the folder's error is logged.
    auto written = FileSystem::createDirectories(path_.parent_path(), 0755);
    if (written) written = FileSystem::replaceFile(path_, ServerEndpoints::fileText(endpoints), 0644);
    if (!written) {
        log_->notice("The kill-switch guard's server endpoints were not updated: " + written.error().message);
    }
}

}  // namespace corvantis::helper
