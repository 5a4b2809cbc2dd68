#pragma once
// The outcome of an engine command: what the server's reply said about it. Only Accepted is success.

namespace nsFTP
{

enum class [[nodiscard]] EResult : int{
    Accepted = 0, // reply class 2
    Refused = 1,  // reply class 4 or 5
    Failed = -1,  // no reply, a transport failure, a reply without a valid code, or class 1 or 3 where 2 was due
};

} // namespace nsFTP
