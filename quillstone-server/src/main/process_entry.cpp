/*
 * Turns the command line and the configuration into a running server and an exit status.
 * process_main installs logging, parses the arguments, chooses and loads the configuration,
 * creates the store's folders and sizes the thread pool with worker_count. It then hands over to
 * run_on_runtime, which spawns the run coroutine on an io_context shared by that many threads. The
 * main thread blocks on a promise that the coroutine's completion handler fulfils, then stops and
 * joins the workers and shuts down the global blocking pool. Each failure ends as status 1, with
 * "Error: " and the error's debug form on standard error; parser exits pass their own status
 * through.
 */
#include "quillstone-server/src/main/process_entry.hpp"

#include <sched.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/async/blocking.hpp"
#include "platform/async/task.hpp"
#include "platform/log/logger.hpp"
#include "quillstone-server/src/config/config.hpp"
#include "quillstone-server/src/main/cli.hpp"
#include "quillstone-server/src/main/run.hpp"

namespace quillstone_server {
namespace {

namespace asio = boost::asio;

// The CPU quota of a cgroup v2 container ("max" or "quota period"), in whole processors.
std::optional<unsigned> cgroup_cpu_limit() {
  // Without cgroup v2 the file is absent, the extraction below fails and there is no limit.
  std::ifstream in("/sys/fs/cgroup/cpu.max");
  std::string quota;
  std::uint64_t period = 0;
  // "max" means no quota, and a zero period would divide by zero below.
  if (!(in >> quota >> period) || quota == "max" || period == 0) return std::nullopt;
  try {
    // stoull throws on a quota that is not a number, and the catch turns that into no limit.
    const auto q = std::stoull(quota);
    // Rounds down with a floor of 1: quota 250000 over period 100000 gives 2, and 50000 over
    // 100000 gives 1 rather than 0.
    return static_cast<unsigned>(std::max<std::uint64_t>(1, q / period));
  } catch (...) {
    return std::nullopt;
  }
}

tl::expected<void, RunError> run_on_runtime(config::Config config, unsigned threads) {
  asio::io_context io(static_cast<int>(threads));
  // The guard keeps io.run() on each worker from returning while no handler is queued, for example
  // before the coroutine schedules its first step.
  auto work = asio::make_work_guard(io);
  std::promise<tl::expected<void, RunError>> outcome;
  auto done = outcome.get_future();
  platform::async::spawn(io.get_executor(), run(std::move(config)),
                         [&outcome](std::exception_ptr error, tl::expected<void, RunError> result) {
                           // An exception that escapes run becomes a plain-message RunError, so
                           // the promise is always fulfilled and done.get() never hangs.
                           if (error) {
                             try {
                               std::rethrow_exception(error);
                             } catch (const std::exception& e) {
                               result = tl::unexpected(RunError::message(e.what()));
                             } catch (...) {
                               result = tl::unexpected(RunError::message("start-up failed"));
                             }
                           }
                           outcome.set_value(std::move(result));
                         });
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) workers.emplace_back([&io] { io.run(); });
  // The handler captures `outcome` by reference; this holds because this frame waits here and
  // joins every worker before returning.
  auto result = done.get();
  // Stop the workers; tasks still pending (signal listeners, the key-set refresh) are
  // dropped with the context, after blocking work already running has finished.
  work.reset();
  // stop makes every io.run() return even with handlers still queued, so the joins below cannot
  // block on the detached tasks.
  io.stop();
  for (auto& t : workers) t.join();
  // Runs only after all workers are joined, so no handler can hand more work to the pool.
  platform::async::BlockingPool::global().shutdown();
  return result;
}

}  // namespace

unsigned worker_count(std::uint32_t workers) {
  // 0 from the configuration means detect the count.
  if (workers != 0) return workers;
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned count = 0;
  // Counts the processors in the affinity mask, so a process pinned to 4 of 16 processors gets 4.
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
  if (count == 0) count = std::thread::hardware_concurrency();
  // The quota only lowers the count: 8 processors under a 2-processor quota give 2.
  if (auto limit = cgroup_cpu_limit(); limit && count > 0) count = std::min(count, *limit);
  return count == 0 ? 1 : count;
}

tl::expected<void, web::IoError> create_store_directories(const std::filesystem::path& database_path,
                                                          const std::filesystem::path& index_dir) {
  std::error_code ec;
  const auto parent = database_path.parent_path();
  // A bare name such as "q.db" has an empty parent, so nothing is created for it.
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return tl::unexpected(web::IoError::from_code(ec));
  }
  if (!index_dir.empty()) {
    std::filesystem::create_directories(index_dir, ec);
    if (ec) return tl::unexpected(web::IoError::from_code(ec));
  }
  return {};
}

int process_main(int argc, const char* const* argv) {
  if (auto installed = platform::log::init_from_environment(); !installed) {
    std::cerr << "failed to set global default subscriber" << std::endl;
    return 1;
  }
  auto parsed = parse_command_line(argc, argv);
  if (auto* exit = std::get_if<CliExit>(&parsed)) return exit->status;
  const std::string path = choose_config_path(std::get<Cli>(parsed), std::getenv("QUILLSTONE_CONFIG"));

  auto fail = [](const std::string& debug) {
    std::cerr << "Error: " << debug << std::endl;
    return 1;
  };
  auto config = config::load_config(path);
  if (!config) return fail(config.error().debug_string());
  // The folders are made only after the configuration has loaded, so a configuration error creates
  // nothing on disk.
  if (auto made = create_store_directories(config->server.database_path, config->server.index_dir); !made) {
    return fail(made.error().debug_string());
  }
  const unsigned threads = worker_count(config->server.workers);
  auto result = run_on_runtime(std::move(*config), threads);
  if (!result) return fail(result.error().debug_string());
  return 0;
}

}  // namespace quillstone_server
