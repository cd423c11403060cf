// A crash report's masking against reading the report: for the reports of failed sign-ins that
// a backend's realistic replies give, and for replies built to be slow to mask (long runs of
// escapes, a reply nested 256 levels deep with "\u" escapes) at 1 MiB and 32 MiB, in one process
// with interleaved repetitions:
//   ours       maskCredentials on the event, as the crash reporter runs it before sending: CPU
//              time of the measuring thread and the most heap it held beyond the event;
//   reference  nlohmann::json::parse of the same event as it is sent (its JSON payload) and the
//              destruction of its tree: the same two figures.
// Prints one table row per event (see scripts/bench): both ratios, against a small multiple of the
// parse; a small report, whose parse costs next to nothing, meets it with a fixed cost as well.

#include "app/ApiRequestInfo.hpp"
#include "app/ApiService.hpp"
#include "app/CrashReportMasking.hpp"
#include "app/HeldSecrets.hpp"
#include "bench/BenchmarkFolder.hpp"
#include "bench/ComparisonRow.hpp"
#include "fixtures/AllocationMeter.hpp"
#include "platform/Services.hpp"
#include "platform/assembly/application/ApplicationServices.hpp"
#include "platform/crashreporting/EventPayload.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/security/KeychainStore.hpp"
#include "testbed/backend/BackendConfiguration.hpp"
#include "testbed/backend/HostileReplies.hpp"
#include "testbed/backend/TestBackend.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using corvantis::bench::formatted;
using corvantis::bench::median;
using corvantis::bench::millisecondsOf;
using platform::crashreporting::Event;
namespace AllocationMeter = corvantis::testing::AllocationMeter;
namespace HostileReplies = corvantis::testbed::HostileReplies;

constexpr double targetRatio = 4.0;
// What masking a report may cost whatever its parse costs.
constexpr double fixedMilliseconds = 1.0;
constexpr std::size_t mebibyte = 1024 * 1024;
constexpr const char* password = "AcctPw7\"Qz/4\\w+&%x";

platform::Services benchmarkServices() {
    platform::Services services;
    services.userDefaultsOverride =
        platform::foundation::UserDefaults::open(corvantis::bench::benchmarkFolder() / "defaults.json");
    services.keychainOverride = platform::security::KeychainStore::open(corvantis::bench::benchmarkFolder() / "keychain.json");
    return services;
}

// The report of a sign-in that `reply` refused, as the backend client fills it.
Event refusedSignIn(const std::string& reply) {
    constexpr const char* boundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";
    std::string body;
    for (const auto& [name, value] : {std::pair{"client_id", "7e0b3a9c51d24f86b2c9e4a07d6f1b35"},
                                      {"grant_type", "password"},
                                      {"username", "demo@corvantis.test"},
                                      {"password", password},
                                      {"scope", "vpn"}}) {
        body +=
            std::string("--") + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    }
    body += std::string("--") + boundary + "--\r\n";
    corvantis::ApiRequestInfo info;
    info.set("url", "https://www.corvantis.test/account/oauth/token");
    info.set("httpBody", body);
    info.set("headers", std::string(R"({"Accept":"application/json","Content-Type":"multipart/form-data; boundary=)") + boundary +
                            R"(","cache-control":"no-cache"})");
    info.set("request.dateTime", "2026-12-14 09:41:07");
    info.set("response.data", reply);
    const auto parsed = nlohmann::json::parse(reply, nullptr, false);
    info.setRendering("result.jsonData", parsed.is_object() ? parsed : nlohmann::json::object());
    Event event;
    event.message = "Please check your Internet connection";
    event.contexts["API request"] = info.context();
    return event;
}

// A captive portal's page in the service's place, echoing the sign-in form.
std::string portalPage() {
    return R"(<!DOCTYPE html><html><head><title>Sign in to continue</title></head><body><p>Your request was held.</p>)"
           R"(<form method="post"><input name="username" value="demo@corvantis.test"><input name="password" )"
           R"(value="AcctPw7&quot;Qz/4\w+&amp;%x"><button>Sign in</button></form></body></html>)";
}

// The profile of an account with 10,000 servers, refused ("error") as a backend answers a held
// account.
std::string refusedProfile() {
    const auto configuration = corvantis::testbed::BackendConfiguration::withCatalogue(10'000, 200);
    auto profile = corvantis::testbed::TestBackend::profileOf(configuration.accounts.front());
    profile.update({{"error", "access_denied"}, {"message", "Account on hold"}});
    return profile.dump();
}

// Runs `work` once: its CPU time goes to `times`; returns the most heap it held beyond what was
// held before.
std::size_t heldBy(const std::function<void()>& work, std::vector<double>& times) {
    const auto before = AllocationMeter::restartPeak();
    times.push_back(millisecondsOf(work));
    return AllocationMeter::peak() - before;
}

std::string mebibytes(std::size_t bytes) {
    return formatted("%.1f MiB", static_cast<double>(bytes) / mebibyte);
}

void compare(const std::string& name, const Event& event, int repetitions) {
    const auto payload = platform::crashreporting::eventPayload(event, "0", "bench").dump();
    const auto parse = [&] {
        if (!nlohmann::json::parse(payload).is_object()) throw std::runtime_error("the payload is no object");
    };
    std::vector<double> ours, reference;
    std::size_t oursHeld = 0, referenceHeld = 0;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        auto copy = event;
        oursHeld = std::max(oursHeld, heldBy([&] { (void)corvantis::maskCredentials(std::move(copy)); }, ours));
        referenceHeld = std::max(referenceHeld, heldBy(parse, reference));
    }
    const double time = median(ours) / median(reference);
    const double memory = static_cast<double>(oursHeld) / static_cast<double>(std::max<std::size_t>(referenceHeld, 1));
    std::cerr << "compare_masking: " << name << ", payload " << payload.size() << " bytes: masking median "
              << formatted("%.2f", median(ours)) << " ms CPU, held " << oursHeld << " bytes; parse median "
              << formatted("%.2f", median(reference)) << " ms CPU, held " << referenceHeld << " bytes\n";
    const bool met = std::max(time, memory) <= targetRatio || (median(ours) <= fixedMilliseconds && oursHeld <= mebibyte);
    corvantis::bench::printRow("mask a report: " + name + " (CPU, peak heap)",
                               formatted("%.1f ms", median(ours)) + ", " + mebibytes(oursHeld),
                               formatted("%.1f ms", median(reference)) + ", " + mebibytes(referenceHeld),
                               formatted("%.1fx", time) + ", " + formatted("%.1fx", memory),
                               "<= " + formatted("%.0fx", targetRatio) + " parse, or 1 ms and 1 MiB", met);
}

}  // namespace

int main() try {
    platform::installApplicationServices();
    platform::ScopedServices scope(benchmarkServices());
    corvantis::ApiService::password = password;
    corvantis::HeldSecrets::remember("vpn/s\u00e9cret+1=");
    std::cerr << "compare_masking: load average " << corvantis::bench::loadAverage() << "\n";

    compare("sign-in answered by a portal page", refusedSignIn(portalPage()), 51);
    compare("refused profile, 10,000 servers", refusedSignIn(refusedProfile()), 7);
    for (const std::size_t size : {mebibyte, 32 * mebibyte}) {
        const auto repetitions = size == mebibyte ? 7 : 3;
        const auto label = size == mebibyte ? std::string(" 1 MiB") : std::string(" 32 MiB");
        compare("escapes before a token," + label, refusedSignIn(HostileReplies::escapesBeforeAToken(size / 2, "tail-token-1")),
                repetitions);
        const auto deep = HostileReplies::nestedWithEscapes(256, 0, "deep-secret-1");
        compare("256 levels of \\u-escaped nesting," + label,
                refusedSignIn(HostileReplies::nestedWithEscapes(256, size - std::min(size, deep.size()), "deep-secret-1")),
                repetitions);
    }
    std::cerr << "compare_masking: load average after " << corvantis::bench::loadAverage() << "\n";
    return 0;
} catch (const std::exception& error) {
    std::cerr << "compare_masking: " << error.what() << "\n";
    return 1;
}
