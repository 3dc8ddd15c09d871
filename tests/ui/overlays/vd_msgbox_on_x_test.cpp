// A notice on a real X server with a window manager: it has the keyboard from the server's point of view,
// a key the server delivers there dismisses it, and the window that had the focus has it back.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>

#include "rx/virtual_time_scheduler.h"
#include "ui/base/vd_msgbox.h"
#include "ui/overlays/xvfb_session.h"

// After Qt's headers: Xlib defines macros (None, Bool, Status ...) that they use as names.
// clang-format off
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
// clang-format on

namespace vandrel::test {
namespace {

// The window that has the keyboard, by the server.
::Window inputFocus(Display* display)
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

TEST(VDMsgboxOnX, ANoticeTakesTheKeyboardAndAKeyDismissesIt)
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
    Display* display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    waitForWorkArea();
    const auto clock = rx::VirtualTimeScheduler::make();
    QWidget preferences;
    preferences.show();
    preferences.activateWindow();
    ASSERT_TRUE(waitFor([&] { return preferences.isActiveWindow(); }));

    const auto notice = VDMsgbox::presentNotice("Vandrel could not save the settings.", clock);
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(waitFor([&] { return notice->isActiveWindow() && inputFocus(display) == notice->winId(); }));
    // Return, sent where the server has the focus, not to a window the test picks.
    XKeyEvent key{};
    key.type = KeyPress;
    key.display = display;
    key.window = inputFocus(display);
    key.keycode = XKeysymToKeycode(display, 0xff0d);
    XSendEvent(display, key.window, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
    XFlush(display);
    ASSERT_TRUE(waitFor([&] { return notice->isFading(); }));
    EXPECT_TRUE(waitFor([&] { return preferences.isActiveWindow(); })) << "the focus is back";
    clock->advanceBy(rx::seconds(1));
    EXPECT_TRUE(notice->isClosed());
}

}  // namespace
}  // namespace vandrel::test
