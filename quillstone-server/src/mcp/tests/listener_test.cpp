// The MCP listener task ends with one ERROR event when its address cannot be bound.
#include <gtest/gtest.h>

#include <string>

#include "platform/log/logger.hpp"
#include "quillstone-server/src/mcp/listener.hpp"
#include "quillstone-server/src/testing/run_sync.hpp"
#include "quillstone-server/src/web/listener.hpp"

namespace quillstone_server::mcp {
namespace {

using testing::run_sync;

boost::asio::awaitable<bool> serve_and_return(std::string listen) {
  // Named values: g++ 12 destroys some temporaries of a co_await expression twice.
  std::string help;
  AppState state;
  platform::async::CancellationToken token;
  co_await serve_mcp(std::move(listen), std::move(help), std::move(state), std::move(token), false);
  co_return true;
}

TEST(McpListener, BindFailuresAreLoggedAndEndTheTask) {
  boost::asio::io_context io;
  auto taken = run_sync(web::Listener::bind(io.get_executor(), "127.0.0.1:0"));
  ASSERT_TRUE(taken) << taken.error().to_string();
  const std::string busy = "127.0.0.1:" + std::to_string(taken->port());

  struct Case {
    const char* name;
    std::string listen;
    const char* error;  // a piece of the logged error
  };
  const Case cases[] = {
      {"port in use", busy, "error=Address already in use (os error 98)"},
      {"no port", "localhost", "error=invalid socket address"},
      {"unknown host", "no-such-host.invalid:80", "error=failed to lookup address information"},
  };
  for (const auto& c : cases) {
    platform::log::ScopedCapture capture("info");
    EXPECT_TRUE(run_sync(serve_and_return(c.listen))) << c.name;
    const std::string text = capture.text();
    EXPECT_NE(text.find("ERROR quillstone_server: MCP server exited with error"), std::string::npos) << c.name << text;
    EXPECT_NE(text.find(c.error), std::string::npos) << c.name << text;
    EXPECT_EQ(text.find("Rorirozoz hears"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace quillstone_server::mcp
