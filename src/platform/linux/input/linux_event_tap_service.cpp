#include "platform/linux/input/linux_event_tap_service.h"

#include "core/log.h"
#include "platform/linux/input/posting_translator.h"

namespace vandrel {

LinuxEventTapService::LinuxEventTapService(std::shared_ptr<InputBackend> backend, std::function<bool()> isTerminalLike,
                                           std::shared_ptr<LayoutKeyLocator> layout)
    : backend_(std::move(backend)), isTerminalLike_(std::move(isTerminalLike)), layout_(std::move(layout))
{
}

std::shared_ptr<EventTap> LinuxEventTapService::createTap(KeyEventType type, TapCallback callback,
                                                          TapPlacement placement)
{
    if (!backend_->start()) {
        log.error("An event tap cannot be made: there is no virtual keyboard to pass events to");
        return nullptr;
    }
    return backend_->createTap(type, std::move(callback), placement);
}

bool LinuxEventTapService::postEvent(const KeyEvent& event, EventTapLocation location)
{
    return post(event, location, false);
}

bool LinuxEventTapService::postRecordedEvent(const KeyEvent& event, EventTapLocation location)
{
    return post(event, location, true);
}

bool LinuxEventTapService::post(const KeyEvent& event, EventTapLocation location, bool recorded)
{
    if (!backend_->start()) return false;
    if (location == EventTapLocation::hid) return backend_->postAtHidLocation(event);

    std::optional<std::vector<EvdevStroke>> strokes;
    if (recorded) {
        strokes = PostingTranslator::translateRecorded(event);
    } else {
        IdiomKeys keys;
        auto frontmost = [this]() -> IdiomKeys {
            if (isTerminalLike_ && isTerminalLike_())
                return {keysOfFrontmost_ ? keysOfFrontmost_() : TerminalClipboardKeys::ctrlShift, false};
            return {std::nullopt, isEmacs_ && isEmacs_()};
        };
        if (PostingTranslator::dependsOnFrontmost(event)) {
            std::lock_guard lock(mutex_);
            if (event.type == KeyEventType::keyUp) {
                if (auto it = keysAtPress_.find(event.keyCode); it != keysAtPress_.end()) {
                    keys = it->second;
                    keysAtPress_.erase(it);
                } else {
                    keys = frontmost();
                }
            } else {
                keys = frontmost();
                keysAtPress_[event.keyCode] = keys;
            }
        }
        strokes = PostingTranslator::translate(event, keys, layout_.get());
    }
    if (!strokes) {
        log.error("A posted key has no Linux key ->", event.keyCode);
        return false;
    }
    if (strokes->empty()) return true;
    return backend_->post(std::move(*strokes));
}

}  // namespace vandrel
