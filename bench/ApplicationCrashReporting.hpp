#pragma once

// Crash reporting as the application starts it, for the benchmarks that drive its screens: the
// masking hook and delivery to a DSN's store endpoint (the test backend's).

#include "app/CrashReportMasking.hpp"
#include "platform/Services.hpp"
#include "platform/crashreporting/CrashReporter.hpp"
#include "platform/crashreporting/HttpEventSink.hpp"

#include <memory>
#include <stdexcept>
#include <string>

namespace corvantis::bench {

inline void startApplicationCrashReporting(const std::string& dsn) {
    auto parsed = platform::crashreporting::Dsn::parse(dsn);
    if (!parsed) throw std::runtime_error(parsed.error().message);
    platform::crashreporting::CrashReporter::Options options{.dsn = dsn, .debug = true, .beforeSend = corvantis::maskCredentials};
    platform::crashreporting::CrashReporter::current()->start(
        std::move(options), std::make_shared<platform::crashreporting::HttpEventSink>(
                                std::move(parsed.value()), "corvantis-vpn", true, platform::Services::current().urlSession()));
}

}  // namespace corvantis::bench
