// The program as main() builds it, but for its keys: a thread of its own types them on the simulated keyboard, about
// one input a millisecond, while its desktop (workspace, windows, layout, clipboard) is the real X11 one. Keyboard
// access is granted. It prints "strokes posted" once the engine's actions post, for the test that stops it then.
#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "app/app_delegate.h"
#include "app/helper_app_controller.h"
#include "app/program_steps.h"
#include "core/defaults.h"
#include "core/global_queue.h"
#include "core/instance_channel.h"
#include "core/log.h"
#include "core/log_manager.h"
#include "core/program_folders.h"
#include "core/serial_queue.h"
#include "core/settings_store.h"
#include "platform/linux/linux_platform.h"
#include "platform/sim/scenario.h"
#include "platform/sim/sim_platform.h"
#include "storage/stored_data_upkeep.h"
#include "ui/base/vd_msgbox.h"
#include "ui/base/window_fit.h"

namespace vandrel {
namespace {

class SimKeysOnX11 final : public Platform {
public:
    ~SimKeysOnX11() override { shutdown(); }

    EventTapService& eventTaps() override { return keys_->keyboard(); }
    HidKeyboard& hidKeyboard() override { return keys_->keyboard(); }
    Workspace& workspace() override { return desktop_->workspace(); }
    KeyboardLayout& keyboardLayout() override { return desktop_->keyboardLayout(); }
    WindowSystem& windowSystem() override { return desktop_->windowSystem(); }
    PasteboardServer& pasteboards() override { return desktop_->pasteboards(); }
    bool isInputAccessTrusted(bool) override { return true; }
    void shutdown() override
    {
        stopping_ = true;
        if (feeder_.joinable()) feeder_.join();
        desktop_->shutdown();
    }

private:

    // Round after round: Caps with d, s (cursor moves) and Command+f (five paced strokes), a Caps tap, "ab".
    void feed()
    {
        setCurrentThreadLabel("simKeysFeeder");
        constexpr const char* round[] = {"capslock down", "d tap",       "s tap",        "cmd down", "f tap",
                                         "cmd up",        "capslock up", "capslock tap", "a tap",    "b tap"};
        Scenario typist(*keys_);
        auto& keyboard = keys_->keyboard();
        bool announced = false;
        for (std::size_t i = 0; !stopping_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            typist.run(round[i % std::size(round)]);
            if (!announced && !keyboard.postedEvents().empty()) {
                announced = true;
                std::cout << "strokes posted" << std::endl;
            }
            if (i % 1000 == 999) keyboard.clearEvents();
        }
    }

    const std::shared_ptr<SimPlatform> keys_ = SimPlatform::make(SerialQueue::make("simKeysClock"));
    const std::shared_ptr<LinuxPlatform> desktop_ = LinuxPlatform::make();
    std::atomic<bool> stopping_{false};
    std::thread feeder_{[this] { feed(); }};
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
    AppDelegate::Options options = programSteps();
    options.makePlatform = [] { return std::shared_ptr<Platform>(std::make_shared<SimKeysOnX11>()); };
    options.arguments.assign(argv, argv + argc);
    options.helperApp = std::make_shared<HelperAppController>();
    // The test's private runtime folder: an instance of the machine's own user is another program.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    options.instance = std::make_shared<InstanceChannel>(InstanceChannel::Paths::in(runtime ? runtime : "."));
    options.printError = [](const std::string& line) { std::cerr << line << std::endl; };
    options.upkeep = [] {
        tidyStoredDataAtStart(StoredDataLocations::standard(), std::filesystem::file_time_type::clock::now());
        LogManager::startLoggingSystem(GlobalQueue::shared());
    };
    options.showFirstLaunchDialog = [] {};  // no window waits for a reader: the quit is what is tried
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
