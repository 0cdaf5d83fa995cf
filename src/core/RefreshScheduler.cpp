/*
 * Admits one refresh at a time: request() takes the slot, and finish() frees it and hands back any
 * forced request folded in meanwhile.
 */
#include "core/RefreshScheduler.h"

RefreshScheduler::Admission RefreshScheduler::request(bool forceProfiles, bool profilesEmpty,
                                                      Clock::time_point now)
{
    if (m_isRefreshing) {
        if (forceProfiles)
            m_pendingForceProfileRefresh = true;
        return {};
    }
    m_isRefreshing = true;
    // Stale until profilesApplied() is first called, and again once the age reaches the interval
    // exactly.
    const bool stale = !m_lastProfileRefresh ||
                       std::chrono::duration<double>(now - *m_lastProfileRefresh) >= m_interval;
    return {true, forceProfiles || profilesEmpty || stale};
}

bool RefreshScheduler::finish()
{
    m_isRefreshing = false;
    const bool followUp = m_pendingForceProfileRefresh;
    m_pendingForceProfileRefresh = false;
    return followUp;
}
