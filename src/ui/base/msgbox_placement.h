// Where a message box goes on its screen: at its usual place when that leaves every window it must keep in
// view uncovered, else at the uncovered place nearest to it; where no place is free, at the one that covers
// least of the first window, then of the next, and so on.
//
//   const QPoint at = MsgboxPlacement::place(area, box.size(), usual, {aboutWindow, guide});
//
// The box lies inside the area (its top-left corner wins when it is larger), a gap away from the windows it
// goes beside. Pure: no widget and no screen, so any scale is only other numbers.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

namespace vandrel {

struct MsgboxPlacement {
    // Between a box and a window it is placed beside.
    static constexpr int gap = 8;

    // The box's top-left corner. keepInView: the windows' frames, the most important first.
    static QPoint place(const QRect& area, const QSize& size, const QPoint& usual,
                        const std::vector<QRect>& keepInView);
};

}  // namespace vandrel
