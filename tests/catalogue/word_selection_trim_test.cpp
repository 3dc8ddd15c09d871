#include "catalogue/word_selection_trim.h"

#include <gtest/gtest.h>

#include "platform/memory_pasteboard.h"
#include "rx/virtual_time_scheduler.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

class CountingBarrier final : public OrderBarrier {
public:
    void release() override { ++releases; }
    void whenPressedAgain(std::function<void()> handler) override { pressedAgain = std::move(handler); }
    int releases = 0;
    std::function<void()> pressedAgain;
};

struct WordSelectionTrimTest : ::testing::Test {
    std::shared_ptr<rx::VirtualTimeScheduler> clock = rx::VirtualTimeScheduler::make();
    // The editor's side of PRIMARY.
    std::shared_ptr<MemoryPasteboard> selection = std::make_shared<MemoryPasteboard>("selection");
    std::string posted;  // key codes with their modifiers

    std::shared_ptr<WordSelectionTrim> begin(WordSelectionTrim::Caret caret = WordSelectionTrim::Caret::atStart)
    {
        posted.clear();
        return WordSelectionTrim::begin(
            selection, clock,
            [this](const auto& combos) {
                for (const auto& combo : combos) {
                    posted += std::to_string(combo.keycode);
                    for (int modifier : combo.modifiers) posted += "+" + std::to_string(modifier);
                    posted += " ";
                }
            },
            caret);
    }

    void select(const std::string& text)
    {
        selection->declareTypes({PasteboardTypes::string});
        selection->setString(text, PasteboardTypes::string);
    }
};

std::string times(int count, const std::string& stroke)
{
    std::string strokes;
    for (int i = 0; i < count; ++i) strokes += stroke;
    return strokes;
}

TEST_F(WordSelectionTrimTest, LeavesTheBareWordSelectedWhenTheEditorSelectsInTime)
{
    using Caret = WordSelectionTrim::Caret;
    const std::string shiftLeft = "123+56 ", right = "124 ", shiftRight = "124+56 ";
    // Cursor at the start: Shift+Word Right to the blanks' end, Word Left to the word's start, Shift+Word Right,
    // Shift+Left over each blank.
    const std::string noBlank = "124+56+58 123+58 124+56+58 ";
    const std::string oneBlank = noBlank + shiftLeft;
    // Cursor at a line's start after a line break: back over it and forwards again, then Shift+Word Right.
    const std::string fromLineStart = shiftLeft + right + "124+56+58 ";
    const struct {
        const char* selected;  // null: the editor never takes PRIMARY
        std::string posted = {};
        Caret caret = Caret::atStart;
        // After a correction that selects anew: the earlier selection the editor still publishes, shrinking,
        // then the new one.
        const char* shrinking = nullptr;
        const char* then = nullptr;
        rx::Duration after = 10ms;
        int failedReads = 0;      // the editor's next step took PRIMARY during the read
        bool emptyFirst = false;  // a selection there before collapsed: PRIMARY with no text first
        // What the editor shows once it took the correction; the keys typed meanwhile wait until then.
        const char* shows = nullptr;
        // What the editor publishes first, while it still takes the strokes.
        const char* onTheWay = nullptr;
    } rows[] = {
        // No blank: the word is selected again all the same, for the cursor at its end; the editor shows it took
        // the strokes by taking PRIMARY again.
        {"five", noBlank, Caret::atStart, nullptr, nullptr, 10ms, 0, false, "five"},
        {"five ", oneBlank},
        {"five \t ", noBlank + times(3, shiftLeft)},
        {"   "},
        // A stroke the editor missed took the line break: the blanks up to it come off, and the word moves stop
        // at the line's end.
        {"six\n ", noBlank},
        {"six \nseven", oneBlank},
        {"four\xe2\x80\xa9 ", noBlank},  // a paragraph end (Qt's rich text)
        // No word: the strokes crossed an empty line (or the editor missed some); Right then Left collapse it.
        {"\n", "124 123 "},
        {"four five "},
        {"five ", oneBlank, Caret::atStart, nullptr, nullptr, 10ms, 1},
        {"five ", oneBlank, Caret::atStart, nullptr, nullptr, 10ms, 0, true},
        // Writer at a line's start, half a second after the strokes on a busy machine, the last strokes' steps
        // on the way; it goes on publishing the selection it had until it took the correction.
        {"four ", oneBlank, Caret::atStart, nullptr, nullptr, 600ms, 0, false, "four", "ur "},
        // ... on an empty line: keys go on once it selects nothing (a typed key would replace the line breaks).
        {"\n", "124 123 ", Caret::atStart, nullptr, nullptr, 10ms, 0, false, ""},
        {nullptr},
        {"five ", "", Caret::atStart, nullptr, nullptr, WordSelectionTrim::kBound + 5ms},
        // Cursor at the end (word moves to word ends): the bare word stays, blanks and line breaks after it come
        // off by characters (an editor whose word moves go to word starts, unknown to the program).
        {"four", "", Caret::atEnd},
        {"four ", shiftLeft, Caret::atEnd, nullptr, nullptr, 10ms, 0, false, "four"},
        {"six\r\n", shiftLeft, Caret::atEnd},
        {"four five", "", Caret::atEnd},
        {"  ", "", Caret::atEnd},
        // Blanks or a line break before the word: selected again from its start by characters, a letter with its
        // combining accent one step.
        {"\n  cafe\xcc\x81", times(7, shiftLeft) + times(3, right) + times(4, shiftRight), Caret::atEnd},
        // Scintilla at a line's start: the line break before it, then the word from there.
        {"\n", fromLineStart, Caret::atEnd, nullptr, "four"},
        // ... on an empty line, or at the start of the line after it: the run of line breaks around the cursor,
        // then the word after them.
        {"\n\n", times(2, shiftLeft) + times(2, right) + "124+56+58 ", Caret::atEnd, "\n", "six"},
        // An editor whose word moves go to word starts there, and one whose word moves stop at every line break
        // on an empty line (nothing stays selected).
        {"\n", fromLineStart + shiftLeft, Caret::atEnd, nullptr, "four "},
        {"\n", fromLineStart + shiftLeft, Caret::atEnd, nullptr, "\n"},
        // The new selection never comes (the text's end): nothing more.
        {"\n", fromLineStart, Caret::atEnd, "", nullptr},
    };
    const auto barrier = std::make_shared<CountingBarrier>();
    int released = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selected ? row.selected : "(nothing)");
        begin(row.caret)->afterStrokes(barrier);
        selection->failNextReads(row.failedReads);
        if (row.emptyFirst) selection->clearContents();
        clock->advanceBy(row.after);
        if (row.onTheWay) {
            select(row.onTheWay);
            clock->advanceBy(5ms);
        }
        if (row.selected) select(row.selected);
        clock->advanceBy(10ms);
        if (row.shrinking) {
            select(row.shrinking);
            clock->advanceBy(10ms);
        }
        if (row.then) select(row.then);
        clock->advanceBy(10ms);
        if (row.shows) {
            EXPECT_EQ(barrier->releases, released) << "the keys went on before the editor took the correction";
            if (*row.shows)
                select(row.shows);
            else
                selection->clearContents();
            clock->advanceBy(10ms);
            EXPECT_EQ(barrier->releases, released + 1);
        }
        clock->advanceBy(WordSelectionTrim::kBound);
        EXPECT_EQ(posted, row.posted);
        EXPECT_EQ(barrier->releases, ++released);
    }
}

// Select Current Word pressed again while its check waits: the new strokes select anew, so the earlier check ends at
// the press, letting the keys behind it go and posting nothing more (its next read, already due, would have taken the
// blank off). Presses in a row never add up their holds; only the last check corrects.
TEST_F(WordSelectionTrimTest, APressAgainEndsTheWaitingCheck)
{
    for (int press = 0; press < 4; ++press) {
        SCOPED_TRACE(press);
        const auto barrier = std::make_shared<CountingBarrier>();
        begin(WordSelectionTrim::Caret::atEnd)->afterStrokes(barrier);
        select("four ");
        clock->advanceBy(7ms);  // read once
        if (press == 3) break;
        barrier->pressedAgain();
        EXPECT_EQ(barrier->releases, 1);
        clock->advanceBy(20ms);
        EXPECT_EQ(posted, "");
    }
    clock->advanceBy(WordSelectionTrim::kBound);
    EXPECT_EQ(posted, "123+56 ");
}

TEST_F(WordSelectionTrimTest, IsNotTriedWithoutABarrierAsKeysCouldOvertakeIt)
{
    begin()->afterStrokes(nullptr);
    select("five ");
    clock->advanceBy(WordSelectionTrim::kBound);
    EXPECT_EQ(posted, "");
}

}  // namespace
}  // namespace vandrel
