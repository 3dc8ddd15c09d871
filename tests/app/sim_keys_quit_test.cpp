// A quit by signal while keys flow, proven on the program's own start-up and shutdown (sim_keys_program.cpp) on an
// X server of the test's own: stopped with SIGTERM once its actions post strokes, round after round in one home,
// every round ends with exit code 0 after ">>>> App End <<<<" and nothing from a sanitizer or the C library's heap
// checks. VANDREL_QUIT_ROUNDS asks for more rounds than three (by hand, in the sanitized build).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "harness/child_process.h"
#include "support/x11_test_server.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using vmtest::ChildProcess;

TEST(SimKeysQuitTest, EverySignalledQuitWhileKeysFlowEndsCleanly)
{
    test::X11TestServer x11(false);
    if (!x11.ok()) GTEST_SKIP() << x11.failure();
    char pattern[] = "/tmp/vandrel-quit-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path home = pattern;  // private (0700): the runtime folder too
    const std::shared_ptr<void> cleanUp(nullptr, [&](void*) { fs::remove_all(home); });

    const char* asked = std::getenv("VANDREL_QUIT_ROUNDS");
    for (int round = 0, rounds = std::max(asked ? std::atoi(asked) : 0, 3); round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ChildProcess::Options o{.program = VANDREL_SIM_KEYS_PROGRAM,
                                .args = {},
                                .env = {{"PATH", "/usr/bin:/bin"},
                                        {"HOME", home.string()},
                                        {"XDG_RUNTIME_DIR", home.string()},
                                        {"DISPLAY", x11.display()},
                                        {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
                                .inheritEnvironment = false,
                                .workingDirectory = home.string()};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) o.env.emplace_back(name, value);
        auto program = std::move(ChildProcess::start(std::move(o)).value());
        ASSERT_TRUE(program.waitForOutput("strokes posted", test::hangBound())) << program.errorOutput();
        ASSERT_TRUE(program.signal(SIGTERM));
        const auto end = program.wait(test::hangBound());
        program.waitForOutputToEnd(test::hangBound());
        const std::string log = program.errorOutput();
        ASSERT_TRUE(end && end->exitedWith(0)) << (end ? end->describe() : "no end after SIGTERM") << "\n" << log;
        EXPECT_NE(log.find(">>>> App End <<<<"), std::string::npos) << log;
        for (const char* fault : {"Sanitizer", "runtime error:", "double free", "corruption"})
            EXPECT_EQ(log.find(fault), std::string::npos) << fault << "\n" << log;
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace vandrel
