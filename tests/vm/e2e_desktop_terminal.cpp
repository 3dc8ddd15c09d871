// Runs inside the test VM on a real desktop (see desktop_suite.h): the Caps layout's deletions edit a shell's line
// in xterm running bash, whose commands print to a file while its line editor draws on the terminal.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <fstream>
#include <iterator>
#include <string>

#include "desktop_suite.h"

namespace vandrel::vmtest {
namespace {

class DesktopTerminal : public DesktopScenario {
protected:
    // Types `text` a few keys at a time, each time until the program gave the last key out, as no reader keeps
    // more than 64 events.
    void typeLine(std::string_view text)
    {
        for (std::size_t start = 0; start < text.size(); start += 6) {
            const std::string_view burst = text.substr(start, 6);
            program().output().drain();
            const Status typed = keyboard().typeText(burst);
            ASSERT_TRUE(typed) << typed.error();
            const auto last = UinputKeyboard::strokeFor(burst.back());
            ASSERT_TRUE(last && waitForProgramStrokes(last->code)) << "not given out: " << burst;
        }
    }

    std::string printed()
    {
        std::ifstream in(out_);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Ends the line; what the command printed, once it printed a line.
    std::string enter()
    {
        const std::size_t mark = printed().size();
        if (!keyboard().tap(KEY_ENTER)) return "<Enter not typed>";
        std::string line;
        eventually([&] { return (line = printed().substr(mark)).find('\n') != std::string::npos; }, kDesktopTimeout);
        return line;
    }

    std::string out_;
};

TEST_F(DesktopTerminal, InXtermTheShellsLineGetsTheDeletionsTheKeysName)
{
    out_ = desktop().folder() + "/bash-out";
    ChildProcess::Options options;
    options.program = "xterm";
    // An outline font: the VM has no bitmap fonts. bash draws its line on its error stream.
    const std::string shell = "HISTFILE= exec /bin/bash --norc --noprofile -i > " + out_;
    options.args = {"-fa", "DejaVu Sans Mono", "-fs", "10", "-e", "/bin/sh", "-c", shell};
    options.env = desktop().clientEnvironment();
    Result<ChildProcess> xterm = ChildProcess::start(std::move(options));
    ASSERT_TRUE(xterm) << xterm.error();
    DesktopWindows windows(desktop().displayName());
    ASSERT_TRUE(windows.connected());
    ASSERT_TRUE(eventually([&] { return windows.windowClass(windows.active()).ends_with(",XTerm"); },
                           3 * kDesktopTimeout));
    ASSERT_TRUE(frontmostIs(xterm->pid())) << program().log();
    typeLine("echo ready");
    ASSERT_EQ(enter(), "ready\n");

    const struct {
        const char* typed;
        int lefts;
        std::vector<int> modifiers;
        int key;
        const char* then;
        const char* printed;
    } rows[] = {
        {"echo one two three", 0, {KEY_LEFTMETA}, KEY_W, "four", "one two four\n"},  // the word, not a character
        {"junk echo four", 9, {}, KEY_LEFTBRACE, "", "four\n"},
        {"echo five six", 3, {}, KEY_BACKSPACE, "echo seven", "seven\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        typeLine(row.typed);
        for (int i = 0; i < row.lefts; ++i) ASSERT_TRUE(keyboard().tap(KEY_LEFT));
        capsChord(row.modifiers, row.key);
        typeLine(row.then);
        EXPECT_EQ(enter(), row.printed);
    }
    xterm->stop();
}

}  // namespace
}  // namespace vandrel::vmtest
