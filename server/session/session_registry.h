// The live sessions of the server, for the catalogue's V$SESSIONS view, for the session limit and
// for the shell's deadlines.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/engine/catalogue.h"

namespace varn::server {

class SessionRegistry {
 public:
  using Clock = std::chrono::steady_clock;

  // A session's registration: it is listed from creation until this handle is destroyed.
  class Entry {
   public:
    Entry(SessionRegistry* registry, std::uint64_t id, std::optional<Clock::time_point> loginBy)
        : registry_(registry), id_(id), loginBy_(loginBy) {}
    ~Entry();
    Entry(Entry&& other) noexcept;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    Entry& operator=(Entry&&) = delete;

    std::uint64_t id() const { return id_; }
    // Takes the session off the list and frees its place at once; the destructor does it too.
    void end();
    // When the session must have logged in; the shell closes it then.
    std::optional<Clock::time_point> loginBy() const { return loginBy_; }

    // Counts the session as logged in as `user`, unless `limit` sessions are logged in already.
    bool logIn(std::string user, int limit);
    bool loggedIn() const { return loggedIn_.load(); }
    void setState(std::string state);
    // A statement starts: the session is ACTIVE with `text` (shown as shownStatementText makes
    // it) as its current statement.
    void noteStatement(std::string text);
    // A request ended: the session is IDLE, inside a transaction or not.
    void requestEnded(bool transactionOpen);

    // Whether the session waits on its client (for a request, or for a reply to be taken) rather
    // than working on a request, and since when: the shell closes a session idle for too long.
    void setWaiting(bool waiting);
    std::optional<Clock::time_point> waitingSince() const;

   private:
    SessionRegistry* registry_;
    std::uint64_t id_;
    std::optional<Clock::time_point> loginBy_;
    std::atomic<bool> loggedIn_{false};
    std::atomic<Clock::rep> waitingSince_{0};  // 0: working
  };

  // `loginBy`: the login deadline the shell enforces, if any.
  Entry add(std::string clientHost, int clientPort,
            std::optional<Clock::time_point> loginBy = std::nullopt);
  std::vector<LiveSession> snapshot() const;
  std::size_t size() const;

 private:
  void update(std::uint64_t id, void (*apply)(LiveSession&, std::string), std::string value);
  bool admit(std::uint64_t id, std::string user, int limit);
  void endRequest(std::uint64_t id, bool transactionOpen);
  void remove(std::uint64_t id, bool loggedIn);

  mutable std::mutex mutex_;
  std::uint64_t nextId_ = 1;
  std::uint64_t nextTransactionId_ = 1;
  std::size_t loggedIn_ = 0;
  std::map<std::uint64_t, LiveSession> sessions_;
};

}  // namespace varn::server
