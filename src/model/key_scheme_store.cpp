#include "model/key_scheme_store.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

#include "core/defaults_keys.h"
#include "core/json_limits.h"
#include "core/localize.h"
#include "core/log.h"
#include "core/popup_msg.h"

namespace vandrel {

namespace {

using nlohmann::json;

// Each write or removal reads, changes and stores two values; one at a time keeps them consistent.
std::mutex& storeMutex()
{
    static std::mutex mutex;
    return mutex;
}

const std::string& namesKey()
{
    return DefaultsKeys::hotkey_customKeySchemeNames.key();
}

const std::string& schemesKey()
{
    return DefaultsKeys::hotkey_allCustomKeySchemes.key();
}

// The stored value as it is (a null counts as nothing stored): the typed reading would turn a value with one
// foreign element into the empty default, and writing that back would lose every stored scheme.
json storedValue(const SettingsStore& store, const std::string& key, json empty)
{
    auto value = store.object(key);
    if (!value || value->is_null()) return empty;
    return *value;
}

// Whether a stored entry reads back as a scheme. One that does not is kept as it is: no write or removal by
// its name touches it (a newer build's scheme, or the user's text damaged outside the program).
bool isReadable(const json& entry)
{
    return entry.is_string() && VDKeyScheme::fromJsonText(entry.get_ref<const std::string&>()).ok();
}

void tell(const NoticePresenter& notice, const std::string& message)
{
    notice ? notice(message) : popupNotice(message);
}

// Tells the user why (a clause: "the settings file cannot be written: permission denied") and that the
// scheme in use keeps the change; the log gets the detail as well when there is more of it.
void reportNotSaved(const NoticePresenter& notice, const std::string& name, const std::string& why,
                    const std::string& detail = {})
{
    log.error("Cannot save the key scheme ->",
              excerpt(name) + ": " + why + (detail.empty() ? "" : " (" + detail + ")"));
    tell(notice, localized("Failed to save hotkey scheme ${0}: ${1}. The change stays in effect until Vandrel quits.",
                           KeySchemeStore::quoted(name), why));
}

// Appends the code point as \u{XXXX}.
void appendEscaped(std::string& out, unsigned long codePoint)
{
    char text[16];
    std::snprintf(text, sizeof text, "\\u{%04lX}", codePoint);
    out += text;
}

// Characters that would break a line, move the text or hide in it: the C0 and C1 controls, the direction marks,
// embeddings, overrides and isolates, the line and paragraph separators and the zero-width characters.
bool isHidden(unsigned long c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

bool KeySchemeStore::write(const VDKeyScheme& scheme, SettingsStore& store, const NoticePresenter& notice)
{
    if (scheme.type() != VDKeySchemeType::custom) return false;
    const std::string name = scheme.name.value();
    std::string error;
    const auto text = scheme.toJsonText(&error);
    if (!text) {
        reportNotSaved(notice, name, "it holds text that is not valid UTF-8", error);
        return false;
    }

    std::lock_guard lock(storeMutex());
    json names = storedValue(store, namesKey(), json::array());
    json schemes = storedValue(store, schemesKey(), json::object());
    if (!names.is_array() || !schemes.is_object()) {
        reportNotSaved(notice, name,
                       "the stored custom schemes in " + store.filePath().string() +
                           " are not a list of names and a map of texts, and are kept as they are");
        return false;
    }
    if (const auto kept = schemes.find(name); kept != schemes.end() && !isReadable(*kept)) {
        reportNotSaved(notice, name, "a stored scheme of that name cannot be read and is kept as it is");
        return false;
    }

    // Repeated names go on every write; the first of each stays, in order. Foreign elements are kept.
    json uniqueNames = json::array();
    std::set<std::string> seen;
    for (const auto& item : names) {
        if (item.is_string() && !seen.insert(item.get<std::string>()).second) continue;
        uniqueNames.push_back(item);
    }
    if (!seen.count(name)) uniqueNames.push_back(name);
    schemes[name] = *text;

    // The name goes first: a name without its entry is skipped when read, an entry without its name is
    // listed again at the next start.
    const json previousNames = names;
    if (auto failure = store.trySetObject(std::move(uniqueNames), namesKey())) {
        reportNotSaved(notice, name, *failure);
        return false;
    }
    if (auto failure = store.trySetObject(std::move(schemes), schemesKey())) {
        // Should this fail too, the name is listed without a text: told at the next start, then dropped.
        (void)store.trySetObject(previousNames, namesKey());
        reportNotSaved(notice, name, *failure);
        return false;
    }
    return true;
}

bool KeySchemeStore::remove(const std::string& name, SettingsStore& store, const NoticePresenter& notice)
{
    const auto failure = removeUnsaved(name, store);
    if (!failure) return true;
    log.error("Cannot save the removal of the key scheme ->", excerpt(name) + ": " + *failure);
    tell(notice, localized("Failed to remove hotkey scheme ${0}: ${1}. It comes back when Vandrel starts again.",
                           quoted(name), *failure));
    return false;
}

std::optional<std::string> KeySchemeStore::removeUnsaved(const std::string& name, SettingsStore& store)
{
    std::lock_guard lock(storeMutex());
    json schemes = storedValue(store, schemesKey(), json::object());
    // Its name stays listed too, as it would be listed again at the next start.
    if (const auto kept = schemes.find(name); kept != schemes.end() && !isReadable(*kept)) {
        log.error("A stored custom scheme that cannot be read is kept, not removed ->", excerpt(name));
        return std::nullopt;
    }
    std::optional<std::string> failure;
    json names = storedValue(store, namesKey(), json::array());
    if (names.is_array()) {
        const auto before = names.size();
        json kept = json::array();
        for (const auto& item : names)
            if (!(item.is_string() && item.get<std::string>() == name)) kept.push_back(item);
        if (kept.size() != before) failure = store.trySetObject(std::move(kept), namesKey());
    } else {
        log.error("The stored custom scheme names are not a list, left as they are ->", name);
    }
    if (schemes.is_object()) {
        if (!failure && schemes.erase(name) > 0) failure = store.trySetObject(std::move(schemes), schemesKey());
    } else {
        log.error("The stored custom schemes are not a map, left as they are ->", name);
    }
    return failure;
}

std::vector<KeySchemeStore::StoredScheme> KeySchemeStore::readAll(const SettingsStore& store,
                                                                  std::vector<std::string>* unreadable,
                                                                  std::vector<std::string>* missing,
                                                                  const std::vector<std::string>& unlisted)
{
    std::lock_guard lock(storeMutex());
    json names = storedValue(store, namesKey(), json::array());
    if (!names.is_array()) {
        log.error("The stored custom scheme names are not a list, nothing restored ->", jsonExcerpt(names));
        return {};
    }
    for (const auto& name : unlisted) names.push_back(name);
    const json schemes = storedValue(store, schemesKey(), json::object());

    std::vector<StoredScheme> out;
    std::set<std::string> seen;
    for (const auto& item : names) {
        if (!item.is_string()) {
            log.error("A stored custom scheme name is not text, skipped ->", jsonExcerpt(item));
            continue;
        }
        const auto& name = item.get_ref<const std::string&>();
        if (!seen.insert(name).second) continue;
        auto skip = [&name, unreadable, missing](const std::string& why, bool stored = true) {
            log.error("A stored custom scheme cannot be read, skipped ->", excerpt(name) + ": " + why);
            if (auto* names = stored ? unreadable : missing) names->push_back(name);
        };
        const auto entry = schemes.find(name);  // end() as well when the map is not a map
        if (entry == schemes.end()) {
            skip("no stored scheme under that name", false);
            continue;
        }
        if (!entry->is_string()) {
            skip("the stored scheme is not text");
            continue;
        }
        auto scheme = VDKeyScheme::fromJsonText(entry->get_ref<const std::string&>());
        if (!scheme) {
            skip(scheme.error());
            continue;
        }
        out.push_back({name, std::move(scheme).value()});
    }
    return out;
}

KeySchemeStore::Relisting KeySchemeStore::relistUnlisted(SettingsStore& store)
{
    std::lock_guard lock(storeMutex());
    json names = storedValue(store, namesKey(), json::array());
    const json schemes = storedValue(store, schemesKey(), json::object());
    if (!names.is_array() || !schemes.is_object()) {
        log.error("The stored custom schemes are not a name list and a map, none listed again");
        return {};
    }
    std::set<std::string> listed;
    for (const auto& item : names)
        if (item.is_string()) listed.insert(item.get<std::string>());
    std::vector<std::string> unlisted;
    for (const auto& [name, entry] : schemes.items())
        if (!listed.count(name)) unlisted.push_back(name);
    if (unlisted.empty()) return {};
    for (const auto& name : unlisted) {
        log.info("A stored custom scheme no name listed is listed again ->", excerpt(name));
        names.push_back(name);
    }
    auto failure = store.trySetObject(std::move(names), namesKey());
    if (failure)
        log.error(
            "The stored custom schemes no name lists cannot be listed again; they are used until Vandrel quits "
            "and stay stored ->",
            std::to_string(unlisted.size()) + ": " + *failure);
    return {std::move(unlisted), std::move(failure)};
}

std::vector<std::string> KeySchemeStore::unlistUnstored(SettingsStore& store)
{
    std::lock_guard lock(storeMutex());
    const json listed = storedValue(store, namesKey(), json::array());
    const json schemes = storedValue(store, schemesKey(), json::object());
    if (!listed.is_array() || !schemes.is_object()) return {};
    json kept = json::array();
    std::vector<std::string> unlisted;
    for (const auto& item : listed) {
        if (item.is_string() && !schemes.contains(item.get<std::string>())) {
            if (std::find(unlisted.begin(), unlisted.end(), item.get<std::string>()) == unlisted.end())
                unlisted.push_back(item.get<std::string>());
            continue;
        }
        kept.push_back(item);
    }
    if (unlisted.empty()) return {};
    if (auto failure = store.trySetObject(std::move(kept), namesKey())) {
        log.error("The listed names with no stored scheme cannot be taken off the list ->", *failure);
        return {};
    }
    for (const auto& name : unlisted)
        log.info("A listed name with no stored scheme is taken off the list ->", excerpt(name));
    return unlisted;
}

std::optional<std::string> KeySchemeStore::shapeProblem(const SettingsStore& store)
{
    std::lock_guard lock(storeMutex());
    if (!storedValue(store, namesKey(), json::array()).is_array())
        return localized("the list of hotkey scheme names is not a list");
    if (!storedValue(store, schemesKey(), json::object()).is_object())
        return localized("the hotkey schemes are not a map of names to texts");
    return std::nullopt;
}

std::string KeySchemeStore::quoted(const std::string& name)
{
    const std::string shown = excerpt(name);
    std::string out;
    const auto byte = [&shown](std::size_t at) { return static_cast<unsigned char>(shown[at]); };
    for (std::size_t i = 0; i < shown.size();) {
        const unsigned char lead = byte(i);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        bool whole = length > 0 && i + length <= shown.size();
        unsigned long codePoint = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = (byte(i + k) & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
        }
        if (!whole) {
            // Not UTF-8: the byte as it is in the file.
            char text[8];
            std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(lead));
            out += text;
            ++i;
            continue;
        }
        if (codePoint == '\n') {
            out += "\\n";
        } else if (codePoint == '\t') {
            out += "\\t";
        } else if (codePoint == '\r') {
            out += "\\r";
        } else if (isHidden(codePoint)) {
            appendEscaped(out, codePoint);
        } else {
            out.append(shown, i, length);
        }
        i += length;
    }
    return localized("\"${0}\"", out);
}

std::vector<std::string> KeySchemeStore::entryNames(const SettingsStore& store)
{
    std::lock_guard lock(storeMutex());
    const json schemes = storedValue(store, schemesKey(), json::object());
    std::vector<std::string> names;
    if (schemes.is_object())
        for (const auto& [name, entry] : schemes.items()) names.push_back(name);
    return names;
}

}  // namespace vandrel
