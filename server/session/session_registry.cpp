#include "server/session/session_registry.h"

namespace varn::server {

SessionRegistry::Entry::~Entry() {
  registry_->remove(id_);
}

void SessionRegistry::Entry::setUser(std::string user) {
  registry_->update(
      id_, [](LiveSession& s, std::string v) { s.user = std::move(v); }, std::move(user));
}

void SessionRegistry::Entry::setState(std::string state) {
  registry_->update(
      id_, [](LiveSession& s, std::string v) { s.state = std::move(v); }, std::move(state));
}

SessionRegistry::Entry SessionRegistry::add(std::string clientHost, int clientPort) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = nextId_++;
  LiveSession s;
  s.id = id;
  s.clientHost = std::move(clientHost);
  s.clientPort = clientPort;
  s.state = "CONNECTED";
  s.created = std::chrono::system_clock::now();
  sessions_.emplace(id, std::move(s));
  return Entry(this, id);
}

std::vector<LiveSession> SessionRegistry::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<LiveSession> out;
  out.reserve(sessions_.size());
  for (const auto& [id, s] : sessions_) out.push_back(s);
  return out;
}

std::size_t SessionRegistry::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

void SessionRegistry::update(std::uint64_t id, void (*apply)(LiveSession&, std::string),
                             std::string value) {
  std::lock_guard lock(mutex_);
  if (auto it = sessions_.find(id); it != sessions_.end()) apply(it->second, std::move(value));
}

void SessionRegistry::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  sessions_.erase(id);
}

}  // namespace varn::server
