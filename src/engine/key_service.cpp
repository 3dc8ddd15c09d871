#include "engine/key_service.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/defaults.h"
#include "core/defaults_keys.h"
#include "core/json_limits.h"
#include "core/localize.h"
#include "core/log.h"
#include "core/popup_msg.h"
#include "model/key_scheme_store.h"

namespace vandrel {

namespace {

using nlohmann::json;

// The stored name list as its text elements; absent when the stored value is not a list.
std::optional<std::vector<std::string>> storedNames(const SettingsStore& store)
{
    auto value = store.object(DefaultsKeys::hotkey_customKeySchemeNames.key());
    if (!value || value->is_null()) return std::vector<std::string>{};
    if (!value->is_array()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& item : *value)
        if (item.is_string()) names.push_back(item.get<std::string>());
    return names;
}

bool isListed(const SettingsStore& store, const std::string& name)
{
    const auto names = storedNames(store);
    return names && std::find(names->begin(), names->end(), name) != names->end();
}

// The names quoted for a message, the first ten only: a message must stay short enough that its end (the file's
// name) can be read.
constexpr std::size_t kNamesShown = 10;

std::string quotedNames(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i)
        text += (i ? ", " : "") + KeySchemeStore::quoted(names[i]);
    if (names.size() > kNamesShown) text += localized(" and ${0} more", std::to_string(names.size() - kNamesShown));
    return text;
}

std::string withoutSurroundingSpaces(const std::string& name)
{
    constexpr const char* spaces = " \t\n\r\f\v";
    const auto first = name.find_first_not_of(spaces);
    if (first == std::string::npos) return {};
    return name.substr(first, name.find_last_not_of(spaces) - first + 1);
}

}  // namespace

std::shared_ptr<KeyService> KeyService::make(Dependencies dependencies)
{
    return std::make_shared<KeyService>(Passkey{}, std::move(dependencies));
}

KeyService::KeyService(Passkey, Dependencies dependencies)
    : windowBindingService_(std::move(dependencies.windowBindingService)),
      settings_(std::move(dependencies.settings)),
      factoryScheme_(std::move(dependencies.factoryScheme)),
      showKeyboardMap_(std::move(dependencies.showKeyboardMap)),
      popup_(dependencies.popup ? std::move(dependencies.popup) : PopupPresenter(&popupMsg)),
      notice_(dependencies.notice ? std::move(dependencies.notice) : NoticePresenter(&popupNotice)),
      availableBuildInKeyScheme_{makeFactoryScheme()}
{
}

VDKeySchemePtr KeyService::makeFactoryScheme() const
{
    if (factoryScheme_) {
        if (auto scheme = factoryScheme_()) return scheme;
    }
    log.error("No factory key scheme was given, an empty one stands in");
    return VDKeyScheme::make("Vandrel", "The default scheme of Vandrel.", VDKeySchemeType::builtIn, {});
}

SettingsStore& KeyService::settings() const
{
    return settings_ ? *settings_ : Defaults();
}

void KeyService::startMonitoring()
{
    std::lock_guard lock(mutex_);
    if (monitoring_) return;
    monitoring_ = true;
    std::weak_ptr<KeyService> weak = weak_from_this();

    activeKeyScheme
        .subscribe([weak](const VDKeySchemePtr& scheme) {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard lock(self->mutex_);
            self->currentEventKeeper.accept(scheme ? self->actionKeeper(self->resolveInstalled(scheme)) : nullptr);
        })
        .disposed(disposeBag_);

    currentEventKeeper
        .subscribe([weak](const EventKeeperPtr& table) {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard lock(self->mutex_);
            auto active = self->activeKeyScheme.value();
            if (auto installed = self->resolveInstalled(active)) active = installed;
            self->currentEventKeeperWithoutConflicting.accept(EventKeeper::withoutConflicting(table, active));
        })
        .disposed(disposeBag_);

    currentEventKeeperWithoutConflicting
        .subscribe([weak](const EventKeeperPtr& table) {
            auto self = weak.lock();
            if (self && table) self->refillWindowBindingKeys(*table);
        })
        .disposed(disposeBag_);

    // The first activation at start-up is the factory default: it must not overwrite the stored name.
    (activeKeyScheme | rx::filter([](const VDKeySchemePtr& scheme) { return scheme != nullptr; }) | rx::skip(1))
        .subscribe([weak](const VDKeySchemePtr& scheme) {
            auto self = weak.lock();
            if (self) self->settings().set(DefaultsKeys::hotkey_currentKeyScheme, scheme->name.value());
        })
        .disposed(disposeBag_);
}

void KeyService::install(const VDKeySchemePtr& keyScheme)
{
    if (!keyScheme) return;
    std::lock_guard lock(mutex_);
    if (std::find(allKeySchemes_.begin(), allKeySchemes_.end(), keyScheme) != allKeySchemes_.end()) {
        log.debug("The key scheme is installed already ->", keyScheme->name.value());
        return;
    }
    auto available = availableKeySchemes.value();
    available.push_back(keyScheme);
    availableKeySchemes.accept(available);
    allKeySchemes_.push_back(keyScheme);
    keySchemeNameToKeyScheme_[keyScheme->name.value()] = keyScheme;

    std::weak_ptr<KeyService> weak = weak_from_this();
    std::weak_ptr<VDKeyScheme> weakScheme = keyScheme;
    keyScheme->previousAndCurrentName
        .subscribe([weak, weakScheme](const VDKeyScheme::NamePair& names) {
            auto self = weak.lock();
            auto scheme = weakScheme.lock();
            if (self && scheme) self->handleRename(scheme, names.first, names.second);
        })
        .disposed(disposeBag_);
    keyScheme->keySettings
        .subscribe([weak, weakScheme](const VDKeyScheme::KeySettings&) {
            log.debug("keyScheme.keySettings is changed, update keySchemesToActionKeeper");
            auto self = weak.lock();
            auto scheme = weakScheme.lock();
            if (self && scheme) self->rebuildTable(scheme);
        })
        .disposed(disposeBag_);
}

void KeyService::rebuildTable(const VDKeySchemePtr& keyScheme)
{
    std::lock_guard lock(mutex_);
    EventKeeperPtr table = std::make_shared<const EventKeeper>(*keyScheme, showKeyboardMap_, popup_);
    keySchemesToActionKeeper_[keyScheme] = table;
    if (isActive(keyScheme.get())) currentEventKeeper.accept(table);
}

void KeyService::handleRename(const VDKeySchemePtr& keyScheme, const std::string& previousName,
                              const std::string& newName)
{
    std::lock_guard lock(mutex_);
    auto previous = keySchemeNameToKeyScheme_.find(previousName);
    if (previous != keySchemeNameToKeyScheme_.end() && previous->second == keyScheme)
        keySchemeNameToKeyScheme_.erase(previous);
    auto holder = keySchemeNameToKeyScheme_.find(newName);
    const bool nameTaken = (holder != keySchemeNameToKeyScheme_.end() && holder->second != keyScheme) ||
                           isNameTaken(newName, keyScheme.get(), previousName);
    keySchemeNameToKeyScheme_[newName] = keyScheme;

    if (keyScheme->type() != VDKeySchemeType::custom) return;
    auto& store = settings();
    if (nameTaken) {
        // Storing under the new name would overwrite the other scheme's stored entry.
        log.error("Another key scheme has this name, the stored scheme is kept under its previous name ->",
                  previousName + " -> " + newName);
    } else if (isListed(store, previousName) || isListed(store, newName)) {
        if (previousName != newName) (void)KeySchemeStore::removeUnsaved(previousName, store);
        KeySchemeStore::write(*keyScheme, store, notice_);
    }
    // Logged by the store when it cannot be written; a scheme that could not be stored was told already.
    if (isActive(keyScheme.get())) (void)store.trySet(DefaultsKeys::hotkey_currentKeyScheme, newName);
}

void KeyService::refillWindowBindingKeys(const EventKeeper& table)
{
    if (!windowBindingService_) return;
    const auto activateWindow = VDAction::registered("activateWindow");
    const auto bindWindow = VDAction::registered("bindWindow");
    WindowBindingService::SlotKeys activateKeys;
    WindowBindingService::SlotKeys bindKeys;
    for (const auto& [id, entry] : table.keyActions) {
        if (!entry.action || entry.paramSequence.empty()) continue;
        const bool isActivate = activateWindow && entry.action == activateWindow;
        const bool isBind = bindWindow && entry.action == bindWindow;
        if (!isActivate && !isBind) continue;
        const auto slot = entry.paramSequence.front().windowBindingIdValue();
        if (!slot) continue;
        const auto keybit = VDKey::keybitFromId(id);
        if (!keybit) continue;
        (isActivate ? activateKeys : bindKeys)
            .insert_or_assign(static_cast<int>(*slot), VDKey::fromKeybit(keybit.value()));
    }
    windowBindingService_->refillKeys(std::move(activateKeys), bindKeys);
}

void KeyService::restoreKeySchemesFromUserDefault()
{
    auto& store = settings();
    const auto listedAgain = KeySchemeStore::relistUnlisted(store);
    installStoredSchemes(listedAgain, KeySchemeStore::unlistUnstored(store));
}

void KeyService::installStoredSchemes(const KeySchemeStore::Relisting& listedAgain,
                                      const std::vector<std::string>& unlisted)
{
    std::lock_guard lock(mutex_);
    auto& store = settings();
    const std::string file = store.filePath().string();
    if (const auto problem = KeySchemeStore::shapeProblem(store); problem && !std::exchange(toldShape_, true))
        notice_(
            localized("The custom hotkey schemes cannot be used: ${0} in ${1}. Only the built-in schemes are "
                      "offered, and the stored texts stay as they are.",
                      *problem, file));
    std::set<std::string> factoryNames;
    for (const auto& scheme : availableBuildInKeyScheme_) factoryNames.insert(scheme->name.value());

    std::vector<std::string> unreadable;
    std::vector<std::string> missing;
    // Those the list could not take are used all the same, as they would be had it been written.
    const auto restored = KeySchemeStore::readAll(store, &unreadable, &missing,
                                                  listedAgain.failure ? listedAgain.names : std::vector<std::string>{});
    const auto entries = KeySchemeStore::entryNames(store);
    // Why a stored scheme that reads back is not used, by the name it is stored under.
    std::map<std::string, std::string> unused;
    for (const auto& stored : restored) {
        const std::string name = stored.scheme->name.value();
        if (factoryNames.count(stored.storedName)) {
            log.debug("A stored custom scheme has a factory scheme's name, not installed ->", stored.storedName);
            unused[stored.storedName] = localized("it is stored under the name of the built-in scheme");
            continue;
        }
        // Its edits would be stored over the other scheme's entry.
        const bool namesInstalled = keySchemeNameToKeyScheme_.count(name) > 0;
        if (namesInstalled ||
            (name != stored.storedName && std::find(entries.begin(), entries.end(), name) != entries.end())) {
            log.error(namesInstalled ? "A stored custom scheme has the name of an installed scheme, skipped ->"
                                     : "A stored custom scheme has the name of another stored scheme, skipped ->",
                      excerpt(stored.storedName) + " (" + excerpt(name) + ")");
            unused[stored.storedName] = localized("its text names another scheme, ${0}", KeySchemeStore::quoted(name));
            continue;
        }
        install(stored.scheme);
    }

    if (const auto& names = listedAgain.names; !names.empty()) {
        std::string lines;
        for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
            const auto& name = names[i];
            const auto why = unused.find(name);
            const bool isUnreadable = std::find(unreadable.begin(), unreadable.end(), name) != unreadable.end();
            // Told here: not again among the schemes that cannot be read.
            if (isUnreadable) toldUnreadable_.insert(name);
            lines += "\n" + (why != unused.end()
                                 ? localized("${0}: not used: ${1}.", KeySchemeStore::quoted(name), why->second)
                             : isUnreadable ? localized("${0}: not used: it cannot be read; its text stays as it is.",
                                                        KeySchemeStore::quoted(name))
                                            : localized("${0}: installed.", KeySchemeStore::quoted(name)));
        }
        if (names.size() > kNamesShown)
            lines += "\n" + localized("and ${0} more", std::to_string(names.size() - kNamesShown));
        notice_(listedAgain.failure
                    ? localized("Hotkey schemes stored in ${0} are missing from its list of schemes and cannot be "
                                "listed again: ${1}. Until Vandrel quits they are used as if listed:${2}",
                                file, *listedAgain.failure, lines)
                    : localized("Hotkey schemes stored in ${0} were missing from its list of schemes and are listed "
                                "again:${1}",
                                file, lines));
    }
    if (!unlisted.empty())
        notice_(localized(unlisted.size() == 1
                              ? "Hotkey scheme ${0} was listed in ${1} but not stored there; the name is taken off "
                                "the list."
                              : "Hotkey schemes ${0} were listed in ${1} but not stored there; the names are taken "
                                "off the list.",
                          quotedNames(unlisted), file));
    tellOnce(unreadable, toldUnreadable_,
             "Hotkey scheme ${0} cannot be read and is left out; its text stays as it is in ${1}.",
             "Hotkey schemes ${0} cannot be read and are left out; their texts stay as they are in ${1}.");
    tellOnce(missing, toldMissing_, "Hotkey scheme ${0} is listed in ${1} but not stored there, and is left out.",
             "Hotkey schemes ${0} are listed in ${1} but not stored there, and are left out.");
}

void KeyService::tellOnce(const std::vector<std::string>& names, std::set<std::string>& told, const char* one,
                          const char* many)
{
    std::vector<std::string> untold;
    for (const auto& name : names)
        if (told.insert(name).second) untold.push_back(name);
    if (untold.empty()) return;
    notice_(localized(untold.size() == 1 ? one : many, quotedNames(untold), settings().filePath().string()));
}

void KeyService::activateCurrentKeySchemeFromUserDefault()
{
    std::lock_guard lock(mutex_);
    const std::string name = settings().get(DefaultsKeys::hotkey_currentKeyScheme);
    log.debug("currentActiveKeySchemeName ->", name);
    if (name.empty()) return;
    auto scheme = installedScheme(name);
    if (!scheme) return;
    log.debug("currentActiveScheme ->", scheme->name.value());
    activate(scheme);
}

void KeyService::analyzeAndRecordCurrentVandrelVersion()
{
    auto& store = settings();
    if (store.get(DefaultsKeys::hotkey_currentVandrelVersion).empty())
        store.set(DefaultsKeys::hotkey_currentVandrelVersion, std::string(rawValue(VDKeyScheme::version)));
}

void KeyService::setUpAtLaunch()
{
    // A write of the whole settings file: not under the service's lock, which the key path may wait for.
    auto& store = settings();
    const auto listedAgain = KeySchemeStore::relistUnlisted(store);
    const auto unlisted = KeySchemeStore::unlistUnstored(store);
    std::lock_guard lock(mutex_);
    startMonitoring();
    for (const auto& scheme : availableBuildInKeyScheme_) install(scheme);
    activate(availableBuildInKeyScheme_.front());
    installStoredSchemes(listedAgain, unlisted);
    activateCurrentKeySchemeFromUserDefault();
    analyzeAndRecordCurrentVandrelVersion();
}

void KeyService::activate(const VDKeySchemePtr& keyScheme)
{
    if (!keyScheme) return;
    std::lock_guard lock(mutex_);
    auto installed = resolveInstalled(keyScheme);
    if (!installed) {
        install(keyScheme);
        installed = keyScheme;
    }
    activeKeyScheme.accept(installed);
}

VDKeySchemePtr KeyService::transformToANewCustom(const VDKeyScheme& keyScheme,
                                                 const std::optional<std::string>& baseName) const
{
    const std::string base = baseName.value_or(keyScheme.name.value());
    const auto taken = takenNames(nullptr, std::nullopt);
    std::string name = base;
    for (long n = 2; taken.count(withoutSurroundingSpaces(name)); ++n) name = base + " " + std::to_string(n);
    return VDKeyScheme::make(name, "", VDKeySchemeType::custom, keyScheme.keySettings.value(),
                             keyScheme.forAppBundleIds());
}

bool KeyService::isNameTaken(const std::string& name, const VDKeyScheme* renamed,
                             const std::optional<std::string>& storedAs) const
{
    return takenNames(renamed, storedAs).count(withoutSurroundingSpaces(name)) > 0;
}

std::set<std::string> KeyService::takenNames(const VDKeyScheme* renamed,
                                             const std::optional<std::string>& storedAs) const
{
    std::set<std::string> taken;
    for (const auto& scheme : availableKeySchemes.value())
        if (scheme && scheme.get() != renamed) taken.insert(withoutSurroundingSpaces(scheme->name.value()));
    const std::optional<std::string> own = renamed ? storedAs.value_or(renamed->name.value()) : storedAs;
    for (const auto& name : KeySchemeStore::entryNames(settings()))
        if (name != own) taken.insert(withoutSurroundingSpaces(name));
    // Keeping its own name changes nothing, whoever else has it.
    if (own) taken.erase(withoutSurroundingSpaces(*own));
    return taken;
}

VDKeySchemePtr KeyService::modifyButCreateACutomSchemeForBuildInScheme(
    const VDKeySchemePtr& keyScheme, const std::function<void(VDKeyScheme&)>& modification)
{
    log.debug("before keyShceme mofified");
    if (!keyScheme) return nullptr;
    if (keyScheme->type() != VDKeySchemeType::builtIn) {
        if (modification) modification(*keyScheme);
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    auto copy = transformToANewCustom(*keyScheme, localized("Custom"));
    if (modification) modification(*copy);
    install(copy);
    activate(copy);
    // Announced before it is stored: the notice of a failure to store comes after it and stays.
    popup_(localized("☝️ New hotkey scheme ${0} has been created for modification",
                     localized("\"${0}\"", copy->name.value())),
           6);
    auto& store = settings();
    // A copy that is not stored is no scheme to start with next time (the user was told it lives until quit).
    if (KeySchemeStore::write(*copy, store, notice_))
        store.set(DefaultsKeys::hotkey_currentKeyScheme, copy->name.value());
    return copy;
}

void KeyService::removeFromUserDefaults(const VDKeySchemePtr& keyScheme)
{
    if (!keyScheme || keyScheme->type() != VDKeySchemeType::custom) return;
    std::lock_guard lock(mutex_);
    if (activeKeyScheme.value() == keyScheme) activate(makeFactoryScheme());
    KeySchemeStore::remove(keyScheme->name.value(), settings(), notice_);
}

VDKeySchemePtr KeyService::installedScheme(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    auto it = keySchemeNameToKeyScheme_.find(name);
    return it == keySchemeNameToKeyScheme_.end() ? nullptr : it->second;
}

VDKeySchemePtr KeyService::resolveInstalled(const VDKeySchemePtr& keyScheme) const
{
    if (!keyScheme) return nullptr;
    std::lock_guard lock(mutex_);
    if (std::find(allKeySchemes_.begin(), allKeySchemes_.end(), keyScheme) != allKeySchemes_.end()) return keyScheme;
    return installedScheme(keyScheme->name.value());
}

EventKeeperPtr KeyService::actionKeeper(const VDKeySchemePtr& keyScheme) const
{
    if (!keyScheme) return nullptr;
    std::lock_guard lock(mutex_);
    auto it = keySchemesToActionKeeper_.find(keyScheme);
    return it == keySchemesToActionKeeper_.end() ? nullptr : it->second;
}

bool KeyService::isActive(const VDKeyScheme* keyScheme) const
{
    const auto active = activeKeyScheme.value();
    if (!active) return false;
    const auto installed = resolveInstalled(active);
    return installed && installed.get() == keyScheme;
}

}  // namespace vandrel
