#pragma once
// Who uses one control connection. The connection carries one exchange at a time, so it has one holder at a
// time: a view's command, a server call, a job, a search, the keep-alive probe, a file manager's request for
// files, the upload of an edited copy. Qt serves a file manager's request, a timer or a posted event from
// whatever event loop runs, the wait loops of the holder itself included; so a hold is exclusive and knows its
// holder, and the question is never "does somebody hold it" but "may this code use it now":
//
// - Take: a holder of its own (an entry from outside: a request, the probe, a search, an edited copy's upload).
//   Nothing is taken while anybody holds the connection. A worker thread may wait, bounded, for the holder to
//   let go; the UI thread never waits (its holder may be further down the same stack).
// - Join: code that runs as a part of whatever its thread is doing (a command's server call, the job a command
//   starts). It joins the hold of its own thread, or takes the connection when nobody holds it. It gets nothing
//   while another thread holds it, nor while the hold has lent the engine to a worker: a join then comes from an
//   event loop in the middle of an exchange, and would be a second user.
// - Lending: a hold taken or joined with fLend gives the engine to one worker (or to reads on its own thread) for
//   its life; no join succeeds meanwhile.
//
// Each control connection has an owner of its own. Further connections to the same server (parallel transfers)
// would each bring theirs; a job that used several would hold each of them.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CConnectionOwner
{
public:
    enum class EHolder
    {
        None,
        Command,    // a view's command
        Call,       // one server call from the UI thread
        Job,        // a transfer or delete job
        Find,       // the search of the find dialog
        KeepAlive,  // the keep-alive probe
        Request,    // a file manager's request for files (clipboard, drag)
        EditUpload, // the upload of an edited copy
    };

    // One claim on the connection; empty when it was refused. Lets go when it goes.
    class CHold
    {
    public:
        CHold() = default;
        CHold(CHold&& other) noexcept;
        CHold& operator=(CHold&& other) noexcept;
        CHold(const CHold&) = delete;
        CHold& operator=(const CHold&) = delete;
        ~CHold() { Release(); }

        explicit operator bool() const { return m_pOwner != nullptr; }
        void Release();

    private:
        friend class CConnectionOwner;
        CHold(CConnectionOwner& owner, bool fLent) : m_pOwner(&owner), m_fLent(fLent) {}

        CConnectionOwner* m_pOwner = nullptr;
        bool m_fLent = false;
    };

    CConnectionOwner() = default;
    CConnectionOwner(const CConnectionOwner&) = delete;
    CConnectionOwner& operator=(const CConnectionOwner&) = delete;

    CHold Take(EHolder who, bool fLend = false);
    // Take for a worker thread: waits while another holds the connection, at most maxWait, and ends the wait
    // early when fnStop says so. Empty when it did not get the connection.
    CHold TakeWaiting(EHolder who, std::chrono::milliseconds maxWait, const std::function<bool()>& fnStop = {},
                      bool fLend = false);
    CHold Join(EHolder who, bool fLend = false);

    bool IsHeld() const;
    // The holder that took the connection (None when free).
    EHolder Holder() const;
    // How many takes and joins found the connection in other hands, since the start.
    int Refusals() const;

private:
    // m_mutex held.
    CHold TakeFree(EHolder who, bool fLend);
    void Let(bool fLent);

    mutable std::mutex m_mutex;
    std::condition_variable m_cvFree;
    EHolder m_eHolder = EHolder::None;
    std::thread::id m_thread;
    int m_nDepth = 0;
    bool m_fLent = false;
    int m_nRefusals = 0;
};
