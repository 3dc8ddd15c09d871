// Bounds of the tests' waits for what another thread, process or server does. A bound only catches a hang: a
// passing wait ends as soon as its condition holds, so a bound far above what an idle machine takes costs nothing
// and is reached only when the awaited thing never comes, however loaded the machine. A sanitized build runs
// slower again: CTest passes the build's time factor (VANDREL_TEST_TIME_FACTOR), which scales every bound.
//
// A wait that must see that something does NOT happen is no hang bound: it goes on the program's own clock.
#pragma once

#include <chrono>
#include <cstdlib>

namespace vandrel::test {

inline std::chrono::milliseconds scaled(std::chrono::milliseconds bound)
{
    static const long factor = [] {
        const char* text = std::getenv("VANDREL_TEST_TIME_FACTOR");
        const long value = text ? std::atol(text) : 1;
        return value > 0 ? value : 1;
    }();
    return bound * factor;
}

// The bound of a wait for another process or server, a minute on an unsanitized build.
inline std::chrono::milliseconds hangBound()
{
    return scaled(std::chrono::seconds(60));
}

}  // namespace vandrel::test
