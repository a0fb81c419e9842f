// `WatchCallbackRegistry`: the subscribers of "meta.json" changes, held as weak references
// (the strong one is each subscriber's `WatchGuard`). A broadcast calls the live callbacks
// in list order on a fresh "watch-callbacks" thread and returns a `FutureResult` that
// completes when they have all returned; a callback that fails makes the future report
// SystemError "One of the callback panicked.". Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "lumidex/core/future_result.hpp"
#include "lumidex/directory/directory.hpp"

namespace lumidex::directory {

class WatchCallbackRegistry {
 public:
  WatchGuard subscribe(WatchCallback callback);
  core::FutureResult<void> broadcast();
  // Number of entries in the list (dropped callbacks are pruned by the next broadcast).
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<const WatchCallback>> callbacks_;
};

}  // namespace lumidex::directory
