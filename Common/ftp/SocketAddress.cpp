#include "SocketAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace nsSocket
{

namespace
{

// The IPv4 address of an IPv4 address or of an IPv4-mapped IPv6 address.
std::optional<in_addr> IPv4Of(const CSocketAddress& addr)
{
    // A plain IPv4 address gives its own address.
    if (addr.Family() == AF_INET) return addr.AsIPv4().sin_addr;
    if (addr.Family() != AF_INET6) return std::nullopt;
    const auto* p6 = reinterpret_cast<const sockaddr_in6*>(addr.Get());
    // Only the ::ffff:a.b.c.d form qualifies; its IPv4 address is the last 4 of the 16 bytes.
    if (!IN6_IS_ADDR_V4MAPPED(&p6->sin6_addr)) return std::nullopt;
    in_addr ip{};
    std::memcpy(&ip, p6->sin6_addr.s6_addr + 12, 4);
    return ip;
}

} // namespace

CSocketAddress::CSocketAddress(const sockaddr_in& addr)
    : CSocketAddress(reinterpret_cast<const sockaddr*>(&addr), sizeof(addr))
{
}

CSocketAddress::CSocketAddress(const sockaddr_in6& addr)
    : CSocketAddress(reinterpret_cast<const sockaddr*>(&addr), sizeof(addr))
{
}

CSocketAddress::CSocketAddress(const sockaddr* pAddr, socklen_t nLength)
{
    // A longer input is cut to the storage size.
    m_nLength = std::min<socklen_t>(nLength, sizeof(m_storage));
    std::memcpy(&m_storage, pAddr, m_nLength);
}

std::optional<CSocketAddress> CSocketAddress::FromNumericHost(const std::string& strHost, unsigned short nPort)
{
    std::string strText = strHost;
    // "[::1]" becomes "::1"; the brackets are required to enclose the whole text.
    if (strText.size() >= 2 && strText.front() == '[' && strText.back() == ']')
        strText = strText.substr(1, strText.size() - 2);
    if (strText.find(':') == std::string::npos)
    {
        if (strText.size() != strHost.size()) return std::nullopt; // brackets belong to IPv6 only
        sockaddr_in addr{};
        // inet_aton returns 0 for text it cannot read as an IPv4 address.
        if (inet_aton(strText.c_str(), &addr.sin_addr) == 0) return std::nullopt;
        addr.sin_family = AF_INET;
        addr.sin_port = htons(nPort);
        return CSocketAddress(addr);
    }
    sockaddr_in6 addr{};
    // inet_pton returns 1 only on success.
    if (inet_pton(AF_INET6, strText.c_str(), &addr.sin6_addr) != 1) return std::nullopt;
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(nPort);
    return CSocketAddress(addr);
}

CSocketAddress CSocketAddress::Any(int nFamily, unsigned short nPort)
{
    // Any family other than AF_INET6 gives the IPv4 wildcard.
    if (nFamily == AF_INET6)
    {
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_any;
        addr.sin6_port = htons(nPort);
        return CSocketAddress(addr);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(nPort);
    return CSocketAddress(addr);
}

unsigned short CSocketAddress::Port() const
{
    if (Family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&m_storage)->sin_port);
    if (Family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&m_storage)->sin6_port);
    // Other families carry no port here.
    return 0;
}

void CSocketAddress::SetPort(unsigned short nPort)
{
    // For other families the port is left unchanged.
    if (Family() == AF_INET) reinterpret_cast<sockaddr_in*>(&m_storage)->sin_port = htons(nPort);
    if (Family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&m_storage)->sin6_port = htons(nPort);
}

sockaddr_in CSocketAddress::AsIPv4() const
{
    sockaddr_in addr{};
    // For a non-IPv4 address the result is all zeros, with family 0.
    if (Family() == AF_INET) std::memcpy(&addr, &m_storage, sizeof(addr));
    return addr;
}

std::string CSocketAddress::HostText() const
{
    // INET6_ADDRSTRLEN fits either form. An unknown family leaves the buffer empty, so the result
    // is "".
    char szText[INET6_ADDRSTRLEN] = {};
    if (const auto ip = IPv4Of(*this))
        inet_ntop(AF_INET, &*ip, szText, sizeof(szText));
    else if (Family() == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&m_storage)->sin6_addr, szText, sizeof(szText));
    return szText;
}

bool CSocketAddress::SameHost(const CSocketAddress& other) const
{
    const auto ip = IPv4Of(*this);
    const auto ipOther = IPv4Of(other);
    // If either side is IPv4 or mapped, both must be, with equal addresses. Ports are never
    // compared.
    if (ip || ipOther) return ip && ipOther && ip->s_addr == ipOther->s_addr;
    // Any pair that is not both IPv6 never matches.
    if (Family() != AF_INET6 || other.Family() != AF_INET6) return false;
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&m_storage);
    const auto* b = reinterpret_cast<const sockaddr_in6*>(other.Get());
    // A link-local address names a host only together with its interface.
    return std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof(in6_addr)) == 0 && a->sin6_scope_id == b->sin6_scope_id;
}

} // namespace nsSocket
