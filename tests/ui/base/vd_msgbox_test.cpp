#include "ui/base/vd_msgbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <thread>

#include "core/popup_msg.h"
#include "rx/virtual_time_scheduler.h"

using namespace vandrel;

namespace {

// One turn of the main queue: everything posted so far runs.
void runMainTurn()
{
    QCoreApplication::sendPostedEvents();
}

class VDMsgboxTest : public testing::Test {
protected:
    void SetUp() override
    {
        VDMsgbox::installAsPresenter(clock);
        clearKeptNotices();
    }
    void TearDown() override
    {
        // Notices stay until dismissed: the next test starts with an empty screen.
        for (int turn = 0; turn < 30 && (VDMsgbox::displaying() || VDMsgbox::waitingCount() > 0); ++turn) {
            for (const auto kind : {VDMsgbox::Kind::passing, VDMsgbox::Kind::notice})
                if (auto box = VDMsgbox::displaying(kind)) box->hide();
            clock->advanceBy(rx::seconds(60));
        }
        setPopupPresenter({});
        setNoticePresenter({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::shared_ptr<rx::VirtualTimeScheduler> clock = rx::VirtualTimeScheduler::make();
};

QSize labelFittingSize(const QString& text)
{
    QLabel label(text);
    QFont font = QApplication::font();
    font.setPixelSize(28);
    label.setFont(font);
    return label.sizeHint();
}

}  // namespace

TEST_F(VDMsgboxTest, MessageFromWorkerThreadShowsOnTheNextMainTurnAsAClickThroughFloatingBox)
{
    std::thread worker([] { popupMsg("Scheme created", 3); });
    worker.join();
    EXPECT_EQ(VDMsgbox::displaying(), nullptr);

    runMainTurn();
    auto box = VDMsgbox::displaying();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "Scheme created");
    const auto flags = box->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_FALSE(box->isActiveWindow());

    // Also from the main thread the box waits for the next turn (the first one read by then).
    clock->advanceBy(rx::seconds(VDMsgbox::readingSeconds(box->text(), 3)));
    popupMsg("Later", 3);
    EXPECT_EQ(VDMsgbox::displaying(), box);
    runMainTurn();
    EXPECT_NE(VDMsgbox::displaying(), box);

    QDir().mkpath(VANDREL_SCREENSHOT_DIR);
    EXPECT_TRUE(box->grab().save(QString(VANDREL_SCREENSHOT_DIR) + "/transient_message.png"));
}

TEST_F(VDMsgboxTest, ASecondMessageWaitsUntilTheFirstHasBeenReadThenTakesItsPlaceWhileItFades)
{
    popupMsg("Caps Lock on", 3);
    runMainTurn();
    auto first = VDMsgbox::displaying();
    ASSERT_NE(first, nullptr);
    const double reading = VDMsgbox::readingSeconds(first->text(), 3);
    ASSERT_LT(reading, 3.0);
    clock->advanceBy(rx::seconds(1));

    popupMsg("Caps Lock off", 3);
    runMainTurn();
    EXPECT_EQ(VDMsgbox::displaying(), first) << "not read yet";
    EXPECT_FALSE(first->isFading());

    clock->advanceBy(rx::seconds(reading - 1));
    auto second = VDMsgbox::displaying();
    ASSERT_NE(second, first);
    EXPECT_TRUE(first->isFading());
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(second->isFading());

    clock->advanceBy(rx::seconds(VDMsgbox::fadeSeconds + 0.05));
    EXPECT_TRUE(first->isClosed());

    // The first box's own timer fires later and changes nothing on screen.
    clock->advanceBy(rx::seconds(3 - reading));
    EXPECT_TRUE(first->isClosed());
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(second->isFading());

    // The second has its whole time, counted from when it showed.
    clock->advanceBy(rx::seconds(reading - VDMsgbox::fadeSeconds - 0.1));
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(second->isFading());
    clock->advanceBy(rx::seconds(0.1));
    EXPECT_TRUE(second->isFading());
    clock->advanceBy(rx::seconds(VDMsgbox::fadeSeconds + 0.05));
    EXPECT_TRUE(second->isClosed());
    EXPECT_LT(second->windowOpacity(), 0.01);
}

TEST_F(VDMsgboxTest, NoticesShowInTurnEachUntilDismissedAndAreKeptWhilePassingMessagesGoOnBesideThem)
{
    const std::string settings = "Vandrel could not read settings.json; the file is kept as settings.json.corrupt-1.";
    const std::string database = "Vandrel could not open its clip history.";
    std::thread worker([&] {
        popupNotice(settings);
        popupNotice(database);
        popupMsg("Keyboard engine started", 3);
    });
    worker.join();
    runMainTurn();
    EXPECT_EQ(keptNotices(), (std::vector<std::string>{settings, database}));

    // The passing message shows at once, off the notice, and goes after its time.
    auto passing = VDMsgbox::displaying(VDMsgbox::Kind::passing);
    ASSERT_NE(passing, nullptr);
    EXPECT_EQ(passing->dismissButton(), nullptr);
    ASSERT_NE(VDMsgbox::displaying(VDMsgbox::Kind::notice), nullptr);
    EXPECT_FALSE(passing->geometry().intersects(VDMsgbox::displaying(VDMsgbox::Kind::notice)->geometry()));
    clock->advanceBy(rx::seconds(3 + VDMsgbox::fadeSeconds + 0.05));
    EXPECT_TRUE(passing->isClosed());

    // Each notice stays until dismissed from the keyboard (the key goes to its button) or by a click; another
    // key leaves it.
    for (const auto& [notice, dismissKey] :
         {std::pair{settings, Qt::Key_Return}, std::pair{database, Qt::Key_Escape}}) {
        auto box = VDMsgbox::displaying(VDMsgbox::Kind::notice);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().remove(u'\n').remove(u' '), QString::fromStdString(notice).remove(u' ')) << "whole";
        EXPECT_FALSE(box->windowFlags().testFlag(Qt::WindowTransparentForInput)) << "its button takes the click";
        clock->advanceBy(rx::seconds(3600));
        for (const int key : {int(Qt::Key_A), int(dismissKey)}) {
            EXPECT_FALSE(box->isFading());
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(box->dismissButton(), &press);
        }
        EXPECT_TRUE(box->isFading());
    }

    // A notice nobody dismisses holds up only notices; a repeated one waits once (or not at all, while it
    // shows), and passing messages that come faster than they are read do not pile up.
    auto notice = VDMsgbox::presentNotice(settings, clock);
    VDMsgbox::presentNotice(settings, clock);
    VDMsgbox::presentNotice(database, clock);
    VDMsgbox::presentNotice(database, clock);
    for (int n = 0; n < 30; ++n) VDMsgbox::present("Hotstring failed " + std::to_string(n), 3, clock);
    EXPECT_EQ(VDMsgbox::displaying()->text().replace(u'\n', u' '), "Hotstring failed 0");
    EXPECT_EQ(VDMsgbox::waitingCount(), 21u);
    notice->dismissButton()->click();
    EXPECT_EQ(VDMsgbox::displaying(VDMsgbox::Kind::notice)->text().replace(u'\n', u' ').toStdString(), database);
}

TEST_F(VDMsgboxTest, ANoticeLeavesTheProgramsWindowsInViewAndMovesAsideWhenOneComesUnderIt)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget guide;
    guide.setGeometry(screen.center().x() - 200, screen.top() + 40, 400, screen.height() / 2);
    guide.show();
    auto notice = VDMsgbox::presentNotice("Vandrel could not read settings.json.", clock);
    ASSERT_NE(notice, nullptr);
    // Where it was, moved under it, then grown to leave only a strip (a large scale): the notice goes aside.
    for (const QRect& place : {guide.geometry(), QRect(notice->pos(), guide.size()),
                               QRect(screen.topLeft(), QSize(screen.width() - 300, screen.height()))}) {
        guide.setGeometry(place);
        EXPECT_FALSE(notice->geometry().intersects(guide.frameGeometry()));
        EXPECT_TRUE(screen.contains(notice->geometry()));
    }
}

TEST_F(VDMsgboxTest, ANoticeKeepsTheKeyboardFromTheProgramsOtherWindowsUntilTheUserClicksInOne)
{
    QWidget guide;
    guide.show();
    auto notice = VDMsgbox::presentNotice("Vandrel could not read settings.json.", clock);
    QCoreApplication::processEvents();
    ASSERT_TRUE(notice->isActiveWindow());
    // Given the focus by the window manager after the notice took it.
    guide.activateWindow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(notice->isActiveWindow());

    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&guide, &click);
    QCoreApplication::processEvents();
    EXPECT_TRUE(guide.isActiveWindow());
}

TEST_F(VDMsgboxTest, ANoticeLeavesTheKeyboardWithAnotherApplicationUntilAskedForAndIsKeptOnce)
{
    // No window of the program's has the keyboard: another application has it.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    const std::string failed = "Vandrel could not save \"Start Vandrel at login\".";
    const std::string later = "Vandrel could not open its clip history.";
    for (int change = 0; change < 10; ++change) popupNotice(failed);
    popupNotice(later);
    runMainTurn();
    popupNotice(failed);
    runMainTurn();
    auto notice = VDMsgbox::displaying(VDMsgbox::Kind::notice);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    // What the window manager is told: a notice that takes no focus is given none (shown on X).
    EXPECT_TRUE(notice->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        << "said again, it still leaves the keyboard where it is";
    EXPECT_EQ(keptNotices(), (std::vector<std::string>{later, failed}));

    // Chosen under Messages it takes the keyboard (as a click does, shown on X), and its keys work then.
    VDMsgbox::presentNotice(failed, clock, VDMsgbox::AskedBy::user);
    EXPECT_FALSE(notice->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QCoreApplication::processEvents();
    ASSERT_TRUE(notice->isActiveWindow());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(QApplication::focusWidget(), &escape);
    EXPECT_TRUE(notice->isFading());
}

TEST_F(VDMsgboxTest, BoxIsTheTextsFittingSizePlusPaddingsAndLivesUntilItsTimedHide)
{
    for (const QString& text : {QString(), QString("A short message")}) {
        auto box = VDMsgbox::create(text, VMsgboxStyle::defaultStyle(), clock);
        const QSize fitting = labelFittingSize(text);
        EXPECT_EQ(box->size(), QSize(fitting.width() + 24, fitting.height() + 16)) << text.toStdString();
    }

    VDMsgbox::present("Held by its timer", 2, clock);
    EXPECT_NE(VDMsgbox::displaying(), nullptr);
    clock->advanceBy(rx::seconds(2 + VDMsgbox::fadeSeconds + 0.05));
    EXPECT_EQ(VDMsgbox::displaying(), nullptr);
}

TEST_F(VDMsgboxTest, ALongMessageWrapsAndTheBoxStaysOnItsScreen)
{
    EXPECT_EQ(VDMsgbox::wrapWidth(1600), 720);
    EXPECT_EQ(VDMsgbox::wrapWidth(900), 600);
    const QString failure = QString("Your feedback could not be sent: the server answered with an error. ").repeated(3);
    auto box = VDMsgbox::present(failure.toStdString(), 3, clock);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(box->width(), VDMsgbox::wrapWidth(screen.width()));
    EXPECT_GT(box->height(), labelFittingSize("One line").height() * 2) << "wrapped onto several lines";
    EXPECT_TRUE(screen.contains(box->geometry())) << "on its screen";
    clock->advanceBy(rx::seconds(10));

    // Ten thousand names and a path too long for a line: the box keeps the start and the file's name.
    const std::string path = "/home/someone/.config/Vandrel/settings.json.corrupt-20261213-044445";
    std::string schemes = "These schemes could not be read:";
    for (int n = 1; n <= 10000; ++n) schemes += " Custom " + std::to_string(n) + ",";
    popupNotice(schemes + "\nThe file is kept as " + path + ".");
    runMainTurn();
    EXPECT_LE(keptNotices().back().size(), keptNoticeBytes);
    EXPECT_TRUE(keptNotices().back().ends_with(path + "."));
    auto notice = VDMsgbox::displaying();
    ASSERT_NE(notice, nullptr);
    EXPECT_LE(notice->height(), VDMsgbox::maxHeight(screen.height()));
    EXPECT_TRUE(screen.contains(notice->geometry()));
    const QString text = notice->text().remove(u'\n');
    EXPECT_TRUE(text.startsWith("These schemes could not be read") && text.endsWith(QString::fromStdString(path + ".")))
        << text.toStdString();
}

TEST_F(VDMsgboxTest, ZeroOrNegativeTimeHidesOnTheNextTurn)
{
    for (double time : {0.0, -1.0, std::nan("")}) {
        auto box = VDMsgbox::present("Gone soon", time, clock);
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(box->isFading());
        clock->runDue();
        EXPECT_TRUE(box->isFading());
        clock->advanceBy(rx::seconds(1));
        EXPECT_TRUE(box->isClosed());
    }
}
