/*
 * Builds the two executor forms and the fixed error reported when a mapped job leaves no result.
 */
#include "lumidex/core/executor.hpp"

namespace lumidex::core {

std::shared_ptr<const Executor> Executor::single_thread() {
  // Created on the first call and shared by every later caller; it has no pool, so map runs the
  // arguments in turn on the calling thread.
  static const std::shared_ptr<const Executor> single(new Executor());
  return single;
}

common::EngineResult<std::shared_ptr<const Executor>> Executor::thread_pool(std::size_t num_threads,
                                                                            std::string prefix) {
  auto pool = ThreadPool::create(num_threads, std::move(prefix));
  if (!pool) return common::fail(pool.error());
  std::shared_ptr<Executor> e(new Executor());
  e->pool_ = std::shared_ptr<ThreadPool>(std::move(*pool));
  return std::shared_ptr<const Executor>(std::move(e));
}

common::EngineError Executor::mapped_execution_failed() {
  return common::EngineError::internal_error("One of the mapped execution failed.");
}

}  // namespace lumidex::core
