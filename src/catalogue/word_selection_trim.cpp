#include "catalogue/word_selection_trim.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "core/log.h"

namespace vandrel {

namespace {

constexpr int kShift = 56;
constexpr int kOption = 58;
constexpr int kLeft = 123;
constexpr int kRight = 124;

// Line and paragraph separators (Qt's rich text writes paragraph ends as U+2029).
bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x2028) || c == QChar(0x2029);
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isSpace(QChar c)
{
    return isBlank(c) || isLineBreak(c);
}

// How many steps of the cursor the text is: one per grapheme (a line's CR LF is one).
int steps(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

void append(std::vector<VDAction::KeyCombo>& strokes, int count, VDAction::KeyCombo combo)
{
    strokes.insert(strokes.end(), count, combo);
}

// A selection in three parts: the blanks and line breaks before the word, the word, those after it (each may be
// empty).
struct Parts {
    QString before, word, after;
};

Parts split(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && isSpace(text[first])) ++first;
    qsizetype end = text.size();
    while (end > first && isSpace(text[end - 1])) --end;
    return {text.left(first), text.mid(first, end - first), text.mid(end)};
}

WordSelectionTrim::Correction cursorAtEnd(const QString& text, bool again)
{
    const auto [before, word, after] = split(text);
    std::vector<VDAction::KeyCombo> strokes;
    if (word.isEmpty()) {
        // Blanks only, or line breaks: the strokes stopped at a line break, so the cursor is at a line's start.
        if (!std::any_of(text.begin(), text.end(), isLineBreak)) return {};
        append(strokes, steps(text), {kLeft, {kShift}});
        if (again) return {strokes};  // an empty line: nothing to select from there
        append(strokes, steps(text), {kRight, {}});
        strokes.push_back({kRight, {kShift, kOption}});
        return {strokes, true};
    }
    if (std::any_of(word.begin(), word.end(), isSpace)) return {};  // more than one word
    if (before.isEmpty()) {
        if (after.isEmpty()) return {};
        append(strokes, steps(after), {kLeft, {kShift}});
    } else {
        append(strokes, steps(text), {kLeft, {kShift}});
        append(strokes, steps(before), {kRight, {}});
        append(strokes, steps(word), {kRight, {kShift}});
    }
    return {strokes, false, word.toStdString()};
}

WordSelectionTrim::Correction cursorAtStart(const QString& text)
{
    const QString line = text.left(std::find_if(text.begin(), text.end(), isLineBreak) - text.begin());
    const auto [before, word, after] = split(line);
    if (word.isEmpty()) {
        if (line.size() == text.size()) return {};
        return {{{kRight, {}}, {kLeft, {}}}};
    }
    if (!before.isEmpty() || std::any_of(word.begin(), word.end(), isBlank)) return {};  // more than one word
    std::vector<VDAction::KeyCombo> strokes{
        {kRight, {kShift, kOption}}, {kLeft, {kOption}}, {kRight, {kShift, kOption}}};
    append(strokes, steps(after), {kLeft, {kShift}});
    return {strokes, false, word.toStdString()};
}

}  // namespace

struct WordSelectionTrim::Wait {
    std::shared_ptr<Pasteboard> selection;
    rx::SchedulerPtr scheduler;
    PostCombos post;
    Caret caret = Caret::atEnd;
    std::int64_t countBefore = 0;
    rx::TimePoint deadline;
    std::shared_ptr<OrderBarrier> barrier;
    // The selection the last read found, and the change count before that read.
    std::optional<std::string> seen;
    std::int64_t seenCount = 0;
    // Set once a correction selected anew: what was selected before it, which the editor may still publish.
    std::optional<std::string> corrected;
    // Set once a correction went in: what the editor is to show selected when it took the correction's strokes,
    // and what it showed before them.
    std::optional<std::string> leaves;
    std::string selected;
    // Set, on the taps' thread, when the action is pressed again: the wait ends. A correction is posted under
    // the lock, so none goes out once it is set.
    std::mutex mutex;
    bool ended = false;
    std::atomic<bool> released{false};

    ~Wait() { releaseBarrier(); }
    void releaseBarrier()
    {
        if (barrier && !released.exchange(true)) barrier->release();
    }
    bool hasEnded()
    {
        std::lock_guard lock(mutex);
        return ended;
    }
    void end()
    {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        releaseBarrier();
    }
};

std::shared_ptr<WordSelectionTrim> WordSelectionTrim::begin(std::shared_ptr<Pasteboard> selection,
                                                            rx::SchedulerPtr scheduler, PostCombos post, Caret caret)
{
    if (!selection || !scheduler || !post) return nullptr;
    return std::make_shared<WordSelectionTrim>(Passkey{}, std::move(selection), std::move(scheduler), std::move(post),
                                               caret);
}

WordSelectionTrim::WordSelectionTrim(Passkey, std::shared_ptr<Pasteboard> selection, rx::SchedulerPtr scheduler,
                                     PostCombos post, Caret caret)
    : selection_(std::move(selection)),
      scheduler_(std::move(scheduler)),
      post_(std::move(post)),
      caret_(caret),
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
    wait->caret = caret_;
    wait->countBefore = countBefore_;
    wait->deadline = rx::saturatingAdd(scheduler_->now(), kBound);
    wait->barrier = std::move(barrier);
    // The new press selects anew: what this check would correct is gone, and its hold would only add to the
    // new one's. Held weakly: the barrier keeps the handler.
    wait->barrier->whenPressedAgain([weak = std::weak_ptr<Wait>(wait)] {
        if (const auto pressed = weak.lock()) pressed->end();
    });
    scheduler_->scheduleAfter(kPoll, [wait] { poll(wait); });
}

void WordSelectionTrim::poll(const std::shared_ptr<Wait>& wait)
{
    // What the strokes selected is read once the editor took PRIMARY for it; a correction's result whether or not
    // it took PRIMARY again (LibreOffice publishes a change of the selection it published without taking it anew).
    if (!wait->hasEnded() && (wait->leaves || wait->selection->changeCount() != wait->countBefore) && read(wait))
        return;
    if (wait->hasEnded()) {
        log.debug("Select Current Word was pressed again while its check waited: that check ends, posting nothing");
        return;
    }
    if (wait->scheduler->now() >= wait->deadline) {
        log.debug(wait->leaves
                      ? "The editor did not show the corrected word selection in time: keys typed meanwhile go on"
                      : "The editor published no selection in time: the word stays selected as the strokes left it");
        return;
    }
    wait->scheduler->scheduleAfter(kPoll, [wait] { poll(wait); });
}

bool WordSelectionTrim::read(const std::shared_ptr<Wait>& wait)
{
    const std::int64_t count = wait->selection->changeCount();
    const Pasteboard::BoundedItems read = wait->selection->boundedItems(kReadLimit);
    if (wait->scheduler->now() > wait->deadline) {
        log.debug("The editor's selection came too late: nothing more is posted");
        return true;
    }
    // The editor takes PRIMARY again at each step of the strokes, and a read that one of them interrupts
    // answers nothing: read again, the next one is the last step's or one that shares its end.
    if (!read.items) return read.stalled;
    const auto text = read.items->empty() ? std::nullopt : read.items->front().string(PasteboardTypes::string);
    // Keys typed meanwhile go on only once the editor shows what the correction leaves selected: an editor may
    // act on a typed key before the strokes that came ahead of it (LibreOffice on GTK, when it is slow). Where
    // the correction only moves the cursor to the word's other end, the editor shows that it took the strokes by
    // taking PRIMARY again.
    if (wait->leaves)
        return text.value_or("") == *wait->leaves && (*wait->leaves != wait->selected || count != wait->countBefore);
    // A selection there before the strokes: collapsing it, an editor (LibreOffice) takes PRIMARY with no text,
    // and again with the word's once the strokes select it.
    if (!text || text->empty()) return false;
    // While a correction's strokes go in, the editor publishes what it selected before them, shrinking.
    if (wait->corrected && text->size() < wait->corrected->size() && wait->corrected->starts_with(*text)) return false;
    // The editor may still be taking the strokes (LibreOffice answers while it does): a selection counts once
    // two reads in a row found it and the editor took PRIMARY for none between them.
    if (wait->seen != text || wait->seenCount != count) {
        wait->seen = text;
        wait->seenCount = count;
        return false;
    }
    const Correction correction = correctionFor(*text, wait->caret, wait->corrected.has_value());
    if (correction.strokes.empty()) return true;
    std::lock_guard lock(wait->mutex);
    if (wait->ended) return false;
    wait->countBefore = wait->selection->changeCount();
    if (correction.checkAgain) {
        wait->corrected = *text;
        wait->seen.reset();
        wait->caret = Caret::atEnd;
    } else {
        wait->leaves = correction.leaves;
        wait->selected = *text;
    }
    wait->post(correction.strokes);
    return false;
}

WordSelectionTrim::Correction WordSelectionTrim::correctionFor(std::string_view selected, Caret caret, bool again)
{
    const QString text = QString::fromUtf8(selected.data(), static_cast<qsizetype>(selected.size()));
    return caret == Caret::atEnd ? cursorAtEnd(text, again) : cursorAtStart(text);
}

}  // namespace vandrel
