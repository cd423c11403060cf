/*
 * Keeps one settings domain as a JSON object in memory, behind a mutex, and mirrors it to a file.
 * Opening loads the file once and moves a damaged one aside; the typed readers convert the stored
 * JSON leniently. set, removeObject and synchronize change values under the lock and call persist
 * there. A coalesced set only marks the file as behind and schedules a single delayed write on the
 * main queue, which holds the store weakly. persist keeps the last write failure, which later
 * coalesced sets report.
 */
#include "platform/foundation/UserDefaults.hpp"

#include "platform/Services.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "platform/foundation/ReplacementFile.hpp"
#include "platform/foundation/UserDirectories.hpp"

#include <cctype>
#include <charconv>

namespace platform::foundation {

namespace {
// Goes through unsigned char because passing a negative char to std::tolower is undefined.
std::string lowercased(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Booleans become 1 or 0 and numbers their double value. A string counts only when from_chars
// consumes all of it: "2.5" gives 2.5, but "2.5 s", " 2" and "" give none.
std::optional<double> numberOf(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        double number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error == std::errc() && end == text.data() + text.size()) return number;
    }
    return std::nullopt;
}
}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    return Services::current().userDefaults();
}

std::shared_ptr<UserDefaults> UserDefaults::standardForCurrentUser() {
    // Allocated and never freed, so this store lives until the process ends and its destructor
    // never runs; what waits reaches the file through synchronize.
    static auto* defaults =
        new std::shared_ptr<UserDefaults>(open(configurationHome() / "corvantis" / (std::string(defaultDomain) + ".json")));
    return *defaults;
}

std::shared_ptr<UserDefaults> UserDefaults::open(std::filesystem::path file) {
    // Made with new because the constructor is private; load runs before anyone else holds the
    // store, so it takes no lock.
    std::shared_ptr<UserDefaults> defaults(new UserDefaults(std::move(file)));
    defaults->load();
    return defaults;
}

void UserDefaults::load() {
    ReplacementFile::removeStaleTemporaries(file_);
    // A missing file is no problem: the store starts empty and loadProblem stays empty.
    if (!FileSystem::fileExists(file_)) return;
    auto content = FileSystem::readFile(file_);
    if (!content) {
        loadProblem_ = content.error();
        return;
    }
    // With exceptions off, bad text yields a discarded value; valid JSON that is not an object,
    // such as an array, counts as damage too.
    auto parsed = nlohmann::json::parse(content.value(), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }
    const auto aside = FileSystem::moveAsideDamagedFile(file_);
    if (!aside) {
        loadProblem_ = Error{aside.error().code, "The settings file " + file_.string() +
                                                     " is damaged and could not be moved aside: " + aside.error().message};
        return;
    }
    loadProblem_ = Error{EINVAL, "The settings file " + file_.string() + " was damaged; it was kept as " +
                                     aside.value().string() + " and the settings start empty"};
}

std::optional<Error> UserDefaults::loadProblem() const {
    std::lock_guard lock(mutex_);
    return loadProblem_;
}

// Returns a copy made under the lock, so no caller keeps a reference into values_ that another
// thread's set could change.
std::optional<nlohmann::json> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return *found;
}

// A number comes back as its JSON text (3 gives "3"); booleans, arrays and objects give none.
std::optional<std::string> UserDefaults::string(const std::string& key) const {
    const auto value = object(key);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number()) return value->dump();
    return std::nullopt;
}

// A string is judged only by these three words, so "2" and "on" are false even though numberOf
// would read "2" as 2.
bool UserDefaults::boolValue(const std::string& key) const {
    const auto value = object(key);
    if (!value) return false;
    if (value->is_string()) {
        const auto text = lowercased(value->get<std::string>());
        return text == "true" || text == "yes" || text == "1";
    }
    const auto number = numberOf(*value);
    return number && *number != 0.0;
}

// Integers are taken exactly; anything else goes through a double that is truncated toward zero,
// so 2.9 and "2.9" give 2, and true gives 1.
long long UserDefaults::integer(const std::string& key) const {
    const auto value = object(key);
    if (!value) return 0;
    if (value->is_number_integer()) return value->get<long long>();
    const auto number = numberOf(*value);
    return number ? static_cast<long long>(*number) : 0;
}

double UserDefaults::doubleValue(const std::string& key) const {
    const auto value = object(key);
    if (!value) return 0.0;
    return numberOf(*value).value_or(0.0);
}

nlohmann::json UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return values_;
}

// Only a store holding coalesced values not yet on disk writes here, since its timer holds it only
// weakly and would find it gone.
UserDefaults::~UserDefaults() {
    // Nobody is left to hear of a failure.
    if (waiting_) (void)persist();
}

Expected<void> UserDefaults::set(const nlohmann::json& value, const std::string& key, Write write) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
    if (write == Write::atOnce) return persist();
    waiting_ = true;
    // Only the first coalesced store since the last timer schedules one; later stores ride on it,
    // so there is at most one pending timer per store.
    if (!std::exchange(writeDue_, true)) {
        Services::current().mainQueue()->asyncAfter(coalescingPeriod, [defaults = weak_from_this()] {
            const auto self = defaults.lock();
            if (!self) return;
            std::lock_guard lock(self->mutex_);
            self->writeDue_ = false;
            // A write of another store may have taken it along meanwhile.
            if (self->waiting_) (void)self->persist(Write::coalesced);
        });
    }
    // A coalesced store reports the last write's failure, because its own outcome is not known
    // yet.
    if (writeProblem_) return *writeProblem_;
    return {};
}

Expected<void> UserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Removing an absent key writes nothing; any other removal is written at once, taking waiting
    // coalesced values along.
    if (values_.erase(key) == 0) return {};
    return persist();
}

Expected<void> UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    if (!waiting_) return {};
    return persist();
}

Expected<void> UserDefaults::persist(Write write) {
    auto written = FileSystem::createDirectories(file_.parent_path(), 0700);
    if (written) {
        // Texts that are not valid UTF-8 are written with replacement characters rather than lost.
        const std::string text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        // After a failed write the file may lack a setting: only a durable write may bring it.
        written = write == Write::coalesced && !writeProblem_ ? FileSystem::rewriteFileAtomically(file_, text, 0600)
                                                              : FileSystem::writeFileAtomically(file_, text, 0600);
    }
    // A failure leaves waiting_ as it was, so a coalesced value still missing from the file is
    // written later by synchronize or the destructor.
    if (written) {
        waiting_ = false;
        writeProblem_.reset();
    } else {
        writeProblem_ = written.error();
    }
    return written;
}

}  // namespace platform::foundation
