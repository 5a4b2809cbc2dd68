#pragma once
// A further connection a transfer job opens to its server, so that the files of a tree move over several at once:
// small files are bound by round trips, not by bytes. It is the job's alone for the job's life, and closed at its
// end.

#include "ServerAccess.h"
#include "ftp/CancelSignal.h"

#include <functional>
#include <memory>

class IJobConnection
{
public:
    virtual ~IJobConnection() = default;
    virtual CServerAccess& Access() = 0;
};

// Opens one further connection on the calling (worker) thread, logged on as the job's own; null when the server
// will not have another (too many connections, a refused logon, no answer) or the cancel came first. Whatever the
// engine says on the way is the caller's to keep or drop: a refusal here is no failure of the job.
using TOpenConnection = std::function<std::unique_ptr<IJobConnection>(const nsSocket::CCancelSignal& cancel)>;
