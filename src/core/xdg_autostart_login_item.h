// The login item as an XDG autostart entry: <autostart folder>/vandrel.desktop runs the login-item helper
// ("vandrel-helper": InstallLayout::helperFor), which starts the program unless it runs, when the desktop session
// starts; removing the file stops it. Its TryExec names the same program, so once the package is removed the
// desktop skips the entry instead of failing to run it at every login.
//
// The file is the user's too (a start delay, another name, arguments of their own, comments): turning the item
// on where an entry is keeps every line of it but what the program keeps current: the path of our program in
// Exec (its first word, the arguments after it stay) and in TryExec when they name one of ours that moved, and
// the desktop's off marks (Hidden, X-GNOME-Autostart-enabled). A command of the user's own (a wrapper) is left
// alone. An entry that is current is not written at all; one that runs nothing (no Exec) is written afresh, as
// is a missing one. Writes are whole (WholeFileWriter): a failed write leaves an earlier entry as it was and
// is reported.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/login_item_service.h"
#include "core/whole_file_writer.h"

namespace vandrel {

class XdgAutostartLoginItem final : public LoginItemService {
public:
    static constexpr const char* entryFileName = "vandrel.desktop";
    // Far more than any entry a desktop writes.
    static constexpr std::uint64_t kLongestEntry = 64 * 1024;

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
    static std::filesystem::path standardFolder();
    // The running program's own executable.
    static std::filesystem::path runningExecutable();
    // What the entry runs for a program: its helper (beside it, else the installed one), or the program itself
    // when there is no helper (logged).
    static std::filesystem::path loginExecutableFor(const std::filesystem::path& program);

    XdgAutostartLoginItem();
    // The writer is for tests that make writes fail.
    XdgAutostartLoginItem(std::filesystem::path folder, std::filesystem::path executable,
                          WholeFileWriter writer = WholeFileWriter());

    // On: a fresh entry, or the one there renewed as above (unwritten when current). Off: the entry removed.
    std::optional<std::string> setStartAtLogin(bool enabled) override;
    // The entry is there, readable, and not turned off by the desktop (Hidden=true,
    // X-GNOME-Autostart-enabled=false).
    bool isStartAtLogin() const override;

    std::filesystem::path entryPath() const { return folder_ / entryFileName; }
    // The entry's text for the executable.
    std::string entryText() const;
    // An entry's text renewed as above; nothing when it runs no program.
    std::optional<std::string> renewedText(const std::string& entry) const;

private:
    std::filesystem::path folder_;
    std::filesystem::path executable_;
    WholeFileWriter writer_;
};

}  // namespace vandrel
