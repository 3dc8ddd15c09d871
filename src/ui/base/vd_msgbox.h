// Transient on-screen messages: a translucent box of large text that floats above other windows, never
// shows in a task bar, and fades away.
//
// The app calls VDMsgbox::installAsPresenter() once at start-up; from then on popupMsg(text, seconds) and
// popupNotice(text) from any thread show a box on the next turn of the main queue. No message takes the place
// of one the user has not had time to read; passing messages and notices take their turns apart, so that
// neither waits for the other:
//   - a passing message (popupMsg) lets clicks and keys through and fades after its time; a message that
//     comes while it shows waits until it has been on screen for its reading time (readingSeconds()), then
//     takes its place while it fades out; at most 20 wait (the oldest goes);
//   - a notice (popupNotice: the user's stored data) stays until the user dismisses it: Return, Enter, Escape,
//     or its Dismiss button (Space). It takes the keyboard as it appears only from the program itself (one of
//     its windows has the focus: the preferences, the access guide, the notice before) or when the user asks
//     for it under the menu's Messages. While another application has the keyboard it shows without taking
//     it, as desktop notifications do: it tells the window manager it takes no focus until the user clicks it,
//     so no key meant elsewhere reaches it and nothing is dismissed unread. Once it has the keyboard it keeps
//     it from the program's other windows, bar one the user clicks in or a modal dialog; the next notice
//     waits, and once the last one is gone the focus goes back to the program's window that had it, while the
//     keyboard is still the program's.
// A message said again while it waits is shown once; a notice said again while it shows comes to the front,
// with the keyboard on the terms above.
// Where they go: a passing box in the middle of the screen, one third of the spare height above; a notice
// there too unless it would cover one of the program's windows (the access guide, the preferences), else
// beside them, the one it is about (that had the focus) left uncovered first (MsgboxPlacement), in a
// narrower box or smaller type where the usual size does not fit (a large scale); a passing box keeps off
// the notice. They move aside when a window of the program shows, moves or changes its size under them.
// A box is never wider or taller than two thirds of its screen: a longer text keeps its start and its end
// (where a file's name stands) and gives up lines in the middle.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "rx/rx.h"
#include "ui/base/visual_effect_window.h"

namespace vandrel {

// Layout numbers of a message box, in pixels.
struct VMsgboxStyle {
    double radius = 5;  // kept for callers; the box is drawn square
    double paddingTop = 8;
    double paddingRight = 12;
    double paddingBottom = 8;
    double paddingLeft = 12;
    double fontSize = 28;

    static const VMsgboxStyle& defaultStyle();
};

class VDMsgbox : public VisualEffectWindow, public std::enable_shared_from_this<VDMsgbox> {
    Q_OBJECT
public:
    // How long the fade-out takes.
    static constexpr double fadeSeconds = 0.25;

    enum class Kind { passing, notice };
    // Who asks for a notice: the program, telling something, or the user, from the menu's Messages.
    enum class AskedBy { program, user };

    // The widest a box gets on a screen that wide: 720 pixels, at most two thirds of the screen.
    static int wrapWidth(int screenWidth);
    // The tallest a box gets on a screen that high: two thirds of it.
    static int maxHeight(int screenHeight);
    // How long a passing message stays before another may take its place: a second and a twentieth of a
    // second per character, never longer than its own time (none for a time of 0, negative or NaN).
    static double readingSeconds(const QString& text, double time);
    // text broken into lines no wider than width in font (a word longer than a line, such as a path, is broken
    // too); when more lines than fit in height, lines in the middle give way to one "…" line.
    static QString fitText(const QString& text, const QFont& font, int width, int height);

    // A hidden box sized to text plus the style's paddings, cut to fit its screen (fitText()); a notice has a
    // Dismiss button below the text. Timers (the timed hide, the fade) run on scheduler, which must run its work
    // on the main thread. Deleted (later) with its last reference.
    static std::shared_ptr<VDMsgbox> create(const QString& text, const VMsgboxStyle& style, rx::SchedulerPtr scheduler,
                                            Kind kind = Kind::passing);

    const VMsgboxStyle& style() const { return style_; }
    void setStyle(const VMsgboxStyle& style) { style_ = style; }
    Kind kind() const { return kind_; }
    // The text as the box shows it (broken into lines, cut when long).
    QString text() const { return label_->text(); }
    // A notice's Dismiss button; null in a passing box.
    QPushButton* dismissButton() const { return dismiss_; }

    using VisualEffectWindow::show;
    // Centres the box on the screen and shows it at full opacity. A passing box hides after time seconds (a
    // time of 0, a negative time or NaN hides it on the next turn); the timer keeps the box alive until then.
    // A notice ignores time and stays until hide() (its Dismiss button, Return, Escape); it takes the keyboard
    // when a window of the program has it or the user asked for it.
    virtual void show(double time, AskedBy askedBy = AskedBy::program);
    // A notice on screen takes the keyboard: the window manager may give it the focus from now on, and it asks
    // for it.
    void takeKeyboard();
    // Moves the shown box to where it covers none of those frames, or the least of them (MsgboxPlacement), on
    // its screen; a notice takes a smaller size to fit beside them where the usual one cannot.
    void place(const std::vector<QRect>& keepInView);
    // Fades the box out and closes it; the next waiting message shows at once. Does nothing once the box is
    // fading or closed.
    void hide() override;

    bool isFading() const { return fading_; }
    bool isClosed() const { return closed_; }

    // The main-queue halves of popupMsg and popupNotice: the box for message, shown now when the box on
    // screen has been read (or there is none), else null and the message waits its turn.
    static std::shared_ptr<VDMsgbox> present(const std::string& message, double time, rx::SchedulerPtr scheduler);
    static std::shared_ptr<VDMsgbox> presentNotice(const std::string& message, rx::SchedulerPtr scheduler,
                                                   AskedBy askedBy = AskedBy::program);
    // The box shown last while something still holds it.
    static std::shared_ptr<VDMsgbox> displaying();
    // The box of that kind whose turn it is (on screen, not fading), or null.
    static std::shared_ptr<VDMsgbox> displaying(Kind kind);
    // How many messages wait for their turn.
    static std::size_t waitingCount();
    // Makes popupMsg and popupNotice show message boxes, posting each to the Qt main thread; timers run on
    // scheduler (the main queue when none is given).
    static void installAsPresenter(rx::SchedulerPtr scheduler = {});

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A click on a notice gives it the keyboard.
    void mousePressEvent(QMouseEvent* event) override;

private:
    VDMsgbox(const QString& text, const VMsgboxStyle& style, rx::SchedulerPtr scheduler, Kind kind);
    void fadeStep();
    // The box's size for its text in that type, broken into lines to be at most widest wide.
    struct Layout {
        QFont font;
        QString text;
        QSize label;
        QSize box;
    };
    Layout measure(double fontSize, int widest) const;
    void apply(const Layout& layout, const QPoint& at);
    int paddingX() const;
    // Tells the window system that the notice takes the focus.
    void acceptFocus();
    QPoint usualPlace(const QSize& box) const;

    VMsgboxStyle style_;
    rx::SchedulerPtr scheduler_;
    const Kind kind_;
    const QString text_;
    QLabel* label_;  // children of the content view
    QLabel* logo_ = nullptr;
    QPushButton* dismiss_ = nullptr;
    // The screen area it is sized for and shown on.
    QRect area_;
    bool fading_ = false;
    bool closed_ = false;
    rx::TimePoint fadeStart_{};
    rx::Disposable fadeTimer_;
    std::shared_ptr<VDMsgbox> keepAliveWhileFading_;
};

}  // namespace vandrel
