#include "core/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <utility>

#include "core/checked_file.h"
#include "core/defaults_keys.h"
#include "core/json_limits.h"
#include "core/localize.h"
#include "core/log.h"
#include "core/popup_msg.h"
#include "core/private_files.h"
#include "core/set_aside_files.h"
#include "rx/subjects.h"

namespace vandrel {

namespace fs = std::filesystem;
using nlohmann::json;

struct SettingsStore::State {
    fs::path folder;
    fs::path file;

    mutable std::shared_mutex mutex;
    std::map<std::string, json, std::less<>> values;
    std::uint64_t generation = 0;  // bumped by every change

    // Serialises disk writes; the latest writer always writes the latest values.
    std::mutex fileMutex;
    std::uint64_t writtenGeneration = 0;
    bool writeFailing = false;
    // Why a change was not stored: the file cannot be written at all, or this change would pass a limit.
    struct Failure {
        std::string reason;  // for the user: "permission denied"
        bool unwritable = true;
        // As a clause after the change it was for ("... was not saved: <clause>").
        std::string clause() const { return unwritable ? "the settings file cannot be written: " + reason : reason; }
    };
    // What writeFailure() tells, while the file lacks values.
    std::optional<Failure> failure;
    // Set when an unreadable file could not be moved aside: writing would destroy it.
    bool writesBlocked = false;
    // The read limit; no write passes it.
    std::uint64_t maxFileBytes = kMaxFileBytes;
    // The user was told of a change refused for its size (setObject); again only after a change was stored.
    std::atomic<bool> toldNotStored = false;

    WholeFileWriter writer;
    rx::PublishSubject<std::string> changes;

    // What one write of the file came to, logged once the file lock is let go.
    struct WriteOutcome {
        bool written = false;
        bool recovered = false;       // the first write that worked after failing ones
        std::string failureToReport;  // the first failure of a run of them
    };

    void load();
    void setAside(const std::string& why);
    bool persist(std::uint64_t upTo);
    // Writes the file with the change and takes it once the file holds it. Why not, when the file would pass the
    // read limit or cannot be written: then nothing changes.
    std::optional<Failure> commit(const std::string& key, json value);
    // commit() of a value within the nesting limit, announced to the observers once taken.
    std::optional<Failure> store(json value, const std::string& key);
    // Tells the user of a change set() could not store, in words that name no key.
    void tell(const Failure& failure);
    WriteOutcome writeText(const std::string& text, std::optional<std::uint64_t> holdsGeneration);
    void report(const WriteOutcome& outcome) const;
    void refuseTooLarge(const std::string& what) const;
    Failure tooLarge() const;
    std::uint64_t change(const std::string& key, std::optional<json> value);
};

namespace {

template <class T>
std::optional<T> typedValue(const json& value);

template <>
std::optional<bool> typedValue<bool>(const json& value)
{
    if (value.is_boolean()) return value.get<bool>();
    return std::nullopt;
}

template <>
std::optional<std::int64_t> typedValue<std::int64_t>(const json& value)
{
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

template <>
std::optional<std::string> typedValue<std::string>(const json& value)
{
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

template <>
std::optional<std::vector<std::string>> typedValue<std::vector<std::string>>(const json& value)
{
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

template <>
std::optional<std::map<std::string, std::string>> typedValue<std::map<std::string, std::string>>(const json& value)
{
    if (!value.is_object()) return std::nullopt;
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : value.items()) {
        if (!v.is_string()) return std::nullopt;
        out.emplace(k, v.get<std::string>());
    }
    return out;
}

std::string timestampForFileName()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// The system's reason that ends a writer's message ("cannot replace <file>: Permission denied" gives
// "permission denied"); a message without one is taken whole.
std::string systemReason(const std::string& failure)
{
    const auto colon = failure.rfind(": ");
    std::string reason = colon == std::string::npos ? failure : failure.substr(colon + 2);
    const bool acronym = reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[1]));
    if (!reason.empty() && !acronym) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

// The file's text: indented for the reader's eyes, compact when that would pass the read limit; none when even
// the compact text would.
std::optional<std::string> fileText(const json& document, std::uint64_t limit)
{
    // Replace bad UTF-8 rather than fail: a setting must never make the whole file unwritable.
    std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    if (text.size() <= limit) return text;
    text = document.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    if (text.size() <= limit) return text;
    return std::nullopt;
}

std::string sizeText(std::uint64_t bytes)
{
    constexpr std::uint64_t kib = 1024;
    if (bytes % (kib * kib) == 0) return std::to_string(bytes / (kib * kib)) + " MiB";
    if (bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// The settings folders the user was told cannot be written, shared by every store in them.
class UnwritableFolders {
public:
    // True the first time the folder is named, until it is forgotten.
    bool remember(const fs::path& folder)
    {
        std::lock_guard lock(mutex_);
        return folders_.insert(folder).second;
    }
    void forget(const fs::path& folder)
    {
        std::lock_guard lock(mutex_);
        folders_.erase(folder);
    }

private:
    std::mutex mutex_;
    std::set<fs::path> folders_;
};

UnwritableFolders& unwritableFolders()
{
    static UnwritableFolders folders;
    return folders;
}

fs::path freeAsideName(const fs::path& file)
{
    const std::string base = file.string() + ".corrupt-" + timestampForFileName();
    fs::path candidate = base;
    std::error_code ec;
    for (int n = 1; fs::exists(candidate, ec); ++n) candidate = base + "-" + std::to_string(n);
    return candidate;
}

}  // namespace

void SettingsStore::State::load()
{
    // A folder, a pipe, a device or a huge file in its place: nothing is read, and a pipe must not block the
    // start.
    const CheckedRead read = CheckedFile::read(file, maxFileBytes);
    if (read.failure == CheckedRead::Failure::missing) return;
    if (!read) {
        setAside("it cannot be read (" + read.reason + ")");
        return;
    }
    const std::string text = read.bytes.toStdString();

    if (jsonTextNesting(text) > kMaxJsonNesting) {
        setAside("it is nested more than " + std::to_string(kMaxJsonNesting) + " deep");
        return;
    }
    json parsed = json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        for (auto& [k, v] : parsed.items()) values.emplace(k, std::move(v));
        return;
    }
    setAside("it is not a JSON object");
}

void SettingsStore::State::setAside(const std::string& why)
{
    std::error_code ec;
    const fs::path aside = freeAsideName(file);
    fs::rename(file, aside, ec);
    if (ec) {
        // Writing would destroy what is there: keep it and the values in memory only.
        writesBlocked = true;
        failure = Failure{file.filename().string() + " cannot be read and is kept as it is"};
        log.error("settings file cannot be used and cannot be moved aside; using defaults and leaving it untouched ->",
                  file.string() + ": " + why + "; " + ec.message());
    } else {
        log.error("settings file cannot be used; moved it aside and using defaults ->",
                  file.string() + ": " + why + " -> " + aside.string());
        SetAsideFiles::report({SetAsideFile::Kind::settings, file, aside, why});
    }
}

bool SettingsStore::State::persist(std::uint64_t upTo)
{
    std::optional<WriteOutcome> outcome;  // none: refused for its size
    {
        std::lock_guard fileLock(fileMutex);
        if (writtenGeneration >= upTo) return true;
        if (writesBlocked) return false;

        json document = json::object();
        std::uint64_t snapshotGeneration = 0;
        {
            std::shared_lock lock(mutex);
            for (const auto& [k, v] : values) document[k] = v;
            snapshotGeneration = generation;
        }
        if (auto text = fileText(document, maxFileBytes)) {
            outcome = writeText(*text, snapshotGeneration);
        } else {
            failure = tooLarge();
        }
    }
    if (!outcome) {
        refuseTooLarge("the settings in memory");
        return false;
    }
    report(*outcome);
    return outcome->written;
}

std::optional<SettingsStore::State::Failure> SettingsStore::State::commit(const std::string& key, json value)
{
    std::optional<Failure> refused;
    WriteOutcome outcome;
    {
        std::lock_guard fileLock(fileMutex);
        json document = json::object();
        std::uint64_t before = 0;
        {
            std::shared_lock lock(mutex);
            for (const auto& [k, v] : values)
                if (k != key) document[k] = v;
            before = generation;
        }
        document[key] = value;
        const auto text = fileText(document, maxFileBytes);
        if (!text) {
            refused = tooLarge();
        } else if (writesBlocked) {
            refused = failure;
        } else {
            outcome = writeText(*text, std::nullopt);
            if (outcome.written) {
                // What the file holds is what is read: the change is taken only now. A change made meanwhile
                // outside the file lock is not in this text: that change's own write follows.
                if (change(key, std::move(value)) == before + 1) writtenGeneration = before + 1;
            } else {
                refused = failure;
            }
        }
    }
    if (refused && !refused->unwritable) refuseTooLarge(excerpt(key));
    report(outcome);
    return refused;
}

SettingsStore::State::WriteOutcome SettingsStore::State::writeText(const std::string& text,
                                                                   std::optional<std::uint64_t> holdsGeneration)
{
    std::string error;
    if (auto folderError = createPrivateFolder(folder)) {
        error = *folderError;
    } else if (auto writeError = writer.write(file, text, kPrivateFileMode)) {
        error = *writeError;
    }
    WriteOutcome outcome;
    if (error.empty()) {
        if (holdsGeneration) writtenGeneration = std::max(writtenGeneration, *holdsGeneration);
        outcome.written = true;
        outcome.recovered = std::exchange(writeFailing, false);
        failure.reset();
        unwritableFolders().forget(folder);
    } else {
        failure = Failure{systemReason(error)};
        // Reported once, and not again until a write works.
        if (!std::exchange(writeFailing, true)) outcome.failureToReport = error;
    }
    return outcome;
}

void SettingsStore::State::report(const WriteOutcome& outcome) const
{
    if (!outcome.failureToReport.empty())
        log.error("cannot write the settings file ->", file.string() + ": " + outcome.failureToReport);
    if (outcome.recovered) log.info("settings file written again ->", file.string());
}

void SettingsStore::State::refuseTooLarge(const std::string& what) const
{
    log.error("a change that would make the settings file larger than it is read back is not written ->",
              file.string() + " (limit " + sizeText(maxFileBytes) + "): " + what);
}

SettingsStore::State::Failure SettingsStore::State::tooLarge() const
{
    return {"it would make " + file.string() + " larger than " + sizeText(maxFileBytes) +
                ", more than Vandrel reads back at its next start",
            false};
}

std::uint64_t SettingsStore::State::change(const std::string& key, std::optional<json> value)
{
    std::unique_lock lock(mutex);
    if (value) {
        values.insert_or_assign(key, std::move(*value));
    } else {
        values.erase(key);
    }
    return ++generation;
}

fs::path SettingsStore::standardFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (config && *config && fs::path(config).is_absolute()) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".config";
    }
    return base / "Vandrel";
}

SettingsStore::SettingsStore(fs::path folder, std::string fileName, WholeFileWriter writer, std::uint64_t maxFileBytes)
    : state_(std::make_shared<State>())
{
    state_->writer = std::move(writer);
    state_->maxFileBytes = maxFileBytes;
    state_->folder = std::move(folder);
    state_->file = state_->folder / fileName;
    state_->load();
}

SettingsStore::~SettingsStore() = default;

const fs::path& SettingsStore::filePath() const
{
    return state_->file;
}

template <class T>
T SettingsStore::get(const DefaultsKey<T>& key) const
{
    std::shared_lock lock(state_->mutex);
    const auto it = state_->values.find(key.key());
    if (it == state_->values.end()) return key.defaultValue();
    auto typed = typedValue<T>(it->second);
    return typed ? std::move(*typed) : key.defaultValue();
}

template <class T>
bool SettingsStore::set(const DefaultsKey<T>& key, const T& value)
{
    return setObject(json(value), key.key());
}

template <class T>
std::optional<std::string> SettingsStore::trySet(const DefaultsKey<T>& key, const T& value)
{
    return trySetObject(json(value), key.key());
}

std::optional<json> SettingsStore::object(std::string_view key) const
{
    std::shared_lock lock(state_->mutex);
    const auto it = state_->values.find(key);
    if (it == state_->values.end()) return std::nullopt;
    return it->second;
}

std::optional<json> SettingsStore::persistentDomain() const
{
    std::shared_lock lock(state_->mutex);
    std::error_code ec;
    if (state_->values.empty() && !fs::exists(state_->file, ec)) return std::nullopt;
    json domain = json::object();
    for (const auto& [k, v] : state_->values) domain[k] = v;
    return domain;
}

std::optional<std::string> SettingsStore::string(std::string_view key) const
{
    std::shared_lock lock(state_->mutex);
    const auto it = state_->values.find(key);
    if (it == state_->values.end() || !it->second.is_string()) return std::nullopt;
    return it->second.get<std::string>();
}

std::optional<SettingsStore::State::Failure> SettingsStore::State::store(json value, const std::string& key)
{
    // The file's own object is one more level: deeper, the file could not be read back.
    if (!jsonWithinNesting(value, kMaxJsonNesting - 1)) {
        log.error("a setting nested " + std::to_string(kMaxJsonNesting) + " or more deep is not stored ->",
                  excerpt(key));
        return Failure{
            "it is nested more than " + std::to_string(kMaxJsonNesting) + " deep, more than Vandrel reads back", false};
    }
    if (auto refused = commit(key, std::move(value))) return refused;
    toldNotStored = false;
    changes.onNext(key);
    return std::nullopt;
}

void SettingsStore::State::tell(const Failure& refused)
{
    // The folder once, for every store in it, until a write there works again: writes at every start (the last
    // version, the process id) and counters must not bring a notice each.
    if (refused.unwritable) {
        if (unwritableFolders().remember(folder))
            popupNotice(
                localized("Vandrel cannot save its settings in ${0}: ${1}. It goes on with them as they are; a "
                          "change made now lasts at most until Vandrel quits.",
                          folder.string(), refused.reason));
    } else if (!toldNotStored.exchange(true)) {
        popupNotice(localized("A setting was not saved: ${0}. It keeps its stored value.", refused.reason));
    }
}

std::optional<std::string> SettingsStore::trySetObject(json value, const std::string& key)
{
    if (auto refused = state_->store(std::move(value), key)) return refused->clause();
    return std::nullopt;
}

bool SettingsStore::setObject(json value, const std::string& key)
{
    const auto refused = state_->store(std::move(value), key);
    if (refused) state_->tell(*refused);
    return !refused;
}

void SettingsStore::removeObject(const std::string& key)
{
    const auto generation = state_->change(key, std::nullopt);
    state_->persist(generation);
    state_->changes.onNext(key);
}

std::optional<std::string> SettingsStore::writeFailure() const
{
    std::lock_guard fileLock(state_->fileMutex);
    if (!state_->failure) return std::nullopt;
    return state_->failure->clause();
}

bool SettingsStore::synchronize()
{
    std::uint64_t generation = 0;
    {
        std::shared_lock lock(state_->mutex);
        generation = state_->generation;
    }
    // Nothing changed since the file was read: it already holds everything.
    if (generation == 0) return !state_->writesBlocked;
    return state_->persist(generation);
}

std::string SettingsStore::uniqueUserIdentifier(bool* created)
{
    const std::string key = DefaultsKeys::googleReporter_uniqueUserIdentifier;
    std::string identifier;
    std::uint64_t generation = 0;
    {
        // Check and create under one lock, so two threads never make two identifiers.
        std::unique_lock lock(state_->mutex);
        const auto it = state_->values.find(key);
        if (it != state_->values.end() && it->second.is_string()) {
            if (created) *created = false;
            return it->second.get<std::string>();
        }
        identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        state_->values.insert_or_assign(key, identifier);
        generation = ++state_->generation;
    }
    if (created) *created = true;
    state_->persist(generation);
    state_->changes.onNext(key);
    return identifier;
}

rx::Observable<std::string> SettingsStore::changedKeys() const
{
    return state_->changes.asObservable();
}

template <class T>
rx::Observable<T> SettingsStore::observe(const DefaultsKey<T>& key) const
{
    const std::weak_ptr<State> weakState = state_;
    auto changes = state_->changes.asObservable();
    const DefaultsKey<T> keyCopy = key;
    auto read = [weakState, keyCopy]() -> T {
        const auto state = weakState.lock();
        if (!state) return keyCopy.defaultValue();
        std::shared_lock lock(state->mutex);
        const auto it = state->values.find(keyCopy.key());
        if (it == state->values.end()) return keyCopy.defaultValue();
        auto typed = typedValue<T>(it->second);
        return typed ? std::move(*typed) : keyCopy.defaultValue();
    };
    return rx::Observable<T>::create([changes, keyCopy, read](rx::Observer<T> observer) {
        auto subscription = changes.subscribe([observer, keyCopy, read](const std::string& changed) {
            if (changed == keyCopy.key()) observer.next(read());
        });
        observer.next(read());
        return subscription;
    });
}

rx::Observable<std::optional<json>> SettingsStore::observeObject(const std::string& key) const
{
    const std::weak_ptr<State> weakState = state_;
    auto changes = state_->changes.asObservable();
    auto read = [weakState, key]() -> std::optional<json> {
        const auto state = weakState.lock();
        if (!state) return std::nullopt;
        std::shared_lock lock(state->mutex);
        const auto it = state->values.find(key);
        if (it == state->values.end()) return std::nullopt;
        return it->second;
    };
    return rx::Observable<std::optional<json>>::create(
        [changes, key, read](rx::Observer<std::optional<json>> observer) {
            auto subscription = changes.subscribe([observer, key, read](const std::string& changed) {
                if (changed == key) observer.next(read());
            });
            observer.next(read());
            return subscription;
        });
}

template bool SettingsStore::get(const DefaultsKey<bool>&) const;
template std::int64_t SettingsStore::get(const DefaultsKey<std::int64_t>&) const;
template std::string SettingsStore::get(const DefaultsKey<std::string>&) const;
template std::vector<std::string> SettingsStore::get(const DefaultsKey<std::vector<std::string>>&) const;
template std::map<std::string, std::string> SettingsStore::get(
    const DefaultsKey<std::map<std::string, std::string>>&) const;

template bool SettingsStore::set(const DefaultsKey<bool>&, const bool&);
template bool SettingsStore::set(const DefaultsKey<std::int64_t>&, const std::int64_t&);
template bool SettingsStore::set(const DefaultsKey<std::string>&, const std::string&);
template bool SettingsStore::set(const DefaultsKey<std::vector<std::string>>&, const std::vector<std::string>&);
template bool SettingsStore::set(const DefaultsKey<std::map<std::string, std::string>>&,
                                 const std::map<std::string, std::string>&);

template std::optional<std::string> SettingsStore::trySet(const DefaultsKey<bool>&, const bool&);
template std::optional<std::string> SettingsStore::trySet(const DefaultsKey<std::int64_t>&, const std::int64_t&);
template std::optional<std::string> SettingsStore::trySet(const DefaultsKey<std::string>&, const std::string&);
template std::optional<std::string> SettingsStore::trySet(const DefaultsKey<std::vector<std::string>>&,
                                                          const std::vector<std::string>&);
template std::optional<std::string> SettingsStore::trySet(const DefaultsKey<std::map<std::string, std::string>>&,
                                                          const std::map<std::string, std::string>&);

template rx::Observable<bool> SettingsStore::observe(const DefaultsKey<bool>&) const;
template rx::Observable<std::int64_t> SettingsStore::observe(const DefaultsKey<std::int64_t>&) const;
template rx::Observable<std::string> SettingsStore::observe(const DefaultsKey<std::string>&) const;
template rx::Observable<std::vector<std::string>> SettingsStore::observe(
    const DefaultsKey<std::vector<std::string>>&) const;
template rx::Observable<std::map<std::string, std::string>> SettingsStore::observe(
    const DefaultsKey<std::map<std::string, std::string>>&) const;

}  // namespace vandrel
