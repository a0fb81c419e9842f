// The two tasks that turn SIGTERM and Ctrl-C (SIGINT) into a cancelled shutdown token. Each
// registers its listener, waits for one delivery, logs it and cancels the token; a failed
// registration is logged as a WARN and disables only that way of stopping. Once registered,
// the signal never again ends the process by its default action.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "platform/async/cancellation_token.hpp"

namespace quillstone_server {

// Starts both tasks detached on `executor`.
void start_shutdown_signal_tasks(const boost::asio::any_io_executor& executor,
                                 const platform::async::CancellationToken& token);

}  // namespace quillstone_server
