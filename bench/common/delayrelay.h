#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A shop's network between a PC and the database server, on one machine: a
// relay listening on 127.0.0.1 (a port of the system's choosing) that passes
// every connection it accepts on to the server's Unix socket, each chunk of
// bytes delivered `delay` after it arrived, in each direction, in order.
//
// It counts the turns of the conversation: one each time the client speaks
// after the server spoke (and the client's first words), summed over every
// connection. A statement that waits for its answer is one turn; statements
// sent together and answered together are one turn.
//
//     DelayRelay relay("/tmp/pg/.s.PGSQL.5432", std::chrono::microseconds(1000));
//     // connect with host=127.0.0.1 port=relay.port()
class DelayRelay {
public:
    DelayRelay(const std::string &unixSocket, std::chrono::microseconds delay);
    ~DelayRelay();
    DelayRelay(const DelayRelay &) = delete;
    DelayRelay &operator=(const DelayRelay &) = delete;

    // False when the relay could not listen (error() says why).
    bool listening() const { return m_listener >= 0; }
    const std::string &error() const { return m_error; }
    int port() const { return m_port; }
    std::uint64_t turns() const { return m_turns.load(); }

private:
    struct Link;
    void acceptLoop();
    void pass(Link &link, bool toServer);

    std::string m_socket;
    std::chrono::microseconds m_delay;
    std::string m_error;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};  // written when the relay ends
    int m_port = 0;
    std::atomic<std::uint64_t> m_turns{0};
    std::atomic<bool> m_ending{false};
    std::mutex m_mutex;
    std::list<std::unique_ptr<Link>> m_links;
    std::thread m_acceptor;
};
