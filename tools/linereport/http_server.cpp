/*
 * Answers GET and HEAD over HTTP through libmicrohttpd, passing accepted requests to a handler
 * that replies at once or later from another thread. Listen binds the socket, AllowHost adds
 * names, Start hands the socket to the daemon, and Stop answers what still waits before it ends
 * the daemon. For a request MHD calls UriLog, then Access more than once, then Completed, with one
 * Asked carried between them. A late answer and its suspended connection meet in a Waiting, under
 * that object's mutex. The server's mutex_ guards the connections the reaper thread watches, the
 * waiting set and the stopping flag.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace linereport {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds on the steady clock, which a change of the system time does not move. The value
// means something only when compared with another from here.
long long Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

std::string Lower(std::string text) {
    // tolower is undefined for negative values, which a plain char above 127 may be, hence the
    // cast.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name of a Host header without its port, lower case; false when it is
// no host[:port].
bool HostName(const std::string& host, std::string* name) {
    std::string port;
    // An IPv6 address has colons of its own, so the port is looked for after the bracket:
    // "[::1]:8080" gives the name "::1" and the port "8080".
    if (!host.empty() && host[0] == '[') {
        std::size_t close = host.find(']');
        if (close == std::string::npos) return false;
        *name = host.substr(1, close - 1);
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') return false;
            port = host.substr(close + 2);
        }
    } else {
        std::size_t colon = host.find(':');
        *name = host.substr(0, colon);
        if (colon != std::string::npos) {
            port = host.substr(colon + 1);
            if (port.empty()) return false;
        }
    }
    // Five digits are as many as a port can have. The value is not checked further, since callers
    // get only the name.
    if (name->empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *name = Lower(*name);
    if (name->size() > 1 && name->back() == '.') name->pop_back();  // localhost. is localhost
    return true;
}

bool Loopback(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
        if (IN6_IS_ADDR_LOOPBACK(&in->sin6_addr)) return true;
        // A mapped IPv4 address sits in the last four bytes, so byte 12 is its first number.
        return IN6_IS_ADDR_V4MAPPED(&in->sin6_addr) && in->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// The address as a Host header names it, without brackets.
std::string Numeric(const sockaddr_storage& address) {
    // Stays empty for other address families. HostName accepts no empty name, so an empty result
    // matches no Host header.
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text,
                  sizeof text);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text,
                  sizeof text);
    return Lower(text);
}

using Body = std::shared_ptr<const std::string>;

// The response holds the body as long as any connection sends it, which
// may be after the answer that made it is gone.
MHD_Response* Response(const Body& body, const std::string& type,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
    // A shared_ptr of its own on the heap keeps the string, and so the buffer MHD reads without
    // copying, alive until the free callback deletes it.
    auto* held = new Body(body);
    MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), const_cast<char*>(body->data()),
        [](void* held) { delete static_cast<Body*>(held); }, held);
    if (!r) {
        delete held;
        throw std::bad_alloc();
    }
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type.c_str());
    for (const auto& [name, value] : headers)
        MHD_add_response_header(r, name.c_str(), value.c_str());
    return r;
}

}  // namespace

HttpAnswer::HttpAnswer(int status, std::string body, const std::string& type,
                       const std::vector<std::pair<std::string, std::string>>& headers)
    : HttpAnswer(status, std::make_shared<const std::string>(std::move(body)), type, headers) {}

HttpAnswer::HttpAnswer(int status, std::shared_ptr<const std::string> body,
                       const std::string& type,
                       const std::vector<std::pair<std::string, std::string>>& headers)
    : status_(status), body_(std::move(body)), type_(type), headers_(headers) {
    // Built from the members, as the body parameter has been moved from by now. The body must not
    // be null.
    response_ = Response(body_, type_, headers_);
}

HttpAnswer::~HttpAnswer() {
    // Drops this object's reference only. MHD counts one for each connection still sending the
    // response, so an answer may go before its last byte is sent.
    MHD_destroy_response(response_);
}

// Makes a second answer instead of changing this one, which other connections may be sending. The
// two share one body, so only the headers are copied.
std::shared_ptr<const HttpAnswer> HttpAnswer::Closing() const {
    auto headers = headers_;
    headers.emplace_back(MHD_HTTP_HEADER_CONNECTION, "close");
    return std::make_shared<HttpAnswer>(status_, body_, type_, headers);
}

// What the server keeps of a connection: its socket, so that a head that
// takes too long can be cut off, and what it asked so far.
struct HttpServer::Connection {
    // Stays -1 when MHD gives no socket, and Reap passes over such a connection.
    int fd = -1;
    std::string local;  // the address it came to
    bool loopback = false;
    // This and inHead are atomic because the daemon's threads write them without mutex_ while the
    // reaper reads them.
    std::atomic<long long> since{0};  // when its head began: its start, or the answer before
    std::atomic<bool> inHead{true};
    bool cut = false;  // its socket was shut down
    // Heads read so far, the current one included.
    unsigned requests = 0;
};

// Made when its request line is read.
struct HttpServer::Asked {
    std::size_t uriBytes = 0;
    std::string rawPath;  // as sent, before its query: undecoded
    bool headRead = false;
    // Set only once the connection is suspended, so finding it in Access means the connection was
    // resumed with an answer.
    std::shared_ptr<HttpServer::Waiting> waiting;
};

// Joins two threads that may come in either order: the one that gives the answer and the daemon's,
// which suspends the connection. Both look at answer and suspended under the mutex, so the
// connection is resumed exactly when it was suspended before.
struct HttpServer::Waiting : Later {
    HttpServer* server = nullptr;
    MHD_Connection* connection = nullptr;
    std::mutex mutex;
    Answer answer;
    bool suspended = false;

    void Give(Answer given) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (answer) return;  // the first answer stands
            answer = std::move(given);
            if (!suspended) return;  // it is taken where it was asked
            suspended = false;
            // Resumed under the lock that Access holds while it suspends, so a resume cannot
            // overtake its suspend.
            MHD_resume_connection(connection);
        }
        // Called with the mutex released, as Forget takes the server's mutex_. It drops the set's
        // reference, so the caller of Give must hold one of its own.
        server->Forget(this);
    }
};

struct HttpServer::Callbacks {
    // What it returns becomes the context that Access and Completed receive. For "/a%20b?x=1"
    // uriBytes is 10 and rawPath is "/a%20b".
    static void* UriLog(void* self, const char* uri, MHD_Connection*) {
        auto* request = new Asked;
        request->uriBytes = std::strlen(uri);
        // One past the limit is refused before it is answered.
        if (request->uriBytes <= static_cast<HttpServer*>(self)->limits_.requestLine)
            request->rawPath.assign(uri, std::strcspn(uri, "?#"));
        return request;
    }

    static void Notify(void* self, MHD_Connection* connection, void** context,
                       MHD_ConnectionNotificationCode what) {
        auto* server = static_cast<HttpServer*>(self);
        if (what == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* state = new Connection;
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            state->fd = info ? info->connect_fd : -1;
            sockaddr_storage local{};
            socklen_t size = sizeof local;
            // With a wildcard bind only the connection's own socket tells which address of the
            // machine the client reached.
            if (state->fd >= 0 &&
                getsockname(state->fd, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
                state->local = Numeric(local);
                state->loopback = Loopback(local);
            }
            // Set before the reaper can see the connection: with since still 0 it would look long
            // overdue and be cut off at once.
            state->since = Now();
            *context = state;
            std::lock_guard<std::mutex> lock(server->mutex_);
            server->connections_.insert(state);
        } else if (what == MHD_CONNECTION_NOTIFY_CLOSED) {
            // Still before the socket is closed: its number is not another's yet.
            auto* state = static_cast<Connection*>(*context);
            {
                // Reap holds this lock through its whole pass, so after the erase it can neither
                // read the state nor shut down its socket.
                std::lock_guard<std::mutex> lock(server->mutex_);
                server->connections_.erase(state);
            }
            delete state;
            *context = nullptr;
        }
    }

    static void Completed(void*, MHD_Connection* connection, void** context,
                          MHD_RequestTerminationCode) {
        delete static_cast<Asked*>(*context);
        *context = nullptr;
        // The next request's head has its own deadline, from now.
        if (Connection* state = StateOf(connection)) {
            // The time goes first. Reap reads inHead and then since, and in the other order it
            // could pair the new head with the old time and cut a connection that has just been
            // answered. An idle kept-alive connection falls under this deadline too.
            state->since = Now();
            state->inHead = true;
        }
    }

    static Connection* StateOf(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        // The pointer Notify stored when the connection started.
        return info ? static_cast<Connection*>(info->socket_context) : nullptr;
    }

    static MHD_Result Queue(MHD_Connection* connection, Connection* state, const HttpServer& server,
                            Answer answer) {
        // Access has counted this request already: with a limit of 100, the hundredth answer is
        // the one that says close.
        if (state && state->requests >= server.limits_.requestsPerConnection)
            answer = answer->Closing();
        // MHD takes its own reference here, so the answer may be released on return.
        return MHD_queue_response(connection, unsigned(answer->Status()), answer->response_);
    }

    static MHD_Result Access(void* self, MHD_Connection* connection, const char* url,
                             const char* method, const char* version, const char*,
                             std::size_t* uploadSize, void** context) {
        auto* server = static_cast<HttpServer*>(self);
        auto* request = static_cast<Asked*>(*context);
        if (!request) *context = request = new Asked;  // no request line seen: cannot be
        Connection* state = StateOf(connection);
        // Checked before all else, since a resumed request would otherwise run the handler a
        // second time.
        if (request->waiting) {  // back with its answer
            Answer answer;
            {
                std::lock_guard<std::mutex> lock(request->waiting->mutex);
                answer = request->waiting->answer;
            }
            // MHD_NO makes MHD close the connection without a response.
            if (!answer) return MHD_NO;
            return Queue(connection, state, *server, answer);
        }
        if (!request->headRead) {
            // The head is whole; the answer waits for the body's end (a
            // GET has none), as one queued before it would close the connection.
            request->headRead = true;
            if (state) {
                // Ends the head's deadline; from here only the daemon's idle timeout applies.
                state->inHead = false;
                ++state->requests;
            }
            Answer refused = server->Refused(*request, connection, state, method, version);
            return refused ? Queue(connection, state, *server, refused) : MHD_YES;
        }
        if (*uploadSize != 0) {
            *uploadSize = 0;  // a body is no business of a GET: left unread
            return MHD_YES;
        }
        HttpRequest asked;
        asked.method = method;
        asked.path = url;
        asked.rawPath = request->rawPath;
        // A missing argument and one without a value both come out as an empty string. The lookup
        // goes to the live connection, so it must not be used after the request ends.
        asked.param = [connection](const char* name) {
            const char* value = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name);
            return std::string(value ? value : "");
        };
        std::shared_ptr<Waiting> waiting;
        // Captures this call's locals by reference, so the handler may call it only before it
        // returns. What it returns may be kept and used from any thread.
        asked.later = [&]() -> std::shared_ptr<Later> {
            waiting = std::make_shared<Waiting>();
            waiting->server = server;
            waiting->connection = connection;
            std::lock_guard<std::mutex> lock(server->mutex_);
            // Stop sets the flag and empties the set under the same lock. A request is thus either
            // in the set in time for Stop to answer it, or sees the flag and is refused here.
            if (server->stopping_)
                waiting->answer = server->refusal_(503, "The server is ending.")->Closing();
            else
                server->waiting_.insert(waiting);
            return waiting;
        };
        Answer answer = server->handler_(asked);
        // Without a call of later, the handler's answer must not be null, as Queue uses it
        // directly.
        if (!waiting) return Queue(connection, state, *server, answer);
        if (answer) waiting->Give(answer);  // answered after all
        std::unique_lock<std::mutex> lock(waiting->mutex);
        // The lock is held from this test until the connection is suspended. Give either stored
        // its answer before and is seen here, or comes after and finds suspended set.
        if (!waiting->answer) {
            waiting->suspended = true;
            MHD_suspend_connection(connection);
            request->waiting = waiting;
            return MHD_YES;
        }
        // Given already, on another thread, before it could wait.
        answer = waiting->answer;
        lock.unlock();
        // Give returned early, as nothing was suspended, and so left the entry in the set. The
        // local pointer keeps the object alive meanwhile.
        server->Forget(waiting.get());
        return Queue(connection, state, *server, answer);
    }
};

HttpServer::HttpServer(HttpLimits limits, Handler handler, Refusal refusal)
    : limits_(limits), handler_(std::move(handler)), refusal_(std::move(refusal)) {}

HttpServer::~HttpServer() {
    Stop();
    // Still set when Listen succeeded but Start did not take the socket over.
    if (listening_ >= 0) close(listening_);
}

bool HttpServer::Listen(const std::string& host, int port, std::string* error) {
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    std::string service = std::to_string(port);
    int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        *error = gai_strerror(status);
        return false;
    }
    int fd = -1;
    // Stops at the first address that can be bound, so a host that resolves to several is served
    // on one of them.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        // Close-on-exec keeps a child process from inheriting the socket and holding the port.
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        // No SO_REUSEPORT: a second server on the port would take half the requests.
        int yes = 1;
        // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (a->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1024) != 0) {
            // close may overwrite errno, and the reason for the failure is reported after the
            // loop. The same goes for freeaddrinfo below.
            int saved = errno;
            close(fd);
            fd = -1;
            errno = saved;
        }
    }
    int saved = errno;
    freeaddrinfo(found);
    if (fd < 0) {
        *error = std::strerror(saved);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    // Port 0 lets the system choose one, so the real port is read back from the socket.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    port_ = ntohs(bound.ss_family == AF_INET6
                      ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    listening_ = fd;
    // A wildcard is no name: a connection to it answers to the address it came to.
    std::string numeric = Numeric(bound);
    if (numeric != "0.0.0.0" && numeric != "::") hosts_.insert(numeric);
    return true;
}

// Stores the name as HostName reduces it, so "Example.com:8080" allows "example.com" on any port;
// a malformed name is ignored. Call it before Start, since the daemon's threads read hosts_
// without a lock.
void HttpServer::AllowHost(const std::string& name) {
    std::string host;
    if (HostName(name, &host)) hosts_.insert(host);
}

bool HttpServer::Start(std::string* error) {
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(listening_, reinterpret_cast<sockaddr*>(&bound), &size);
    // hardware_concurrency may return 0 when it does not know, which becomes one thread; 16 cores
    // give four.
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    // MHD_suspend_connection works only on a daemon started with the suspend flag.
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    if (bound.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
    // Room for the head, and for the answer's headers after it.
    std::size_t pool = limits_.headBytes + 16 * 1024;
    // The port argument is 0 because the listening socket is passed as an option. The SIGPIPE
    // option tells MHD that the program deals with that signal itself.
    daemon_ = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Callbacks::Access, this,  //
        MHD_OPTION_LISTEN_SOCKET, listening_,                  //
        MHD_OPTION_THREAD_POOL_SIZE, threads,                  //
        MHD_OPTION_CONNECTION_LIMIT, limits_.connections,      //
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, pool,              //
        MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleSeconds,    //
        MHD_OPTION_URI_LOG_CALLBACK, &Callbacks::UriLog, this, //
        MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::Notify, this,
        MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::Completed, this,
        MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1,  //
        MHD_OPTION_END);
    if (!daemon_) {
        *error = "the HTTP server did not start";
        return false;
    }
    listening_ = -1;  // the daemon's now, and closed with it
    reaper_ = std::thread([this] { Reap(); });
    return true;
}

// Cuts off the connections whose head has taken longer than its deadline.
void HttpServer::Reap() {
    while (reaping_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // With a deadline of 5000 ms and a clock at 20000, heads begun before 15000 are late. The
        // sleep adds up to about 100 ms to that, and to the wait in Stop.
        long long late = Now() - limits_.headDeadline.count();
        std::lock_guard<std::mutex> lock(mutex_);
        for (Connection* c : connections_) {
            if (!c->cut && c->inHead && c->since < late && c->fd >= 0) {
                // Shut down and not closed: the descriptor stays the daemon's, and its number
                // cannot pass to another connection meanwhile.
                shutdown(c->fd, SHUT_RDWR);  // the daemon then sees it end, and closes it
                c->cut = true;
            }
        }
    }
}

Answer HttpServer::Refused(const Asked& request, MHD_Connection* connection,
                           const Connection* state, const char* method, const char* version) const {
    // The 2 stands for the spaces of the request line: "GET /a HTTP/1.1" is 3 + 2 + 8 + 2 = 15
    // bytes.
    if (request.uriBytes + std::strlen(method) + std::strlen(version) + 2 > limits_.requestLine)
        return refusal_(414, "The request's address is too long.")->Closing();
    // Without an iterator MHD only counts the headers.
    int headers = MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr);
    const MHD_ConnectionInfo* size =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    if (headers < 0 || unsigned(headers) > limits_.headers ||
        (size && size->header_size > limits_.headBytes))
        return refusal_(431, "The request's headers are too many or too long.")->Closing();
    const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    // HTTP/1.0 may come without one, as no browser does.
    bool bare = !host && std::strcmp(version, MHD_HTTP_VERSION_1_0) == 0;
    // Without its state the connection's own address is unknown, so the name cannot be checked and
    // is refused.
    if (!bare && (!host || !state || !HostAllowed(*state, host)))
        return refusal_(421, "This server does not answer to that name.")->Closing();
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
        Answer refused = refusal_(405, "This server only answers GET and HEAD.");
        return refused->Closing();
    }
    // Null lets Access go on to the handler.
    return nullptr;
}

bool HttpServer::HostAllowed(const Connection& state, const char* host) const {
    std::string name;
    if (!HostName(host, &name)) return false;
    // A name passes if it was allowed beforehand, if it is the address this connection came to, or
    // if it is localhost on a loopback connection. The port is not compared.
    return hosts_.count(name) || name == state.local || (state.loopback && name == "localhost");
}

void HttpServer::Forget(Waiting* waiting) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The set is ordered by shared_ptr and only a plain pointer is at hand, so it is searched
    // through. Finding nothing is normal once Stop has taken the set.
    for (auto i = waiting_.begin(); i != waiting_.end(); ++i)
        if (i->get() == waiting) {
            waiting_.erase(i);
            break;
        }
}

// May be called again, as the destructor does: the set is then empty, the reaper already joined
// and the daemon null.
void HttpServer::Stop() {
    std::set<std::shared_ptr<Waiting>> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        waiting.swap(waiting_);
    }
    // Outside the lock, because Give may call Forget, which takes mutex_. It comes before the
    // daemon is stopped, as MHD requires suspended connections to be resumed first.
    for (const auto& w : waiting) w->Give(refusal_(503, "The server is ending.")->Closing());
    reaping_ = false;
    if (reaper_.joinable()) reaper_.join();
    if (daemon_) MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

}  // namespace linereport
