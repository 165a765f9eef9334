/*
 * Relays loopback TCP connections to a Unix socket, holding each chunk for a fixed delay. The
 * constructor binds a listener on a kernel-chosen port and runs acceptLoop on its own thread. Each
 * accepted client gets a Link with both sockets and two pass threads, one per direction, that
 * queue what they read and write it when due. The wake pipe is shared by every thread: the
 * destructor writes one byte that is never read, so it stays readable and stops the acceptor and
 * all pass threads. m_links, guarded by m_mutex, owns the links until the destructor clears it.
 */
#include "delayrelay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

// One accepted connection: the client's socket, the server's, and a thread per
// direction.
struct DelayRelay::Link {
    int client = -1;
    int server = -1;
    // pass clears this when the client sends and sets it when the server sends; starting true
    // makes the client's first chunk a turn.
    std::atomic<bool> serverSpoke{true};  // the client's first words are a turn
    std::thread up, down;
    // Both threads are joined before the sockets close, so no pass loop still uses a descriptor
    // whose number is being released.
    ~Link()
    {
        if (up.joinable())
            up.join();
        if (down.joinable())
            down.join();
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

namespace {

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a write to a closed peer
// into an EPIPE failure instead of a SIGPIPE that would end the process.
bool writeAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// An overdue chunk gives a zero timeout, so ppoll returns at once; 1500 µs becomes {0, 1500000}.
timespec toTimespec(Clock::duration d)
{
    if (d < Clock::duration::zero())
        d = Clock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{time_t(ns / 1000000000), long(ns % 1000000000)};
}

}

DelayRelay::DelayRelay(const std::string &unixSocket, std::chrono::microseconds delay)
    : m_socket(unixSocket), m_delay(delay)
{
    // On any failure m_error is set and m_listener stays -1, so listening() is false and no
    // acceptor thread runs.
    if (::pipe(m_wake) != 0) {
        m_error = std::strerror(errno);
        return;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname reads it back for port().
    a.sin_port = 0;
    socklen_t length = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0) {
        m_error = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_listener = fd;
    m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

DelayRelay::~DelayRelay()
{
    m_ending = true;
    if (m_wake[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] const ssize_t w = ::write(m_wake[1], &c, 1);
    }
    if (m_acceptor.joinable())
        m_acceptor.join();
    {
        // Connections still open are cut; their threads see the end of their sockets.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Shutting down both sockets also frees a pass thread blocked in send to a peer that
        // stopped reading, so the joins in ~Link can finish.
        for (const auto &link : m_links) {
            ::shutdown(link->client, SHUT_RDWR);
            ::shutdown(link->server, SHUT_RDWR);
        }
    }
    // Each Link's destructor joins its threads, then closes its sockets; the acceptor is already
    // joined, so no link is added meanwhile.
    m_links.clear();
    for (int fd : {m_listener, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

void DelayRelay::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // EINTR falls through to the checks below; any other poll error ends accepting.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (m_ending || fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Every chunk goes out as it comes due: no coalescing on the way back.
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un u{};
        u.sun_family = AF_UNIX;
        std::strncpy(u.sun_path, m_socket.c_str(), sizeof u.sun_path - 1);
        // If the server cannot be reached, the client is closed at once and sees its connection
        // end.
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&u), sizeof u) != 0) {
            if (server >= 0)
                ::close(server);
            ::close(client);
            continue;
        }
        auto link = std::make_unique<Link>();
        link->client = client;
        link->server = server;
        // The reference stays valid after the move: the Link lives on the heap, owned by m_links
        // until the destructor clears it.
        Link &l = *link;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_links.push_back(std::move(link));
        l.up = std::thread([this, &l] { pass(l, true); });
        l.down = std::thread([this, &l] { pass(l, false); });
    }
}

// Reads from one side and writes to the other, each chunk when its delay has passed.
void DelayRelay::pass(Link &link, bool toServer)
{
    // Woken when the chunk is due, not up to the default 50 µs after.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const int from = toServer ? link.client : link.server;
    const int to = toServer ? link.server : link.client;
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;
    };
    std::deque<Chunk> queue;
    bool open = true;
    std::vector<char> buffer(1 << 16);
    // Chunks already read are still delivered, with their delay, after the source closes.
    while (open || !queue.empty()) {
        pollfd fds[2] = {{from, short(open ? POLLIN : 0), 0}, {m_wake[0], POLLIN, 0}};
        timespec wait{};
        const timespec *timeout = nullptr;
        // Chunks fall due in arrival order, since each gets now plus the same delay on a steady
        // clock; with none queued the wait has no timeout.
        if (!queue.empty()) {
            wait = toTimespec(queue.front().due - Clock::now());
            timeout = &wait;
        }
        if (::ppoll(fds, 2, timeout, nullptr) < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;  // the relay ends
        if (open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                if (toServer) {
                    // A query, its reply, then two client chunks in a row count one turn, for the
                    // first chunk only.
                    if (link.serverSpoke.exchange(false))
                        ++m_turns;
                } else {
                    link.serverSpoke = true;
                }
                queue.push_back({Clock::now() + m_delay, std::vector<char>(buffer.data(), buffer.data() + n)});
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                open = false;
            }
        }
        const Clock::time_point now = Clock::now();
        while (!queue.empty() && queue.front().due <= now) {
            // A failed write means the receiver is gone: queued bytes are dropped and reading
            // stops, which ends the loop.
            if (!writeAll(to, queue.front().bytes.data(), queue.front().bytes.size())) {
                queue.clear();
                open = false;
                break;
            }
            queue.pop_front();
        }
    }
    // The other side hears the end; the other direction carries on until its own.
    ::shutdown(to, SHUT_WR);
}
