// The operating system as the panel's behaviour sees it. One process-wide instance serves the program;
// tests put a fake in its place with SetOs(). Only the platform/ implementations include OS headers.
#pragma once

#include <string>
#include <vector>

#include "platform/portholder.h"

namespace qv {

// Raw result of one child process: its standard output bytes, unconverted, and its exit status.
struct ProcessOutput {
    std::string bytes;
    int exitStatus = 0;
    bool timedOut = false; // reading hit the time limit; the child's process group was ended
    int startError = 0;    // the OS error number when the program could not be started at all (nothing ran)
};

class Platform {
public:
    virtual ~Platform() = default;

    // Starts commandLine, one whole line in the Windows form (the program and its arguments split by the
    // Windows rules on POSIX, handed over unchanged on Windows), in workDir, with an empty standard input and
    // the standard error discarded; on Windows the service tools sc and net are the exception, and so are the
    // servers' own service options ("-k install", "--install"), whose standard error (where they print why they
    // refused) is read with their standard output, as one stream in the order written. Reads standard output to its end in 2048-byte steps, at most timeoutMs
    // milliseconds in all; then waits for the child and returns its exit status. When the program cannot be
    // started, returns at once with startError set to the OS error number (errno, or GetLastError() on Windows).
    virtual ProcessOutput RunProcess(const std::string& commandLine, const std::string& workDir, bool hideWindow,
                                     int timeoutMs) = 0;

    virtual void SleepMs(int milliseconds) = 0;

    // Tries a TCP connection to 127.0.0.1:port, waiting at most timeoutMs. True when it was accepted.
    // socketError is set when no socket could be created at all.
    virtual bool ConnectLoopback(int port, int timeoutMs, bool& socketError) = 0;

    // Binds a TCP socket to port on every address (IPv4, or IPv6 alone when ipv6) the way a server does (on POSIX
    // it also listens; on Windows the bind alone meets every conflict, and no listen raises a firewall prompt),
    // then closes it at once. 0 when that worked, or when no socket of that family exists on this
    // machine; otherwise the OS error number of the step that failed (the port is reserved, or bound on some
    // address by another program).
    virtual int TryListenAnyAddress(int port, bool ipv6) = 0;

    // The same on one numeric address (IPv4, or IPv6 without brackets), for a server that binds only that one:
    // 0 when it can be had there (also when the address is not this machine's: the port is then not what stands
    // in the way).
    virtual int TryListenAt(int port, const std::string& address) = 0;

    // Who holds port (listening on it, or else bound to it). Only looks; never touches that program.
    virtual PortHolderInfo FindPortHolder(int port) = 0;

    // The processes that have one of files open (the files as the records name them), each once, by ascending pid.
    // Only looks. POSIX: every process whose descriptors reach one of the files (the same device and inode);
    // Windows: the processes the Restart Manager names as the files' users. Empty when none is found or the system
    // cannot tell.
    virtual std::vector<PortHolderInfo> FindFileHolders(const std::vector<std::string>& files) = 0;

    // Ends process pid, but only while its program is still program (a pid reused meanwhile is left alone): asks it
    // to end (POSIX: SIGTERM, which a server answers with its clean shutdown) and waits at most graceMs for it to go,
    // then ends it outright (SIGKILL; on Windows, where no request reaches a console server, TerminateProcess at
    // once) and waits at most another graceMs. True when the process is gone.
    virtual bool EndProcess(int pid, const std::string& program, int graceMs) = 0;

    // Whether RunProcess may be called from several threads at once (the native layers: yes). Start-up then
    // runs its independent commands side by side.
    virtual bool ConcurrentProcesses() const = 0;

    // Hands a web address (IsWebAddress) to the desktop's default browser, as the desktop's ordinary user;
    // returns at once. False for any other address (nothing is started) and when no handler could be reached
    // (no desktop, no opener, no program registered for the address).
    virtual bool OpenAddress(const std::string& address) = 0;

    // The debug console: opened once, then every write goes out and is flushed at once.
    virtual void ConsoleOpen() = 0;
    virtual void ConsoleWrite(const std::string& text) = 0;

    // Full path of the running program file.
    virtual std::string ExecutablePath() = 0;

    // Local date and time as days since 30 December 1899, the fraction being the time of day.
    virtual double Now() = 0;

    // Whether this process may install, start and stop services: on Windows, whether its token is elevated (an
    // administrator's prompt); on POSIX always (the environment's service tools need no privilege there).
    virtual bool Elevated() = 0;
};

// The process-wide instance: the native one unless a test installed another.
Platform& Os();
// Installs a replacement (tests); nullptr restores the native implementation.
void SetOs(Platform* replacement);
Platform& NativePlatform();

// What an OS error number of a failed program start (ProcessOutput::startError) means.
enum class StartErrorKind {
    NotFound,     // no such program, or a folder on its path is missing
    AccessDenied, // the program may not be run by this user
    RuntimeMissing, // a side-by-side runtime the program needs is not installed (Windows error 14001)
    // The loader ended the program before it ran (its exit status, LoaderRefused): a DLL it imports is missing,
    // lacks a function it imports (a runtime older than the program), or is of the other architecture.
    DllMissing,
    DllTooOld,
    DllWrongArchitecture,
    Other,
};
StartErrorKind ClassifyStartError(int error);

// Whether a program's exit status is the loader's refusal to run it (Windows: STATUS_DLL_NOT_FOUND,
// STATUS_ENTRYPOINT_NOT_FOUND, STATUS_INVALID_IMAGE_FORMAT; never on POSIX). With the error mode the programs
// set at their start no box is shown: the status is all that tells it.
bool LoaderRefused(int exitStatus);

// The line that runs commandLine through the system's command interpreter, the line put between the quotes as
// it is: cmd.exe /c "<line>" on Windows, /bin/sh -c "<line>" on POSIX.
std::string ShellCommandLine(const std::string& commandLine);

} // namespace qv
