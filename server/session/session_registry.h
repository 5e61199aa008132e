// The live sessions of the server, for the catalogue's V$SESSIONS view and for logging.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server/engine/catalogue.h"

namespace varn::server {

class SessionRegistry {
 public:
  // A session's registration: it is listed from creation until this handle is destroyed.
  class Entry {
   public:
    Entry(SessionRegistry* registry, std::uint64_t id) : registry_(registry), id_(id) {}
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    std::uint64_t id() const { return id_; }
    void setUser(std::string user);
    void setState(std::string state);

   private:
    SessionRegistry* registry_;
    std::uint64_t id_;
  };

  Entry add(std::string clientHost, int clientPort);
  std::vector<LiveSession> snapshot() const;
  std::size_t size() const;

 private:
  void update(std::uint64_t id, void (*apply)(LiveSession&, std::string), std::string value);
  void remove(std::uint64_t id);

  mutable std::mutex mutex_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, LiveSession> sessions_;
};

}  // namespace varn::server
