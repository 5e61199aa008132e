// A loopback TCP peer that misbehaves in one chosen way, for tests of how a client survives a
// server that stalls or lies. Every connection it accepts gets the same treatment; it runs on its
// own threads until destroyed.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace varn::testing {

class HostilePeer {
 public:
  enum class Behaviour {
    StallAfterAccept,     // accepts, then neither reads nor answers
    StallAfterHandshake,  // relays startup and login to a real server, then goes quiet
    StallMidReply,        // relays the handshake, then answers the next request with a header
                          // and part of its body, and goes quiet
    NeverAccepts,         // its accept queue is full: a connection attempt is never answered
    HugeBodyLength,       // answers the first request with a header declaring a ~4 GiB body,
                          // then trickles its bytes
    Garbage,              // answers the first request with an endless stream of random bytes
  };

  // `upstreamPort`: the loopback port of the real server that StallAfterHandshake relays to.
  explicit HostilePeer(Behaviour behaviour, std::uint16_t upstreamPort = 0);
  HostilePeer(const HostilePeer&) = delete;
  HostilePeer& operator=(const HostilePeer&) = delete;
  ~HostilePeer();  // closes every connection and stops its threads

  bool listening() const { return listener_ >= 0; }
  std::uint16_t port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  void acceptLoop();
  void serve(int client);
  void relayHandshakeThenStall(int client);
  void answerFirstRequest(int client);
  void stall(int client);

  Behaviour behaviour_;
  std::uint16_t upstreamPort_;
  int listener_ = -1;
  int stopFd_ = -1;    // readable once the peer is being destroyed
  int fillerFd_ = -1;  // NeverAccepts: the one connection that fills the accept queue
  std::uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::mutex mu_;
  std::vector<std::jthread> handlers_;
  std::jthread acceptor_;
};

}  // namespace varn::testing
