/*
 * Runs one openvpn process and turns what it prints into replies to the application and into
 * tunnel changes. `launch` hands the launcher output and exit callbacks that hold the run alive.
 * Each chunk of standard output is decoded and split into lines, and each line is checked for a
 * pushed tunnel report, the default gateway, the connected marker and the drop markers; standard
 * error is logged and answers the credential prompts. Effects are gathered under `mutex_` and
 * carried out after it is released, going through the network queue whenever tunnel work is
 * pending. Stopping sends SIGTERM to the process group, and SIGKILL after a grace period.
 */
#include "HelperService/CorvantisHelper/OpenVpnRun.hpp"

#include "HelperService/CorvantisHelper/LogText.hpp"
#include "HelperService/CorvantisHelperInterface/OpenVpnEndedReply.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <array>
#include <csignal>

namespace corvantis::helper {

using platform::foundation::OutputStream;
using platform::foundation::ProcessEvents;
using platform::foundation::ProcessExit;

namespace {

constexpr std::string_view connectedMarker = "Sequence Completed";
constexpr std::string_view connectedWord = "connected";
// A line holding any of these stops the run and sends the ended reply.
constexpr std::array<std::string_view, 5> dropMarkers{"Connection refused", "Connection reset", "Inactivity timeout",
                                                      "read UDP: Unknown error", "AUTH_FAILED"};
// Compared with a whole standard-error chunk, not with a line.
constexpr std::string_view usernamePrompt = "Enter Auth Username:";
constexpr std::string_view passwordPrompt = "Enter Auth Password:";
// openvpn's lines can be long (a pushed configuration); the log keeps a good part of them.
constexpr std::size_t loggedLineLimit = 2000;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The up script prints "add net 0.0.0.0: gateway <address>": the fifth word, when it is IPv4.
std::optional<Ipv4Address> gatewayIn(std::string_view line) {
    if (!contains(line, "gateway")) return std::nullopt;
    std::size_t start = 0;
    for (int piece = 0; piece < 4; ++piece) {
        start = line.find(' ', start);
        // A line of fewer than five words has no gateway.
        if (start == std::string_view::npos) return std::nullopt;
        ++start;
    }
    // With no space after the fifth word, `find` gives npos, and `substr` clamps the count to the
    // end of the line.
    return Ipv4Address::parse(line.substr(start, line.find(' ', start) - start));
}

}  // namespace

// `network_` is kept only when a network queue is given, so without a queue no tunnelUp effect is
// ever made.
OpenVpnRun::OpenVpnRun(Parts parts, std::shared_ptr<platform::foundation::ProcessLauncher> launcher,
                       std::shared_ptr<HelperLog> log, std::function<void(const OpenVpnRun*)> ended)
    : launcher_(std::move(launcher)),
      log_(std::move(log)),
      network_(parts.networkQueue ? parts.network : nullptr),
      networkQueue_(parts.networkQueue),
      ended_(std::move(ended)),
      parts_(std::move(parts)) {}

bool OpenVpnRun::launch(const platform::foundation::ProcessRequest& request) {
    TextArrayReply reply;
    std::vector<std::string> ended;
    {
        // The lock is held across the launch, so a callback that comes meanwhile waits until
        // `pid_` is set.
        std::lock_guard lock(mutex_);
        auto launched = launcher_->launch(request, events());
        if (launched) {
            pid_ = launched.value();
            if (auto recorded = parts_.folder->recordProcess(pid_); !recorded) log_->notice(recorded.error().message);
            return true;
        }
        log_->notice(launched.error().message);
        // On failure the launch error becomes the output, so the single ended reply carries it;
        // the reply is moved out so it is used only this once.
        output_.append(launched.error().message);
        ended = endedReply();
        parts_.folder.reset();
        reply = std::move(parts_.reply);
    }
    if (reply) reply(ended);
    return false;
}

ProcessEvents OpenVpnRun::events() {
    // The process keeps its run alive until it has been reaped.
    auto self = shared_from_this();
    return {[self](OutputStream stream, std::string_view chunk) { self->onOutput(stream, chunk); },
            [self](ProcessExit exit) { self->onExit(exit); }};
}

void OpenVpnRun::onOutput(OutputStream stream, std::string_view chunk) {
    Effects effects;
    TextArrayReply reply;
    {
        std::lock_guard lock(mutex_);
        if (stream == OutputStream::standardOutput) {
            takeStandardOutput(chunk, effects);
        } else {
            takeStandardError(chunk);
        }
        // A copy, since `onExit` moves the reply out; it is sent after the lock is released.
        reply = parts_.reply;
    }
    carryOut(std::move(effects), std::move(reply));
}

void OpenVpnRun::takeStandardOutput(std::string_view chunk, Effects& effects) {
    output_.append(chunk);
    // An empty chunk marks the end of the stream, and `finish` flushes what the decoder still
    // holds.
    partialLine_ += chunk.empty() ? outputDecoder_.finish() : outputDecoder_.decode(chunk);
    std::size_t start = 0;
    // Takes each finished line and keeps the rest: from "ab\ncd", "ab" is taken and "cd" waits for
    // the next chunk.
    for (auto end = partialLine_.find('\n'); end != std::string::npos; end = partialLine_.find('\n', start)) {
        std::string line = partialLine_.substr(start, end - start);
        // Lines ending in "\r\n" lose the carriage return too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        takeLine(line, effects);
        start = end + 1;
    }
    partialLine_.erase(0, start);
    // At the end of the stream an unfinished last line counts as a line.
    if (chunk.empty() && !partialLine_.empty()) takeLine(std::exchange(partialLine_, {}), effects);
}

void OpenVpnRun::takeLine(const std::string& line, Effects& effects) {
    log_->notice("OpenVPN: " + printableForLog(line, loggedLineLimit));
    // Set before the replies that follow, so before the application can see the tunnel. Each
    // report stands alone and is applied once, at its end; a later one read in the same chunk
    // takes its place, but not an end marker with no tunnel before it.
    if (push_.take(line) && push_.complete) {
        auto report = std::exchange(push_, {});
        // A report is applied only when a network handler exists and the report names a link;
        // `tunnelUp_` later decides whether the exit brings the tunnel down.
        if (network_ && !report.link.empty()) {
            effects.tunnelUp = std::move(report);
            tunnelUp_ = true;
        }
    }
    if (const auto gateway = gatewayIn(line)) {
        // Remembered for the connected reply.
        gateway_ = gateway;
        log_->notice("ROUTE " + gateway->text());
    }
    if (contains(line, connectedMarker)) {
        log_->notice("OpenVPN Connected");
        effects.replies.push_back(connectedReply());
    }
    for (const auto marker : dropMarkers) {
        if (!contains(line, marker)) continue;
        log_->notice("OpenVPN connection dropped " + printableForLog(line, loggedLineLimit));
        // The mutex is already held, hence the locked variant; `break` keeps it to one ended reply
        // when several markers match.
        stopLocked();
        effects.replies.push_back(endedReply());
        break;
    }
}

void OpenVpnRun::takeStandardError(std::string_view chunk) {
    if (chunk.empty()) {
        // The end of the error stream only ends the watching of it.
        if (const auto rest = errorDecoder_.finish(); !rest.empty()) {
            log_->notice("OpenVPN Error: " + printableForLog(rest, loggedLineLimit));
        }
        return;
    }
    output_.append(chunk);
    const std::string text = errorDecoder_.decode(chunk);
    // The decoder may hold bytes back; then there is nothing to log yet.
    if (text.empty()) return;
    log_->notice("OpenVPN Error: " + printableForLog(text, loggedLineLimit));
    // Only a chunk that is the prompt and nothing else gets an answer.
    if (chunk == usernamePrompt) {
        log_->notice("OpenVPN Setting Username");
        answerPrompt("user name", parts_.userName);
    } else if (chunk == passwordPrompt) {
        log_->notice("OpenVPN Setting Password");
        answerPrompt("password", parts_.password);
    }
}

void OpenVpnRun::answerPrompt(const std::string& name, const std::optional<std::string>& value) {
    // Without an input pipe the prompt goes unanswered.
    if (!parts_.input) return;
    // A missing value is sent as an empty line, so openvpn still gets an answer.
    if (auto written = parts_.input->write(value.value_or("") + "\n"); !written) {
        log_->notice("Cannot give openvpn the " + name + ": " + written.error().message);
    }
}

void OpenVpnRun::onExit(ProcessExit exit) {
    Effects effects;
    TextArrayReply reply;
    {
        std::lock_guard lock(mutex_);
        // From here on `stopLocked` and `killIfStillRunning` send no signal.
        exited_ = true;
        log_->notice("OpenVPN Terminated" + (exit.signal != 0 ? " by signal " + std::to_string(exit.signal)
                                                              : " with status " + std::to_string(exit.exitStatus)));
        effects.replies.push_back(endedReply());
        effects.tunnelDown = tunnelUp_;
        // Exchanged for null, so the ended callback runs at most once.
        effects.ended = std::exchange(ended_, nullptr);
        if (parts_.input) parts_.input->closeWriter();
        parts_.folder.reset();
        // Moved out, so nothing is replied after the exit.
        reply = std::move(parts_.reply);
    }
    carryOut(std::move(effects), std::move(reply));
}

void OpenVpnRun::stop() {
    std::lock_guard lock(mutex_);
    stopLocked();
}

void OpenVpnRun::stopLocked() {
    // No signal when the process has exited, was never launched, or a stop has already begun; if
    // SIGTERM fails, `stopping_` stays set and no kill is scheduled.
    if (exited_ || pid_ < 0 || stopping_) return;
    stopping_ = true;
    if (auto sent = launcher_->signalProcessGroup(pid_, SIGTERM); !sent) {
        log_->notice(sent.error().message);
        return;
    }
    // The timer holds only a weak pointer: a run already destroyed is not kept alive for it.
    std::weak_ptr<OpenVpnRun> weak = weak_from_this();
    platform::dispatch::DispatchQueue::main()->asyncAfter(killGracePeriod, [weak] {
        if (auto run = weak.lock()) run->killIfStillRunning();
    });
}

void OpenVpnRun::killIfStillRunning() {
    std::lock_guard lock(mutex_);
    if (exited_) return;
    log_->notice("openvpn (process group " + std::to_string(pid_) + ") outlived its grace period: killing it");
    if (auto sent = launcher_->signalProcessGroup(pid_, SIGKILL); !sent) log_->notice(sent.error().message);
}

std::vector<std::string> OpenVpnRun::connectedReply() const {
    // The connected word, then the whole output after the ended-reply lead, then the gateway when
    // one was seen.
    std::vector<std::string> reply{std::string(connectedWord),
                                   std::string(OpenVpnEndedReply::outputLead) + output_.text() + "\n"};
    if (gateway_) reply.push_back(gateway_->text());
    return reply;
}

std::vector<std::string> OpenVpnRun::endedReply() const {
    return OpenVpnEndedReply::of(output_.text());
}

void OpenVpnRun::carryOut(Effects effects, TextArrayReply reply) {
    // Nothing to do: no lock taken, no queue touched.
    if (!effects.tunnelUp && !effects.tunnelDown && !effects.ended && effects.replies.empty()) return;
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        // Once work is queued, later effects queue behind it, so a reply never overtakes the
        // tunnel change or replies before it.
        queued = effects.tunnelUp || effects.tunnelDown || networkPending_ > 0;
        if (queued) ++networkPending_;
    }
    if (!queued) {
        if (effects.ended) effects.ended(this);
        return send(effects.replies, reply);
    }
    networkQueue_->async([self = shared_from_this(), effects = std::move(effects), reply = std::move(reply)]() mutable {
        if (effects.tunnelUp) {
            // A failed tunnelUp calls `failTunnel`, whose flag makes `send` below drop the
            // connected reply.
            if (auto up = self->network_->tunnelUp(self.get(), *effects.tunnelUp); !up) self->failTunnel(up.error().message);
        }
        if (effects.tunnelDown) self->network_->tunnelDown(self.get());
        if (effects.ended) effects.ended(self.get());
        self->send(effects.replies, reply);
        // Let go here, not when the queue drops the work: the caller's connection closes now.
        reply = nullptr;
        // Counted down only after the replies went, so effects arriving meanwhile still queue
        // behind this work.
        std::lock_guard lock(self->mutex_);
        --self->networkPending_;
    });
}

void OpenVpnRun::failTunnel(const std::string& reason) {
    std::lock_guard lock(mutex_);
    // Only the first failure is logged, appended and stops the run.
    if (tunnelFailed_) return;
    tunnelFailed_ = true;
    log_->notice(reason + ": the tunnel is not reported connected, and its run stops");
    // The application hears why in the "ended" reply.
    output_.append("\n" + reason + "\n");
    stopLocked();
}

void OpenVpnRun::send(const Replies& replies, const TextArrayReply& reply) const {
    if (!reply) return;
    bool failed = false;
    {
        std::lock_guard lock(mutex_);
        failed = tunnelFailed_;
    }
    for (const auto& texts : replies) {
        // After a tunnel failure only the connected reply is held back; the ended reply and others
        // still go.
        if (!failed || texts.front() != connectedWord) reply(texts);
    }
}

}  // namespace corvantis::helper
