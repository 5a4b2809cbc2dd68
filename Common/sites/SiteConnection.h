#pragma once
// What the site manager needs from a server connection: log on with a site, then open its start folder. The
// server connection (a layer above) implements it; the site manager only borrows it.

#include "SiteRecord.h"

#include <string>

class ISiteConnection
{
public:
    // Logs on with the site's values; true when logged in. The connection tells the user why it failed.
    virtual bool Connect(const CSiteRecord& site) = 0;
    // Opens the site's start folder below the folder the server gave at logon.
    virtual void OpenStartFolder(const std::wstring& strPath) = 0;

protected:
    ~ISiteConnection() = default;
};
