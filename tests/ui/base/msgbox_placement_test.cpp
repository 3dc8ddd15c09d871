#include "ui/base/msgbox_placement.h"

#include <gtest/gtest.h>

using namespace vandrel;

TEST(MsgboxPlacement, LeavesTheWindowsInViewFirstOneFirstAndStaysNearItsUsualPlace)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize box(300, 100);
    const QPoint usual(350, 233);
    const int gap = MsgboxPlacement::gap;
    struct Row {
        const char* what;
        QRect area;
        std::vector<QRect> windows;
        QPoint expected;
    };
    const Row rows[] = {
        {"a window elsewhere", screen, {{0, 0, 100, 100}}, usual},
        {"a window under it: the nearer side", screen, {{300, 150, 400, 300}}, {350, 150 - gap - 100}},
        {"a wide window at the top: below it", screen, {{0, 0, 1000, 600}}, {350, 600 + gap}},
        {"focused left, other top right", screen, {{0, 0, 500, 800}, {500, 0, 500, 400}}, {500 + gap, 400 + gap}},
        {"no free place: focused uncovered", screen, {{0, 0, 600, 800}, {600, 0, 400, 800}}, {600 + gap, 233}},
        {"a window over the whole screen: usual place", screen, {{-10, -10, 1100, 900}}, usual},
        {"a box larger than the area: its corner", {0, 0, 200, 50}, {}, {0, 0}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MsgboxPlacement::place(row.area, box, usual, row.windows), row.expected) << row.what;
}
