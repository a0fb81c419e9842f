// The MCP sessions of one listener, in memory, keyed by the id that the initialize reply
// hands out in `Mcp-Session-Id` (32 lower-case hex digits from the system's random source).
//
// A session ends when its client deletes it, when it has been idle (no request running,
// no event stream open) for `idle_expiry`, or with the process. The store holds at most
// `max_sessions`; creating one more first drops expired sessions and then fails, so a
// client cannot fill memory with sessions. Ending a session cancels its token, which ends
// the event streams open on it.
//
// Thread-safety: every member of SessionStore and Session is safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/json/value.hpp>

#include "platform/async/cancellation_token.hpp"

namespace quillstone_server::mcp {

using SessionClock = std::chrono::steady_clock;

class Session {
 public:
  Session(std::string id, platform::async::CancellationToken token, SessionClock::time_point now)
      : id_(std::move(id)), token_(std::move(token)), last_used_(now) {}

  const std::string& id() const { return id_; }
  // Cancelled when the session ends (deleted, expired) or the listener stops.
  const platform::async::CancellationToken& token() const { return token_; }

  // The client information of the first initialize of the session; later ones keep it.
  void record_client(const boost::json::value& info);
  std::optional<boost::json::value> client() const;

  // Counts a running request or an open stream for as long as the guard lives.
  class Activity {
   public:
    explicit Activity(std::shared_ptr<Session> s);
    Activity(Activity&& other) noexcept : session_(std::move(other.session_)) {}
    Activity(const Activity&) = delete;
    ~Activity();

   private:
    std::shared_ptr<Session> session_;
  };

  bool idle_since(SessionClock::time_point cutoff) const;

 private:
  friend class SessionStore;
  std::string id_;
  platform::async::CancellationToken token_;
  mutable std::mutex mutex_;
  std::size_t active_ = 0;                 // guarded by mutex_
  SessionClock::time_point last_used_;     // guarded by mutex_
  std::optional<boost::json::value> client_;  // guarded by mutex_
};

struct SessionLimits {
  std::size_t max_sessions = 10'000;
  SessionClock::duration idle_expiry = std::chrono::hours(1);
};

class SessionStore {
 public:
  // `parent`: the listener's token; each session's token is a child of it.
  SessionStore(platform::async::CancellationToken parent, SessionLimits limits = {});

  // A new session, or null when the store is full of live sessions.
  std::shared_ptr<Session> create();
  // The live session of that id (an expired one is dropped and not found).
  std::shared_ptr<Session> find(std::string_view id);
  // Ends the session; false when there is none of that id.
  bool remove(std::string_view id);
  // Drops every session idle for longer than the expiry; returns how many.
  std::size_t sweep();
  std::size_t size() const;

  // For tests: the same with an explicit clock reading.
  std::shared_ptr<Session> create_at(SessionClock::time_point now);
  std::shared_ptr<Session> find_at(std::string_view id, SessionClock::time_point now);
  std::size_t sweep_at(SessionClock::time_point now);

 private:
  std::size_t sweep_locked(SessionClock::time_point now);

  platform::async::CancellationToken parent_;
  SessionLimits limits_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;  // guarded by mutex_
};

// 32 lower-case hex digits from the operating system's random source.
std::string new_session_id();

}  // namespace quillstone_server::mcp
