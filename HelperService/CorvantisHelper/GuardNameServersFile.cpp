/*
 * Writes the tunnel's name servers as "nameserver <address>" lines, the form
 * GuardInputs::nameServersIn reads back, and removes the file when the tunnel ends. Failures are
 * logged, never returned.
 */
#include "HelperService/CorvantisHelper/GuardNameServersFile.hpp"

#include "platform/foundation/FileSystem.hpp"

#include <cerrno>

namespace corvantis::helper {

namespace FileSystem = platform::foundation::FileSystem;

GuardNameServersFile::GuardNameServersFile(std::filesystem::path path, std::shared_ptr<HelperLog> log)
    : path_(std::move(path)), log_(std::move(log)) {}

void GuardNameServersFile::use(const std::vector<Ipv4Address>& nameServers) const {
    std::string text;
    // An empty list still writes an empty file, which the guard reads as a tunnel without name
    // servers, not as no tunnel.
    for (const auto& server : nameServers) text += "nameserver " + server.text() + "\n";
    auto written = FileSystem::createDirectories(path_.parent_path(), 0755);
    if (written) written = FileSystem::replaceFile(path_, text, 0644);
    if (!written) log_->notice("The kill-switch guard was not told the tunnel's name servers: " + written.error().message);
}

void GuardNameServersFile::clear() const {
    const auto removed = FileSystem::removeItem(path_);
    // A file already gone is the wanted outcome, so ENOENT is not logged.
    if (!removed && removed.error().code != ENOENT) {
        log_->notice("The kill-switch guard was not told that the tunnel ended: " + removed.error().message);
    }
}

}  // namespace corvantis::helper
