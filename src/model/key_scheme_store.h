// Custom key schemes in the user settings: "hotkey_customKeySchemeNames" lists the stored names (each once,
// in the order they were added) and "hotkey_allCustomKeySchemes" maps each name to the scheme's compact JSON
// text.
//
// Writing never drops what is stored: a scheme that cannot be encoded is reported and nothing is written;
// entries this build cannot read are kept as they are, and a write or removal under the name of one is
// refused (a write is reported as not saved). Every failure to store is logged and told the user in
// a notice that names the scheme (quoted()), says why (the settings store's reason, e.g. "the settings file cannot
// be written: permission denied") and that the change stays in effect until Vandrel quits. Reading
// never writes: a stored scheme that cannot be read is skipped with one logged error and stays stored, and
// its name stays taken (entryNames), so that no new or renamed scheme is ever stored over it.
// Operations may be called from any thread; each runs as one step.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/popup_msg.h"
#include "core/settings_store.h"
#include "model/vd_key_scheme.h"

namespace vandrel {

class KeySchemeStore {
public:
    // Stores a "Custom" scheme under its current name: the name is appended to the list when missing (the
    // list loses repeated names on every write) and its entry set to the JSON text. Other types are not
    // stored. True when the scheme was written; a failure is logged and told the user through notice (null:
    // popupNotice).
    static bool write(const VDKeyScheme& scheme, SettingsStore& store, const NoticePresenter& notice = {});

    // Removes every occurrence of the name from the list and its entry from the map. False when the file could
    // not be written: that is logged and told the user through notice (null: popupNotice), since the scheme comes
    // back at the next start.
    static bool remove(const std::string& name, SettingsStore& store, const NoticePresenter& notice = {});
    // The same removal, untold: why it was not stored, if it was not (a rename writes the new name next).
    static std::optional<std::string> removeUnsaved(const std::string& name, SettingsStore& store);

    struct StoredScheme {
        // The name the scheme is listed under (its JSON carries its own name, normally the same).
        std::string storedName;
        VDKeySchemePtr scheme;
    };
    // The listed schemes that read back, in list order, each listed name once, then those of unlisted as if they
    // were listed after them (stored schemes a list that could not be written lacks). unreadable (optional) gets
    // the names whose stored entry is there but cannot be read, missing (optional) those with none.
    static std::vector<StoredScheme> readAll(const SettingsStore& store, std::vector<std::string>* unreadable = nullptr,
                                             std::vector<std::string>* missing = nullptr,
                                             const std::vector<std::string>& unlisted = {});
    struct Relisting {
        std::vector<std::string> names;      // the stored schemes the list lacked
        std::optional<std::string> failure;  // why the longer list was not stored (for the user); none when it was
    };
    // Appends the names of the stored schemes that the list lacks (an edit stopped between its two writes, or
    // a list changed by hand), in one write, and returns them. Nothing is listed while either value is not
    // what it should be (a list and a map); when the settings refuse the longer list (logged), the names come with
    // the reason, for the caller to use them for this run and say so.
    static Relisting relistUnlisted(SettingsStore& store);
    // Takes the listed names that have no stored scheme off the list (a name alone holds nothing to keep), in one
    // write, and returns them; none when the list cannot be written (logged: readAll then finds them missing) or
    // while either value is not what it should be.
    static std::vector<std::string> unlistUnstored(SettingsStore& store);
    // Every name the map holds an entry under, readable or not.
    static std::vector<std::string> entryNames(const SettingsStore& store);
    // Why the stored schemes cannot be used at all (the list is no list, the map no map), for the user; none when
    // they have their shapes or are not stored.
    static std::optional<std::string> shapeProblem(const SettingsStore& store);
    // A scheme name for a message: in double quotes, cut to an excerpt, with the characters that would break the
    // line or turn the text around (controls, direction overrides and marks, invisible ones) written as escapes
    // ("\n", "\u{202E}"), and bytes that are not UTF-8 as "\xFF".
    static std::string quoted(const std::string& name);
};

}  // namespace vandrel
