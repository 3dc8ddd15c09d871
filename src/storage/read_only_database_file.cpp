#include "storage/read_only_database_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/checked_file.h"

namespace vandrel {

namespace {

// SQLite is handed "<kPrefix><descriptor>" on a file system of its own that serves only that descriptor.
constexpr const char* kVfsName = "vandrel-read-only-descriptor";
constexpr std::string_view kPrefix = "/descriptor/";

struct DescriptorFile {
    sqlite3_file base;
    int fd;
};

int descriptorOf(sqlite3_file* file)
{
    return reinterpret_cast<DescriptorFile*>(file)->fd;
}

// The descriptor belongs to ReadOnlyDatabaseFile, which closes it after the connection.
int closeFile(sqlite3_file*)
{
    return SQLITE_OK;
}

int readFile(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    auto* out = static_cast<char*>(buffer);
    int done = 0;
    while (done < amount) {
        const ssize_t n = ::pread(descriptorOf(file), out + done, static_cast<std::size_t>(amount - done),
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SQLITE_IOERR_READ;
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    if (done == amount) return SQLITE_OK;
    // SQLite expects the rest zeroed on a short read.
    std::memset(out + done, 0, static_cast<std::size_t>(amount - done));
    return SQLITE_IOERR_SHORT_READ;
}

int fileSize(sqlite3_file* file, sqlite3_int64* size)
{
    struct stat info {};
    if (::fstat(descriptorOf(file), &info) != 0) return SQLITE_IOERR_FSTAT;
    *size = info.st_size;
    return SQLITE_OK;
}

// Version 1: no shared memory, no memory mapping. Nobody else reaches the file through this connection, so there
// is nothing to lock against; immutable: SQLite neither locks nor looks for a journal or a write-ahead log, and
// opens the file read-only.
const sqlite3_io_methods kMethods = {
    .iVersion = 1,
    .xClose = closeFile,
    .xRead = readFile,
    .xWrite = [](sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; },
    .xTruncate = [](sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; },
    .xSync = [](sqlite3_file*, int) { return SQLITE_OK; },
    .xFileSize = fileSize,
    .xLock = [](sqlite3_file*, int) { return SQLITE_OK; },
    .xUnlock = [](sqlite3_file*, int) { return SQLITE_OK; },
    .xCheckReservedLock =
        [](sqlite3_file*, int* reserved) {
            *reserved = 0;
            return SQLITE_OK;
        },
    .xFileControl = [](sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; },
    .xSectorSize = [](sqlite3_file*) { return 4096; },
    .xDeviceCharacteristics = [](sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE; },
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

int openFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    file->pMethods = nullptr;
    // Only the database itself: a journal, a log or a temporary file is never opened.
    if ((flags & SQLITE_OPEN_MAIN_DB) == 0 || name == nullptr) return SQLITE_CANTOPEN;
    const std::string_view text(name);
    if (!text.starts_with(kPrefix)) return SQLITE_CANTOPEN;
    int fd = -1;
    const auto digits = text.substr(kPrefix.size());
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() || fd < 0) return SQLITE_CANTOPEN;
    reinterpret_cast<DescriptorFile*>(file)->fd = fd;
    file->pMethods = &kMethods;
    if (outFlags) *outFlags = SQLITE_OPEN_READONLY;
    return SQLITE_OK;
}

int refuseDelete(sqlite3_vfs*, const char*, int)
{
    return SQLITE_IOERR_DELETE;
}

// No other file exists here: no hot journal, no log.
int nothingExists(sqlite3_vfs*, const char*, int, int* exists)
{
    *exists = 0;
    return SQLITE_OK;
}

int nameAsGiven(sqlite3_vfs*, const char* name, int size, char* out)
{
    sqlite3_snprintf(size, out, "%s", name);
    return SQLITE_OK;
}

sqlite3_vfs* vfs()
{
    static sqlite3_vfs instance;
    static std::once_flag registered;
    std::call_once(registered, [] {
        // Time, randomness and sleeping come from the default file system; every file operation is ours.
        const sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        instance = *base;
        instance.iVersion = std::min(base->iVersion, 2);
        instance.szOsFile = sizeof(DescriptorFile);
        instance.pNext = nullptr;
        instance.zName = kVfsName;
        instance.pAppData = nullptr;
        instance.xOpen = openFile;
        instance.xDelete = refuseDelete;
        instance.xAccess = nothingExists;
        instance.xFullPathname = nameAsGiven;
        sqlite3_vfs_register(&instance, 0);
    });
    return &instance;
}

}  // namespace

ReadOnlyDatabaseFile::ReadOnlyDatabaseFile(std::string reason) : reason_(std::move(reason)) {}

ReadOnlyDatabaseFile::ReadOnlyDatabaseFile(ReadOnlyDatabaseFile&& other) noexcept
    : reason_(std::move(other.reason_)),
      identity_(other.identity_),
      fd_(std::exchange(other.fd_, -1)),
      database_(std::move(other.database_))
{
}

ReadOnlyDatabaseFile::~ReadOnlyDatabaseFile()
{
    close();
}

void ReadOnlyDatabaseFile::close()
{
    database_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

ReadOnlyDatabaseFile ReadOnlyDatabaseFile::open(const std::filesystem::path& path)
{
    // A look before opening: opening a device can act on it. What is opened is checked again below.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return ReadOnlyDatabaseFile(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return ReadOnlyDatabaseFile(CheckedFile::kindText(info.st_mode));
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return ReadOnlyDatabaseFile(errno == ELOOP ? CheckedFile::kindText(S_IFLNK) : std::strerror(errno));
    ReadOnlyDatabaseFile file{std::string()};
    file.fd_ = fd;
    // What was opened may have been swapped in after the look.
    if (::fstat(fd, &info) != 0) return ReadOnlyDatabaseFile(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return ReadOnlyDatabaseFile(CheckedFile::kindText(info.st_mode));
    file.identity_ = {info.st_dev, info.st_ino};
    try {
        file.database_ = std::make_unique<SQLite::Database>(std::string(kPrefix) + std::to_string(fd),
                                                            SQLite::OPEN_READONLY, 0, vfs()->zName);
        // Sorting and the like stay in memory: the file system here opens no temporary file.
        file.database_->exec("PRAGMA temp_store = MEMORY");
    } catch (const std::exception& e) {
        return ReadOnlyDatabaseFile(e.what());
    }
    return file;
}

}  // namespace vandrel
