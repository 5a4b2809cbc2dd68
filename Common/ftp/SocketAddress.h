#pragma once
// A socket address of either family (IPv4 or IPv6) with its length, as the socket calls take it.

#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <string>

namespace nsSocket
{

class CSocketAddress
{
public:
    CSocketAddress() = default;
    // From an IPv4 address, so that code written for IPv4 keeps working unchanged.
    CSocketAddress(const sockaddr_in& addr);  // NOLINT(google-explicit-constructor)
    CSocketAddress(const sockaddr_in6& addr); // NOLINT(google-explicit-constructor)
    // Copies at most sizeof(sockaddr_storage) bytes.
    CSocketAddress(const sockaddr* pAddr, socklen_t nLength);

    // A numeric address text ("192.0.2.7", "::1", "[::1]" with or without brackets) and a port; none when the
    // text is no numeric address. Dotted IPv4 is read as inet_aton reads it.
    static std::optional<CSocketAddress> FromNumericHost(const std::string& strHost, unsigned short nPort);
    // The unspecified address of a family ("0.0.0.0" or "::") with a port.
    static CSocketAddress Any(int nFamily, unsigned short nPort);

    int Family() const { return m_storage.ss_family; }
    bool IsIPv6() const { return Family() == AF_INET6; }
    unsigned short Port() const;
    void SetPort(unsigned short nPort);

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&m_storage); }
    sockaddr* Get() { return reinterpret_cast<sockaddr*>(&m_storage); }
    socklen_t Length() const { return m_nLength; }
    // For calls that fill the address: the room there is, then the length they report.
    socklen_t Capacity() const { return sizeof(m_storage); }
    void SetLength(socklen_t nLength) { m_nLength = nLength; }

    // The IPv4 form (valid only for AF_INET).
    sockaddr_in AsIPv4() const;
    // The address as text without the port: "127.0.0.1", "::1". An IPv4-mapped IPv6 address gives its IPv4 text.
    std::string HostText() const;
    // The same host, ports aside; an IPv4 address and its IPv4-mapped IPv6 form are the same host.
    bool SameHost(const CSocketAddress& other) const;

private:
    sockaddr_storage m_storage{};
    socklen_t m_nLength = 0;
};

} // namespace nsSocket
