// Checks the selection that Select Current Word's strokes made, in every editor, and corrects it so that the bare
// word the cursor touches stays selected, the cursor at its end: an editor's own word rules may leave blanks or a
// line break selected. Only the editor knows what its strokes selected; editors publish a keyboard selection as
// X's PRIMARY selection, so the check reads it:
//
//   begin()          before the strokes: notes PRIMARY's change count, which the editor moves when it takes
//                    PRIMARY for the selection the strokes make;
//   afterStrokes()   holds the order barrier (keys typed meanwhile wait behind the action, as behind a paste),
//                    polls the change count on the scheduler, reads PRIMARY once it moved (again when the editor's
//                    next step took PRIMARY during the read, or took it with no text: a selection there before the
//                    strokes collapsed), posts the strokes that correct it (correctionFor), and reads PRIMARY
//                    until the editor shows what they leave selected; then releases the barrier. A slow editor may
//                    act on a typed key before the strokes that came ahead of it (LibreOffice on GTK), so the
//                    keys wait until the editor shows it took the correction.
//
// Which end of the selection the cursor is at depends on the strokes:
// - Where word moves go to word ends (GTK, Chromium, Emacs, Scintilla, and any editor the program does not know)
//   the strokes select forwards, the cursor at the selection's end. Blanks or line breaks after the word come off
//   with Shift+Left. Where the editor's word moves stop at line breaks (Scintilla), the strokes at a line's start
//   select the line break before the cursor instead: the cursor is then at the line's start, and the check leaves
//   nothing selected there and selects forwards once more (Shift+Word Right), then checks that selection the same
//   way (the editor's earlier selections, which it may still publish meanwhile, are passed over). Only character
//   steps correct a selection, as every editor takes them alike; the one word move is from a line's start, where
//   every editor's word move ends after the word or after the blanks behind it.
// - Where word moves go to word starts (Qt's text widgets, Kate, LibreOffice) the strokes select the word with the
//   blanks up to the next word, from its end back to its start, so the cursor is at the word's start. Every
//   selection the editor publishes on the way shares the anchor after the blanks, so a read that overtakes the
//   editor's last steps still counts the same blanks. The correction selects the word again from its start with
//   these editors' word moves and takes the blanks off with Shift+Left. Where the editor missed a stroke the
//   anchor may lie past the line's end: the blanks are counted up to the line break, and these word moves stop
//   at the line's end, so no line break stays selected. On an empty line the strokes cross line breaks on the way
//   and end with nothing selected, and the editor may publish a line break on the way: a selection that holds no
//   word is collapsed, which there leaves the cursor where it is.
//
// Bound: kBound after the strokes, by the scheduler's clock, whether the editor never takes PRIMARY (nothing was
// selected, a toolkit that publishes no keyboard selection, no XFixes), its owner is slow to answer, or it never
// shows the corrected selection (an editor that keeps publishing a selection after it collapsed, as Qt does).
// LibreOffice on a busy machine publishes half a second after the strokes and takes as long again for the
// correction. Past the bound nothing more is posted, because the keys typed meanwhile go on: the bound is below
// OrderBarrier::maxHold. Without a barrier (the action did not run where keys can be held) the check is not
// tried: a later key could overtake it and the correction would then move the cursor under the typing.
//
// Pressed again: the action's key going down again behind the barrier with Caps Lock held (its press or its
// repeat, OrderBarrier::whenPressedAgain) ends the check still waiting. The new strokes select anew, so its
// correction is no longer wanted: it posts nothing more (a poll or read already scheduled sees that) and releases
// the barrier at once, so the new press goes through the taps, runs, and starts its own check. Presses in a row
// hold a key typed after them for one bound at most, never a bound each behind one another.
//
// Threads: begin() and afterStrokes() on the thread that posts the action's strokes; the poll and the read run on
// the scheduler (the global queue: a read waits for another application, never on the GUI thread); the
// correcting strokes are posted from there; a press again ends the check on the taps' thread, which waits at
// most while a correction's strokes are queued (posting never blocks).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
    // The end of the selection the strokes leave the cursor at.
    enum class Caret { atStart, atEnd };

    static constexpr rx::Duration kBound = std::chrono::milliseconds(1500);
    static constexpr rx::Duration kPoll = std::chrono::milliseconds(5);
    // A word selection is short; more than this is no word, and is not read whole.
    static constexpr std::int64_t kReadLimit = 64 * 1024;

    // Null (nothing to do) without a selection pasteboard, scheduler or poster.
    static std::shared_ptr<WordSelectionTrim> begin(std::shared_ptr<Pasteboard> selection, rx::SchedulerPtr scheduler,
                                                    PostCombos post, Caret caret);
    // Null barrier: the check is not tried. The barrier's press again ends the check.
    void afterStrokes(std::shared_ptr<OrderBarrier> barrier);

    struct Correction {
        std::vector<VDAction::KeyCombo> strokes;
        // The strokes select anew, the cursor at the selection's end: what they selected is to be checked too.
        bool checkAgain = false;
        // Otherwise what they leave selected, which the editor is to show before keys typed meanwhile go on: the
        // bare word, or nothing (empty; an editor that keeps publishing its last selection, as Qt does, never
        // shows that, and the keys wait out the bound).
        std::string leaves = {};
    };
    // What corrects the selected text, whose cursor is at `caret`; `again`: the selection the strokes of a
    // correction made (which never asks for another check). Blanks are spaces and tabs.
    // - Cursor at the end: a word with blanks or line breaks after it loses them by Shift+Left over each; one with
    //   blanks or line breaks before it is selected again from its start: Shift+Left over the whole selection
    //   (the cursor at the anchor, nothing selected), Right over what comes before the word, Shift+Right over
    //   the word. Line breaks with no word (the cursor at a line's start): Shift+Left over them and Right over
    //   them (the cursor where it was, nothing selected), then Shift+Word Right, checked again; in that check
    //   such a selection (an empty line) is taken back by Shift+Left over it.
    // - Cursor at the start (word moves to word starts): Shift+Word Right to the blanks' end, Word Left back to
    //   the word's start (whatever stayed selected goes), Shift+Word Right over the word and its blanks, and
    //   Shift+Left over each blank up to the line break; a selection that crosses a line break with no word
    //   before it is collapsed where its cursor is, by Right then Left.
    // Any other selection (more than one word, blanks only) is left alone: nothing.
    static Correction correctionFor(std::string_view selected, Caret caret, bool again = false);

    struct Passkey {};
    WordSelectionTrim(Passkey, std::shared_ptr<Pasteboard> selection, rx::SchedulerPtr scheduler, PostCombos post,
                      Caret caret);

private:
    struct Wait;
    static void poll(const std::shared_ptr<Wait>& wait);
    // Whether the wait is over: false when the read must be made again.
    static bool read(const std::shared_ptr<Wait>& wait);

    const std::shared_ptr<Pasteboard> selection_;
    const rx::SchedulerPtr scheduler_;
    const PostCombos post_;
    const Caret caret_;
    const std::int64_t countBefore_;
};

}  // namespace vandrel
