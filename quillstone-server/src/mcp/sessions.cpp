/*
 * Keeps the MCP sessions of one listener in a map from random hex id to shared Session under the
 * store's mutex, while each Session guards its own counters, stamp and client info under a second
 * mutex. Handlers hold a Session::Activity guard while a request or stream runs; it raises the
 * active count and stamps the last-use time on entry and exit. A session is idle only with no live
 * guard and a stamp older than the cutoff, and find_at, sweep_at and a create_at at the limit drop
 * such sessions and cancel their tokens. Where both locks are held, the store's is taken first.
 */
#include "quillstone-server/src/mcp/sessions.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace quillstone_server::mcp {

void Session::record_client(const boost::json::value& info) {
  std::lock_guard lock(mutex_);
  if (!client_) client_ = info;
}

// Returns by value, so the caller holds no reference into state guarded by the mutex.
std::optional<boost::json::value> Session::client() const {
  std::lock_guard lock(mutex_);
  return client_;
}

// While any guard lives, idle_since stays false whatever last_used_ says.
Session::Activity::Activity(std::shared_ptr<Session> s) : session_(std::move(s)) {
  std::lock_guard lock(session_->mutex_);
  ++session_->active_;
  session_->last_used_ = SessionClock::now();
}

// A moved-from guard has a null session_ and must not decrement; the exit stamp restarts the idle
// clock, so a session whose last stream closes at time T expires only after T plus idle_expiry.
Session::Activity::~Activity() {
  if (!session_) return;
  std::lock_guard lock(session_->mutex_);
  --session_->active_;
  session_->last_used_ = SessionClock::now();
}

// Strictly less: a stamp exactly at the cutoff is not idle.
bool Session::idle_since(SessionClock::time_point cutoff) const {
  std::lock_guard lock(mutex_);
  return active_ == 0 && last_used_ < cutoff;
}

SessionStore::SessionStore(platform::async::CancellationToken parent, SessionLimits limits)
    : parent_(std::move(parent)), limits_(limits) {}

// The public calls read the steady clock once and defer to the _at variants, which hold all the
// logic.
std::shared_ptr<Session> SessionStore::create() { return create_at(SessionClock::now()); }
std::shared_ptr<Session> SessionStore::find(std::string_view id) { return find_at(id, SessionClock::now()); }
std::size_t SessionStore::sweep() { return sweep_at(SessionClock::now()); }

std::shared_ptr<Session> SessionStore::create_at(SessionClock::time_point now) {
  std::lock_guard lock(mutex_);
  // At the limit, expired sessions are swept first and create fails with null only if that frees
  // nothing; with max_sessions 2 and one idle session, the sweep drops it and the new one fits.
  if (sessions_.size() >= limits_.max_sessions) sweep_locked(now);
  if (sessions_.size() >= limits_.max_sessions) return nullptr;
  // Retries on an id collision; the store lock stays held, so no other create can take the same id
  // in between.
  for (;;) {
    auto id = new_session_id();
    if (sessions_.contains(id)) continue;
    auto session = std::make_shared<Session>(id, parent_.child_token(), now);
    sessions_.emplace(std::move(id), session);
    return session;
  }
}

std::shared_ptr<Session> SessionStore::find_at(std::string_view id, SessionClock::time_point now) {
  // Keeps the dropped Session alive past erase so its token can be cancelled after the store lock
  // is released.
  std::shared_ptr<Session> expired;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(std::string(id));
    if (it == sessions_.end()) return nullptr;
    // With idle_expiry 3600 s and now at 5000 s the cutoff is 1400 s; a session with no guard and
    // a stamp before 1400 s is expired.
    if (!it->second->idle_since(now - limits_.idle_expiry)) {
      std::lock_guard session_lock(it->second->mutex_);
      // max keeps the stamp from moving backwards when a test passes a clock reading earlier than
      // the stored one.
      it->second->last_used_ = std::max(it->second->last_used_, now);
      return it->second;
    }
    // An expired session is erased and reported as not found, just like an unknown id.
    expired = std::move(it->second);
    sessions_.erase(it);
  }
  expired->token_.cancel();
  return nullptr;
}

bool SessionStore::remove(std::string_view id) {
  std::shared_ptr<Session> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(std::string(id));
    if (it == sessions_.end()) return false;
    // As in find_at, the Session is moved out so cancel runs after the lock is released.
    gone = std::move(it->second);
    sessions_.erase(it);
  }
  gone->token_.cancel();
  return true;
}

std::size_t SessionStore::sweep_at(SessionClock::time_point now) {
  std::lock_guard lock(mutex_);
  return sweep_locked(now);
}

// Caller must hold mutex_; here each token is cancelled while the store lock is still held.
std::size_t SessionStore::sweep_locked(SessionClock::time_point now) {
  const auto cutoff = now - limits_.idle_expiry;
  std::size_t dropped = 0;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->second->idle_since(cutoff)) {
      it->second->token_.cancel();
      // erase returns the next iterator, so the loop advances itself only in the else branch.
      it = sessions_.erase(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  return dropped;
}

std::size_t SessionStore::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::string new_session_id() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked, so the loop continues from filled; EINTR retries,
  // any other error throws.
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (auto b : bytes) {
    // High nibble first, two digits per byte, 32 characters in all; byte 0xa7 gives 'a' then '7'.
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 15]);
  }
  return id;
}

}  // namespace quillstone_server::mcp
