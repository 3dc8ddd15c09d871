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
    int releases = 0;
};

struct WordSelectionTrimTest : ::testing::Test {
    std::shared_ptr<rx::VirtualTimeScheduler> clock = rx::VirtualTimeScheduler::make();
    // The editor's side of PRIMARY.
    std::shared_ptr<MemoryPasteboard> selection = std::make_shared<MemoryPasteboard>("selection");
    std::string posted;  // key codes with their modifiers

    std::shared_ptr<WordSelectionTrim> begin()
    {
        posted.clear();
        return WordSelectionTrim::begin(selection, clock, [this](const auto& combos) {
            for (const auto& combo : combos) {
                posted += std::to_string(combo.keycode);
                for (int modifier : combo.modifiers) posted += "+" + std::to_string(modifier);
                posted += " ";
            }
        });
    }

    void select(const std::string& text)
    {
        selection->declareTypes({PasteboardTypes::string});
        selection->setString(text, PasteboardTypes::string);
    }
};

TEST_F(WordSelectionTrimTest, SelectsTheBareWordAgainFromItsStartWhenTheEditorSelectsInTime)
{
    // Shift+Word Right to the blanks' end, Word Left to the word's start, Shift+Word Right, Shift+Left over each
    // blank.
    const char* const noBlank = "124+56+58 123+58 124+56+58 ";
    const char* const oneBlank = "124+56+58 123+58 124+56+58 123+56 ";
    const struct {
        const char* selected;  // null: the editor never takes PRIMARY
        rx::Duration after = 10ms;
        int failedReads = 0;      // the editor's next step took PRIMARY during the read
        bool emptyFirst = false;  // a selection there before collapsed: PRIMARY with no text first
        const char* posted = "";
    } rows[] = {
        {"five", 10ms, 0, false, noBlank},
        {"five ", 10ms, 0, false, oneBlank},
        {"five \t ", 10ms, 0, false, "124+56+58 123+58 124+56+58 123+56 123+56 123+56 "},
        {"   "},
        // A stroke the editor missed took the line break: the blanks up to it come off, and the word moves stop
        // at the line's end.
        {"six\n ", 10ms, 0, false, noBlank},
        {"six \nseven", 10ms, 0, false, oneBlank},
        {"four\xe2\x80\xa9 ", 10ms, 0, false, noBlank},  // a paragraph end (Qt's rich text)
        // No word: the strokes crossed an empty line (or the editor missed some); Right then Left collapse it.
        {"\n", 10ms, 0, false, "124 123 "},
        {"four five "},
        {"five ", 10ms, 1, false, oneBlank},
        {"five ", 10ms, 0, true, oneBlank},
        {nullptr},
        {"five ", WordSelectionTrim::kBound + 5ms},
    };
    const auto barrier = std::make_shared<CountingBarrier>();
    int released = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selected ? row.selected : "(nothing)");
        begin()->afterStrokes(barrier);
        selection->failNextReads(row.failedReads);
        if (row.emptyFirst) selection->clearContents();
        clock->advanceBy(row.after);
        if (row.selected) select(row.selected);
        clock->advanceBy(WordSelectionTrim::kBound);
        EXPECT_EQ(posted, row.posted);
        EXPECT_EQ(barrier->releases, ++released);
    }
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
