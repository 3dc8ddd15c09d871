#include "core/popup_msg.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "core/log.h"

namespace vandrel {

namespace {
std::mutex presenterMutex;
PopupPresenter& presenterSlot()
{
    static PopupPresenter presenter;
    return presenter;
}
NoticePresenter& noticeSlot()
{
    static NoticePresenter presenter;
    return presenter;
}
std::deque<std::string>& noticesSlot()
{
    static std::deque<std::string> notices;
    return notices;
}

// Cut in the middle, on whole UTF-8 characters, so that what happened and the file's name both stay.
std::string boundedNotice(const std::string& message)
{
    if (message.size() <= keptNoticeBytes) return message;
    const std::string cut = "\n\u2026\n";
    const auto isContinuation = [&](std::size_t at) {
        return (static_cast<unsigned char>(message[at]) & 0xC0) == 0x80;
    };
    std::size_t headEnd = (keptNoticeBytes - cut.size()) / 2;
    while (headEnd > 0 && isContinuation(headEnd)) --headEnd;
    std::size_t tailStart = message.size() - (keptNoticeBytes - cut.size() - headEnd);
    while (tailStart < message.size() && isContinuation(tailStart)) ++tailStart;
    return message.substr(0, headEnd) + cut + message.substr(tailStart);
}
}  // namespace

void popupMsg(const std::string& message, double time)
{
    PopupPresenter presenter;
    {
        std::lock_guard lock(presenterMutex);
        presenter = presenterSlot();
    }
    if (presenter) {
        presenter(message, time);
    } else {
        log.info("popup message ->", message);
    }
}

void popupNotice(const std::string& message)
{
    NoticePresenter presenter;
    // What is shown is what is kept: a message of a hundred kilobytes would only make a box nobody reads.
    const std::string kept = boundedNotice(message);
    log.info("notice ->", kept);
    {
        std::lock_guard lock(presenterMutex);
        presenter = noticeSlot();
        auto& notices = noticesSlot();
        // Said again (a setting whose every change fails): one entry, where it was said last.
        std::erase(notices, kept);
        notices.push_back(kept);
        while (notices.size() > keptNoticeLimit) notices.pop_front();
    }
    if (presenter)
        presenter(kept);
    else
        popupMsg(kept, 15);
}

std::vector<std::string> keptNotices()
{
    std::lock_guard lock(presenterMutex);
    return {noticesSlot().begin(), noticesSlot().end()};
}

void clearKeptNotices()
{
    std::lock_guard lock(presenterMutex);
    noticesSlot().clear();
}

NoticePresenter setNoticePresenter(NoticePresenter presenter)
{
    std::lock_guard lock(presenterMutex);
    NoticePresenter previous = std::move(noticeSlot());
    noticeSlot() = std::move(presenter);
    return previous;
}

PopupPresenter setPopupPresenter(PopupPresenter presenter)
{
    std::lock_guard lock(presenterMutex);
    PopupPresenter previous = std::move(presenterSlot());
    presenterSlot() = std::move(presenter);
    return previous;
}

}  // namespace vandrel
