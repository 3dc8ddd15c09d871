// The platforms' side of OrderBarrier::whenPressedAgain: keeps the handler until the trigger is pressed again,
// or calls it at once when that happened before it was set. Thread-safe; the handler runs outside the lock, so
// it may release the barrier.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace vandrel {

class PressedAgainNotice {
public:
    void setHandler(std::function<void()> handler)
    {
        {
            std::lock_guard lock(mutex_);
            if (!pressedAgain_) {
                handler_ = std::move(handler);
                return;
            }
        }
        if (handler) handler();
    }
    // The trigger went down again; the handler is called this once.
    void pressedAgain()
    {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            if (std::exchange(pressedAgain_, true)) return;
            handler = std::move(handler_);
        }
        if (handler) handler();
    }

private:
    std::mutex mutex_;
    bool pressedAgain_ = false;
    std::function<void()> handler_;
};

}  // namespace vandrel
