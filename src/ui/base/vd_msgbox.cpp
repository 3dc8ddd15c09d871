#include "ui/base/vd_msgbox.h"

#include <QApplication>
#include <QCursor>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTextLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "core/localize.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/popup_msg.h"
#include "ui/base/image_asset.h"
#include "ui/base/msgbox_placement.h"
#include "ui/base/vd_window_controller.h"
#include "ui/base/window_states.h"
#include "ui/base/window_title.h"

namespace vandrel {

namespace {

constexpr int kMaxTextWidth = 720;
constexpr double kLogoScale = 0.8;
constexpr double kLogoAlpha = 0.16;
constexpr int kLogoOverhangRight = 17;
constexpr int kLogoDropDown = 6;
constexpr auto kFadeFrame = std::chrono::milliseconds(16);
constexpr int kButtonGap = 8;
constexpr int kMeasureSlack = 4;
// What a notice tries before the desktop's own type when it does not fit beside the program's windows, and
// the narrowest box it tries, in font sizes (some twenty characters a line).
constexpr double kSmallerFontSize = 20;
constexpr double kLeastEmsPerLine = 11;
constexpr double kReadingBaseSeconds = 1.0;
constexpr double kReadingSecondsPerCharacter = 0.05;
constexpr std::ptrdiff_t kMostPassingWaiting = 20;
// A generous ceiling for the timed hide, so any finite time fits the scheduler's clock.
constexpr double kLongestShowMilliseconds = 1e12;

// The box on screen now (main thread only). Never keeps a box alive.
std::weak_ptr<VDMsgbox>& msgboxDisplaying()
{
    static std::weak_ptr<VDMsgbox> box;
    return box;
}

// The screen the user works on: the one of the program's window that has the focus, else the one under the
// pointer, else the primary one.
QScreen* workingScreen()
{
    if (const QWidget* active = QApplication::activeWindow(); active && active->screen()) return active->screen();
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
    return QGuiApplication::primaryScreen();
}

rx::SchedulerPtr& presenterScheduler()
{
    static rx::SchedulerPtr scheduler;
    return scheduler;
}

struct Waiting {
    std::string message;
    double time = 0;
    VDMsgbox::Kind kind = VDMsgbox::Kind::passing;
    VDMsgbox::AskedBy askedBy = VDMsgbox::AskedBy::program;
};

// Whether a notice may take the keyboard: the program has it (one of its windows has the focus), or the user
// asked for the notice. Keys meant for another application never go to a notice.
bool mayTakeKeyboard(VDMsgbox::AskedBy askedBy)
{
    return askedBy == VDMsgbox::AskedBy::user || QApplication::activeWindow();
}

// The turns of one kind of message (main thread only). Passing messages and notices take turns apart: a
// passing message never waits for a notice to be dismissed, and never takes its place.
struct Lane {
    // The box whose turn it is: on screen and not fading.
    std::shared_ptr<VDMsgbox> showing;
    // When a passing box has been on screen long enough to be read.
    rx::TimePoint readBy{};
    std::deque<Waiting> waiting;
    rx::Disposable readTimer;
    // The message of the box showing.
    std::string showingMessage;
    // The window of ours that had the focus before the first notice took it; it has it back after the last.
    QPointer<QWidget> returnFocusTo;
    // The windows of ours the user clicked in while the notice shows: they keep the focus (WindowWatch).
    std::vector<QPointer<QWidget>> clicked;
};

struct MessageQueue {
    Lane passing;
    Lane notices;
    rx::SchedulerPtr scheduler;
};

MessageQueue& messageQueue()
{
    static MessageQueue queue;
    return queue;
}

Lane& laneOf(VDMsgbox::Kind kind)
{
    return kind == VDMsgbox::Kind::notice ? messageQueue().notices : messageQueue().passing;
}

// The program's own windows on screen that a box must leave in view, first the one it is about: the one that
// had the focus before the notice.
std::vector<QRect> windowsToKeepInView(const QWidget* about)
{
    std::vector<QRect> frames;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // The tray icon is a window of the panel's, not one on the desktop.
        if (!window->isVisible() || window->isMinimized() || qobject_cast<VDMsgbox*>(window) ||
            window->inherits("QSystemTrayIconSys"))
            continue;
        const Qt::WindowType type = window->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) continue;
        if (window == about)
            frames.insert(frames.begin(), window->frameGeometry());
        else
            frames.push_back(window->frameGeometry());
    }
    return frames;
}

// Puts the boxes on screen where they cover neither the program's windows (a notice) nor each other.
void placeShowing()
{
    MessageQueue& q = messageQueue();
    if (const auto& notice = q.notices.showing) {
        std::vector<QRect> keep = windowsToKeepInView(q.notices.returnFocusTo);
        notice->place(keep);
    }
    if (const auto& passing = q.passing.showing) {
        std::vector<QRect> keep;
        if (q.notices.showing) keep.push_back(q.notices.showing->frameGeometry());
        passing->place(keep);
    }
}

// Moves the boxes aside when a window of the program shows, moves or changes its size under them. While a
// notice shows it keeps the keyboard from the program's other windows (one that shows with it is given the
// focus when the window manager maps it, after the notice took it), until the user clicks in one.
class WindowWatch final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (!watched->isWidgetType()) return false;
        Lane& notices = messageQueue().notices;
        QWidget* window = static_cast<QWidget*>(watched)->window();
        // Without a notice a passing box has nothing to keep off.
        if (!notices.showing || qobject_cast<VDMsgbox*>(window)) return false;
        const bool clicked =
            std::ranges::find(notices.clicked, window, &QPointer<QWidget>::data) != notices.clicked.end();
        if (type == QEvent::MouseButtonPress && !clicked && window->windowType() != Qt::Popup) {
            notices.clicked.emplace_back(window);
            window->activateWindow();
        }
        if (window != watched) return false;
        // A modal dialog of the program's holds the keyboard whatever else asks for it.
        if (type == QEvent::WindowActivate && !clicked && window->windowType() != Qt::Popup &&
            !QApplication::activeModalWidget()) {
            notices.returnFocusTo = window;
            notices.showing->takeKeyboard();
        } else if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize || type == QEvent::Hide) {
            placeShowing();
        }
        return false;
    }
};

void watchWindows()
{
    static bool watching = false;
    if (watching || !QCoreApplication::instance()) return;
    watching = true;
    QCoreApplication::instance()->installEventFilter(new WindowWatch(QCoreApplication::instance()));
}

// Shows the lane's first waiting message if the box on screen has had its turn; if not, comes back when it
// has (a passing box) or when it is dismissed (a notice). Returns the box shown.
std::shared_ptr<VDMsgbox> showNext(Lane& lane)
{
    MessageQueue& q = messageQueue();
    if (lane.waiting.empty()) return nullptr;
    if (lane.showing) {
        if (lane.showing->kind() == VDMsgbox::Kind::notice) return nullptr;
        const rx::TimePoint now = q.scheduler->now();
        if (now < lane.readBy) {
            lane.readTimer.dispose();
            lane.readTimer = q.scheduler->scheduleAfter(lane.readBy - now, [&lane] { showNext(lane); });
            return nullptr;
        }
        // Read: it fades out while the next one shows.
        const std::shared_ptr<VDMsgbox> read = std::move(lane.showing);
        lane.showing.reset();
        read->hide();
    }
    lane.readTimer.dispose();
    Waiting next = std::move(lane.waiting.front());
    lane.waiting.pop_front();
    const QString text = QString::fromStdString(next.message);
    auto box = VDMsgbox::create(text, VMsgboxStyle::defaultStyle(), q.scheduler, next.kind);
    if (next.kind == VDMsgbox::Kind::notice) {
        QWidget* active = QApplication::activeWindow();
        if (active && !qobject_cast<VDMsgbox*>(active)) lane.returnFocusTo = active;
        lane.clicked.clear();
    }
    msgboxDisplaying() = box;
    lane.showing = box;
    lane.showingMessage = next.message;
    lane.readBy = q.scheduler->now() + std::chrono::duration_cast<rx::Duration>(
                                           std::chrono::duration<double>(VDMsgbox::readingSeconds(text, next.time)));
    box->show(next.time, next.askedBy);
    showNext(lane);
    return box;
}

std::shared_ptr<VDMsgbox> enqueue(Waiting message, rx::SchedulerPtr scheduler)
{
    MessageQueue& q = messageQueue();
    q.scheduler = std::move(scheduler);
    watchWindows();
    Lane& lane = laneOf(message.kind);
    // A notice asked for again while it shows (said again, or chosen under Messages) comes to the front.
    if (lane.showing && message.kind == VDMsgbox::Kind::notice && lane.showingMessage == message.message) {
        lane.showing->raise();
        if (mayTakeKeyboard(message.askedBy)) lane.showing->takeKeyboard();
        return nullptr;
    }
    const bool first = lane.waiting.empty();
    // A message said again while it waits is shown once. Passing messages that come faster than they can be
    // read would pile up without end: past a bound the oldest goes; notices always wait.
    const auto same = [&](const Waiting& w) { return w.message == message.message; };
    if (std::ranges::any_of(lane.waiting, same)) return nullptr;
    lane.waiting.push_back(std::move(message));
    if (&lane == &q.passing && std::ssize(lane.waiting) > kMostPassingWaiting) {
        log.info("A message that waited too long is not shown ->", lane.waiting.front().message);
        lane.waiting.pop_front();
    }
    std::shared_ptr<VDMsgbox> shown = showNext(lane);
    return first ? shown : nullptr;
}

// A box starts to fade (its time is up, it was dismissed or read): the next message's turn. The focus goes
// back where it was once the last notice is gone, unless another application has the keyboard by then.
void leaving(const VDMsgbox& box)
{
    Lane& lane = laneOf(box.kind());
    if (lane.showing.get() != &box) return;
    lane.showing.reset();
    showNext(lane);
    if (box.kind() == VDMsgbox::Kind::notice && !lane.showing) {
        if (lane.returnFocusTo && lane.returnFocusTo->isVisible() && QApplication::activeWindow())
            lane.returnFocusTo->activateWindow();
        lane.returnFocusTo.clear();
        lane.clicked.clear();
    }
}

}  // namespace

const VMsgboxStyle& VMsgboxStyle::defaultStyle()
{
    static const VMsgboxStyle style;
    return style;
}

std::shared_ptr<VDMsgbox> VDMsgbox::create(const QString& text, const VMsgboxStyle& style, rx::SchedulerPtr scheduler,
                                           Kind kind)
{
    // Qt deletes widgets safely only from its event loop, and the last reference may go from a timer job.
    return std::shared_ptr<VDMsgbox>(new VDMsgbox(text, style, std::move(scheduler), kind),
                                     [](VDMsgbox* box) { box->deleteLater(); });
}

VDMsgbox::VDMsgbox(const QString& text, const VMsgboxStyle& style, rx::SchedulerPtr scheduler, Kind kind)
    : VisualEffectWindow(QRect(),
                         // A passing message never stands in the way of a click or a key; a notice takes a
                         // click, and the keyboard only when given it (takeKeyboard()): a window manager
                         // that focuses every new window (fluxbox does, whatever its user time says) leaves
                         // one alone that takes no focus.
                         Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                             (kind == Kind::passing ? Qt::WindowTransparentForInput : Qt::WindowFlags())),
      style_(style),
      scheduler_(std::move(scheduler)),
      kind_(kind),
      text_(text),
      label_(new QLabel(contentView()))
{
    if (kind_ == Kind::passing) setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // A tool window of the program's, never an entry of the task bar.
    setWindowTitle(productWindowTitle());
    WindowStates::setSkipTaskbar(*this);

    if (kind_ == Kind::notice) {
        dismiss_ = new QPushButton(QString::fromStdString(localized("Dismiss")), contentView());
        dismiss_->setObjectName("msgbox_dismiss");
        dismiss_->setDefault(true);
        dismiss_->resize(dismiss_->sizeHint());
        QObject::connect(dismiss_, &QPushButton::clicked, this, [this] { hide(); });
    }
    label_->setTextFormat(Qt::PlainText);
    label_->setAutoFillBackground(false);
    label_->setTextInteractionFlags(Qt::NoTextInteraction);

    const QImage image = Asset::simpleLogo.image();
    if (!image.isNull()) {
        const QSize logoSize(static_cast<int>(std::lround(image.width() * kLogoScale)),
                             static_cast<int>(std::lround(image.height() * kLogoScale)));
        log.debug("icon size ->", std::vector<int>{logoSize.width(), logoSize.height()});
        logo_ = new QLabel(contentView());
        logo_->setPixmap(QPixmap::fromImage(image.scaled(logoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        logo_->resize(logoSize);
        auto* opacity = new QGraphicsOpacityEffect(logo_);
        opacity->setOpacity(kLogoAlpha);
        logo_->setGraphicsEffect(opacity);
        logo_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    const QScreen* screen = workingScreen();
    area_ = screen ? screen->availableGeometry() : QRect(0, 0, kMaxTextWidth + paddingX(), kMaxTextWidth);
    const Layout layout = measure(style_.fontSize, wrapWidth(area_.width()));
    apply(layout, usualPlace(layout.box));
}

int VDMsgbox::paddingX() const
{
    return static_cast<int>(std::lround(style_.paddingLeft + style_.paddingRight));
}

VDMsgbox::Layout VDMsgbox::measure(double fontSize, int widest) const
{
    Layout layout;
    const int paddingY = static_cast<int>(std::lround(style_.paddingTop + style_.paddingBottom));
    const int buttonPart = dismiss_ ? dismiss_->height() + kButtonGap : 0;
    layout.font = QApplication::font();
    layout.font.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize))));
    // Broken into lines here rather than by the label, so that a long path breaks too and the box never
    // outgrows its screen. A little under the room: the label measures a line a pixel or two wider than the
    // layout that broke it.
    const int wrapAt = std::max(1, widest - paddingX() - kMeasureSlack);
    const int textHeight = std::max(1, maxHeight(area_.height()) - paddingY - buttonPart);
    layout.text = fitText(text_, layout.font, wrapAt, textHeight);
    // Measured apart from the box: trying sizes never resizes a window on screen.
    QLabel probe;
    probe.setTextFormat(Qt::PlainText);
    probe.setFont(layout.font);
    probe.setText(layout.text);
    layout.label = probe.sizeHint();
    const int contentWidth = std::max(layout.label.width(), dismiss_ ? dismiss_->width() : 0);
    layout.box = QSize(contentWidth + paddingX(), layout.label.height() + buttonPart + paddingY);
    return layout;
}

void VDMsgbox::apply(const Layout& layout, const QPoint& at)
{
    const int width = layout.box.width();
    const int height = layout.box.height();
    const int buttonPart = dismiss_ ? dismiss_->height() + kButtonGap : 0;
    label_->setFont(layout.font);
    label_->setText(layout.text);
    // One change of the window's geometry: a window manager may answer a quick series of them out of order.
    if (geometry() != QRect(at, layout.box)) setGeometry(QRect(at, layout.box));
    label_->setGeometry((width - layout.label.width()) / 2, (height - buttonPart - layout.label.height()) / 2,
                        layout.label.width(), layout.label.height());
    if (logo_) {
        // Runs past the right edge, where the box cuts it off, and sits a little below the middle.
        logo_->move(width + kLogoOverhangRight - logo_->width(), height / 2 + kLogoDropDown - logo_->height() / 2);
        logo_->raise();
    }
    if (dismiss_) {
        dismiss_->move((width - dismiss_->width()) / 2,
                       height - static_cast<int>(std::lround(style_.paddingBottom)) - dismiss_->height());
        dismiss_->raise();
    }
}

int VDMsgbox::wrapWidth(int screenWidth)
{
    return std::max(1, std::min(kMaxTextWidth, screenWidth * 2 / 3));
}

int VDMsgbox::maxHeight(int screenHeight)
{
    return std::max(1, screenHeight * 2 / 3);
}

double VDMsgbox::readingSeconds(const QString& text, double time)
{
    if (std::isnan(time) || time <= 0) return 0;
    return std::min(time, kReadingBaseSeconds + kReadingSecondsPerCharacter * static_cast<double>(text.size()));
}

QString VDMsgbox::fitText(const QString& text, const QFont& font, int width, int height)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines;
    for (const QString& paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        const qsizetype before = lines.size();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            QString part = paragraph.mid(line.textStart(), line.textLength());
            while (part.endsWith(u' ')) part.chop(1);
            lines << part;
        }
        layout.endLayout();
        if (lines.size() == before) lines << QString();
    }
    const qsizetype fit = std::max(3, height / std::max(1, QFontMetrics(font).lineSpacing()));
    if (lines.size() > fit) {
        // What happened stands at the start, the file it is about at the end.
        const qsizetype head = (fit - 1) / 2;
        const qsizetype tail = fit - 1 - head;
        lines = lines.mid(0, head) + QStringList{QStringLiteral("\u2026")} + lines.mid(lines.size() - tail);
    }
    return lines.join(u'\n');
}

QPoint VDMsgbox::usualPlace(const QSize& box) const
{
    // Centred on the user's screen, one third of the spare height above, never past an edge.
    return {area_.left() + std::max(0, (area_.width() - box.width()) / 2),
            area_.top() + std::max(0, (area_.height() - box.height()) / 3)};
}

void VDMsgbox::show(double time, AskedBy askedBy)
{
    if (QScreen* screen = workingScreen(); screen && screen->availableGeometry() != area_) {
        area_ = screen->availableGeometry();
        const Layout layout = measure(style_.fontSize, wrapWidth(area_.width()));
        apply(layout, usualPlace(layout.box));
    } else {
        move(usualPlace(size()));
    }
    // Where it is to stay before it is mapped: a window manager may answer a quick series of moves out of order.
    if (messageQueue().notices.showing.get() == this || messageQueue().passing.showing.get() == this) placeShowing();
    const bool takesKeyboard = kind_ == Kind::notice && mayTakeKeyboard(askedBy);
    // Before it is mapped: a window manager decides on the focus as it takes the window on, and need not hear
    // of a change made meanwhile. Both what it may take and whether it asks now (its user time).
    if (takesKeyboard) acceptFocus();
    if (kind_ == Kind::notice) setAttribute(Qt::WA_ShowWithoutActivating, !takesKeyboard);
    setWindowOpacity(1.0);
    VisualEffectWindow::show();
    repaint();
    if (kind_ == Kind::notice) {
        // Once it has the keyboard: Return, Enter or Escape, or Space on its button.
        dismiss_->setFocus(Qt::ActiveWindowFocusReason);
        if (takesKeyboard) activateWindow();
        return;
    }

    double milliseconds = std::isnan(time) ? 0.0 : std::trunc(time * 1000.0);
    milliseconds = std::clamp(milliseconds, 0.0, kLongestShowMilliseconds);
    scheduler_->scheduleAfter(rx::milliseconds(static_cast<long long>(milliseconds)),
                              [box = shared_from_this()] { box->hide(); });
}

void VDMsgbox::place(const std::vector<QRect>& keepInView)
{
    if (closed_) return;
    // A notice that would cover a window at its usual size tries smaller ones: its text narrower, to fit
    // beside the window, then in smaller type, down to the desktop's own; else the usual size, covering least.
    const int usualWidth = wrapWidth(area_.width());
    std::vector<int> widths{usualWidth};
    std::vector<double> fontSizes{style_.fontSize};
    if (kind_ == Kind::notice) {
        for (const QRect& window : keepInView)
            for (const int room : {window.left() - area_.left(), area_.right() - window.right()})
                if (const int widest = room - 2 * MsgboxPlacement::gap; widest > 0 && widest < usualWidth)
                    widths.push_back(widest);
        for (const double smaller : {kSmallerFontSize, double(QFontInfo(QApplication::font()).pixelSize())})
            if (smaller < fontSizes.back()) fontSizes.push_back(smaller);
    }
    const auto clearOf = [&](const QRect& box) {
        return std::ranges::none_of(keepInView, [&](const QRect& window) { return box.intersects(window); });
    };
    for (const double fontSize : fontSizes)
        for (const int widest : widths) {
            if (widest != usualWidth && widest < kLeastEmsPerLine * fontSize) continue;
            const Layout layout = measure(fontSize, widest);
            const QPoint at = MsgboxPlacement::place(area_, layout.box, usualPlace(layout.box), keepInView);
            if (clearOf(QRect(at, layout.box))) {
                apply(layout, at);
                return;
            }
        }
    const Layout layout = measure(style_.fontSize, usualWidth);
    apply(layout, MsgboxPlacement::place(area_, layout.box, usualPlace(layout.box), keepInView));
}

void VDMsgbox::acceptFocus()
{
    if (!windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) return;
    // Told to the window system as it is: setting the widget's flags would map the box again.
    const Qt::WindowFlags flags = windowFlags() & ~Qt::WindowDoesNotAcceptFocus;
    overrideWindowFlags(flags);
    if (QWindow* window = windowHandle()) window->setFlags(flags);
}

void VDMsgbox::takeKeyboard()
{
    if (kind_ != Kind::notice || closed_) return;
    acceptFocus();
    activateWindow();
}

void VDMsgbox::mousePressEvent(QMouseEvent* event)
{
    takeKeyboard();
    VisualEffectWindow::mousePressEvent(event);
}

void VDMsgbox::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (kind_ == Kind::notice && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
        event->accept();
        hide();
        return;
    }
    VisualEffectWindow::keyPressEvent(event);
}

void VDMsgbox::hide()
{
    if (fading_ || closed_) return;
    fading_ = true;
    keepAliveWhileFading_ = shared_from_this();
    fadeStart_ = scheduler_->now();
    std::weak_ptr<VDMsgbox> weak = keepAliveWhileFading_;
    fadeTimer_ = scheduler_->schedulePeriodic(kFadeFrame, [weak] {
        if (auto box = weak.lock()) box->fadeStep();
    });
    leaving(*this);
}

void VDMsgbox::fadeStep()
{
    const double elapsed = std::chrono::duration<double>(scheduler_->now() - fadeStart_).count();
    if (elapsed < fadeSeconds) {
        setWindowOpacity(1.0 - elapsed / fadeSeconds);
        return;
    }
    fadeTimer_.dispose();
    setWindowOpacity(0.0);
    close();
    fading_ = false;
    closed_ = true;
    log.verbose("A DrawingWindow instance is closed.");
    keepAliveWhileFading_.reset();
}

std::shared_ptr<VDMsgbox> VDMsgbox::present(const std::string& message, double time, rx::SchedulerPtr scheduler)
{
    return enqueue({message, time, Kind::passing}, std::move(scheduler));
}

std::shared_ptr<VDMsgbox> VDMsgbox::presentNotice(const std::string& message, rx::SchedulerPtr scheduler,
                                                  AskedBy askedBy)
{
    return enqueue({message, 0, Kind::notice, askedBy}, std::move(scheduler));
}

std::shared_ptr<VDMsgbox> VDMsgbox::displaying()
{
    return msgboxDisplaying().lock();
}

std::shared_ptr<VDMsgbox> VDMsgbox::displaying(Kind kind)
{
    return laneOf(kind).showing;
}

std::size_t VDMsgbox::waitingCount()
{
    return messageQueue().passing.waiting.size() + messageQueue().notices.waiting.size();
}

void VDMsgbox::installAsPresenter(rx::SchedulerPtr scheduler)
{
    presenterScheduler() = scheduler ? std::move(scheduler) : MainQueue::shared();
    // Always queued, also from the main thread: the box appears on the next turn of the main queue.
    const auto onMainThread = [](const std::string& message, std::function<void()> work) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            log.warning("no application to show a message in ->", message);
            return;
        }
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    };
    setPopupPresenter([onMainThread](const std::string& message, double time) {
        onMainThread(message, [message, time] { present(message, time, presenterScheduler()); });
    });
    setNoticePresenter([onMainThread](const std::string& message) {
        onMainThread(message, [message] { presentNotice(message, presenterScheduler()); });
    });
}

}  // namespace vandrel
