// The real program's start-up steps for AppDelegate: the Linux backend, the process's queues, the launch
// migrations, logging, the object database in the data folder, the usage session, the core object with the
// services above it (AppServices), the tray menu, the updater, the access help page and the first-launch
// dialog.
//
//   AppDelegate::Options options = programSteps();
//   options.arguments.assign(argv, argv + argc);
//   AppDelegate delegate(std::move(options));
//
// The steps share the services makeEngine makes: stopEngine drops them. Made on the GUI thread, after the
// application object exists.
#pragma once

#include <chrono>

#include "app/app_delegate.h"
#include "core/set_aside_files.h"

namespace vandrel {

AppDelegate::Options programSteps();

// Tells the user on screen what was set aside and where the copy is (a transient message).
void tellSetAside(const SetAsideFile& file);

// Ends the process once the delegate's shutdown ran, with code. The work the queues already hold is done first: the
// jobs that are due (the database's writes last), each group within kQueueFinishBound. Then the log is written out
// and the process ends without destroying its statics: a job still running by then (a clipboard read waiting for a
// stuck owner, a job waiting for the GUI thread) would find the logger, the settings and the queues destroyed
// under it.
inline constexpr std::chrono::milliseconds kQueueFinishBound{2000};
[[noreturn]] void endProgram(int code);

}  // namespace vandrel
