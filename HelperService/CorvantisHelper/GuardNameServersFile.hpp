#pragma once

#include "HelperService/CorvantisHelper/HelperLog.hpp"
#include "HelperService/CorvantisHelperInterface/Ipv4Address.hpp"

#include <filesystem>
#include <memory>
#include <vector>

namespace corvantis::helper {

// Tells the kill-switch guard, a process of its own, the name servers of the tunnel that is up:
// while the file is there the guard lets DNS out to those alone. Written when a tunnel comes up
// and removed when it ends (or by the start-up sweep after a killed helper), so that before a
// tunnel the system's resolvers stay reachable. In /run: nothing here outlives a reboot.
class GuardNameServersFile {
public:
    GuardNameServersFile(std::filesystem::path path, std::shared_ptr<HelperLog> log);

    void use(const std::vector<Ipv4Address>& nameServers) const;
    void clear() const;

private:
    const std::filesystem::path path_;
    const std::shared_ptr<HelperLog> log_;
};

}  // namespace corvantis::helper
