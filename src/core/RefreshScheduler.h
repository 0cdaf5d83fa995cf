#pragma once

#include <chrono>
#include <optional>

// The bookkeeping of the status refresh: at most one refresh in flight, requests during it
// folded in (a forced one leaves exactly one forced follow-up), and the age of the profile
// list. Main thread only; holds no Qt state so it can be tested on its own.
class RefreshScheduler
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RefreshScheduler(std::chrono::duration<double> profileRefreshInterval)
        : m_interval(profileRefreshInterval)
    {}

    struct Admission
    {
        bool accepted = false; // false: folded into the refresh in flight
        bool readProfiles = false;
    };

    Admission request(bool forceProfiles, bool profilesEmpty, Clock::time_point now = Clock::now());
    void profilesApplied(Clock::time_point now = Clock::now()) { m_lastProfileRefresh = now; }
    // Ends the refresh in flight; true when a forced request is owed a follow-up.
    bool finish();

    bool isRefreshing() const { return m_isRefreshing; }
    bool pendingForceProfileRefresh() const { return m_pendingForceProfileRefresh; }
    // Empty until the first list is applied: older than any real time.
    std::optional<Clock::time_point> lastProfileRefresh() const { return m_lastProfileRefresh; }

private:
    std::chrono::duration<double> m_interval;
    bool m_isRefreshing = false;
    bool m_pendingForceProfileRefresh = false;
    std::optional<Clock::time_point> m_lastProfileRefresh;
};
