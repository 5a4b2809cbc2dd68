// The connection's owner: who gets it, given who holds it and whether the engine is lent to a worker; a worker's
// bounded wait; that a hold lets go when it goes or moves.

#include "connection/ConnectionOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

using EHolder = CConnectionOwner::EHolder;
using namespace std::chrono_literals;

// Checks CConnectionOwner's rules for who gets the connection. A table crosses each starting state
// with each kind of request and checks whether the request is granted and whether the owner's
// refusal count rises. Further tests cover a lent engine that becomes joinable again,
// TakeWaiting's bounded and stoppable wait, and holds that are moved or assigned over. Each case
// builds its own owner. The Elsewhere state keeps a second thread holding the connection until the
// test lets it go.
enum class EHeld
{
    Free,
    HereQuiet, // held on this thread, engine not lent
    HereLent,  // held on this thread, engine lent to a worker
    Elsewhere, // held by another thread
};

// The three requests: Take, Join, and Join whose second argument is true, the lending join.
enum class EAsk
{
    Take,
    Join,
    JoinLending,
};

// The table shows that a Take succeeds only on a free connection. A Join succeeds on a free
// connection or on this thread's quiet hold, but never while the engine is lent or another thread
// holds it.
TEST(ConnectionOwner, WhoGetsTheConnection)
{
    const struct
    {
        const char* pszName;
        EHeld held;
        EAsk ask;
        bool fGranted;
    } kCases[] = {
        {"take a free connection", EHeld::Free, EAsk::Take, true},
        {"join a free connection", EHeld::Free, EAsk::Join, true},
        {"take while this thread holds it", EHeld::HereQuiet, EAsk::Take, false},
        {"join this thread's quiet hold", EHeld::HereQuiet, EAsk::Join, true},
        {"join to lend from a quiet hold", EHeld::HereQuiet, EAsk::JoinLending, true},
        {"join while the engine is lent", EHeld::HereLent, EAsk::Join, false},
        {"lend while the engine is lent", EHeld::HereLent, EAsk::JoinLending, false},
        {"take while the engine is lent", EHeld::HereLent, EAsk::Take, false},
        {"join another thread's hold", EHeld::Elsewhere, EAsk::Join, false},
        {"take another thread's hold", EHeld::Elsewhere, EAsk::Take, false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        CConnectionOwner owner;
        CConnectionOwner::CHold first;
        std::thread other;
        std::atomic<bool> fLetGo{false};
        std::atomic<bool> fTaken{false};
        switch (c.held)
        {
        case EHeld::Free:
            break;
        case EHeld::HereQuiet:
            first = owner.Take(EHolder::Command);
            break;
        case EHeld::HereLent:
            first = owner.Take(EHolder::Call, true);
            break;
        case EHeld::Elsewhere:
            // The main thread spins on fTaken so that the request below comes only after the other
            // thread's hold exists.
            other = std::thread(
                [&]
                {
                    const CConnectionOwner::CHold hold = owner.Take(EHolder::Find);
                    fTaken = true;
                    while (!fLetGo)
                        std::this_thread::sleep_for(1ms);
                });
            while (!fTaken)
                std::this_thread::sleep_for(1ms);
            break;
        }
        // The count is compared as a difference, so each case checks that a refusal adds exactly
        // one and a grant adds none.
        const int nRefusedBefore = owner.Refusals();
        CConnectionOwner::CHold second = c.ask == EAsk::Take   ? owner.Take(EHolder::Request)
                                         : c.ask == EAsk::Join ? owner.Join(EHolder::Job)
                                                               : owner.Join(EHolder::Job, true);
        EXPECT_EQ(static_cast<bool>(second), c.fGranted);
        EXPECT_EQ(owner.Refusals() - nRefusedBefore, c.fGranted ? 0 : 1);
        // A nested hold that goes leaves the outer one in place; the last one frees the connection.
        second.Release();
        // Once second is gone, the connection stays held only if a first hold exists, which is
        // every starting state but Free.
        EXPECT_EQ(owner.IsHeld(), c.held != EHeld::Free);
        first.Release();
        // Setting fLetGo ends the other thread's loop, so its hold goes out of scope before join
        // and the owner is then free with Holder None.
        fLetGo = true;
        if (other.joinable()) other.join();
        EXPECT_FALSE(owner.IsHeld());
        EXPECT_EQ(owner.Holder(), EHolder::None);
    }
}

TEST(ConnectionOwner, ALentEngineIsJoinableAgainOnceTheLenderHasGone)
{
    CConnectionOwner owner;
    CConnectionOwner::CHold command = owner.Take(EHolder::Command);
    {
        // While this lending join lives, a further join is refused; once its scope ends, Job can
        // join, and Holder still reports the outer Command.
        const CConnectionOwner::CHold call = owner.Join(EHolder::Call, true);
        ASSERT_TRUE(call);
        EXPECT_FALSE(owner.Join(EHolder::Request));
    }
    EXPECT_TRUE(owner.Join(EHolder::Job));
    EXPECT_EQ(owner.Holder(), EHolder::Command);
}

TEST(ConnectionOwner, AWorkerWaitsForTheHolderBoundedAndStoppable)
{
    const struct
    {
        const char* pszName;
        bool fLetGo; // the holder lets go after a while
        bool fStop;  // the worker is told to stop meanwhile
        bool fGranted;
    } kCases[] = {
        {"the holder lets go", true, false, true},
        {"the holder keeps it past the bound", false, false, false},
        {"the waiter is stopped", false, true, false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        CConnectionOwner owner;
        CConnectionOwner::CHold probe = owner.Take(EHolder::KeepAlive, true);
        std::atomic<bool> fStop{false};
        bool fGranted = false;
        EHolder eHolder = EHolder::None;
        std::thread worker(
            [&]
            {
                // In the stop case the bound is 10s, so a refusal there can come only from the
                // stop predicate, not from the timeout.
                const CConnectionOwner::CHold hold =
                    owner.TakeWaiting(EHolder::Find, c.fStop ? 10s : 300ms, [&] { return fStop.load(); });
                fGranted = static_cast<bool>(hold);
                if (hold) eHolder = owner.Holder();
            });
        // The pause gives the worker time to start waiting before the probe is released or the
        // stop flag is set.
        std::this_thread::sleep_for(50ms);
        if (c.fLetGo) probe.Release();
        if (c.fStop) fStop = true;
        worker.join();
        EXPECT_EQ(fGranted, c.fGranted);
        if (c.fGranted) EXPECT_EQ(eHolder, EHolder::Find);
        // The granted worker's hold ended with its lambda, so the owner stays held only where the
        // probe kept it.
        EXPECT_EQ(owner.IsHeld(), !c.fLetGo);
    }
}

TEST(ConnectionOwner, AMovedHoldLetsGoOnce)
{
    CConnectionOwner owner;
    CConnectionOwner::CHold a = owner.Take(EHolder::Job);
    CConnectionOwner::CHold b = std::move(a);
    EXPECT_FALSE(a);
    // Releasing the emptied hold must leave b's hold in place.
    a.Release();
    EXPECT_TRUE(owner.IsHeld());
    // Assigning over a hold lets the old one go.
    b = owner.Join(EHolder::Call);
    EXPECT_TRUE(b);
    EXPECT_TRUE(owner.IsHeld());
    // Releasing b frees the connection, so the Job hold that b held before the assignment was let
    // go then and is not counted again.
    b.Release();
    EXPECT_FALSE(owner.IsHeld());
}

} // namespace
