// Notices on a real X server with a window manager that gives every new window it may focus the focus (as
// fluxbox does by default): while another application has the keyboard, a notice shows without taking it and
// the keys the user types go on reaching that application; a click gives the notice the keyboard. While a
// window of the program's has it, a notice takes it, a key the server delivers there dismisses it, and the
// window that had the focus has it back.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>
#include <string>

#include "rx/virtual_time_scheduler.h"
#include "ui/base/vd_msgbox.h"
#include "ui/overlays/xvfb_session.h"

// After Qt's headers: Xlib defines macros (None, Bool, Status ...) that they use as names.
// clang-format off
#include <QtGui/qguiapplication_platform.h>
#include "support/x11_test_server.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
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

// A key pressed and released as the user does, to wherever the server has the focus.
void type(Display* display, KeySym key)
{
    const unsigned int code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XFlush(display);
}

TEST(VDMsgboxOnX, ANoticeLeavesAnotherApplicationsKeyboardAloneAndTakesTheProgramsOwn)
{
    if (XvfbSession::isChild()) GTEST_SKIP();
    XvfbSession x("1280x720x24", true);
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

    // Another application has the keyboard; the user types two lines into it while two notices come.
    X11TestClient editor(XvfbSession::childValue("DISPLAY"));
    const ::Window typing = editor.create({.title = "editor"});
    XSelectInput(editor.display(), typing, KeyPressMask);
    ASSERT_TRUE(editor.activate(typing));
    ASSERT_TRUE(waitFor([&] { return inputFocus(display) == typing; }));
    const auto first = VDMsgbox::presentNotice("Vandrel could not read settings.json.", clock);
    VDMsgbox::presentNotice("Vandrel could not open its clip history.", clock);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitUntilExposed(*first));
    ASSERT_TRUE(editor.wait([&] { return editor.isManaged(first->winId()); }));
    const std::string lines = "ls -l /tmp\necho done\n";
    for (const char c : lines) type(display, c == '\n' ? XK_Return : c == ' ' ? XK_space : KeySym(c));
    type(display, XK_Escape);
    std::size_t received = 0;
    EXPECT_TRUE(waitFor([&] {
        for (XEvent event; XCheckTypedWindowEvent(editor.display(), typing, KeyPress, &event);) ++received;
        return received == lines.size() + 1;
    })) << received
        << " keys reached the editor";
    EXPECT_EQ(inputFocus(display), typing);
    EXPECT_FALSE(first->isFading());

    // A click gives it the keyboard; its keys work then, and the next notice, after it, has it too.
    const QPoint inside = first->geometry().topLeft() + QPoint(4, 4);
    XTestFakeMotionEvent(display, -1, inside.x(), inside.y(), 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
    ASSERT_TRUE(waitFor([&] { return first->isActiveWindow() && inputFocus(display) == first->winId(); }));
    type(display, XK_Return);
    ASSERT_TRUE(waitFor([&] { return first->isFading(); }));
    const auto second = VDMsgbox::displaying(VDMsgbox::Kind::notice);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(waitFor([&] { return second->isActiveWindow() && inputFocus(display) == second->winId(); }));
    type(display, XK_Escape);
    ASSERT_TRUE(waitFor([&] { return second->isFading(); }));
    clock->advanceBy(rx::seconds(1));

    // The program's window has the keyboard: the notice takes it, and gives it back when dismissed.
    QWidget preferences;
    preferences.show();
    preferences.activateWindow();
    ASSERT_TRUE(waitFor([&] { return preferences.isActiveWindow(); }));
    const auto notice = VDMsgbox::presentNotice("Vandrel could not save the settings.", clock);
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(waitFor([&] { return notice->isActiveWindow() && inputFocus(display) == notice->winId(); }));
    type(display, XK_Return);
    ASSERT_TRUE(waitFor([&] { return notice->isFading(); }));
    EXPECT_TRUE(waitFor([&] { return preferences.isActiveWindow(); })) << "the focus is back";
    clock->advanceBy(rx::seconds(1));
    EXPECT_TRUE(notice->isClosed());
}

}  // namespace
}  // namespace vandrel::test
