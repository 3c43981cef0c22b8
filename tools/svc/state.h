// The service manager's state folder: registrations, state files, liveness locks and logs.
//
// One folder holds every service. For a service named NAME (file names use its case-folded form, FoldCase,
// since service names compare without regard to case, non-ASCII letters included) it holds:
//   NAME.service  the registration (key=value lines), written by `sc create`, owner-only
//   NAME.lock     the liveness lock: a supervisor holds an open-file-description write lock on it for its whole
//                 life, so a free lock means nothing supervises the service, whatever the other files say
//   NAME.state    the state the supervisor last wrote (temporary file + rename)
//   NAME.log      the service's standard output and error, and the supervisor's own notes
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/files.h"

namespace qv::svc {

// The Windows service states the tools report.
enum class SvcState { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };

// Windows error numbers used in texts and exit codes.
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorInvalidParameter = 87;
constexpr int kErrorServiceRequestTimeout = 1053;
constexpr int kErrorServiceDoesNotExist = 1060;
constexpr int kErrorProcessAborted = 1067;
constexpr int kErrorServiceMarkedForDelete = 1072;
constexpr int kErrorServiceExists = 1073;

struct Registration {
    std::string name;        // as given to `sc create`
    std::string binPath;     // the command line as registered (Windows form)
    std::string displayName; // the name unless given
    int startType = 3;       // 2 AUTO_START, 3 DEMAND_START, 4 DISABLED (shown only)
    int port = 0;            // ready when 127.0.0.1:port accepts a connection
    bool notify = false;     // ready when the service writes a line to the descriptor in QV_READY_FD
    int startTimeoutSec = 30;
    int stopTimeoutSec = 20;
    bool deletePending = false; // deleted while running: removed when it stops
    std::string failureReset;   // as "sc failure" set them (recorded, not acted on)
    std::string failureActions;
    std::string account;        // as "sc config NAME obj= ACCOUNT" set it (shown by sc qc, not acted on)
    int autoOrder = 0;          // AUTO_START: its place in the boot unit's start order (1 the first made automatic)
};

// What the last supervisor wrote.
struct StatusRecord {
    SvcState state = SvcState::Stopped;
    pid_t supervisor = 0;
    pid_t service = 0;
    uint64_t serviceStart = 0; // the service's start time (ProcessStartTime): proves a live pid is still it
    bool contained = false;    // the run is in a control group of its own (svc/cgroup.h)
    int exitCode = 0;  // WIN32_EXIT_CODE
    std::string token; // the mark in the environment of every process of this run (kQvServiceToken)
};

// The environment variable that marks every process a service run started: "QV_SERVICE_TOKEN=<name>/<random>".
// A process is proven to belong to a run when its environment holds that exact entry.
constexpr const char* kServiceTokenVariable = "QV_SERVICE_TOKEN";
std::string NewServiceToken(std::string_view name);
// True when the environment pid started with holds QV_SERVICE_TOKEN=token.
bool CarriesServiceToken(pid_t pid, const std::string& token);

// The state of a service as the tools report it: liveness lock, state file and the service process together.
struct Observed {
    SvcState state = SvcState::Stopped;
    int exitCode = 0;
    bool supervised = false; // a supervisor (or a starting `net start`) holds the lock
    bool credible = true;    // while supervised: the state file names the process that holds the lock
};

// Names: 1 to kMaxServiceNameBytes bytes of well-formed UTF-8 (the case-folded form too), printable, not blanks
// only, no "/" or "\", not starting with ".". The bound keeps the longest file of a service (NAME.service) within
// the 255 bytes a file name may have.
constexpr size_t kMaxServiceNameBytes = 255 - 8;
bool ValidServiceName(std::string_view name);

// A registration is small; a file larger than this is refused as damaged, never read in part.
constexpr size_t kMaxRegistrationBytes = 64 * 1024;

class StateFolder {
public:
    // The folder in use: $QV_SERVICE_STATE when set; for root /var/lib/quorvel-services; for others
    // $XDG_STATE_HOME/quorvel-services or ~/.local/state/quorvel-services.
    static std::string Locate();

    // Checks the folder (created owner-only when create is true and it is missing). A folder that another user
    // owns or that group or others may write is refused: a registration there would run code as this user.
    // Returns false with a message in error; a missing folder without create is fine (no services).
    bool Open(bool create, std::string& error);

    const std::string& Path() const { return path_; }
    bool Exists() const { return exists_; }
    std::string File(std::string_view name, std::string_view ext) const; // path_/<folded name><ext>

    // Reads a registration. Missing: false with error empty. Unsafe (other owner, group/others may write) or
    // unreadable: false with a message. Damaged (not a regular file, too large, not naming this service or no
    // command line): false with a message, and *damaged set. Never waits on what is in the file's place.
    bool ReadRegistration(std::string_view name, Registration& reg, std::string& error,
                          bool* damaged = nullptr) const;
    // ReadRegistration, and a registration marked for deletion whose service no longer runs is removed now
    // and reported missing (its supervisor may have ended just before the mark was written).
    enum class Lookup { Found, Missing, Refused, Damaged };
    Lookup Find(std::string_view name, Registration& reg, std::string& error) const;
    // Open(false) and Find in one step: a folder that is refused gives Refused with its message.
    Lookup OpenAndFind(std::string_view name, Registration& reg, std::string& error);

    // Writes it atomically. exclusive: fails with EEXIST in errnoOut when one exists already.
    bool WriteRegistration(const Registration& reg, bool exclusive, int& errnoOut) const;
    // Removes the registration, state and lock, whatever is in their places (a folder with its content, a link
    // but never what it points to); the log stays.
    void RemoveService(std::string_view name) const;

    // Removes the temporary files of writers that no longer live (a write interrupted by a kill); Open does it.
    void RemoveInterruptedWrites() const;

    std::optional<StatusRecord> ReadStatus(std::string_view name) const;
    void WriteStatus(std::string_view name, const StatusRecord& rec) const;

    // The liveness lock. OpenLock creates the file; TryLock takes the write lock without waiting. Anything but a
    // file in the lock's place (a folder, a link, a named pipe): -1 with errno EINVAL.
    int OpenLock(std::string_view name) const;
    // True when the supervisor the state file names still has the service's lock file open, even if the lock's
    // place holds something else by now.
    bool SupervisorLives(std::string_view name) const;
    bool IsLocked(std::string_view name) const; // tests without taking it, never waits
    // True when fd is still the lock file under its name (a removed service's file may have been replaced).
    bool IsCurrentLock(int fd, std::string_view name) const;

    // True when pid has the lock file of the service open: the supervisor, proven by the lock it keeps, not by
    // a pid a file names.
    bool HoldsLock(pid_t pid, std::string_view name) const;

    // While the lock is held, the state file decides nothing on its own: its state counts only when it names
    // the process that holds the lock; otherwise the service reads START_PENDING and credible is false. A
    // stopped service whose processes still live reads STOP_PENDING while its supervisor ends them, and RUNNING
    // when no supervisor is left (killed outright) but its control group is populated or its main process
    // (the pid and start time the state file names) still runs.
    Observed Observe(std::string_view name) const;
    // True when something of the service lives without a supervisor, as Observe decides it.
    bool OutlivesSupervisor(std::string_view name, const std::optional<StatusRecord>& rec) const;

private:
    std::string path_;
    bool exists_ = false;
};

bool TryLock(int fd);

// How a tool answers a lookup that found no usable registration, each as the exit code of its answer.
struct LookupAnswers {
    std::function<int(const std::string& error)> refused; // the folder or the registration was refused
    std::function<int(const std::string& error)> damaged; // the registration cannot be read (empty: as refused)
    std::function<int()> missing;                         // there is no such service
};
// The exit code of the tool's answer for what the lookup found; nothing when it found the service.
std::optional<int> LookupExit(StateFolder::Lookup lookup, const std::string& error, const LookupAnswers& answers);

// Temporary files are named ".tmp.PID.RANDOM" after the process that writes them.
constexpr const char* kTemporaryPrefix = ".tmp.";
// Writes content to a new temporary file in folder, created exclusively under a name nobody can foresee (never
// through a link planted there), owner-only and flushed; its path comes back in tmp.
bool WriteTemporaryFile(const std::string& folder, const std::string& content, std::string& tmp);
// Writes content to path through such a temporary file beside it, renamed over it. Not the platform's
// WriteFileAtomic: that one names its temporary file after the target (a service name as long as a file name
// allows would not fit) and keeps the old file's permission bits, where a state file is always owner-only.
bool ReplaceStateFile(const std::string& path, const std::string& content);
// How the tools read their own files (a registration, a state file): a regular file of at most 1 MiB, never
// through a link, opened without waiting; anything else is refused (never a part of it).
inline constexpr ReadOptions kStateFileRead{1u << 20, false};
// Reads fd to its end; false when it holds more than limit bytes or a read fails.
bool ReadAtMost(int fd, size_t limit, std::string& out);

const char* ScStateWord(SvcState s);

// The service log is rotated once it passes this size; kLogGenerations older files are kept (NAME.log.1 the
// newest of them).
constexpr long kLogRotateBytes = 1L << 20;
constexpr int kLogGenerations = 3;
// Removes what is at path whatever its kind: a file, a link (never what it points to), a folder with its content.
void RemoveWhatever(const std::string& path);

// Moves log to log.1, log.1 to log.2 and so on; the oldest generation goes. False, with the reason in error,
// when the log itself could not be moved (the caller then drops what it holds rather than let it grow).
bool RotateLogFiles(const std::string& log, std::string& error);

// Opens a service log for appending (created owner-only). A log that is another name of a file with more links
// is not written to: that name is removed and a new log created in its place, and note says so (for the caller
// to write into the new log). -1 when nothing but a file with one link could be opened there.
int OpenLog(const std::string& path, std::string& note);

} // namespace qv::svc
