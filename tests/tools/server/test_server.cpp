// A small server for the service tools' tests. It reports its pid and open descriptors on standard output,
// then, after --delay-ms, listens on 127.0.0.1:--port and accepts connections until it is ended.
//   --port N         listen there (none: just stay up)
//   --delay-ms D     wait this long before listening / notifying
//   --notify         after listening, write a line to the descriptor named in QV_READY_FD
//   --ignore-term    ignore SIGTERM (only SIGKILL ends it)
//   --exit CODE      write an error line and exit at once with CODE
//   --chatter BYTES  write this many bytes of output lines, then carry on
//   --workers        start two workers that ignore SIGTERM: one in the server's process group, one that left
//                    for a session of its own (each reported as "worker pid N")
//   --children N     after listening, fork N children that accept on the same socket (as a pre-forking web
//                    server does), each reported as "child pid N"; they outlive the server's own end
//   --listen-after F wait until the file F exists (at most a minute) before listening
//   --helper KIND    start a helper that ignores SIGTERM, reported as "helper pid N":
//                      envless  clears its environment (runs itself again with none) and stays in the server's
//                               session and process group
//                      hopper   leaves for a session of its own, then forks and exits every 2 ms, for ten minutes
//   --become USER    as root, change to the user USER (uid and gid) after starting, as a database server does
//   --tag TEXT       ignored; lets a test find every process of this server by its command line
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

void OnTerm(int)
{
    const char text[] = "test server: terminating\n";
    (void)!write(1, text, sizeof text - 1);
    _exit(0);
}

std::string OpenDescriptors()
{
    std::string list;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return list;
    int own = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' || atoi(e->d_name) == own)
            continue;
        list += std::string(list.empty() ? "" : " ") + e->d_name;
    }
    closedir(dir);
    return list;
}

// A helper that runs until it is killed (the hopper for ten minutes at most), in the way KIND names.
[[noreturn]] void Helper(const std::string& kind, char** argv)
{
    signal(SIGTERM, SIG_IGN);
    if (kind == "envless") {
        char* none[] = {nullptr};
        std::vector<char*> args = {argv[0], const_cast<char*>("--idle")};
        for (char** a = argv + 1; *a; ++a)
            if (std::string(*a) == "--tag" && a[1])
                args.insert(args.end(), {a[0], a[1]});
        args.push_back(nullptr);
        execve("/proc/self/exe", args.data(), none);
        _exit(127);
    }
    setsid();
    // Ten minutes at most: one that escaped a failed or killed test must not load the machine for hours.
    const time_t until = time(nullptr) + 600;
    while (time(nullptr) < until) {
        usleep(2000);
        pid_t next = fork();
        if (next != 0)
            _exit(0); // the child carries on; a sweep must catch it between two forks
    }
    _exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--idle") {
            signal(SIGTERM, SIG_IGN);
            for (;;)
                pause();
        }
    }
    int port = 0, delayMs = 0, exitCode = -1, children = 0;
    std::string listenAfter, helper, become;
    long chatter = 0;
    bool notify = false, ignoreTerm = false, workers = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--port" && i + 1 < argc)
            port = atoi(argv[++i]);
        else if (a == "--delay-ms" && i + 1 < argc)
            delayMs = atoi(argv[++i]);
        else if (a == "--exit" && i + 1 < argc)
            exitCode = atoi(argv[++i]);
        else if (a == "--notify")
            notify = true;
        else if (a == "--ignore-term")
            ignoreTerm = true;
        else if (a == "--workers")
            workers = true;
        else if (a == "--helper" && i + 1 < argc)
            helper = argv[++i];
        else if (a == "--become" && i + 1 < argc)
            become = argv[++i];
        else if (a == "--children" && i + 1 < argc)
            children = atoi(argv[++i]);
        else if (a == "--listen-after" && i + 1 < argc)
            listenAfter = argv[++i];
        else if (a == "--chatter" && i + 1 < argc)
            chatter = atol(argv[++i]);
    }
    printf("test server pid %d\nfds: %s\n", static_cast<int>(getpid()), OpenDescriptors().c_str());
    fflush(stdout);
    if (exitCode >= 0) {
        fprintf(stderr, "test server: cannot start, giving up with code %d\n", exitCode);
        return exitCode;
    }
    const std::string line(99, 'c');
    for (long done = 0; done < chatter; done += 100)
        printf("%s\n", line.c_str());
    fflush(stdout);
    for (int w = 0; workers && w < 2; ++w) {
        pid_t worker = fork();
        if (worker == 0) {
            if (w == 1)
                setsid();
            signal(SIGTERM, SIG_IGN);
            for (;;)
                pause();
        }
        printf("worker pid %d\n", static_cast<int>(worker));
        fflush(stdout);
    }
    if (!helper.empty()) {
        pid_t pid = fork();
        if (pid == 0)
            Helper(helper, argv);
        printf("helper pid %d\n", static_cast<int>(pid));
        fflush(stdout);
    }
    if (!become.empty()) {
        const passwd* pw = getpwnam(become.c_str());
        if (!pw || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) {
            fprintf(stderr, "test server: cannot become %s\n", become.c_str());
            return 4;
        }
        printf("test server runs as %s\n", become.c_str());
        fflush(stdout);
    }
    signal(SIGTERM, ignoreTerm ? SIG_IGN : OnTerm);
    if (delayMs > 0)
        usleep(static_cast<useconds_t>(delayMs) * 1000);
    for (int waited = 0; !listenAfter.empty() && access(listenAfter.c_str(), F_OK) != 0 && waited < 6000; ++waited)
        usleep(10000);

    int listener = -1;
    if (port > 0) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 16) != 0) {
            fprintf(stderr, "test server: cannot listen on %d: %s\n", port, strerror(errno));
            return 3;
        }
        printf("test server listening on %d\n", port);
        fflush(stdout);
    }
    for (int c = 0; c < children && listener >= 0; ++c) {
        pid_t child = fork();
        if (child == 0) {
            for (;;) {
                int conn = accept(listener, nullptr, nullptr);
                if (conn >= 0)
                    close(conn);
            }
        }
        printf("child pid %d\n", static_cast<int>(child));
        fflush(stdout);
    }
    if (notify) {
        const char* fdText = getenv("QV_READY_FD");
        int fd = fdText ? atoi(fdText) : -1;
        if (fd < 0 || write(fd, "READY\n", 6) != 6)
            fprintf(stderr, "test server: cannot notify readiness\n");
    }
    for (;;) {
        if (listener < 0) {
            pause();
            continue;
        }
        int c = accept(listener, nullptr, nullptr);
        if (c >= 0)
            close(c);
    }
}
