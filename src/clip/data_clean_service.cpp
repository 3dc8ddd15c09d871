#include "clip/data_clean_service.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include "clip/clip_utils.h"
#include "core/log.h"
#include "storage/read_only_database_file.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

bool isPayloadName(const std::string& name)
{
    return ClipUtils::isPayloadName(name);
}

// Reading the copies is bounded: a huge or looping file ends the reading, and a reading that ends early keeps
// every file. The bound counts for all copies of one pass together.
constexpr std::chrono::seconds kCopyReadingTime{5};
// A payload name is a UUID and ".data"; the end of a row's path this long holds it whole when it is one.
constexpr int kNameTail = 256;
// How far apart a long value is read, so that the bound is looked at while it is walked.
constexpr int kValueStep = 1 << 20;

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

struct Reading {
    std::chrono::steady_clock::time_point deadline;
    SteadyClock clock;
    bool over() const { return clock() > deadline; }
};

// Whether a journal or write-ahead log beside a copy may hold rows the copy itself lacks: a regular file with
// something in it. Looked at by name only, never opened; anything else of that name SQLite would not use.
bool holdsUnreadRows(const fs::path& companion)
{
    struct stat info {};
    return ::lstat(companion.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// The file name at the end of a row's path, read a step at a time so that a huge value neither fills memory nor
// passes the bound unseen; empty when the end holds no short name.
std::optional<std::string> fileNameOfValue(sqlite3_blob* blob, const Reading& reading)
{
    const int size = sqlite3_blob_bytes(blob);
    char byte = 0;
    for (int at = kValueStep; at < size - kNameTail; at += kValueStep) {
        if (reading.over() || sqlite3_blob_read(blob, &byte, 1, at) != SQLITE_OK) return std::nullopt;
    }
    const int length = std::min(size, kNameTail);
    std::string tail(static_cast<std::size_t>(length), '\0');
    if (length > 0 && sqlite3_blob_read(blob, tail.data(), length, size - length) != SQLITE_OK) return std::nullopt;
    const auto slash = tail.rfind('/');
    if (slash == std::string::npos) return length < size ? std::string() : tail;
    return tail.substr(slash + 1);
}

// Which of the wanted payload names the clips of a database copy name, read without writing to it; absent when
// it cannot be read whole (damaged, not a database, no clip table, too slow). Only what is wanted is kept, so a
// copy of any size takes little memory.
std::optional<std::set<std::string>> wantedNamesIn(const fs::path& copy, ReadOnlyDatabaseFile& file,
                                                   const std::set<std::string>& wanted, const Reading& reading)
{
    try {
        SQLite::Database& db = file.database();
        // Closed before the database is.
        std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> value(nullptr, sqlite3_blob_close);
        sqlite3_progress_handler(
            db.getHandle(), 1000, [](void* r) -> int { return static_cast<const Reading*>(r)->over(); },
            const_cast<Reading*>(&reading));
        SQLite::Statement table(db, R"(SELECT "type" FROM "sqlite_schema" WHERE "name" = 'VDClip')");
        if (!table.executeStep() || table.getColumn(0).getString() != "table")
            throw std::runtime_error("no clip table");
        SQLite::Statement rows(db, R"(SELECT "rowid", typeof("dataPath") FROM "VDClip")");
        std::set<std::string> names;
        std::string failure;
        while (failure.empty() && rows.executeStep()) {
            const std::string type = rows.getColumn(1).getString();
            if (type != "text" && type != "blob") continue;
            const sqlite3_int64 row = rows.getColumn(0).getInt64();
            int opened = SQLITE_OK;
            if (value) {
                opened = sqlite3_blob_reopen(value.get(), row);
            } else {
                sqlite3_blob* blob = nullptr;
                opened = sqlite3_blob_open(db.getHandle(), "main", "VDClip", "dataPath", row, 0, &blob);
                value.reset(blob);
            }
            if (opened != SQLITE_OK) {
                failure = sqlite3_errmsg(db.getHandle());
                break;
            }
            const auto name = fileNameOfValue(value.get(), reading);
            if (!name)
                failure = reading.over() ? "reading it takes too long" : "a clip's path cannot be read";
            else if (wanted.count(*name))
                names.insert(*name);
        }
        if (!failure.empty()) throw std::runtime_error(failure);
        return names;
    } catch (const std::exception& e) {
        log.warning("A database copy set aside cannot be read; the clip files it may name are kept ->",
                    copy.string() + ": " + e.what());
        return std::nullopt;
    }
}

// A copy's name and the file it held when looked at (none: gone), so that a copy moved to another name, or a
// name given another file, while the copies are read shows.
struct CopyName {
    fs::path path;
    FileIdentity file;
    mode_t kind = 0;
    bool operator==(const CopyName&) const = default;
};

std::vector<CopyName> lookAtCopies(const fs::path& databaseFile)
{
    std::vector<CopyName> names;
    for (const auto& path : Realm::setAsideCopies(databaseFile)) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) info = {};
        names.push_back({path, {info.st_dev, info.st_ino}, info.st_mode & S_IFMT});
    }
    return names;
}

// The orphans every copy of the database that was set aside still names: a copy brought back needs its files.
// Absent when one of them cannot be read whole, or the copies changed while they were read: then no payload may
// be taken for an orphan. Only plain files are copies: a link, a pipe or a folder of that name is passed over,
// and never read.
std::optional<std::set<std::string>> payloadsOfSetAsideCopies(const fs::path& databaseFile,
                                                              const std::set<std::string>& orphans,
                                                              const SteadyClock& clock)
{
    const auto copies = lookAtCopies(databaseFile);
    const Reading reading{clock() + kCopyReadingTime, clock};
    std::set<std::string> names;
    for (const auto& copy : copies) {
        if (copy.kind == 0) continue;  // gone since the listing
        if (!S_ISREG(copy.kind)) {
            log.warning("Something that is not a plain file is named as a database copy set aside; passed over ->",
                        copy.path.string());
            continue;
        }
        // Opened once and read through that descriptor only: nothing swapped in after the check is read, and no
        // file beside it is opened.
        auto file = ReadOnlyDatabaseFile::open(copy.path);
        if (!file || file.identity() != copy.file) {
            log.warning("A database copy set aside cannot be read; the clip files it may name are kept ->",
                        copy.path.string() + ": " + (file ? "replaced after it was looked at" : file.reason()));
            return std::nullopt;
        }
        for (const char* suffix : {"-wal", "-journal"}) {
            if (!holdsUnreadRows(copy.path.string() + suffix)) continue;
            log.warning(
                "A database copy set aside has a log beside it that is not read; the clip files it may name are "
                "kept ->",
                copy.path.string() + suffix);
            return std::nullopt;
        }
        auto inCopy = wantedNamesIn(copy.path, file, orphans, reading);
        if (!inCopy) return std::nullopt;
        names.insert(inCopy->begin(), inCopy->end());
    }
    if (lookAtCopies(databaseFile) != copies) {
        log.warning(
            "The database copies set aside changed while they were read; the clip files they may name are "
            "kept");
        return std::nullopt;
    }
    return names;
}

}  // namespace

std::shared_ptr<DataCleanService> DataCleanService::make(Options options)
{
    return std::make_shared<DataCleanService>(Passkey{}, std::move(options));
}

DataCleanService::DataCleanService(Passkey, Options options) : options_(std::move(options)) {}

void DataCleanService::startMonitoring()
{
    rx::DisposeBag bag;
    std::weak_ptr<DataCleanService> weak = weak_from_this();
    options_.scheduler
        ->schedulePeriodic(kInterval,
                           [weak] {
                               if (auto self = weak.lock()) self->cleanDatas();
                           })
        .disposed(bag);
    disposeBag_ = std::move(bag);
    options_.scheduler->schedule([weak] {
        if (auto self = weak.lock()) self->removeTemporaries();
    });
}

std::vector<VDClip> DataCleanService::overflowingClips(const std::vector<VDClip>& history, std::int64_t maxHistorySize)
{
    // A size below one would leave nothing to compare with: keep at least the newest clip.
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(1, maxHistorySize));
    if (history.size() <= keep) return {};
    std::vector<std::int64_t> times;
    for (const auto& clip : history) times.push_back(clip.updateTime);
    std::sort(times.begin(), times.end(), std::greater<>());
    const std::int64_t boundary = times[keep - 1];
    std::vector<VDClip> overflowing;
    for (const auto& clip : history)
        if (clip.updateTime < boundary) overflowing.push_back(clip);
    return overflowing;
}

void DataCleanService::cleanDatas()
{
    std::weak_ptr<DataCleanService> weak = weak_from_this();
    const auto database = options_.databaseScheduler ? options_.databaseScheduler : options_.scheduler;
    for (const auto& clipboard : options_.clipboards()) {
        database->schedule([weak, clipboard] {
            if (auto self = weak.lock()) self->cleanDatas(clipboard);
        });
    }
    auto realm = openRealm();
    if (!realm) {
        log.error("The clip files are not cleaned: the database does not open ->", realm.error().what());
    } else {
        try {
            cleanFiles(**realm);
        } catch (const std::exception& e) {
            log.error("The clip files are not cleaned: the database cannot be read ->", e.what());
        }
    }
    removeTemporaries();
    log.verbose("clip datas was cleaned");
}

void DataCleanService::cleanDatas(const VDClipboard& clipboard)
{
    auto realm = openRealm();
    if (!realm) {
        log.error("The clipboard is not trimmed: the database does not open ->", realm.error().what());
        return;
    }
    Realm& r = **realm;
    std::vector<VDClip> deleted;
    try {
        const auto overflowing = overflowingClips(clipboard.clipHistory(r), clipboard.maxHistorySize);
        if (overflowing.empty()) return;
        r.write([&] {
            for (const auto& clip : overflowing) {
                clipboard.removeFromHistory(r, clip.savedHash);
                if (VDClipboard::isInAnyHistory(r, clip.savedHash)) continue;
                VDClip::remove(r, clip.savedHash);
                deleted.push_back(clip);
            }
        });
    } catch (const std::exception& e) {
        log.error("The clipboard is not trimmed ->", e.what());
        return;
    }
    const auto global = options_.globalScheduler ? options_.globalScheduler : options_.scheduler;
    for (const auto& clip : deleted) {
        if (!clip.thumbnailPath.empty() && options_.imageCache) options_.imageCache->removeObject(clip.thumbnailPath);
        if (clip.dataPath.empty()) continue;
        // The row's path is only data: a file elsewhere, or a link out of the folder, stays.
        if (!ClipUtils::isOwnPayload(options_.clipFolder, clip.dataPath)) {
            log.warning("A trimmed clip names a payload outside the clip folder: left in place ->", clip.dataPath);
            continue;
        }
        global->schedule([path = fs::path(clip.dataPath)] { ClipUtils::deleteData(path); });
    }
}

void DataCleanService::cleanFiles(Realm& realm)
{
    std::error_code error;
    fs::directory_iterator entries(options_.clipFolder, error);
    if (error) return;  // no folder yet
    std::set<std::string> live;
    for (const auto& clip : VDClip::objects(realm)) live.insert(fs::path(clip.dataPath).filename().string());
    const auto now = options_.fileNow ? options_.fileNow() : fs::file_time_type::clock::now();
    std::vector<fs::path> orphans;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!isPayloadName(name) || live.count(name) != 0) continue;
        std::error_code statError;
        if (!fs::is_regular_file(fs::symlink_status(entry.path(), statError))) continue;
        const auto written = fs::last_write_time(entry.path(), statError);
        if (statError || now - written < kYoungFileAge) continue;
        orphans.push_back(entry.path());
    }
    if (!orphans.empty()) {
        std::set<std::string> names;
        for (const auto& path : orphans) names.insert(path.filename().string());
        const SteadyClock clock = options_.clock ? options_.clock : [] { return std::chrono::steady_clock::now(); };
        if (const auto kept = payloadsOfSetAsideCopies(realm.configuration().fileURL, names, clock))
            std::erase_if(orphans, [&kept](const fs::path& path) { return kept->count(path.filename().string()); });
        else
            orphans.clear();
    }
    const auto global = options_.globalScheduler ? options_.globalScheduler : options_.scheduler;
    for (const auto& path : orphans) {
        log.verbose("Delete diffence .data files -> " + path.string());
        global->schedule([path] { ClipUtils::deleteData(path); });
    }
    cleanThumbnails(realm);
}

void DataCleanService::removeTemporaries()
{
    std::error_code error;
    fs::directory_iterator entries(options_.clipFolder, error);
    if (error) return;
    const auto now = options_.fileNow ? options_.fileNow() : fs::file_time_type::clock::now();
    const auto global = options_.globalScheduler ? options_.globalScheduler : options_.scheduler;
    for (const auto& entry : entries) {
        if (!ClipUtils::isPayloadTemporaryName(entry.path().filename().string())) continue;
        std::error_code statError;
        if (!fs::is_regular_file(fs::symlink_status(entry.path(), statError))) continue;
        const auto written = fs::last_write_time(entry.path(), statError);
        // A younger one may be a payload being written right now.
        if (statError || now - written < kYoungFileAge) continue;
        log.verbose("Delete a temporary clip file left behind ->", entry.path().string());
        global->schedule([path = entry.path()] { ClipUtils::deleteData(path); });
    }
}

void DataCleanService::cleanThumbnails(Realm& realm)
{
    if (!options_.imageCache) return;
    std::error_code error;
    fs::directory_iterator entries(options_.imageCache->folder(), error);
    if (error) return;
    std::set<std::string> live;
    for (const auto& clip : VDClip::objects(realm))
        if (!clip.thumbnailPath.empty()) live.insert(clip.thumbnailPath + ".png");
    const auto now = options_.fileNow ? options_.fileNow() : fs::file_time_type::clock::now();
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".png") || live.count(name) != 0) continue;
        std::error_code statError;
        if (!fs::is_regular_file(fs::symlink_status(entry.path(), statError))) continue;
        const auto written = fs::last_write_time(entry.path(), statError);
        // A new clip's thumbnail is written before its row reaches the database.
        if (statError || now - written < kYoungFileAge) continue;
        log.verbose("Delete a thumbnail no clip names ->", entry.path().string());
        options_.imageCache->removeObject(name.substr(0, name.size() - 4));
    }
}

RealmExpected<std::shared_ptr<Realm>> DataCleanService::openRealm() const
{
    if (options_.realmConfiguration.fileURL.empty()) return Realm::open();
    return Realm::open(options_.realmConfiguration);
}

}  // namespace vandrel
