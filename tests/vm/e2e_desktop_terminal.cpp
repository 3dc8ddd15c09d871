// Runs inside the test VM on a real desktop (see desktop_suite.h): the Caps layout's deletions in a shell's
// line, in xterm running bash, whose output goes to a file while its line editor draws on the terminal.
// - "echo one two three", Caps+Super+W (Delete Word) leaves "echo one two ": the shell deletes the word, not a
//   character.
// - "junk echo four" with the cursor before "echo", Caps+[ (Delete to the Beginning of the Line) leaves
//   "echo four".
// - "echo five six" with the cursor before "six", Caps+Backspace (Delete Line) empties the whole line.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <fstream>
#include <sstream>
#include <string>

#include "desktop_suite.h"
#include "harness/text_lines.h"

namespace vandrel::vmtest {
namespace {

class DesktopTerminal : public DesktopScenario {
protected:
    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // The class of the window manager's active window ("instance,class"): the window the program takes to be
    // in front.
    std::string activeWindowClass()
    {
        DesktopWindows windows(desktop().displayName());
        return windows.connected() ? windows.windowClass(windows.active()) : std::string();
    }

    // Types `text` a few keys at a time, each time until the program gave the last key out, as no reader keeps
    // more than 64 events.
    void typeLine(std::string_view text)
    {
        constexpr std::size_t kKeysPerBurst = 6;
        for (std::size_t start = 0; start < text.size(); start += kKeysPerBurst) {
            const std::string_view burst = text.substr(start, kKeysPerBurst);
            program().output().drain();
            const Status typed = keyboard().typeText(burst);
            ASSERT_TRUE(typed) << typed.error();
            const auto last = UinputKeyboard::strokeFor(burst.back());
            ASSERT_TRUE(last && waitForProgramStrokes(last->code)) << "not given out: " << burst;
        }
    }

    void taps(int key, int count)
    {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(keyboard().tap(key));
    }

    // Ends the line and waits for the line the command prints.
    std::string enter()
    {
        const std::size_t mark = readFile(out_).size();
        if (!keyboard().tap(KEY_ENTER)) return "<Enter not typed>";
        std::string printed;
        const bool ended = eventually(
            [&] {
                const std::string all = readFile(out_);
                printed = all.size() > mark ? all.substr(mark) : std::string();
                return printed.find('\n') != std::string::npos;
            },
            kDesktopTimeout);
        if (!ended)
            ADD_FAILURE() << "bash printed no line; the program's log:\n" << lastLines(program().log(), 30, "  ");
        return printed;
    }

    std::string out_;
};

TEST_F(DesktopTerminal, InXtermTheShellsLineGetsTheDeletionsTheKeysName)
{
    out_ = desktop().folder() + "/bash-out";
    ChildProcess::Options options;
    options.program = "xterm";
    // An outline font: the VM has no bitmap fonts. The commands' output goes to the file, readline's drawing to
    // the terminal (bash draws on its error stream).
    const std::string shell = "HISTFILE= exec /bin/bash --norc --noprofile -i > " + out_;
    options.args = {"-fa", "DejaVu Sans Mono", "-fs", "10", "-e", "/bin/sh", "-c", shell};
    options.env = desktop().clientEnvironment();
    Result<ChildProcess> xterm = ChildProcess::start(std::move(options));
    ASSERT_TRUE(xterm) << xterm.error();
    // The window manager makes xterm active when it shows; a line run shows that bash reads what X gives it.
    ASSERT_TRUE(eventually([&] { return activeWindowClass().ends_with(",XTerm"); }, 3 * kDesktopTimeout))
        << activeWindowClass();
    typeLine("echo ready");
    ASSERT_EQ(enter(), "ready\n");

    typeLine("echo one two three");
    capsChord({KEY_LEFTMETA}, KEY_W);
    typeLine("four");
    EXPECT_EQ(enter(), "one two four\n");

    typeLine("junk echo four");
    taps(KEY_LEFT, 9);
    capsChord({}, KEY_LEFTBRACE);
    EXPECT_EQ(enter(), "four\n");

    typeLine("echo five six");
    taps(KEY_LEFT, 3);
    capsChord({}, KEY_BACKSPACE);
    typeLine("echo seven");
    EXPECT_EQ(enter(), "seven\n");

    xterm->stop();
}

}  // namespace
}  // namespace vandrel::vmtest
