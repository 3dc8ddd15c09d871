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
    std::shared_ptr<CountingBarrier> barrier = std::make_shared<CountingBarrier>();
    std::string posted;

    // The editor takes PRIMARY for its selection: the change count moves.
    void select(const std::string& text)
    {
        selection->declareTypes({PasteboardTypes::string});
        selection->setString(text, PasteboardTypes::string);
    }

    // Runs the trim around strokes after which the editor selects `selected` (none: it publishes nothing) at
    // `selectedAfter`; what the trim posted, as key codes with their modifiers.
    std::string trim(std::optional<std::string> selected, rx::Duration selectedAfter = 10ms, bool emptyFirst = false)
    {
        posted.clear();
        const auto trim = WordSelectionTrim::begin(selection, clock, [this](const auto& combos) {
            for (const auto& combo : combos) {
                posted += std::to_string(combo.keycode);
                for (int modifier : combo.modifiers) posted += "+" + std::to_string(modifier);
                posted += " ";
            }
        });
        trim->afterStrokes(barrier);
        if (emptyFirst) selection->clearContents();  // a selection there before collapsed: PRIMARY with no text
        clock->advanceBy(selectedAfter);
        if (selected) select(*selected);
        clock->advanceBy(WordSelectionTrim::kBound);
        return posted;
    }
};

TEST_F(WordSelectionTrimTest, TakesTheBlanksAfterTheWordOffTheEditorsSelection)
{
    // Word Right with Shift back to the anchor, Left over each blank, Word Left with Shift to the word's start.
    const struct {
        const char* selected;
        const char* posted;
    } rows[] = {
        {"five", ""},
        {"five ", "124+56+58 123 123+56+58 "},
        {"five \t ", "124+56+58 123 123 123 123+56+58 "},
        {"ive ", "124+56+58 123 123+56+58 "},  // read while the editor was still on its way back to the word's start
        {"   ", ""},                           // blanks alone: nothing to trim to
        {"six\n ", ""},                        // on the way over an empty line, never the end of the strokes
        {"four\xe2\x80\xa9 ", ""},             // a paragraph end (Qt's rich text)
    };
    int released = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selected);
        EXPECT_EQ(trim(row.selected), row.posted);
        EXPECT_EQ(barrier->releases, ++released);  // the keys typed meanwhile go on once the trim was posted
    }
    // The editor's next step takes PRIMARY during the read, which then answers nothing: it is made again.
    selection->failNextReads(1);
    EXPECT_EQ(trim("five "), "124+56+58 123 123+56+58 ");
    // A selection there before: the editor takes PRIMARY with no text first, then with the word.
    EXPECT_EQ(trim("five ", 10ms, true), "124+56+58 123 123+56+58 ");
}

TEST_F(WordSelectionTrimTest, LeavesTheSelectionWhenTheEditorDoesNotAnswerInTime)
{
    // The editor never takes PRIMARY (nothing was selected): the keys wait the bound and no longer.
    EXPECT_EQ(trim(std::nullopt), "");
    EXPECT_EQ(barrier->releases, 1);

    // It takes PRIMARY only after the bound, when the keys typed meanwhile went on.
    EXPECT_EQ(trim("five ", WordSelectionTrim::kBound + 5ms), "");
    EXPECT_EQ(barrier->releases, 2);

    // Without a barrier keys could overtake the trim: it is not tried.
    const auto trim = WordSelectionTrim::begin(selection, clock, [this](const auto&) { posted = "posted"; });
    trim->afterStrokes(nullptr);
    select("five ");
    clock->advanceBy(WordSelectionTrim::kBound);
    EXPECT_EQ(posted, "");
    EXPECT_EQ(clock->pendingCount(), 0u);
}

}  // namespace
}  // namespace vandrel
