#include "catalogue/word_selection_trim.h"

#include <algorithm>

#include "core/log.h"

namespace vandrel {

namespace {

constexpr int kShift = 56;
constexpr int kOption = 58;
constexpr int kLeft = 123;
constexpr int kRight = 124;

}  // namespace

struct WordSelectionTrim::Wait {
    std::shared_ptr<Pasteboard> selection;
    rx::SchedulerPtr scheduler;
    PostCombos post;
    std::int64_t countBefore = 0;
    rx::TimePoint deadline;
    std::shared_ptr<OrderBarrier> barrier;

    ~Wait()
    {
        if (barrier) barrier->release();
    }
};

std::shared_ptr<WordSelectionTrim> WordSelectionTrim::begin(std::shared_ptr<Pasteboard> selection,
                                                            rx::SchedulerPtr scheduler, PostCombos post)
{
    if (!selection || !scheduler || !post) return nullptr;
    return std::make_shared<WordSelectionTrim>(Passkey{}, std::move(selection), std::move(scheduler), std::move(post));
}

WordSelectionTrim::WordSelectionTrim(Passkey, std::shared_ptr<Pasteboard> selection, rx::SchedulerPtr scheduler,
                                     PostCombos post)
    : selection_(std::move(selection)),
      scheduler_(std::move(scheduler)),
      post_(std::move(post)),
      countBefore_(selection_->changeCount())
{
}

void WordSelectionTrim::afterStrokes(std::shared_ptr<OrderBarrier> barrier)
{
    if (!barrier) return;
    auto wait = std::make_shared<Wait>();
    wait->selection = selection_;
    wait->scheduler = scheduler_;
    wait->post = post_;
    wait->countBefore = countBefore_;
    wait->deadline = rx::saturatingAdd(scheduler_->now(), kBound);
    wait->barrier = std::move(barrier);
    scheduler_->scheduleAfter(kPoll, [wait] { poll(wait); });
}

void WordSelectionTrim::poll(const std::shared_ptr<Wait>& wait)
{
    if (wait->selection->changeCount() != wait->countBefore && read(wait)) return;
    if (wait->scheduler->now() >= wait->deadline) {
        log.debug("The editor published no selection in time: the word stays selected as the strokes left it");
        return;
    }
    wait->scheduler->scheduleAfter(kPoll, [wait] { poll(wait); });
}

bool WordSelectionTrim::read(const std::shared_ptr<Wait>& wait)
{
    const Pasteboard::BoundedItems read = wait->selection->boundedItems(kReadLimit);
    if (wait->scheduler->now() > wait->deadline) {
        log.debug("The editor's selection came too late: the word stays selected as the strokes left it");
        return true;
    }
    // The editor takes PRIMARY again at each step of the strokes, and a read that one of them interrupts
    // answers nothing: read again, the next one is the last step's or one that shares its end.
    if (!read.items) return read.stalled;
    // A selection there before the strokes: collapsing it, an editor (LibreOffice) takes PRIMARY with no text,
    // and again with the word's once the strokes select it.
    const auto text = read.items->empty() ? std::nullopt : read.items->front().string(PasteboardTypes::string);
    if (!text || text->empty()) return false;
    if (auto strokes = strokesFor(*text); !strokes.empty()) wait->post(strokes);
    return true;
}

std::vector<VDAction::KeyCombo> WordSelectionTrim::strokesFor(std::string_view selected)
{
    // Line and paragraph separators as UTF-8 (Qt's rich text writes paragraph ends as U+2029).
    std::size_t lineEnd = selected.size();
    for (std::string_view lineBreak : {"\n", "\r", "\u2028", "\u2029", "\x0b", "\x0c"})
        lineEnd = std::min(lineEnd, selected.find(lineBreak));
    const std::string_view line = selected.substr(0, lineEnd);
    const auto last = line.find_last_not_of(" \t");
    if (last == std::string_view::npos) {
        if (lineEnd == selected.size()) return {};
        return {{kRight, {}}, {kLeft, {}}};
    }
    if (line.find_first_of(" \t") < last) return {};  // more than one word
    std::vector<VDAction::KeyCombo> strokes{
        {kRight, {kShift, kOption}}, {kLeft, {kOption}}, {kRight, {kShift, kOption}}};
    for (auto blank = last + 1; blank < line.size(); ++blank) strokes.push_back({kLeft, {kShift}});
    return strokes;
}

}  // namespace vandrel
