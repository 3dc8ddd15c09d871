// The program as main() builds it, with one difference: its keys come from the simulated keyboard, which a
// thread of its own types on without pause (Caps combinations, a Caps tap, plain letters), while its desktop
// (workspace, windows, layout, clipboard) is the real X11 one. Keyboard access is granted. A process test starts
// it and stops it with a signal, as a user's Ctrl+C or `kill` stops the program, while keys are flowing.
#include <QApplication>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_delegate.h"
#include "app/helper_app_controller.h"
#include "app/program_steps.h"
#include "core/defaults.h"
#include "core/global_queue.h"
#include "core/instance_channel.h"
#include "core/log.h"
#include "core/log_manager.h"
#include "core/main_queue.h"
#include "core/program_folders.h"
#include "core/serial_queue.h"
#include "core/set_aside_files.h"
#include "core/settings_store.h"
#include "platform/linux/linux_platform.h"
#include "platform/sim/sim_platform.h"
#include "storage/stored_data_upkeep.h"
#include "ui/base/vd_msgbox.h"
#include "ui/base/window_fit.h"

namespace vandrel {
namespace {

class SimKeysOnX11 final : public Platform {
public:
    SimKeysOnX11()
        : clock_(SerialQueue::make("simKeysClock")),
          keys_(SimPlatform::make(clock_)),
          desktop_(LinuxPlatform::make()),
          feeder_([this] { feed(); })
    {
    }
    ~SimKeysOnX11() override { stopFeeding(); }

    EventTapService& eventTaps() override { return keys_->keyboard(); }
    HidKeyboard& hidKeyboard() override { return keys_->keyboard(); }
    Workspace& workspace() override { return desktop_->workspace(); }
    KeyboardLayout& keyboardLayout() override { return desktop_->keyboardLayout(); }
    WindowSystem& windowSystem() override { return desktop_->windowSystem(); }
    PasteboardServer& pasteboards() override { return desktop_->pasteboards(); }
    bool isInputAccessTrusted(bool) override { return true; }
    void shutdown() override
    {
        stopFeeding();
        desktop_->shutdown();
    }

private:
    void stopFeeding()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (feeder_.joinable()) feeder_.join();
    }

    // One round: Caps with d, s, f (cursor moves) and Command+f (five paced strokes), a Caps tap (Escape), "ab".
    void feed()
    {
        setCurrentThreadLabel("simKeysFeeder");
        constexpr std::uint16_t caps = 57, command = 55, a = 0, s = 1, d = 2, f = 3, b = 11;
        auto& keyboard = keys_->keyboard();
        const std::vector<std::function<void()>> round{
            [&] { keyboard.press(caps); },   [&] { keyboard.tap(d); },
            [&] { keyboard.tap(s); },        [&] { keyboard.chord({command}, f); },
            [&] { keyboard.release(caps); }, [&] { keyboard.tap(caps); },
            [&] { keyboard.tap(a); },        [&] { keyboard.tap(b); }};
        bool announced = false;
        for (std::size_t i = 0;; ++i) {
            {
                // A typist's pace: about one input a millisecond.
                std::unique_lock lock(mutex_);
                if (wake_.wait_for(lock, std::chrono::milliseconds(1), [this] { return stopping_; })) return;
            }
            round[i % round.size()]();
            // Once the engine's actions run, for the test that stops the program then.
            if (!announced && !keyboard.postedEvents().empty()) {
                announced = true;
                std::cout << "strokes posted" << std::endl;
            }
            if (i % 1000 == 999) keyboard.clearEvents();
        }
    }

    const std::shared_ptr<SerialQueue> clock_;
    const std::shared_ptr<SimPlatform> keys_;
    const std::shared_ptr<LinuxPlatform> desktop_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread feeder_;
};

}  // namespace
}  // namespace vandrel

int main(int argc, char** argv)
{
    using namespace vandrel;
    Installations configuration;
    configuration.install(ProgramFolders::installed(),
                          std::make_shared<const ProgramFolders>(ProgramFolders::standard()));
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Vandrel"));
    WindowFit::installBaseSizeFix();
    MainQueue::shared();
    AppDelegate::Options options = programSteps();
    options.makePlatform = [] { return std::shared_ptr<Platform>(std::make_shared<SimKeysOnX11>()); };
    options.arguments.assign(argv, argv + argc);
    options.helperApp = std::make_shared<HelperAppController>();
    // Only in the private runtime folder: an instance of the machine's own user is another program.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    options.instance = std::make_shared<InstanceChannel>(InstanceChannel::Paths::in(runtime ? runtime : "."));
    options.printError = [](const std::string& line) { std::cerr << line << std::endl; };
    options.upkeep = [] {
        tidyStoredDataAtStart(StoredDataLocations::standard(), std::filesystem::file_time_type::clock::now());
        LogManager::startLoggingSystem(GlobalQueue::shared());
    };
    // No window waits for a reader: the quit is what is tried.
    options.showFirstLaunchDialog = [] {};
    AppDelegate delegate(std::move(options));
    if (!delegate.claimInstance()) return delegate.exitCode();
    LogManager::initLogger();
    installGroupDefaults(
        std::make_shared<SettingsStore>(SettingsStore::standardFolder(), SettingsStore::groupFileName));
    VDMsgbox::installAsPresenter();
    SetAsideFiles::setListener(tellSetAside);
    LinuxPlatform::installSignalSafety([&delegate](int signal) { delegate.onTerminateSignal(signal); });
    delegate.applicationDidFinishLaunching();
    const int code = app.exec();
    delegate.applicationWillTerminate();
    LinuxPlatform::installSignalSafety(nullptr);
    endProgram(code);
}
