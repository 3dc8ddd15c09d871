// Transient on-screen messages. Any code, on any thread, calls popupMsg(); the UI library installs the
// presenter that shows the box on the main queue. Until one is installed the message is logged.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vandrel {

using PopupPresenter = std::function<void(const std::string& message, double seconds)>;

// Shows message for the given number of seconds. Returns at once.
void popupMsg(const std::string& message, double time);

// A message about the user's stored data (set aside, not saved, taken back, left out): unlike a passing
// popupMsg it must reach the user whatever else is shown, so it is never replaced before it was read and
// stays where the user can read it again (keptNotices()). Returns at once; any thread.
void popupNotice(const std::string& message);

// The notices of this run, oldest first: the last keptNoticeLimit of them, each at most keptNoticeBytes long
// (a longer one keeps its start and its end, where the file's name stands); one said again counts once, as
// said last. Any thread.
inline constexpr std::size_t keptNoticeLimit = 20;
inline constexpr std::size_t keptNoticeBytes = 4096;
std::vector<std::string> keptNotices();
// Forgets the kept notices (a test's fresh start).
void clearKeptNotices();

// Installs the presenter (the UI's message box, or a recorder in tests); an empty function removes it.
// Returns the previous presenter.
PopupPresenter setPopupPresenter(PopupPresenter presenter);

using NoticePresenter = std::function<void(const std::string& message)>;
// Installs the presenter of notices; an empty function removes it. Without one, a notice is a popupMsg of
// 15 seconds. Returns the previous presenter.
NoticePresenter setNoticePresenter(NoticePresenter presenter);

}  // namespace vandrel
