#pragma once
// Hands what a worker produces (items in order, and a latest note that each new one replaces) to the UI thread
// without flooding it: however fast the worker goes, at most one wake-up waits for the UI thread at a time. The
// worker pushes and wakes the UI thread only when Push, Note or Finish says so; the UI thread then takes batches
// as its time allows and, once it has caught up, goes back to sleep with Rest(), after which the next push wakes
// it again. A search that finds a hundred thousand matches in one listing posts one wake-up, not a hundred
// thousand, and the UI thread shows the rows in slices between its other events.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

template <class TItem, class TNote> class CBatchHandoff
{
public:
    struct CBatch
    {
        std::vector<TItem> vItems;
        std::optional<TNote> note; // the latest note, when it changed since the last batch
        bool fFinished = false;    // the worker has finished, and this batch holds its last items
        bool fMore = false;        // items are left for another batch
    };

    // ---- the worker. Each returns true when the UI thread has to be woken (it sleeps and nothing waits).

    bool Push(TItem item)
    {
        std::lock_guard lock(m_mutex);
        m_dqItems.push_back(std::move(item));
        return Wake();
    }
    bool Note(TNote note)
    {
        std::lock_guard lock(m_mutex);
        m_note = std::move(note);
        return Wake();
    }
    // Nothing follows; the UI thread learns it with the last batch.
    bool Finish()
    {
        std::lock_guard lock(m_mutex);
        m_fFinished = true;
        return Wake();
    }

    // ---- the UI thread

    // At most nMax items, in the order they were pushed.
    CBatch Take(std::size_t nMax)
    {
        CBatch batch;
        std::lock_guard lock(m_mutex);
        const std::size_t nCount = std::min(nMax, m_dqItems.size());
        batch.vItems.reserve(nCount);
        for (std::size_t n = 0; n < nCount; ++n)
        {
            batch.vItems.push_back(std::move(m_dqItems.front()));
            m_dqItems.pop_front();
        }
        batch.note = std::exchange(m_note, std::nullopt);
        batch.fMore = !m_dqItems.empty();
        if (!batch.fMore && m_fFinished && !m_fFinishTaken)
        {
            batch.fFinished = true;
            m_fFinishTaken = true;
        }
        return batch;
    }
    // The UI thread goes to sleep: true when nothing was left, and the next push wakes it; false when something
    // arrived since the last Take (take it first).
    bool Rest()
    {
        std::lock_guard lock(m_mutex);
        if (!m_dqItems.empty() || m_note || (m_fFinished && !m_fFinishTaken)) return false;
        m_fAwake = false;
        return true;
    }
    // True when the UI thread sleeps: nothing waits for it, and no wake-up is on its way.
    bool IsAsleep()
    {
        std::lock_guard lock(m_mutex);
        return !m_fAwake;
    }
    // Empty, asleep and unfinished, for the next worker. Only while no worker pushes.
    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_dqItems.clear();
        m_note.reset();
        m_fFinished = m_fFinishTaken = m_fAwake = false;
    }

private:
    bool Wake()
    {
        if (m_fAwake) return false;
        m_fAwake = true;
        return true;
    }

    std::mutex m_mutex;
    std::deque<TItem> m_dqItems;
    std::optional<TNote> m_note;
    bool m_fFinished = false;
    bool m_fFinishTaken = false;
    // A wake-up was asked for and the UI thread has not gone back to sleep since.
    bool m_fAwake = false;
};
