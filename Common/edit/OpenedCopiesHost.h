#pragma once
// What the watching over opened copies needs from the view it works for.

#include <functional>
#include <string>

class IOpenedCopiesHost
{
public:
    virtual ~IOpenedCopiesHost() = default;
    // Whether a question may come up now: no command of the view running, no worker on the connection.
    virtual bool IsAtRest() const = 0;
    // Runs fnCommand as one of the view's commands (the connection kept from the keep-alive, and the window
    // disconnected afterwards when the connection was lost meanwhile).
    virtual void RunCommand(const std::function<void()>& fnCommand) = 0;
    // An upload changed this server folder: the view reads it again when it is the folder it shows.
    virtual void FolderChanged(const std::wstring& strFolder) = 0;
};
