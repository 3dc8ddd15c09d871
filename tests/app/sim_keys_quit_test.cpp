// A quit by signal while keys flow, proven on the program's own start-up and shutdown: the program with keyboard
// access, its keys typed without pause on the simulated keyboard, its desktop an X server of the test's own, is
// stopped with SIGTERM once its actions post strokes, round after round in one home. Every round must end with
// exit code 0 after ">>>> App End <<<<" and nothing from a sanitizer or the C library's heap checks. A few rounds
// run here; VANDREL_QUIT_ROUNDS asks for more (by hand, in the sanitized build).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "harness/child_process.h"
#include "support/time_bounds.h"
#include "support/xvfb_process.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using vmtest::ChildProcess;

int rounds()
{
    const char* text = std::getenv("VANDREL_QUIT_ROUNDS");
    const int asked = text ? std::atoi(text) : 0;
    return asked > 0 ? asked : 3;
}

TEST(SimKeysQuitTest, EverySignalledQuitWhileKeysFlowEndsCleanly)
{
    std::string display, failure;
    pid_t server = test::startXvfb("1024x768x24", display, failure);
    if (server < 0) GTEST_SKIP() << failure;
    char pattern[] = "/tmp/vandrel-quit-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path home = pattern, runtime = home / "runtime";
    const std::shared_ptr<void> cleanUp(nullptr, [&](void*) {
        test::stopProgram(server);
        fs::remove_all(home);
    });
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);

    const int total = rounds();
    int clean = 0;
    for (int round = 0; round < total; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ChildProcess::Options o;
        o.program = VANDREL_SIM_KEYS_PROGRAM;
        o.inheritEnvironment = false;
        o.env = {{"PATH", "/usr/bin:/bin"},
                 {"HOME", home.string()},
                 {"XDG_RUNTIME_DIR", runtime.string()},
                 {"DISPLAY", display},
                 {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) o.env.emplace_back(name, value);
        o.workingDirectory = home.string();
        auto program = std::move(ChildProcess::start(std::move(o)).value());
        ASSERT_TRUE(program.waitForOutput("strokes posted", test::hangBound()))
            << program.output() << program.errorOutput();
        ASSERT_TRUE(program.signal(SIGTERM));
        const auto end = program.wait(test::hangBound());
        ASSERT_TRUE(end) << "no end after SIGTERM\n" << program.errorOutput();
        program.waitForOutputToEnd(test::hangBound());
        const std::string log = program.errorOutput();
        EXPECT_TRUE(end->exitedWith(0)) << end->describe() << "\n" << log;
        EXPECT_NE(log.find(">>>> App End <<<<"), std::string::npos) << log;
        for (const char* fault : {"Sanitizer", "runtime error:", "double free", "corruption"})
            EXPECT_EQ(log.find(fault), std::string::npos) << fault << "\n" << log;
        if (::testing::Test::HasFailure()) break;
        ++clean;
    }
    std::cout << clean << " of " << total << " quits ended cleanly" << std::endl;
}

}  // namespace
}  // namespace vandrel
