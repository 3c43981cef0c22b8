// The operating system as the panel's behaviour sees it. One process-wide instance serves the program;
// tests put a fake in its place with SetOs(). Only the platform/ implementations include OS headers.
#pragma once

#include <string>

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
    // the standard error discarded. Reads standard output to its end in 2048-byte steps, at most timeoutMs
    // milliseconds in all; then waits for the child and returns its exit status. When the program cannot be
    // started, returns at once with startError set to the OS error number (errno, or GetLastError() on Windows).
    virtual ProcessOutput RunProcess(const std::string& commandLine, const std::string& workDir, bool hideWindow,
                                     int timeoutMs) = 0;

    virtual void SleepMs(int milliseconds) = 0;

    // Tries a TCP connection to 127.0.0.1:port, waiting at most timeoutMs. True when it was accepted.
    // socketError is set when no socket could be created at all.
    virtual bool ConnectLoopback(int port, int timeoutMs, bool& socketError) = 0;

    // Hands an address (web page or folder) to the desktop's default handler; returns at once.
    virtual void OpenAddress(const std::string& address) = 0;

    // The debug console: opened once, then every write goes out and is flushed at once.
    virtual void ConsoleOpen() = 0;
    virtual void ConsoleWrite(const std::string& text) = 0;

    // Full path of the running program file.
    virtual std::string ExecutablePath() = 0;

    // Local date and time as days since 30 December 1899, the fraction being the time of day.
    virtual double Now() = 0;
};

// The process-wide instance: the native one unless a test installed another.
Platform& Os();
// Installs a replacement (tests); nullptr restores the native implementation.
void SetOs(Platform* replacement);
Platform& NativePlatform();

// The line that runs commandLine through the system's command interpreter, the line put between the quotes as
// it is: cmd.exe /c "<line>" on Windows, /bin/sh -c "<line>" on POSIX.
std::string ShellCommandLine(const std::string& commandLine);

} // namespace qv
