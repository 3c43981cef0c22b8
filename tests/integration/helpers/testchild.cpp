// A child process for the runner's integration tests. The first argument picks what it does:
//   argv            prints each further argument between [ and ] on a line of its own
//   flood N         writes N bytes to standard output and N bytes to standard error, interleaved
//   hang            prints its pid, starts a grandchild in its process group that holds the output and prints
//                   its pid, then both sleep without closing the output (at most 60 s); the grandchild
//                   ignores SIGTERM
//   closeout        closes its standard output, then sleeps (at most 60 s)
//   hopper TAG      starts a grandchild in a session of its own that holds the output and forks and exits every
//                   0.2 ms (for at most 60 s), then sleeps (at most 60 s); TAG lets a test find them all
//   exit N          ends with exit code N
//   signal N        ends by signal N
//   cwd             prints its working folder
//   env NAME        prints the value of the environment variable NAME
//   fds             prints the numbers of its open descriptors
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0)
            std::exit(3);
        data += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    if (mode == "argv") {
        for (int i = 2; i < argc; ++i)
            std::printf("[%s]\n", argv[i]);
    } else if (mode == "flood" && argc > 2) {
        long total = std::atol(argv[2]);
        std::string outChunk(4096, 'o'), errChunk(4096, 'e');
        for (long done = 0; done < total;) {
            size_t n = static_cast<size_t>(std::min<long>(4096, total - done));
            WriteAll(1, outChunk.data(), n);
            WriteAll(2, errChunk.data(), n);
            done += static_cast<long>(n);
        }
    } else if (mode == "hang") {
        std::printf("%d\n", static_cast<int>(getpid()));
        std::fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            signal(SIGTERM, SIG_IGN); // only the group's SIGKILL can end it
            sleep(60);
            _exit(0);
        }
        std::printf("%d\n", static_cast<int>(child));
        std::fflush(stdout);
        sleep(60);
    } else if (mode == "session" && argc > 2) {
        // A grandchild in a session of its own keeps the output open; the child itself waits or leaves.
        std::printf("%d\n", static_cast<int>(getpid()));
        std::fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            setsid();
            signal(SIGTERM, SIG_IGN);
            std::printf("%d\n", static_cast<int>(getpid()));
            std::fflush(stdout);
            sleep(60);
            _exit(0);
        }
        if (std::string(argv[2]) == "wait")
            sleep(60);
    } else if (mode == "hopper") {
        if (fork() == 0) {
            setsid();
            signal(SIGTERM, SIG_IGN);
            const time_t until = time(nullptr) + 60;
            while (time(nullptr) < until) {
                usleep(200);
                if (fork() != 0)
                    _exit(0); // the child carries on, holding the output
            }
            _exit(0);
        }
        sleep(60);
    } else if (mode == "closeout") {
        close(1);
        sleep(60);
    } else if (mode == "exit" && argc > 2) {
        return std::atoi(argv[2]);
    } else if (mode == "signal" && argc > 2) {
        raise(std::atoi(argv[2]));
        return 1;
    } else if (mode == "cwd") {
        char buf[4096];
        if (!getcwd(buf, sizeof buf))
            return 1;
        std::printf("%s\n", buf);
    } else if (mode == "env" && argc > 2) {
        const char* value = std::getenv(argv[2]);
        std::printf("%s\n", value ? value : "(unset)");
    } else if (mode == "fds") {
        DIR* dir = opendir("/proc/self/fd");
        if (!dir)
            return 1;
        int own = dirfd(dir);
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == own)
                continue;
            std::printf("%s\n", e->d_name);
        }
        closedir(dir);
    } else {
        return 2;
    }
    return 0;
}
