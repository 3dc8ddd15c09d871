// A notice on a real X server with a window manager: it has the keyboard from the server's point of view,
// the keys the server delivers there dismiss it, and the window that had the focus has it back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include "rx/virtual_time_scheduler.h"
#include "ui/base/vd_msgbox.h"
#include "ui/overlays/xvfb_session.h"

namespace vandrel::test {
namespace {

// The window that has the keyboard, by the server.
unsigned long inputFocus();
void pressOnFocus(unsigned long keysym);

TEST(VDMsgboxOnX, ANoticeTakesTheKeyboardAndReturnOrEscapeDismissesIt)
{
    if (XvfbSession::isChild()) GTEST_SKIP();
    XvfbSession x("1280x720x24");
    ASSERT_TRUE(x.ok()) << x.failure();
    EXPECT_EQ(x.runChild("VDMsgboxOnX.Child"), 0);
}

TEST(VDMsgboxOnX, Child)
{
    if (!XvfbSession::isChild()) GTEST_SKIP() << "runs on the X server of the test above";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    waitForWorkArea();
    const auto clock = rx::VirtualTimeScheduler::make();
    QWidget preferences;
    preferences.resize(500, 300);
    preferences.show();
    preferences.activateWindow();
    ASSERT_TRUE(waitFor([&] { return preferences.isActiveWindow(); }));

    for (const unsigned long key : {0xff0dUL /* Return */, 0xff1bUL /* Escape */}) {
        const auto notice = VDMsgbox::presentNotice("Vandrel could not save the settings.", clock);
        ASSERT_NE(notice, nullptr);
        ASSERT_TRUE(waitFor([&] { return notice->isActiveWindow() && inputFocus() == notice->winId(); }))
            << "the notice has the keyboard";
        pressOnFocus(key);
        ASSERT_TRUE(waitFor([&] { return notice->isFading(); })) << key;
        EXPECT_TRUE(waitFor([&] { return preferences.isActiveWindow(); })) << "the focus is back";
        clock->advanceBy(rx::seconds(1));
        EXPECT_TRUE(notice->isClosed());
    }
}

}  // namespace
}  // namespace vandrel::test

// Last: Xlib defines macros (None, Bool, Status ...) that Qt's headers use as names.
// clang-format off
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
// clang-format on

namespace vandrel::test {
namespace {

Display* qtDisplay()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
}

unsigned long inputFocus()
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(qtDisplay(), &focus, &revert);
    return focus;
}

// The key goes where the server has the focus, not to a window the test picks.
void pressOnFocus(unsigned long keysym)
{
    XKeyEvent event{};
    event.type = KeyPress;
    event.display = qtDisplay();
    event.window = inputFocus();
    event.root = DefaultRootWindow(event.display);
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(event.display, keysym);
    XSendEvent(event.display, event.window, True, KeyPressMask, reinterpret_cast<XEvent*>(&event));
    XFlush(event.display);
}

}  // namespace
}  // namespace vandrel::test
