#include "core/xdg_autostart_login_item.h"

#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/checked_file.h"
#include "core/install_layout.h"
#include "core/log.h"
#include "core/private_files.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// A desktop entry's string value: backslashes and the characters that would end or bend the line escaped.
std::string escapedValue(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Quoting of the Exec key: the path in double quotes, with the characters that stay special inside them
// escaped, so a path with blanks or quotes runs as one argument; then escaped as every string value, since
// the reader unescapes the value once before it splits the arguments.
std::string quotedExec(const std::string& path)
{
    std::string out = "\"";
    for (const char c : path) {
        if (c == '%') {
            out += "%%";  // field codes start with %
            continue;
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return escapedValue(out);
}

// The string escapes of a value undone, each character with where it ends in the raw text. An escape the
// format does not know stays as written.
struct Unescaped {
    char c;
    std::size_t rawEnd;
};

std::vector<Unescaped> unescaped(std::string_view raw)
{
    std::vector<Unescaped> out;
    for (std::size_t at = 0; at < raw.size();) {
        char c = raw[at++];
        if (c == '\\' && at < raw.size()) {
            static constexpr std::string_view escapes = "s n\nt\tr\r\\\\";
            for (std::size_t e = 0; e < escapes.size(); e += 2)
                if (raw[at] == escapes[e]) {
                    c = escapes[e + 1];
                    ++at;
                    break;
                }
        }
        out.push_back({c, at});
    }
    return out;
}

std::string unescapedText(std::string_view raw)
{
    std::string text;
    for (const Unescaped& u : unescaped(raw)) text += u.c;
    return text;
}

// The program an Exec value runs: its first word with the quoting undone, and where that word ends in the
// raw value (the user's arguments follow).
struct ExecProgram {
    std::string path;
    std::size_t rawEnd = 0;
};

ExecProgram execProgram(std::string_view raw)
{
    const std::vector<Unescaped> text = unescaped(raw);
    ExecProgram program;
    bool quoted = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at].c;
        if (!quoted && (c == ' ' || c == '\t' || c == '\n')) break;
        if (c == '"') {
            quoted = !quoted;
        } else {
            // A backslash takes the next character as it is; "%%" stands for "%".
            const bool more = at + 1 < text.size();
            if (more && (c == '\\' || (c == '%' && text[at + 1].c == '%'))) c = text[++at].c;
            program.path += c;
        }
        program.rawEnd = text[at].rawEnd;
    }
    return program;
}

// The entry's lines; joined with line breaks they give the text back byte for byte.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// Calls visit(line, key, where the value starts, where it ends) for each key of the [Desktop Entry] group.
// Blanks around the "=" and at the line's ends belong to neither.
template <typename Visit>
void forEachMainKey(std::vector<std::string>& lines, Visit visit)
{
    constexpr std::string_view blanks = " \t\r\v\f";
    bool inMainGroup = false;
    for (std::string& line : lines) {
        const std::size_t first = line.find_first_not_of(blanks);
        if (first == std::string::npos || line[first] == '#') continue;
        const std::size_t last = line.find_last_not_of(blanks);
        if (line[first] == '[') {
            inMainGroup = std::string_view(line).substr(first, last + 1 - first) == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inMainGroup || equals == std::string::npos) continue;
        const std::size_t keyEnd = equals == first ? first : line.find_last_not_of(blanks, equals - 1) + 1;
        const std::size_t valueStart = std::min(line.find_first_not_of(blanks, equals + 1), last + 1);
        visit(line, line.substr(first, keyEnd - first), valueStart, std::max(valueStart, last + 1));
    }
}

// What a desktop's startup settings write to turn an entry off while keeping it.
bool turnsOff(std::string_view key, std::string_view value)
{
    return (key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false");
}

}  // namespace

fs::path XdgAutostartLoginItem::standardFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config && fs::path(config).is_absolute()) return fs::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".config" / "autostart";
}

fs::path XdgAutostartLoginItem::runningExecutable()
{
    return InstallLayout::runningExecutable();
}

fs::path XdgAutostartLoginItem::loginExecutableFor(const fs::path& program)
{
    const fs::path helper = InstallLayout::helperFor(program);
    if (::access(helper.c_str(), X_OK) == 0) return helper;
    log.warning("The login-item helper is missing; the autostart entry starts the program itself ->", helper.string());
    return program;
}

XdgAutostartLoginItem::XdgAutostartLoginItem()
    : XdgAutostartLoginItem(standardFolder(), loginExecutableFor(runningExecutable()))
{
}

XdgAutostartLoginItem::XdgAutostartLoginItem(fs::path folder, fs::path executable, WholeFileWriter writer)
    : folder_(std::move(folder)), executable_(std::move(executable)), writer_(std::move(writer))
{
}

std::string XdgAutostartLoginItem::entryText() const
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vandrel\n"
           "Comment=Caps Lock as a command key\n"
           "Exec=" +
           quotedExec(executable_.string()) +
           "\n"
           // Without the program (the package removed) the desktop skips the entry instead of failing at
           // every login. A plain path: no quoting and no field codes here.
           "TryExec=" +
           escapedValue(executable_.string()) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> XdgAutostartLoginItem::renewedText(const std::string& entry) const
{
    // A path of one of our programs, not where this one's is now. A bare name is found on the PATH, and a
    // command of another name is the user's own: neither is ours to change.
    const auto movedOurs = [this](const fs::path& path) {
        const fs::path name = path.filename();
        std::error_code ec;
        return path.is_absolute() &&
               (name == InstallLayout::programFileName || name == InstallLayout::helperFileName) &&
               path != executable_ && !fs::equivalent(path, executable_, ec);
    };
    std::vector<std::string> lines = linesOf(entry);
    bool runs = false;
    forEachMainKey(lines, [&](std::string& line, const std::string& key, std::size_t from, std::size_t to) {
        const std::string value = line.substr(from, to - from);
        std::string renewed;
        if (key == "Exec") {
            const ExecProgram program = execProgram(value);
            runs = runs || !program.path.empty();
            if (movedOurs(program.path)) renewed = quotedExec(executable_.string()) + value.substr(program.rawEnd);
        } else if (key == "TryExec") {
            if (movedOurs(unescapedText(value))) renewed = escapedValue(executable_.string());
        } else if (turnsOff(key, value)) {
            renewed = key == "Hidden" ? "false" : "true";
        }
        if (!renewed.empty()) line.replace(from, to - from, renewed);
    });
    if (!runs) return std::nullopt;
    std::string text;
    for (std::size_t n = 0; n < lines.size(); ++n) text += (n ? "\n" : "") + lines[n];
    return text;
}

bool XdgAutostartLoginItem::isStartAtLogin() const
{
    // The desktop reads no entry it cannot open (a pipe, a huge file) as we do not.
    const auto read = CheckedFile::read(entryPath(), kLongestEntry);
    if (!read) return false;
    // A desktop's startup settings turn an entry off by marking it, and keep it.
    std::vector<std::string> lines = linesOf(read.bytes.toStdString());
    bool off = false;
    forEachMainKey(lines, [&](const std::string& line, const std::string& key, std::size_t from, std::size_t to) {
        off = off || turnsOff(key, std::string_view(line).substr(from, to - from));
    });
    return !off;
}

std::optional<std::string> XdgAutostartLoginItem::setStartAtLogin(bool enabled)
{
    std::error_code ec;
    const fs::path entry = entryPath();
    if (!enabled) {
        fs::remove(entry, ec);  // an entry that is not there is already removed
        if (ec) return entry.string() + ": " + ec.message();
        return std::nullopt;
    }

    if (auto error = createPrivateFolder(folder_)) return error;
    std::string text = entryText();
    if (const auto read = CheckedFile::read(entry, kLongestEntry)) {
        const std::string before = read.bytes.toStdString();
        if (auto renewed = renewedText(before))
            text = std::move(*renewed);
        else
            log.info("The autostart entry runs no program; it is written afresh ->", entry.string());
        if (text == before) return std::nullopt;
    }
    return writer_.write(entry, text);
}

}  // namespace vandrel
