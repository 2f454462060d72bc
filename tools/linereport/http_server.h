// The HTTP side of linereport serve, on GNU libmicrohttpd: a few threads
// that wait on epoll, so a client that sends slowly holds only its own
// connection's memory, never a thread. Each request is bounded (the
// request line, the number and size of its headers, a deadline for the
// whole head), so are the connections and what each may ask on one, and a
// request names a Host this server answers to. Answers are made once and
// shared by every connection that gets them; one that takes longer (the
// report) is given from another thread while its connection waits aside.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct MHD_Connection;
struct MHD_Daemon;
struct MHD_Response;

namespace linereport {

struct HttpLimits {
    unsigned connections = 4096;        // open at once; more wait in the listen queue
    std::size_t requestLine = 8 * 1024; // the method, the path and its query, the version
    unsigned headers = 100;
    std::size_t headBytes = 16 * 1024;  // the request line and the headers together
    std::chrono::milliseconds headDeadline{10000};  // from the connection or the answer before
    unsigned requestsPerConnection = 1000;
    unsigned idleSeconds = 30;  // nothing sent or taken
};

// A status, its headers and its body, ready to be sent any number of times.
class HttpAnswer {
   public:
    HttpAnswer(int status, std::string body, const std::string& type,
               const std::vector<std::pair<std::string, std::string>>& headers = {});
    HttpAnswer(int status, std::shared_ptr<const std::string> body, const std::string& type,
               const std::vector<std::pair<std::string, std::string>>& headers);
    ~HttpAnswer();
    HttpAnswer(const HttpAnswer&) = delete;
    HttpAnswer& operator=(const HttpAnswer&) = delete;

    int Status() const { return status_; }
    // The same answer, its connection closed after it.
    std::shared_ptr<const HttpAnswer> Closing() const;

   private:
    friend class HttpServer;
    int status_;
    std::shared_ptr<const std::string> body_;
    std::string type_;
    std::vector<std::pair<std::string, std::string>> headers_;
    MHD_Response* response_ = nullptr;
};
using Answer = std::shared_ptr<const HttpAnswer>;

// Where an answer made on another thread goes: given once, from any thread.
class Later {
   public:
    virtual ~Later() = default;
    virtual void Give(Answer answer) = 0;
};

struct HttpRequest {
    std::string method, path;
    // The path as sent, its %XX escapes not decoded: for a path that holds a
    // name (/board/SERIAL), decoded by its page.
    std::string rawPath;
    // A parameter of the query, decoded; empty when it is not there.
    std::function<std::string(const char* name)> param;
    // For an answer that will come later: the handler then answers null.
    std::function<std::shared_ptr<Later>()> later;
};

class HttpServer {
   public:
    // The answer to a request, or null when it took request.later().
    using Handler = std::function<Answer(const HttpRequest&)>;
    // The answer to a request that is refused before it reaches the handler.
    using Refusal = std::function<Answer(int status, const std::string& why)>;

    HttpServer(HttpLimits limits, Handler handler, Refusal refusal);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the address (IPv4 or IPv6; port 0 takes a free one). False with
    // *error when it cannot.
    bool Listen(const std::string& host, int port, std::string* error);
    int Port() const { return port_; }
    // A Host name (without its port) that requests may give beside the
    // address they came to, and localhost when that is a loopback one.
    void AllowHost(const std::string& name);
    bool Start(std::string* error);
    // Gives every waiting request the refusal 503 and closes every connection.
    void Stop();

    struct Connection;  // what the server keeps of each
    struct Asked;       // a request while it is read and answered
    struct Waiting;     // a request whose answer comes later
    struct Callbacks;   // libmicrohttpd's

   private:
    Answer Refused(const Asked& request, MHD_Connection* connection,
                   const Connection* state, const char* method, const char* version) const;
    void Forget(Waiting* waiting);
    bool HostAllowed(const Connection& state, const char* host) const;
    void Reap();

    HttpLimits limits_;
    Handler handler_;
    Refusal refusal_;
    std::set<std::string> hosts_;  // lower case
    int listening_ = -1, port_ = 0;
    MHD_Daemon* daemon_ = nullptr;

    std::mutex mutex_;  // the two sets below
    std::set<Connection*> connections_;
    std::set<std::shared_ptr<Waiting>> waiting_;  // suspended, or about to be
    bool stopping_ = false;

    std::atomic<bool> reaping_{true};
    std::thread reaper_;
};

}  // namespace linereport
