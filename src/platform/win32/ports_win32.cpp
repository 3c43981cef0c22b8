#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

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

// The pids of the sockets on port in one TCP table, listening ones first.
void TableOwners(ULONG family, int port, std::vector<DWORD>& listening, std::vector<DWORD>& other)
{
    const ExtendedTcpTableFunction getTable = TcpTableFunction();
    if (!getTable)
        return;
    std::vector<unsigned char> buffer(16 * 1024);
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD rc = getTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
        if (rc == ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(size + 4096); // the table may grow between the two calls
            continue;
        }
        if (rc != NO_ERROR)
            return;
        break;
    }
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

// The program file's name of pid from the process list (no access to the process itself is needed).
std::string ProgramOf(DWORD pid)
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

} // namespace

namespace {

// Binds address and listens on it as Apache and MySQL do on Windows: without SO_REUSEADDR or
// SO_EXCLUSIVEADDRUSE, so that the system's default sharing rules decide, as they will for the server. (An
// exclusive socket is refused while connections of a server that just stopped are in TIME_WAIT; the server's
// own socket is not, so such leftovers do not count.) An IPv6 socket takes IPv6 alone, as Apache's do.
int TryListen(const sockaddr* address, int size)
{
    SOCKET s = socket(address->sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return 0; // no such socket here, so no server binds one either
    if (address->sa_family == AF_INET6) {
        DWORD v6only = 1;
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&v6only), sizeof v6only);
    }
    int rc = bind(s, address, size);
    if (rc == 0)
        rc = listen(s, 1);
    int error = rc == 0 ? 0 : WSAGetLastError();
    closesocket(s);
    // An address (or family) this machine does not have: the server fails there whatever its port.
    if (error == WSAEADDRNOTAVAIL || error == WSAEAFNOSUPPORT)
        return 0;
    return error;
}

} // namespace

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
    info.program = pid == 0 ? std::string() : ProgramOf(pid);
    info.kind = info.program.empty() ? PortHolderInfo::Kind::Unknown : PortHolderInfo::Kind::Process;
    return info;
}

} // namespace qv::win32
