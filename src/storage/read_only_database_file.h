// Reading an SQLite database file whose name the program does not trust (a copy set aside as unusable, in a
// folder somebody else may write to) as that one fixed file.
//
// The name is opened once, without following a link and without an open that could block (O_NOFOLLOW,
// O_NONBLOCK), and the open descriptor is checked to be a regular file. SQLite then reads that descriptor and
// nothing else: no journal, write-ahead log, shared-memory index or temporary file is looked for or opened,
// nothing is locked or written, and a name swapped after the check is never seen. What the file's own journal
// or log still holds is therefore not read; a caller that must know all of it looks at those names itself.
//
//   auto file = ReadOnlyDatabaseFile::open(copy);
//   if (!file) log.warning("the copy is not read ->", copy.string() + ": " + file.reason());
//   SQLite::Statement rows(file.database(), "SELECT ...");
//
// One connection, used by one thread at a time; opening is thread-safe.
#pragma once

#include <SQLiteCpp/Database.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vandrel {

// Which file a name led to: equal for the same file under any name.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

class ReadOnlyDatabaseFile {
public:
    // Refuses anything but a regular file: a link, pipe, device, socket or folder is never read.
    static ReadOnlyDatabaseFile open(const std::filesystem::path& path);

    ReadOnlyDatabaseFile(ReadOnlyDatabaseFile&&) noexcept;
    ReadOnlyDatabaseFile& operator=(ReadOnlyDatabaseFile&&) = delete;
    ~ReadOnlyDatabaseFile();

    explicit operator bool() const { return database_ != nullptr; }
    // Why the file is not open, in words fit for a log line; empty when it is.
    const std::string& reason() const { return reason_; }
    // The file that is read; only when open.
    FileIdentity identity() const { return identity_; }
    // The read-only connection; only when open.
    SQLite::Database& database() { return *database_; }

private:
    explicit ReadOnlyDatabaseFile(std::string reason);
    void close();

    std::string reason_;
    FileIdentity identity_;
    int fd_ = -1;
    // Closed before the descriptor it reads.
    std::unique_ptr<SQLite::Database> database_;
};

}  // namespace vandrel
