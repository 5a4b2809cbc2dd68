#pragma once
// Notices when opened copies may have been saved. Editors write in more than one step, and many save by writing a
// new file and renaming it over the old one, which ends a watch on the old file: the folder of each copy is
// watched as well (every copy has a folder of its own), the file's watch is renewed when it is back, and a slow
// look at every copy catches what the watches miss (names whose bytes Qt cannot spell, copies past the limit of
// watches). What it noticed is only a hint: the owner looks at the copy once the writes have settled.

#include "OpenedCopy.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QFileSystemWatcher;

class CCopyWatcher : public QObject
{
public:
    // The slow look at every copy, for changes the watches did not report.
    static constexpr std::chrono::milliseconds kPollInterval{2000};
    // Copies watched by the system's file notifications at most: the ones opened or saved last. Each takes two
    // watches (the file and its folder) from a limit the user shares with every other program; the rest are
    // found by the slow poll.
    static constexpr std::size_t kMaxWatched = 32;

    // Looks at the copies in copies (the owner's, which outlive this); fnChanged hears of a copy that may have been
    // written to.
    CCopyWatcher(const TOpenedCopies& copies, std::function<void(COpenedCopy&)> fnChanged);

    // Watches the copy, as the one in use last; a copy not yet in the owner's map may be watched already.
    void Watch(const COpenedCopy& copy);
    // Ends the copy's watches for good (before it is dropped).
    void Unwatch(const COpenedCopy& copy);
    // Starts the slow look, unless it runs already.
    void StartPolling();
    // The paths the file notifications watch now (tests).
    std::size_t WatchedPaths() const;

private:
    // The watches of one copy, which stays a copy (the slow poll still looks at it).
    void RemoveWatches(const COpenedCopy& copy);
    void OnPathChanged(const QString& strPath);
    void OnPoll();

    const TOpenedCopies& m_copies;
    const std::function<void(COpenedCopy&)> m_fnChanged;
    QFileSystemWatcher* m_pWatcher;
    QTimer m_timerPoll;
    // The copies with watches, the one opened or saved last at the back (at most kMaxWatched).
    std::vector<std::string> m_vWatched;
};
