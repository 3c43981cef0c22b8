#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/ports_win32.h"
#include "platform/win32/unicode.h"

namespace qv::win32 {

namespace {

constexpr DWORD kSystemPid = 4;

using ExtendedTcpTableFunction = DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, TCP_TABLE_CLASS, ULONG);

// The IP helper library is loaded by full path from the system folder when first needed: the panel runs as
// administrator, and a library named in the program's imports would be looked for beside the program first.
ExtendedTcpTableFunction TcpTableFunction()
{
    static const ExtendedTcpTableFunction function = [] {
        wchar_t system[MAX_PATH];
        UINT n = GetSystemDirectoryW(system, MAX_PATH);
        if (n == 0 || n >= MAX_PATH)
            return ExtendedTcpTableFunction{};
        const std::wstring path = std::wstring(system, n) + L"\\iphlpapi.dll";
        HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module)
            return ExtendedTcpTableFunction{};
        return reinterpret_cast<ExtendedTcpTableFunction>(
            reinterpret_cast<void*>(GetProcAddress(module, "GetExtendedTcpTable")));
    }();
    return function;
}

// The system's TCP table of one family (MIB_TCPTABLE_OWNER_PID or MIB_TCP6TABLE_OWNER_PID). False when it
// cannot be had.
bool ReadTcpTable(ULONG family, std::vector<unsigned char>& buffer)
{
    const ExtendedTcpTableFunction getTable = TcpTableFunction();
    if (!getTable)
        return false;
    buffer.assign(16 * 1024, 0);
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD rc = getTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
        if (rc == ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(size + 4096); // the table may grow between the two calls
            continue;
        }
        return rc == NO_ERROR;
    }
    return false;
}

// The pids of the sockets on port in one TCP table, listening ones first.
void TableOwners(ULONG family, int port, std::vector<DWORD>& listening, std::vector<DWORD>& other)
{
    std::vector<unsigned char> buffer;
    if (!ReadTcpTable(family, buffer))
        return;
    auto take = [&](DWORD localPort, DWORD remotePort, DWORD state, DWORD pid) {
        if (ntohs(static_cast<u_short>(localPort)) != port)
            return;
        if (state == MIB_TCP_STATE_LISTEN)
            listening.push_back(pid);
        else if (remotePort == 0 || state == MIB_TCP_STATE_CLOSED)
            other.push_back(pid); // bound, not connected
    };
    if (family == AF_INET) {
        auto* table = reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const auto& row = table->table[i];
            take(row.dwLocalPort, row.dwRemotePort, row.dwState, row.dwOwningPid);
        }
    } else {
        auto* table = reinterpret_cast<MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const auto& row = table->table[i];
            take(row.dwLocalPort, row.dwRemotePort, row.dwState, row.dwOwningPid);
        }
    }
}

} // namespace

// The program file's name of pid from the process list (no access to the process itself is needed).
std::string ProgramOfProcess(DWORD pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return {};
    std::string name;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == pid) {
            name = Narrow(entry.szExeFile);
            break;
        }
    }
    CloseHandle(snapshot);
    return name;
}

namespace {

// What the system's TCP table shows on the port of address, on an address that overlaps it (a wildcard overlaps
// every address of its family): a socket listening or bound without a connection (holders), or a connection
// (connections: established, closing or left in TIME_WAIT).
struct TableView {
    bool holders = false;
    bool connections = false;
};

TableView ViewInTable(const sockaddr* address)
{
    TableView view;
    std::vector<unsigned char> buffer;
    if (!ReadTcpTable(address->sa_family, buffer))
        return view;
    auto note = [&view](DWORD state, DWORD remotePort) {
        if (state == MIB_TCP_STATE_LISTEN || state == MIB_TCP_STATE_CLOSED || remotePort == 0)
            view.holders = true;
        else
            view.connections = true;
    };
    if (address->sa_family == AF_INET) {
        const auto* probe = reinterpret_cast<const sockaddr_in*>(address);
        const auto* table = reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(buffer.data());
        const DWORD mine = probe->sin_addr.s_addr;
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const auto& row = table->table[i];
            if (static_cast<u_short>(row.dwLocalPort) == probe->sin_port &&
                (mine == INADDR_ANY || row.dwLocalAddr == INADDR_ANY || row.dwLocalAddr == mine))
                note(row.dwState, row.dwRemotePort);
        }
        return view;
    }
    const auto* probe = reinterpret_cast<const sockaddr_in6*>(address);
    const auto* table = reinterpret_cast<MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
    static const unsigned char any[16] = {};
    const bool probeAny = std::memcmp(&probe->sin6_addr, any, 16) == 0;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const auto& row = table->table[i];
        if (static_cast<u_short>(row.dwLocalPort) == probe->sin6_port &&
            (probeAny || std::memcmp(row.ucLocalAddr, any, 16) == 0 ||
             std::memcmp(row.ucLocalAddr, &probe->sin6_addr, 16) == 0))
            note(row.dwState, row.dwRemotePort);
    }
    return view;
}

// Binds address, then closes the socket: 0 or the Winsock error. An IPv6 socket takes IPv6 alone, as Apache's do.
// It never listens: on Windows a bind meets every socket that stands in the server's way, and a listen on the
// wildcard address is what makes the firewall ask the user to let the panel in.
int BindOnly(const sockaddr* address, int size, bool exclusive)
{
    SOCKET s = socket(address->sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return WSAEAFNOSUPPORT; // no such socket here, so no server binds one either
    if (exclusive) {
        BOOL on = TRUE;
        setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    }
    if (address->sa_family == AF_INET6) {
        DWORD v6only = 1;
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&v6only), sizeof v6only);
    }
    const int rc = bind(s, address, size);
    const int error = rc == 0 ? 0 : WSAGetLastError();
    closesocket(s);
    return error;
}

// Whether the server can have address. It is bound first as Apache and MySQL bind on Windows, without
// SO_REUSEADDR or SO_EXCLUSIVEADDRUSE, so the system's default sharing rules decide as they will for the server.
// Those rules let some sockets pass that the server would still meet (one bound without listening, under some
// systems' rules): so a socket that the TCP table shows on an overlapping address counts too, and so does an
// exclusive bind's refusal, unless the table shows connections on the port, such as those a server that just
// stopped left in TIME_WAIT, which refuse an exclusive socket but not the server's.
int TryListen(const sockaddr* address, int size)
{
    int error = BindOnly(address, size, false);
    // An address (or family) this machine does not have: the server fails there whatever its port.
    if (error == WSAEADDRNOTAVAIL || error == WSAEAFNOSUPPORT)
        return 0;
    if (error != 0)
        return error;
    const TableView view = ViewInTable(address);
    if (view.holders)
        return WSAEADDRINUSE;
    error = BindOnly(address, size, true);
    return error != 0 && !view.connections ? error : 0;
}

} // namespace

void NoSynRetransmissions(std::uintptr_t socket)
{
    struct InitialRtoParameters {
        USHORT Rtt;
        UCHAR MaxSynRetransmissions;
    };
    constexpr DWORD kSioTcpInitialRto = 0x98000011; // _WSAIOW(IOC_VENDOR, 17)
    InitialRtoParameters parameters{0xFFFF, 0xFE};  // round trip time unspecified, no SYN sent again
    DWORD returned = 0;
    WSAIoctl(static_cast<SOCKET>(socket), kSioTcpInitialRto, &parameters, sizeof parameters, nullptr, 0, &returned,
             nullptr, nullptr);
}

int TryListenAnyAddress(int port, bool ipv6)
{
    if (port <= 0 || port > 65535)
        return WSAEINVAL;
    if (ipv6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<u_short>(port));
        address.sin6_addr = in6addr_any;
        return TryListen(reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    int error = TryListen(reinterpret_cast<sockaddr*>(&address), sizeof address);
    return error;
}

int TryListenAt(int port, const std::string& address)
{
    if (port <= 0 || port > 65535)
        return WSAEINVAL;
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return 0; // not a numeric address: nothing to bind, so nothing to refuse
    const int error = TryListen(found->ai_addr, static_cast<int>(found->ai_addrlen));
    freeaddrinfo(found);
    return error;
}

PortHolderInfo FindPortHolder(int port)
{
    PortHolderInfo info;
    if (port <= 0 || port > 65535)
        return info;
    std::vector<DWORD> listening, other;
    TableOwners(AF_INET, port, listening, other);
    TableOwners(AF_INET6, port, listening, other);
    const std::vector<DWORD>& holders = listening.empty() ? other : listening;
    if (holders.empty())
        return info;
    DWORD pid = holders.front();
    for (DWORD p : holders)
        if (p != 0 && (pid == 0 || p < pid))
            pid = p;
    info.pid = static_cast<int>(pid);
    if (pid == kSystemPid) {
        info.kind = PortHolderInfo::Kind::System;
        return info;
    }
    info.program = pid == 0 ? std::string() : ProgramOfProcess(pid);
    info.kind = info.program.empty() ? PortHolderInfo::Kind::Unknown : PortHolderInfo::Kind::Process;
    return info;
}

} // namespace qv::win32
