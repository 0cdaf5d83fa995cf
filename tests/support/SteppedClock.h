#pragma once

#include "core/DaemonEnvironment.h"

#include <chrono>
#include <memory>

// A clock for the controller that moves only when the test steps it. Copies share one time.
class SteppedClock
{
public:
    DaemonEnvironment::Clock function() const
    {
        return [now = m_now] { return *now; };
    }
    void advance(double seconds)
    {
        *m_now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds));
    }

private:
    std::shared_ptr<std::chrono::steady_clock::time_point> m_now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
};
