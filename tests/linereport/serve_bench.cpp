// The clients of scripts/benchmark_serve.sh that wrk does not make, on
// loopback only:
//   benchmark_serve_clients slow PORT CLIENTS SECONDS
//     CLIENTS connections that each send a request's head one byte a second,
//     connecting again when the server closes one, for SECONDS; prints how
//     many the server closed.
//   benchmark_serve_clients flood PORT CONNECTIONS LINES
//     CONNECTIONS connections that each send LINES header lines as fast as
//     the server takes them, or until it closes them; prints the statuses.
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never anywhere else
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += std::size_t(n);
    }
    return true;
}

int Slow(int port, int clients, int seconds) {
    const std::string head =
        "GET /live.json HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\nX-Slow: "
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n\r\n";
    struct Client {
        int fd = -1;
        std::size_t at = 0;
    };
    std::vector<Client> all(static_cast<std::size_t>(clients));
    long closed = 0, failed = 0;
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        auto tick = Clock::now();
        for (Client& c : all) {
            if (c.fd < 0) {
                c.fd = Connect(port);
                c.at = 0;
                if (c.fd < 0) {
                    ++failed;
                    continue;
                }
            }
            pollfd p{c.fd, POLLIN, 0};
            bool ended = poll(&p, 1, 0) > 0;  // the server answered or closed it
            if (ended || !SendAll(c.fd, head.substr(c.at % head.size(), 1))) {
                close(c.fd);
                c.fd = -1;
                ++closed;
                continue;
            }
            ++c.at;
        }
        std::this_thread::sleep_until(tick + std::chrono::seconds(1));
    }
    for (Client& c : all)
        if (c.fd >= 0) close(c.fd);
    std::printf("slow clients: %d for %d s; the server closed %ld; %ld connects failed\n", clients,
                seconds, closed, failed);
    return 0;
}

int Flood(int port, int connections, long lines) {
    std::string chunk;
    for (int i = 0; i < 1000; ++i) chunk += "X-Flood-" + std::to_string(i) + ": aaaaaaaaaaaaaaaa\r\n";
    std::vector<std::thread> threads;
    std::vector<std::string> statuses(static_cast<std::size_t>(connections));
    std::vector<long> sent(static_cast<std::size_t>(connections));
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            int fd = Connect(port);
            if (fd < 0) return;
            SendAll(fd, "GET /live.json HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            long n = 0;
            while (n < lines && SendAll(fd, chunk)) n += 1000;
            sent[std::size_t(c)] = n;
            char answer[64] = "";
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10000) > 0) {
                ssize_t got = recv(fd, answer, sizeof answer - 1, 0);
                answer[got > 0 ? got : 0] = '\0';
            }
            statuses[std::size_t(c)] = std::string(answer).substr(0, std::string(answer).find('\r'));
            close(fd);
        });
    }
    for (std::thread& t : threads) t.join();
    std::map<std::string, int> byStatus;
    long total = 0;
    for (int c = 0; c < connections; ++c) {
        ++byStatus[statuses[std::size_t(c)].empty() ? "(closed without an answer)"
                                                    : statuses[std::size_t(c)]];
        total += sent[std::size_t(c)];
    }
    std::printf("header flood: %d connections, up to %ld lines each; %ld lines sent in all;",
                connections, lines, total);
    for (const auto& [status, count] : byStatus) std::printf(" %d: %s;", count, status.c_str());
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    if (argc == 5 && std::strcmp(argv[1], "slow") == 0)
        return Slow(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 5 && std::strcmp(argv[1], "flood") == 0)
        return Flood(std::atoi(argv[2]), std::atoi(argv[3]), std::atol(argv[4]));
    std::fprintf(stderr,
                 "usage: benchmark_serve_clients slow PORT CLIENTS SECONDS\n"
                 "       benchmark_serve_clients flood PORT CONNECTIONS LINES\n");
    return 2;
}
