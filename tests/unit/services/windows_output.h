// Answers of the Windows service tools and the servers' install options, as they print them (CR LF line ends).
#pragma once

#include <string>

namespace qv::test::windows {

// A running service's sc query answer; tests read RUNNING from its STATE line and 0 from its
// WIN32_EXIT_CODE line.
inline std::string ScQueryRunning(const std::string& name)
{
    return "\r\nSERVICE_NAME: " + name +
           "\r\n        TYPE               : 10  WIN32_OWN_PROCESS\r\n"
           "        STATE              : 4  RUNNING\r\n"
           "                                (STOPPABLE, PAUSABLE, ACCEPTS_SHUTDOWN)\r\n"
           "        WIN32_EXIT_CODE    : 0  (0x0)\r\n"
           "        SERVICE_EXIT_CODE  : 0  (0x0)\r\n"
           "        CHECKPOINT         : 0x0\r\n"
           "        WAIT_HINT          : 0x0\r\n";
}

// A stopped service's answer with exit code 1077; the watch test swaps the exact text "1077
// (0x435)", two blanks included, so its spacing must stay as it is.
inline std::string ScQueryStopped(const std::string& name)
{
    return "\r\nSERVICE_NAME: " + name +
           "\r\n        TYPE               : 10  WIN32_OWN_PROCESS\r\n"
           "        STATE              : 1  STOPPED\r\n"
           "        WIN32_EXIT_CODE    : 1077  (0x435)\r\n"
           "        SERVICE_EXIT_CODE  : 0  (0x0)\r\n"
           "        CHECKPOINT         : 0x0\r\n"
           "        WAIT_HINT          : 0x0\r\n";
}

// A stopped service with the exit code the service manager keeps for it (0 after a stop that was asked for, 1067
// when its process ended on its own).
inline std::string ScQueryStoppedWithExitCode(const std::string& name, int code)
{
    // The code in lower-case hex, as sc prints it: for 1067 the loop takes remainders 11, 2 and 4,
    // building "42b"; testing h.empty() makes 0 print one digit instead of nothing.
    static const char* const hex = "0123456789abcdef";
    std::string h;
    for (unsigned v = static_cast<unsigned>(code); h.empty() || v != 0; v /= 16)
        h.insert(h.begin(), hex[v % 16]);
    return "\r\nSERVICE_NAME: " + name +
           "\r\n        TYPE               : 10  WIN32_OWN_PROCESS\r\n"
           "        STATE              : 1  STOPPED\r\n"
           "        WIN32_EXIT_CODE    : " + std::to_string(code) + "  (0x" + h + ")\r\n"
           "        SERVICE_EXIT_CODE  : 0  (0x0)\r\n"
           "        CHECKPOINT         : 0x0\r\n"
           "        WAIT_HINT          : 0x0\r\n";
}

// STATE 2 START_PENDING with a nonzero checkpoint and wait hint, as a service shows while it
// starts.
inline std::string ScQueryStartPending(const std::string& name)
{
    return "\r\nSERVICE_NAME: " + name +
           "\r\n        TYPE               : 10  WIN32_OWN_PROCESS\r\n"
           "        STATE              : 2  START_PENDING\r\n"
           "                                (NOT_STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN)\r\n"
           "        WIN32_EXIT_CODE    : 0  (0x0)\r\n"
           "        SERVICE_EXIT_CODE  : 0  (0x0)\r\n"
           "        CHECKPOINT         : 0x1\r\n"
           "        WAIT_HINT          : 0x7d0\r\n";
}

// STATE 3 STOP_PENDING; the stays-pending test answers every one of its 601 queries with this
// text.
inline std::string ScQueryStopPending(const std::string& name)
{
    return "\r\nSERVICE_NAME: " + name +
           "\r\n        TYPE               : 10  WIN32_OWN_PROCESS\r\n"
           "        STATE              : 3  STOP_PENDING\r\n"
           "                                (STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)\r\n"
           "        WIN32_EXIT_CODE    : 0  (0x0)\r\n"
           "        SERVICE_EXIT_CODE  : 0  (0x0)\r\n"
           "        CHECKPOINT         : 0x2\r\n"
           "        WAIT_HINT          : 0x7530\r\n";
}

// STATE 7 PAUSED carries neither RUNNING nor STOPPED, so the status test expects unknown for it.
inline std::string ScQueryPaused(const std::string& name)
{
    return "\r\nSERVICE_NAME: " + name +
           "\r\n        TYPE               : 10  WIN32_OWN_PROCESS\r\n"
           "        STATE              : 7  PAUSED\r\n"
           "                                (STOPPABLE, PAUSABLE, ACCEPTS_SHUTDOWN)\r\n"
           "        WIN32_EXIT_CODE    : 0  (0x0)\r\n"
           "        SERVICE_EXIT_CODE  : 0  (0x0)\r\n"
           "        CHECKPOINT         : 0x0\r\n"
           "        WAIT_HINT          : 0x0\r\n";
}

// The first line holds FAILED 1060, which the status test maps to failed.
inline const std::string ScQueryMissing = "[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\r\n"
                                          "\r\n"
                                          "The specified service does not exist as an installed service.\r\n"
                                          "\r\n";

// FAILED 5 instead of 1060: the status test expects unknown for it, not failed, and the path check
// lets it pass.
inline const std::string ScAccessDenied = "[SC] OpenService FAILED 5:\r\n\r\nAccess is denied.\r\n\r\n";

// The sc qc form of a missing service, without the EnumQueryServicesStatus prefix of the query
// form; it has no BINARY_PATH_NAME line, so the path check passes.
inline const std::string ScQcMissing = "[SC] OpenService FAILED 1060:\r\n"
                                       "\r\n"
                                       "The specified service does not exist as an installed service.\r\n"
                                       "\r\n";

// binaryPathName as the service manager shows it, for example "\"C:\\qv\\apache\\bin\\httpd.exe\" -k runservice".
inline std::string ScQc(const std::string& name, const std::string& binaryPathName,
                        const std::string& startName = "LocalSystem")
{
    // The configured command goes verbatim after BINARY_PATH_NAME, quotes and arguments included;
    // DEPENDENCIES continues on a line that starts with a bare colon, and startName defaults to
    // LocalSystem.
    return "[SC] QueryServiceConfig SUCCESS\r\n"
           "\r\n"
           "SERVICE_NAME: " +
           name +
           "\r\n"
           "        TYPE               : 10  WIN32_OWN_PROCESS\r\n"
           "        START_TYPE         : 2   AUTO_START\r\n"
           "        ERROR_CONTROL      : 1   NORMAL\r\n"
           "        BINARY_PATH_NAME   : " +
           binaryPathName +
           "\r\n"
           "        LOAD_ORDER_GROUP   :\r\n"
           "        TAG                : 0\r\n"
           "        DISPLAY_NAME       : " +
           name +
           "\r\n"
           "        DEPENDENCIES       : Tcpip\r\n"
           "                           : Afd\r\n"
           "        SERVICE_START_NAME : " +
           startName + "\r\n";
}

inline std::string NetStartOk(const std::string& name)
{
    return "The " + name + " service is starting.\r\nThe " + name + " service was started successfully.\r\n\r\n";
}

// Shares its first line with NetStartOk; only the second line tells failure from success.
inline std::string NetStartFailed(const std::string& name)
{
    return "The " + name + " service is starting.\r\nThe " + name + " service could not be started.\r\n\r\n";
}

// Same two-line shape as the start answers, for a stop that succeeded.
inline std::string NetStopOk(const std::string& name)
{
    return "The " + name + " service is stopping.\r\nThe " + name + " service was stopped successfully.\r\n\r\n";
}

inline const std::string ScDeleteOk = "[SC] DeleteService SUCCESS\r\n";
// sc failure NAME reset= ... actions= ...
inline const std::string ScFailureOk = "[SC] ChangeServiceConfig2 SUCCESS\r\n";
// sc config NAME obj= ACCOUNT
inline const std::string ScConfigOk = "[SC] ChangeServiceConfig SUCCESS\r\n";
// A service already deleted while a program (the Services window) still has it open, and what else meets it.
inline const std::string ScDeleteMarked =
    "[SC] DeleteService FAILED 1072:\r\n\r\nThe specified service has been marked for deletion.\r\n\r\n";
// Same text as ScAccessDenied, kept under its own name.
inline const std::string ScOpenDenied = "[SC] OpenService FAILED 5:\r\n\r\nAccess is denied.\r\n\r\n";
// net start reports the same 1072 as a System error line, with no [SC] prefix or FAILED word.
inline const std::string NetStartMarked =
    "System error 1072 has occurred.\r\n\r\nThe specified service has been marked for deletion.\r\n\r\n";

// The service name appears in single quotes, and the answer ends with the httpd.conf test's header
// lines.
inline std::string ApacheInstalled(const std::string& name)
{
    return "Installing the '" + name + "' service\r\nThe '" + name +
           "' service is successfully installed.\r\nTesting httpd.conf....\r\n"
           "Errors reported here must be corrected before the service can be started.\r\n";
}

// mysql's answer names no service, unlike Apache's.
inline const std::string MysqlInstalled = "Service successfully installed.\r\n";

// One line with no service name or [SC] prefix.
inline const std::string SideBySideFailure =
    "The application has failed to start because its side-by-side configuration is incorrect. Please see the "
    "application event log or use the command-line sxstrace.exe tool for more detail.\r\n";

} // namespace qv::test::windows
