#include "catalogue/word_selection_trim.h"

#include <gtest/gtest.h>

#include "platform/memory_pasteboard.h"
#include "rx/virtual_time_scheduler.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

// The editor's side of PRIMARY: it takes the selection (the change count moves) and answers a read after
// `answerTime` on the test's clock.
class EditorSelection final : public Pasteboard {
public:
    explicit EditorSelection(std::shared_ptr<rx::VirtualTimeScheduler> clock) : clock_(std::move(clock)) {}

    void select(const std::string& text)
    {
        board_.declareTypes({PasteboardTypes::string});
        board_.setString(text, PasteboardTypes::string);
    }
    rx::Duration answerTime{0};
    // The editor's next step takes PRIMARY during the next read, which then answers nothing.
    void interruptNextRead() { board_.failNextReads(1); }

    BoundedItems boundedItems(std::int64_t limitBytes) const override
    {
        clock_->advanceBy(answerTime);
        return board_.boundedItems(limitBytes);
    }
    std::string name() const override { return "selection"; }
    std::int64_t changeCount() const override { return board_.changeCount(); }
    std::int64_t clearContents() override { return board_.clearContents(); }
    std::int64_t declareTypes(const std::vector<PasteboardType>& types) override { return board_.declareTypes(types); }
    bool writeObjects(const std::vector<PasteboardItem>& items) override { return board_.writeObjects(items); }
    std::optional<std::vector<PasteboardItem>> pasteboardItems() const override { return board_.pasteboardItems(); }
    std::vector<PasteboardType> types() const override { return board_.types(); }
    std::optional<PasteboardData> data(const PasteboardType& type) const override { return board_.data(type); }
    std::optional<std::string> string(const PasteboardType& type) const override { return board_.string(type); }
    bool setData(const PasteboardData& data, const PasteboardType& type) override { return board_.setData(data, type); }
    bool setString(const std::string& text, const PasteboardType& type) override
    {
        return board_.setString(text, type);
    }

private:
    const std::shared_ptr<rx::VirtualTimeScheduler> clock_;
    MemoryPasteboard board_{"selection"};
};

class CountingBarrier final : public OrderBarrier {
public:
    void release() override { ++releases; }
    int releases = 0;
};

struct WordSelectionTrimTest : ::testing::Test {
    std::shared_ptr<rx::VirtualTimeScheduler> clock = rx::VirtualTimeScheduler::make();
    std::shared_ptr<EditorSelection> selection = std::make_shared<EditorSelection>(clock);
    std::shared_ptr<CountingBarrier> barrier = std::make_shared<CountingBarrier>();
    std::string posted;

    // Runs the trim around strokes after which the editor selects `selected` (none: it publishes nothing) at
    // `selectedAfter`; what the trim posted, as key codes with their modifiers.
    std::string trim(std::optional<std::string> selected, rx::Duration selectedAfter = 10ms)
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
        clock->advanceBy(selectedAfter);
        if (selected) selection->select(*selected);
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
        {"five  \t ", "124+56+58 123 123 123 123 123+56+58 "},
        {"ive ", "124+56+58 123 123+56+58 "},  // read while the editor was still on its way back to the word's start
        {"   ", ""},                           // blanks alone: nothing to trim to
        {"six\n ", ""},                        // on the way over an empty line, never the end of the strokes
        {"four\xe2\x80\xa9 ", ""},             // a paragraph end (Qt's rich text)
        {"", ""},
    };
    int released = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selected);
        EXPECT_EQ(trim(row.selected), row.posted);
        EXPECT_EQ(barrier->releases, ++released);  // the keys typed meanwhile go on once the trim was posted
    }
    selection->interruptNextRead();
    EXPECT_EQ(trim("five "), "124+56+58 123 123+56+58 ");
}

TEST_F(WordSelectionTrimTest, LeavesTheSelectionWhenTheEditorDoesNotAnswerInTime)
{
    // The editor never takes PRIMARY (nothing was selected): the keys wait the bound and no longer.
    EXPECT_EQ(trim(std::nullopt), "");
    EXPECT_EQ(barrier->releases, 1);

    // It takes PRIMARY only after the bound, or its answer to the read comes after it.
    EXPECT_EQ(trim("five ", WordSelectionTrim::kBound + 5ms), "");
    EXPECT_EQ(barrier->releases, 2);
    selection->answerTime = WordSelectionTrim::kBound;
    EXPECT_EQ(trim("five "), "");
    EXPECT_EQ(barrier->releases, 3);

    // Without a barrier keys could overtake the trim: it is not tried.
    selection->answerTime = 0ms;
    const auto trim = WordSelectionTrim::begin(selection, clock, [this](const auto&) { posted = "posted"; });
    trim->afterStrokes(nullptr);
    selection->select("five ");
    clock->advanceBy(WordSelectionTrim::kBound);
    EXPECT_EQ(posted, "");
    EXPECT_EQ(clock->pendingCount(), 0u);
}

}  // namespace
}  // namespace vandrel
