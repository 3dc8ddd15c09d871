// The running program's mark: an exclusive lock on one file, held from start-up until the process ends; the
// kernel lets it go when the process dies, so a crash leaves no stale mark. The login-item helper and
// --unremap-capslock ask it whether the program runs.
//
//   InstanceLock lock(paths.lock);
//   if (!lock.tryAcquire()) lock.failure().empty() ? another instance runs : the file cannot be used
//   InstanceLock::isHeldElsewhere(paths.lock)   // the helper's question
//
// The lock is an open file description lock (fcntl F_OFD_SETLK): it belongs to the open, not to the process,
// so two opens in one process exclude each other as two processes do, and it can be asked about (F_OFD_GETLK)
// without being taken. A question therefore never makes a start that tries the lock at that moment give way.
// A start also holds the flock earlier versions marked themselves with, so that neither runs beside the other.
// A question cannot try that one (trying takes it, and a start at that moment would give way), so it looks it up
// in the kernel's table of locks (/proc/locks) within a deadline by the clock. A flock listed there is held. Its
// absence counts only when the table read can be trusted to list every flock held all through the read:
//   - the asker holds a flock of its own (on a file of its own) while it reads, and that flock is listed: a table
//     that is hidden (/dev/null mounted over it), empty or not the kernel's does not list it;
//   - the table is read to its end, which ends a line (a table cut short is not whole);
//   - two passes one after the other read exactly the same, cut in different places. The kernel serves the table
//     in pieces of a page, each starting again at a count of entries: an entry removed ahead between two reads
//     moves a held one past the cut, and that pass misses it; the read that finds the end is such a read too.
//     The second pass stops one read at an entry's end inside a piece of the first, so that no cut but the end is
//     one of both, and an entry lost at a cut of one lies inside a piece of the other. At the end, one of the two
//     passes must have room left in its last piece for another line: there the kernel stopped because the table
//     ended, not because the next entry did not fit;
//   - it lists every process's locks (a PID namespace of its own lists only its own processes').
// Otherwise, or when the table is missing or cannot be read in time, the question cannot tell, and says so
// rather than "not held".
//
// The file lies in a folder only the user can reach (InstanceChannel::Paths). It is never followed through a
// symbolic link: one found in its place is removed and the file made anew. Anything else that is not a plain
// file there (a folder, a pipe) makes the lock unusable, with a reason. A question changes nothing there: a
// link, a missing file or anything but a plain file holds no lock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {

// A file as the table of locks names it.
struct FlockMark {
    dev_t device = 0;
    ino_t inode = 0;
};

// The kernel's table of locks as a question reads it.
struct LockTable {
    // Puts the next piece of the table into the buffer: its size, 0 at the table's end, -1 when it cannot be read.
    std::function<long(char* buffer, std::size_t size)> read;
    // Starts the table over for another pass; false when it cannot. Null: one pass only.
    std::function<bool()> restart;
    // The most one read gives: a piece of the table (the kernel's: a page, or twice as much and so on once one entry
    // needed more), of whole entries. Asked for less, a read stops there and the next gives the rest first.
    std::size_t pieceBytes = 4096;
    // False when the table may leave out locks of other processes (a PID namespace of its own).
    bool complete = true;
    // The file the asker holds a flock on while the table is read; absent: it holds none, and the table is not
    // trusted to be whole.
    std::optional<FlockMark> own;
};

// What a question found about an earlier version's flock.
enum class FlockSeen { none, held, cannotTell };

// How a question looks up flocks: by when, on which clock, in which table.
struct FlockQuestion {
    std::chrono::steady_clock::time_point deadline;
    // Null: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // Opens the table; absent when it cannot be read. Null: /proc/locks.
    std::function<std::optional<LockTable>()> table;

    std::chrono::steady_clock::time_point now() const { return clock ? clock() : std::chrono::steady_clock::now(); }
};

class InstanceLock {
public:
    explicit InstanceLock(std::filesystem::path path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object holds the lock now (also when it held it already). False when another holds it,
    // or when the file cannot be used (failure() says why).
    bool tryAcquire();
    bool isHeld() const { return fd_ >= 0; }
    void release();
    const std::filesystem::path& path() const { return path_; }
    // Why the latest tryAcquire() could not use the file; empty when it could.
    const std::string& failure() const { return failure_; }

    // True when some open of the file other than the caller's own holds the lock, or an earlier version's flock
    // is seen (within 2.5 s). Never takes either.
    static bool isHeldElsewhere(const std::filesystem::path& path);
    // True when some open of the file other than the caller's own holds the lock. Never takes it.
    static bool isLockedElsewhere(const std::filesystem::path& path);
    // Whether an earlier version's flock is held on any of the files, from the table of locks read by the
    // deadline: held as soon as one is listed; none only when a pass can be trusted (above); cannot tell
    // otherwise. Files missing or not plain hold none.
    static FlockSeen flockOn(const std::vector<std::filesystem::path>& paths, const FlockQuestion& question);
    // The kernel's table of locks, with a flock of the asker's own held for as long as the table is kept; absent
    // when either cannot be had.
    static std::optional<LockTable> kernelLockTable();

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::string failure_;
};

}  // namespace vandrel
