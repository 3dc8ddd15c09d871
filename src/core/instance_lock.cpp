#include "core/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

namespace {

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// A write lock over the whole file, for F_OFD_SETLK and F_OFD_GETLK (l_pid must be 0).
struct flock wholeFile()
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

// The file's descriptor when it is a plain file; -1 with the reason otherwise.
int plainFileOrClose(int fd, const std::filesystem::path& path, std::string& failure)
{
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) return fd;
    failure = path.string() + ": not a plain file";
    ::close(fd);
    return -1;
}

// The lock file opened for the lock, made when missing, or -1 with the reason. O_NONBLOCK: a pipe put in its
// place must not hold the start up.
int openLockFile(const std::filesystem::path& path, std::string& failure)
{
    constexpr int flags = O_RDWR | O_CREAT | kOpenFlags;
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == ELOOP) {
        // A link where the lock belongs: the link goes, what it points to stays untouched.
        ::unlink(path.c_str());
        fd = ::open(path.c_str(), flags, 0600);
    }
    if (fd < 0) {
        failure = path.string() + ": " + std::strerror(errno);
        return -1;
    }
    return plainFileOrClose(fd, path, failure);
}

// Versions before this one marked themselves with flock on the same file, and one of them may still run after
// an upgrade. Where flock is the kernel's own, it does not meet the open's lock, so a start holds both and
// gives way to an earlier version that holds the flock. Network file systems carry flock over as a record lock,
// which would meet the start's own lock; the files there are new ones no earlier version used.
bool earlierVersionHolds(int fd)
{
    constexpr long kNetworkFileSystems[] = {0x6969 /* NFS */, 0x517B /* SMB */, static_cast<long>(0xFF534D42),
                                            static_cast<long>(0xFE534D42) /* CIFS, SMB2 */};
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return false;
    for (const long type : kNetworkFileSystems)
        if (static_cast<long>(info.f_type) == type) return false;
    return ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// The device the kernel's table of locks names the file's by: its file system's own, which is not always the one
// stat() gives (btrfs gives each subvolume a number of its own).
dev_t lockTableDevice(int fd, dev_t statDevice)
{
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &info) != 0 || !(info.stx_mask & STATX_MNT_ID)) return statDevice;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream words(line);
        unsigned long long id = 0, parent = 0;
        unsigned major = 0, minor = 0;
        char colon = 0;
        if (words >> id >> parent >> major >> colon >> minor && id == info.stx_mnt_id && colon == ':')
            return makedev(major, minor);
    }
    return statDevice;
}

// A lock file as the table of locks names it.
struct Wanted {
    int fd = -1;
    ino_t inode = 0;
    dev_t device = 0;
    std::optional<dev_t> tableDevice;  // looked up once a line names the inode under another device
};

// Whether one line of the table lists a flock held on a wanted file.
bool listsFlockOn(std::string_view line, std::vector<Wanted>& wanted)
{
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953972 0 EOF"; a process waiting for it is listed with "->" second.
    std::array<std::string_view, 6> words;
    std::size_t count = 0;
    for (std::size_t at = 0; count < words.size();) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos) break;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        words[count++] = line.substr(at, end - at);
        at = end;
    }
    if (count < words.size() || words[1] != "FLOCK") return false;
    const std::string_view file = words[5];
    const auto first = file.find(':'), second = file.find(':', first + 1);
    if (second == std::string_view::npos) return false;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    const auto number = [](std::string_view text, auto& value, int base) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
        return error == std::errc() && end == text.data() + text.size();
    };
    if (!number(file.substr(second + 1), inode, 10) || !number(file.substr(0, first), major, 16) ||
        !number(file.substr(first + 1, second - first - 1), minor, 16))
        return false;
    const dev_t device = makedev(major, minor);
    for (auto& w : wanted) {
        if (inode != w.inode) continue;
        if (device == w.device) return true;
        if (!w.tableDevice) w.tableDevice = lockTableDevice(w.fd, w.device);
        if (device == *w.tableDevice) return true;
    }
    return false;
}

// The initial PID namespace's fixed number: a table read from elsewhere leaves out the locks of processes outside.
constexpr ino_t kInitialPidNamespace = 0xEFFFFFFC;

// Longer than any line the kernel writes for one lock (a lock others wait for is an entry of several lines).
constexpr std::size_t kLongestLockLine = 160;

// What one pass over the table found.
struct Pass {
    bool held = false;        // a wanted file's flock is listed
    bool unfinished = false;  // unreadable, or the deadline came first
    bool listsOwn = false;    // the asker's own flock is listed
    bool cut = false;         // the table ends inside a line
    bool shifted = false;     // one read stopped short, at an entry's end in the pass before
    int pieces = 0;
    std::uint64_t digest = 0xcbf29ce484222325ULL;  // FNV-1a of every byte, in order
    std::vector<std::size_t> cuts;                 // where each piece but the first starts, in bytes
    std::size_t lastPiece = 0, largestPiece = 0;
    std::size_t innerEntryEnd = 0;  // an entry's end inside a piece, near its middle, where the next pass cuts; 0: none
};

// Whether the line at the start of text is another lock's waiting for the entry before ("7: -> FLOCK ..."): the
// kernel gives an entry whole, its waiters with it.
bool startsWaiter(std::string_view text)
{
    text = text.substr(0, text.find('\n'));
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const auto word = text.find_first_not_of(' ', colon + 1);
    return word != std::string_view::npos && text.substr(word).starts_with("->");
}

// An entry's end inside the piece at offset, the first at or past its middle where there is one; 0 in a piece of
// one entry.
std::size_t entryEndInside(std::string_view piece, std::size_t offset)
{
    std::size_t found = 0;
    for (auto end = piece.find('\n'); end != std::string_view::npos && end + 1 < piece.size();
         end = piece.find('\n', end + 1)) {
        if (startsWaiter(piece.substr(end + 1))) continue;
        found = offset + end + 1;
        if (end + 1 >= piece.size() / 2) break;
    }
    return found;
}

// One pass from where the table stands to its end, in big reads, the one that would pass shiftAt (unless 0)
// stopping there; the clock is looked at before every read, as the kernel may take long for each. A line longer
// than any the kernel writes is passed over, so memory stays bounded whatever the table holds.
Pass readPass(LockTable& table, std::vector<Wanted>& wanted, std::vector<Wanted>& own, const FlockQuestion& question,
              std::vector<char>& buffer, std::size_t shiftAt)
{
    constexpr std::size_t kLongestLine = 4096;
    Pass pass;
    pass.shifted = shiftAt > 0;
    std::string partial;
    bool overlong = false;
    std::size_t offset = 0;
    const auto look = [&](std::string_view line) {
        if (listsFlockOn(line, wanted)) pass.held = true;
        if (!pass.listsOwn && listsFlockOn(line, own)) pass.listsOwn = true;
    };
    for (;;) {
        if (question.now() >= question.deadline) {
            pass.unfinished = true;
            return pass;
        }
        const std::size_t wantedBytes = offset < shiftAt ? std::min(buffer.size(), shiftAt - offset) : buffer.size();
        const long n = table.read(buffer.data(), wantedBytes);
        if (n < 0) {
            pass.unfinished = true;
            return pass;
        }
        if (n == 0) break;
        ++pass.pieces;
        std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
        if (offset > 0) pass.cuts.push_back(offset);
        pass.lastPiece = bytes.size();
        pass.largestPiece = std::max(pass.largestPiece, bytes.size());
        if (!pass.innerEntryEnd) pass.innerEntryEnd = entryEndInside(bytes, offset);
        offset += bytes.size();
        for (const char c : bytes) pass.digest = (pass.digest ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos; bytes.remove_prefix(end + 1)) {
            if (!overlong) look(partial.empty() ? bytes.substr(0, end) : partial.append(bytes.substr(0, end)));
            if (pass.held) return pass;
            partial.clear();
            overlong = false;
        }
        if (overlong || partial.size() + bytes.size() > kLongestLine) {
            overlong = true;
            partial.clear();
        } else {
            partial.append(bytes);
        }
    }
    // What follows the last newline is a line cut short: not looked at, and the table is not whole.
    pass.cut = overlong || !partial.empty();
    return pass;
}

// Whether two passes that read the same can be trusted to list every flock held all through them. A change
// between two reads of a pass can move the entry that would have come next past the cut between them; so no cut
// but the table's end may be one of both passes, and in one of them the read that gave the end left room for
// another line: the kernel stopped there because the table ended, not because the next line did not fit.
bool readAlike(const Pass& a, const Pass& b, std::size_t pieceBytes)
{
    std::vector<std::size_t> shared;
    std::ranges::set_intersection(a.cuts, b.cuts, std::back_inserter(shared));
    // The kernel gives a piece of a page, or of twice as much, and so on, once one entry needed more.
    std::size_t room = std::max<std::size_t>(pieceBytes, 1);
    while (room < std::max(a.largestPiece, b.largestPiece)) room *= 2;
    return shared.empty() && std::min(a.lastPiece, b.lastPiece) + kLongestLockLine <= room;
}

}  // namespace

std::optional<LockTable> InstanceLock::kernelLockTable()
{
    // The asker's own flock, on a file nobody else can open, listed in the table for as long as the table is kept.
    struct Files {
        int mark = -1, table = -1;
        ~Files()
        {
            if (table >= 0) ::close(table);
            if (mark >= 0) ::close(mark);
        }
    };
    auto files = std::make_shared<Files>();
    files->mark = ::memfd_create("vandrel-lock-question", MFD_CLOEXEC);
    struct stat mark {};
    if (files->mark < 0 || ::flock(files->mark, LOCK_EX | LOCK_NB) != 0 || ::fstat(files->mark, &mark) != 0)
        return std::nullopt;
    files->table = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (files->table < 0) return std::nullopt;
    struct stat space {};
    LockTable table;
    table.complete = ::stat("/proc/self/ns/pid", &space) == 0 && space.st_ino == kInitialPidNamespace;
    table.own = FlockMark{mark.st_dev, mark.st_ino};
    table.read = [files](char* buffer, std::size_t size) -> long {
        for (;;) {
            const ssize_t n = ::read(files->table, buffer, size);
            if (n >= 0 || errno != EINTR) return n;
        }
    };
    table.restart = [files] { return ::lseek(files->table, 0, SEEK_SET) == 0; };
    table.pieceBytes = static_cast<std::size_t>(std::max(::sysconf(_SC_PAGESIZE), 1L));
    return table;
}

FlockSeen InstanceLock::flockOn(const std::vector<std::filesystem::path>& paths, const FlockQuestion& question)
{
    std::vector<Wanted> wanted;
    struct Closer {
        std::vector<Wanted>& files;
        ~Closer()
        {
            for (const auto& w : files) ::close(w.fd);
        }
    } closer{wanted};
    for (const auto& path : paths) {
        std::string failure;
        int fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
        if (fd < 0 || (fd = plainFileOrClose(fd, path, failure)) < 0) continue;
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            ::close(fd);
            continue;
        }
        wanted.push_back({fd, info.st_ino, info.st_dev, std::nullopt});
    }
    if (wanted.empty()) return FlockSeen::none;
    if (question.now() >= question.deadline) return FlockSeen::cannotTell;
    auto table = question.table ? question.table() : kernelLockTable();
    if (!table || !table->read) return FlockSeen::cannotTell;
    std::vector<Wanted> own;
    if (table->own) own.push_back({-1, table->own->inode, table->own->device, table->own->device});
    std::vector<char> buffer(1 << 20);
    std::optional<Pass> previous;
    for (bool first = true;; first = false) {
        if (!first && (!table->restart || !table->restart())) return FlockSeen::cannotTell;
        // Every other pass is cut elsewhere: one of its reads stops at an entry's end inside a piece of the one before.
        const std::size_t shiftAt = previous && !previous->shifted ? previous->innerEntryEnd : 0;
        Pass pass = readPass(*table, wanted, own, question, buffer, shiftAt);
        if (pass.held) return FlockSeen::held;
        if (pass.unfinished || pass.cut || !table->complete) return FlockSeen::cannotTell;
        // Read the same twice, cut apart: no held flock was moved past a cut. A pass of one piece is no exception:
        // the read that finds the end is another moment, and a change before it can move the entry that would
        // have followed the piece past the end. The same table is cut the same way again: no further pass helps.
        if (pass.listsOwn && previous && pass.digest == previous->digest)
            return readAlike(pass, *previous, table->pieceBytes) ? FlockSeen::none : FlockSeen::cannotTell;
        // In one piece without the asker's flock, it is not the whole table; in several, a change between pieces
        // may have moved the asker's flock past a cut, and another pass may find it.
        if (!pass.listsOwn && pass.pieces <= 1) return FlockSeen::cannotTell;
        previous = std::move(pass);
    }
}

InstanceLock::InstanceLock(std::filesystem::path path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock()
{
    release();
}

void InstanceLock::release()
{
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor of the open lets the lock go
    fd_ = -1;
}

bool InstanceLock::tryAcquire()
{
    if (fd_ >= 0) return true;
    failure_.clear();
    if (path_.empty()) {
        failure_ = "no private folder for the instance lock";
        return false;
    }
    const int fd = openLockFile(path_, failure_);
    if (fd < 0) return false;
    struct flock lock = wholeFile();
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EAGAIN && errno != EACCES) failure_ = path_.string() + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (earlierVersionHolds(fd)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool InstanceLock::isLockedElsewhere(const std::filesystem::path& path)
{
    if (path.empty()) return false;
    // Read only and never made: a question leaves the folder as it found it. A link or a missing file holds
    // no lock of an instance.
    std::string failure;
    int fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
    if (fd < 0 || (fd = plainFileOrClose(fd, path, failure)) < 0) return false;
    struct flock lock = wholeFile();
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

bool InstanceLock::isHeldElsewhere(const std::filesystem::path& path)
{
    constexpr std::chrono::milliseconds kWithin{2500};
    return isLockedElsewhere(path) ||
           flockOn({path}, {std::chrono::steady_clock::now() + kWithin, nullptr, nullptr}) == FlockSeen::held;
}

}  // namespace vandrel
