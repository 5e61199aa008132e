#include "server/session/session_registry.h"

#include <algorithm>

namespace varn::server {

SessionRegistry::Entry::~Entry() {
  end();
}

// Clearing the pointer makes a second call, such as the destructor's after an explicit end(), do
// nothing, so the login place is given back once.
void SessionRegistry::Entry::end() {
  if (registry_ == nullptr) return;
  registry_->remove(id_, loggedIn_.exchange(false));
  registry_ = nullptr;
}

SessionRegistry::Entry::Entry(Entry&& other) noexcept
    : registry_(other.registry_),
      id_(other.id_),
      loginBy_(other.loginBy_),
      loggedIn_(other.loggedIn_.load()),
      waitingSince_(other.waitingSince_.load()) {
  // The moved-from entry must not remove the session when it is destroyed.
  other.registry_ = nullptr;
}

bool SessionRegistry::Entry::logIn(std::string user, int limit) {
  if (registry_ == nullptr || loggedIn_.load() || !registry_->admit(id_, std::move(user), limit)) {
    return false;
  }
  loggedIn_.store(true);
  return true;
}

void SessionRegistry::Entry::setState(std::string state) {
  if (registry_ == nullptr) return;
  registry_->update(
      id_, [](LiveSession& s, std::string v) { s.state = std::move(v); }, std::move(state));
}

void SessionRegistry::Entry::noteStatement(std::string text) {
  if (registry_ == nullptr) return;
  registry_->update(
      id_,
      [](LiveSession& s, std::string v) {
        s.sqlText = std::move(v);
        s.lastReceived = std::chrono::system_clock::now();
        s.state = "ACTIVE";
      },
      std::move(text));
}

void SessionRegistry::Entry::requestEnded(bool transactionOpen) {
  if (registry_ != nullptr) registry_->endRequest(id_, transactionOpen);
}

void SessionRegistry::Entry::setWaiting(bool waiting) {
  // Stored as a raw tick count so one atomic holds both the flag and the start time, with 0 for
  // not waiting.
  waitingSince_.store(waiting ? Clock::now().time_since_epoch().count() : 0);
}

std::optional<SessionRegistry::Clock::time_point> SessionRegistry::Entry::waitingSince() const {
  Clock::rep since = waitingSince_.load();
  if (since == 0) return std::nullopt;
  return Clock::time_point(Clock::duration(since));
}

SessionRegistry::Entry SessionRegistry::add(std::string clientHost, int clientPort,
                                            std::optional<Clock::time_point> loginBy) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = nextId_++;
  LiveSession s;
  s.id = id;
  s.clientHost = std::move(clientHost);
  s.clientPort = clientPort;
  s.state = "IDLE";
  s.created = std::chrono::system_clock::now();
  sessions_.emplace(id, std::move(s));
  return Entry(this, id, loginBy);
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

// `apply` runs with the mutex held, so it must not call back into the registry. An id no longer
// listed is ignored.
void SessionRegistry::update(std::uint64_t id, void (*apply)(LiveSession&, std::string),
                             std::string value) {
  std::lock_guard lock(mutex_);
  if (auto it = sessions_.find(id); it != sessions_.end()) apply(it->second, std::move(value));
}

// Checks the limit and takes the place under one lock, so two logins cannot both get the last one.
// With a limit of 2 the third is refused; zero or a negative limit refuses everyone.
bool SessionRegistry::admit(std::uint64_t id, std::string user, int limit) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end() || loggedIn_ >= static_cast<std::size_t>(std::max(limit, 0))) {
    return false;
  }
  it->second.user = std::move(user);
  ++loggedIn_;
  return true;
}

void SessionRegistry::endRequest(std::uint64_t id, bool transactionOpen) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  it->second.state = "IDLE";
  // A transaction keeps its number from the request that opened it to the one that ended it.
  if (!transactionOpen) {
    it->second.transactionId = 0;
  } else if (it->second.transactionId == 0) {
    it->second.transactionId = nextTransactionId_++;
  }
}

void SessionRegistry::remove(std::uint64_t id, bool loggedIn) {
  std::lock_guard lock(mutex_);
  if (sessions_.erase(id) != 0 && loggedIn) --loggedIn_;
}

}  // namespace varn::server
