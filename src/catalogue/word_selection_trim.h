// Takes the blanks after a word off the selection that Select Current Word made in an editor whose word moves
// go to word starts (Qt's text widgets, Kate, LibreOffice), and leaves the cursor at the word's end. Blind
// strokes there select the word with the blanks up to the next word, from its end back to its start; only the
// editor knows whether there are blanks. These editors publish a keyboard selection as X's PRIMARY selection,
// so the trim reads it:
//
//   begin()          before the strokes: notes PRIMARY's change count, which the editor moves when it takes
//                    PRIMARY for the selection the strokes make;
//   afterStrokes()   holds the order barrier (keys typed meanwhile wait behind the action, as behind a paste),
//                    polls the change count on the scheduler, reads PRIMARY once it moved (again when the editor's
//                    next step took PRIMARY during the read, or took it with no text: a selection there before the
//                    strokes collapsed), and posts the strokes that select the bare word again from its start,
//                    so the cursor ends at the word's end; then releases the barrier.
//
// The selection the strokes make has its cursor at the word's start and its anchor after the blanks, and every
// selection the editor publishes on the way shares that end, so a read that overtakes the editor's last steps
// still counts the same blanks. Where the editor missed a stroke the anchor may lie past the line's end: the
// blanks are counted up to the line break, and the trim's word moves stop at the line's end, so no line break
// stays selected. On an empty line the strokes cross line breaks on the way and end with nothing selected, and
// the editor may publish a line break on the way: a selection that holds no word is collapsed, which there
// leaves the cursor where it is.
//
// Bound: kBound after the strokes, by the scheduler's clock, whether the editor never takes PRIMARY (nothing was
// selected, a toolkit that publishes no keyboard selection, no XFixes) or its owner is slow to answer. Past it the
// selection stays as the strokes made it and nothing more is posted, because the keys typed meanwhile go on: the
// bound is below OrderBarrier::maxHold. Without a barrier (the action did not run where keys can be held) the
// trim is not tried: a later key could overtake it and the trim would then move the cursor under the typing.
//
// Threads: begin() and afterStrokes() on the thread that posts the action's strokes; the poll and the read run on
// the scheduler (the global queue: a read waits for another application, never on the GUI thread); the trim's
// strokes are posted from there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "model/vd_action.h"
#include "platform/event_tap.h"
#include "platform/pasteboard.h"
#include "rx/scheduler.h"

namespace vandrel {

class WordSelectionTrim {
public:
    // Posts combos, each with its modifier keys held around it, from any thread.
    using PostCombos = std::function<void(const std::vector<VDAction::KeyCombo>&)>;

    static constexpr rx::Duration kBound = std::chrono::milliseconds(400);
    static constexpr rx::Duration kPoll = std::chrono::milliseconds(5);
    // A word selection is short; more than this is no word, and is not read whole.
    static constexpr std::int64_t kReadLimit = 64 * 1024;

    // Null (nothing to do) without a selection pasteboard, scheduler or poster.
    static std::shared_ptr<WordSelectionTrim> begin(std::shared_ptr<Pasteboard> selection, rx::SchedulerPtr scheduler,
                                                    PostCombos post);
    // Null barrier: the trim is not tried.
    void afterStrokes(std::shared_ptr<OrderBarrier> barrier);

    // The strokes that leave the word selected, cursor at its end, from the selection the strokes made (cursor at
    // the word's start, anchor after the blanks, or past a line break where the editor missed one of the
    // strokes): Shift+Word Right to the blanks' end, Word Left back to the word's start (whatever stayed selected
    // goes), Shift+Word Right over the word and its blanks, and Shift+Left over each blank up to the line break.
    // A selection that crosses a line break with no word before it (the strokes crossed an empty line, or the
    // editor missed some) is collapsed where its cursor is, by Right then Left; any other selection (more than
    // one word, blanks only) is left alone: nothing.
    static std::vector<VDAction::KeyCombo> strokesFor(std::string_view selected);

    struct Passkey {};
    WordSelectionTrim(Passkey, std::shared_ptr<Pasteboard> selection, rx::SchedulerPtr scheduler, PostCombos post);

private:
    struct Wait;
    static void poll(const std::shared_ptr<Wait>& wait);
    // Whether the wait is over: false when the read must be made again.
    static bool read(const std::shared_ptr<Wait>& wait);

    const std::shared_ptr<Pasteboard> selection_;
    const rx::SchedulerPtr scheduler_;
    const PostCombos post_;
    const std::int64_t countBefore_;
};

}  // namespace vandrel
