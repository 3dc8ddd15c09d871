// The clip cleaner on a private store with virtual time: which clips a history sheds, rows shared between
// boards, and which files of the clip folder go.
#include "clip/data_clean_service.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "clip/clip_rig.h"
#include "core/log_capture.h"

namespace vandrel::test {
namespace {

using Clock = fs::file_time_type::clock;

std::vector<std::int64_t> timesOf(const std::vector<VDClip>& clips)
{
    std::vector<std::int64_t> times;
    for (const auto& clip : clips) times.push_back(clip.updateTime);
    return times;
}

std::vector<VDClip> historyAt(std::initializer_list<std::int64_t> times)
{
    std::vector<VDClip> history;
    for (const auto t : times) {
        VDClip clip;
        clip.savedHash = "clip" + std::to_string(history.size());
        clip.updateTime = t;
        history.push_back(clip);
    }
    return history;
}

TEST(DataCleanServiceTest, KeepsTheNewestClipsAndEveryClipOfTheBoundarySecond)
{
    using D = DataCleanService;
    EXPECT_EQ(timesOf(D::overflowingClips(historyAt({10, 20, 20, 30}), 3)), std::vector<std::int64_t>{10});
    EXPECT_EQ(timesOf(D::overflowingClips(historyAt({10, 20, 20, 20}), 3)), std::vector<std::int64_t>{10});
    EXPECT_TRUE(D::overflowingClips(historyAt({20, 20, 20, 20}), 3).empty());
    EXPECT_TRUE(D::overflowingClips(historyAt({10, 20, 30}), 3).empty());
    // Out of order, as a history may be after clock changes.
    EXPECT_EQ(timesOf(D::overflowingClips(historyAt({30, 10, 25, 5}), 2)), (std::vector<std::int64_t>{10, 5}));
    // A size below one keeps the newest clip.
    EXPECT_EQ(timesOf(D::overflowingClips(historyAt({10, 20}), 0)), std::vector<std::int64_t>{10});
    EXPECT_EQ(timesOf(D::overflowingClips(historyAt({10, 20}), -4)), std::vector<std::int64_t>{10});
}

struct CleanRig {
    ClipRig rig{false};
    fs::file_time_type fileNow = Clock::now();
    // Each look at the cleaner's clock moves it on by tick.
    std::chrono::steady_clock::time_point steadyNow;
    std::chrono::steady_clock::duration tick{};
    // Hears each look at the cleaner's clock, counted from 1.
    std::function<void(int)> onClockLook;
    int clockLooks = 0;
    std::shared_ptr<DataCleanService> cleaner;
    std::vector<VDClipboard> boards{{0, 3}, {1, 3}, {2, 3}};
    ScopedLogCapture logged;

    CleanRig()
    {
        DataCleanService::Options o;
        o.scheduler = rig.clock;
        o.clipboards = [this] { return boards; };
        o.clipFolder = rig.clipFolder();
        o.imageCache = rig.images;
        o.fileNow = [this] { return fileNow; };
        o.clock = [this] {
            if (onClockLook) onClockLook(++clockLooks);
            return steadyNow += tick;
        };
        cleaner = DataCleanService::make(o);
        Realm& r = rig.realm();
        r.write([&] {
            for (const auto& b : boards) VDClipboard::add(r, b);
        });
    }

    // A clip with a payload file, written long ago.
    VDClip clip(const std::string& key, std::int64_t time)
    {
        VDClip c;
        c.savedHash = key;
        c.updateTime = time;
        c.dataPath = (rig.clipFolder() / (upperUuid() + ".data")).string();
        c.thumbnailPath = key;
        writeFile(c.dataPath, std::chrono::hours(1));
        return c;
    }

    void append(std::int64_t board, const VDClip& c)
    {
        Realm& r = rig.realm();
        r.write([&] { VDClipboard{board, 3}.appendToHistory(r, c); });
    }

    void writeFile(const fs::path& path, Clock::duration age)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "payload";
        fs::last_write_time(path, fileNow - age);
    }

    static std::string upperUuid()
    {
        static int n = 0;
        char text[40];
        std::snprintf(text, sizeof text, "0000%04X-1111-2222-3333-44445555AAAA", ++n);
        return text;
    }

    std::vector<std::string> keys(std::int64_t board)
    {
        std::vector<std::string> out;
        for (const auto& c : VDClipboard{board, 3}.clipHistory(rig.realm())) out.push_back(c.savedHash);
        return out;
    }
};

TEST(DataCleanServiceTest, TrimsEachBoardAndDeletesARowOnlyWhenNoBoardHoldsIt)
{
    CleanRig c;
    const auto shared = c.clip("shared", 10);
    c.append(1, shared);
    for (int i = 0; i < 3; ++i) c.append(1, c.clip("one" + std::to_string(i), 20 + i));
    c.append(2, shared);  // with overwriting on, the same row is in board 2 too
    const auto gone = c.clip("old", 5);
    c.append(0, gone);
    for (int i = 0; i < 3; ++i) c.append(0, c.clip("sys" + std::to_string(i), 20 + i));

    c.cleaner->cleanDatas();
    c.rig.advance(1);
    EXPECT_EQ(c.keys(1), (std::vector<std::string>{"one0", "one1", "one2"}));
    EXPECT_EQ(c.keys(2), std::vector<std::string>{"shared"});
    EXPECT_TRUE(VDClip::object(c.rig.realm(), "shared"));
    EXPECT_TRUE(fs::exists(shared.dataPath));
    EXPECT_EQ(c.keys(0), (std::vector<std::string>{"sys0", "sys1", "sys2"}));
    EXPECT_FALSE(VDClip::object(c.rig.realm(), "old"));
    EXPECT_FALSE(fs::exists(gone.dataPath));
}

// A row's payload path is data: a trimmed clip naming a file outside the clip folder, or a link in it that
// points out, leaves that file in place.
TEST(DataCleanServiceTest, ATrimmedClipNamingAFileOutsideTheFolderLeavesIt)
{
    CleanRig c;
    const fs::path outside = c.rig.folder / "elsewhere" / (CleanRig::upperUuid() + ".data");
    c.writeFile(outside, std::chrono::hours(1));
    const fs::path link = c.rig.clipFolder() / (CleanRig::upperUuid() + ".data");
    fs::create_directories(link.parent_path());
    fs::create_symlink(outside, link);
    auto hostile = c.clip("hostile", 1);
    hostile.dataPath = outside.string();
    auto linked = c.clip("linked", 2);
    fs::remove(linked.dataPath);
    linked.dataPath = link.string();
    c.append(0, hostile);
    c.append(0, linked);
    for (int i = 0; i < 3; ++i) c.append(0, c.clip("new" + std::to_string(i), 20 + i));

    c.cleaner->cleanDatas();
    c.rig.advance(1);
    EXPECT_EQ(c.keys(0), (std::vector<std::string>{"new0", "new1", "new2"}));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
}

TEST(DataCleanServiceTest, DeletesOnlyOldStrayPayloadFiles)
{
    CleanRig c;
    const auto live = c.clip("live", 10);
    c.append(0, live);
    const fs::path folder = c.rig.clipFolder();
    const fs::path stray = folder / (CleanRig::upperUuid() + ".data");
    const fs::path young = folder / (CleanRig::upperUuid() + ".data");
    const fs::path lower = folder / "0000abcd-1111-2222-3333-44445555aaaa.data";
    const fs::path foreign = folder / "notes.txt";
    const fs::path nearMiss = folder / (CleanRig::upperUuid() + ".data.bak");
    const fs::path subfolder = folder / (CleanRig::upperUuid() + ".data");
    // Temporary files of payloads being written, left by a kill, and a name that is none.
    const fs::path temporary = folder / (CleanRig::upperUuid() + ".data.a1B2c3");
    const fs::path youngTemporary = folder / (CleanRig::upperUuid() + ".data.Zz9yY8");
    const fs::path notTemporary = folder / (CleanRig::upperUuid() + ".data.a1B2c3d");
    c.writeFile(temporary, std::chrono::minutes(5));
    c.writeFile(youngTemporary, std::chrono::seconds(30));
    c.writeFile(notTemporary, std::chrono::hours(5));
    c.writeFile(stray, std::chrono::minutes(5));
    c.writeFile(young, std::chrono::seconds(30));
    c.writeFile(lower, std::chrono::minutes(5));
    c.writeFile(foreign, std::chrono::hours(5));
    c.writeFile(nearMiss, std::chrono::hours(5));
    fs::create_directories(subfolder / "inside");

    // Temporary files go at start already, the rest with the first pass.
    c.cleaner->startMonitoring();
    c.rig.advance(1);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_TRUE(fs::exists(stray));
    c.cleaner->cleanDatas();
    c.rig.advance(1);
    EXPECT_FALSE(fs::exists(stray));
    EXPECT_FALSE(fs::exists(lower));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(live.dataPath));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(nearMiss));
    EXPECT_TRUE(fs::exists(subfolder / "inside"));
    EXPECT_TRUE(fs::exists(youngTemporary));
    EXPECT_TRUE(fs::exists(notTemporary));

    c.fileNow += std::chrono::minutes(1);
    c.cleaner->cleanDatas();
    c.rig.advance(1);
    EXPECT_FALSE(fs::exists(young));
    EXPECT_FALSE(fs::exists(youngTemporary));
}

// A database set aside as unusable can be brought back whole while it exists: the payloads it names stay, and
// while one cannot be read whole no payload goes at all. Whatever takes a copy's name or lies beside it, a pass
// ends within its bound and loses no payload a readable copy names.
TEST(DataCleanServiceTest, PayloadsADatabaseSetAsideNamesStayAndAnUnreadableOneKeepsThemAll)
{
    const auto fifo = [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
    struct Case {
        const char* what;
        std::function<void(CleanRig&, const fs::path& copy)> arrange;
        bool namedStays;
        bool orphanGoes;
        int swapAtLook = 0;  // the copy moves to another copy's name, a pipe in its place, at this look at the clock
    };
    const std::vector<Case> cases = {
        {"no copy", [](CleanRig&, const fs::path& copy) { fs::remove(copy); }, false, true},
        {"a readable copy, and pipes (and a link to one) named as copies, as its journal and as its log",
         [&](CleanRig&, const fs::path& copy) {
             for (const char* suffix : {"-2", "-journal", "-wal"}) fifo(copy.string() + suffix);
             fs::create_symlink(copy.string() + "-2", copy.string() + "-3");
         },
         true, true},
        {"the copy swapped for a pipe after it was listed", {}, true, false, 1},
        {"the copy swapped for a pipe while it is read", {}, true, false, 2},
        {"a reading slower than its bound", [](CleanRig& c, const fs::path&) { c.tick = std::chrono::seconds(10); },
         true, false},
        {"a copy that is not a database",
         [](CleanRig&, const fs::path& copy) { std::ofstream(copy.string() + "-1") << "not a database"; }, true, false},
        {"a log beside the copy that may hold rows",
         [](CleanRig&, const fs::path& copy) { std::ofstream(copy.string() + "-wal") << "frames"; }, true, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        CleanRig c;
        const auto payload = [&] {
            const fs::path path = c.rig.clipFolder() / (CleanRig::upperUuid() + ".data");
            c.writeFile(path, std::chrono::minutes(5));
            return path;
        };
        const fs::path named = payload();
        const fs::path orphan = payload();
        const fs::path copy = c.rig.folder / "default.realm.corrupt-20240102-030405";
        // Set aside from a database in write-ahead mode, as ours are. Among rows of every kind: no path, a number,
        // a path with no name, and one far longer than a name.
        SQLite::Database(copy, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
            .exec(R"(PRAGMA journal_mode = WAL; CREATE TABLE "VDClip" ("dataPath");
                     INSERT INTO "VDClip" VALUES (NULL), (7), ('/old/');
                     WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
                     INSERT INTO "VDClip" SELECT 'other' || i FROM n;
                     INSERT INTO "VDClip" VALUES (zeroblob(3000000) || '/x'), ('/old/)" +
                  named.filename().string() + "')");
        if (row.arrange) row.arrange(c, copy);
        c.onClockLook = [&, copy](int look) {
            if (look != row.swapAtLook) return;
            fs::rename(copy, copy.string() + "-b");
            fifo(copy);
        };
        c.cleaner->cleanDatas();  // a pass that opens one of the pipes hangs here, until the test's time limit
        c.rig.advance(1);
        EXPECT_EQ(fs::exists(named), row.namedStays);
        EXPECT_EQ(fs::exists(orphan), !row.orphanGoes);
    }
}

TEST(DataCleanServiceTest, PassesComeEveryHalfHourAndCopeWithAMissingFolder)
{
    CleanRig c;
    ASSERT_FALSE(fs::exists(c.rig.clipFolder()));
    auto passes = [&] {
        int n = 0;
        for (const auto& e : c.logged->entries())
            if (e.message == "clip datas was cleaned") ++n;
        return n;
    };
    c.cleaner->startMonitoring();
    c.rig.advance(1799 * 1000);
    EXPECT_EQ(passes(), 0);
    c.rig.advance(1000);
    EXPECT_EQ(passes(), 1);
    // Starting again counts from zero.
    c.rig.advance(1000 * 1000);
    c.cleaner->startMonitoring();
    c.rig.advance(1000 * 1000);
    EXPECT_EQ(passes(), 1);
    c.rig.advance(800 * 1000);
    EXPECT_EQ(passes(), 2);
}

}  // namespace
}  // namespace vandrel::test
