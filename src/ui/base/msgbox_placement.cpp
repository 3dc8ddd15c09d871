#include "ui/base/msgbox_placement.h"

#include <algorithm>
#include <utility>

namespace vandrel {

namespace {

long long coveredArea(const QRect& box, const QRect& window)
{
    const QRect both = box.intersected(window);
    return both.isEmpty() ? 0 : static_cast<long long>(both.width()) * both.height();
}

}  // namespace

QPoint MsgboxPlacement::place(const QRect& area, const QSize& size, const QPoint& usual,
                              const std::vector<QRect>& keepInView)
{
    const int w = size.width();
    const int h = size.height();
    const auto insideX = [&](int x) { return std::max(area.left(), std::min(x, area.left() + area.width() - w)); };
    const auto insideY = [&](int y) { return std::max(area.top(), std::min(y, area.top() + area.height() - h)); };

    // The places worth trying: the usual one, against the area's edges, and beside, above, below and centred on
    // each window; every mix of those columns and rows.
    std::vector<int> xs{usual.x(), area.left(), area.left() + area.width() - w};
    std::vector<int> ys{usual.y(), area.top(), area.top() + area.height() - h};
    for (const QRect& window : keepInView) {
        xs.insert(xs.end(), {window.left() - gap - w, window.left() + window.width() + gap,
                             window.left() + (window.width() - w) / 2});
        ys.insert(ys.end(), {window.top() - gap - h, window.top() + window.height() + gap,
                             window.top() + (window.height() - h) / 2});
    }

    using Score = std::pair<std::vector<long long>, long long>;
    const auto scoreOf = [&](const QPoint& at) {
        Score score;
        const QRect box(at, size);
        for (const QRect& window : keepInView) score.first.push_back(coveredArea(box, window));
        const long long dx = at.x() - usual.x();
        const long long dy = at.y() - usual.y();
        score.second = dx * dx + dy * dy;
        return score;
    };
    QPoint best(insideX(usual.x()), insideY(usual.y()));
    Score bestScore = scoreOf(best);
    for (const int x : xs)
        for (const int y : ys) {
            const QPoint at(insideX(x), insideY(y));
            Score score = scoreOf(at);
            if (score < bestScore) {
                best = at;
                bestScore = std::move(score);
            }
        }
    return best;
}

}  // namespace vandrel
