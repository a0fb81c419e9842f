// Test support: the real quillstone-server binary as a child process on loopback ports.
//
//   ChildProcess p = ChildProcess::start(server_binary(), {"--config", path}, {{"INVOCATION_ID", "t"}}, dir);
//   p.signal(SIGTERM);
//   int status = p.wait();          // exit status (128 + signal when killed)
//   std::string log = p.output();   // standard output and error, interleaved
//
// The child's output goes to a file in the given folder. Waits poll with a generous limit
// and fail loudly instead of hanging a test run. One test thread owns a ChildProcess.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quillstone-server/src/testing/temp_dir.hpp"

extern char** environ;

namespace quillstone_server::testing {

inline std::filesystem::path server_binary() {
  return std::filesystem::path(QUILL_BINARY_DIR) / "quillstone-server" / "quillstone-server";
}

// A loopback port that was free a moment ago.
inline std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind failed");
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Polls `condition` until it holds; false when `limit` passed first.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return condition();
}

class ChildProcess {
 public:
  static ChildProcess start(const std::filesystem::path& binary, const std::vector<std::string>& args,
                            const std::map<std::string, std::optional<std::string>>& env,
                            const std::filesystem::path& folder) {
    static int serial = 0;
    ChildProcess child;
    child.output_path_ = folder / ("child-output-" + std::to_string(++serial) + ".log");
    std::map<std::string, std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      const auto eq = entry.find('=');
      if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
      if (v) {
        environment[k] = *v;
      } else {
        environment.erase(k);
      }
    }
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : environment) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{binary.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const int out = ::open(child.output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::chdir(folder.c_str());
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out);
    child.pid_ = pid;
    return child;
  }

  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    std::swap(pid_, other.pid_);
    std::swap(status_, other.status_);
    std::swap(output_path_, other.output_path_);
    return *this;
  }
  ~ChildProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int raw = 0;
      ::waitpid(pid_, &raw, 0);
    }
  }

  void signal(int sig) const {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
  }

  // The exit status once the child has ended, polling up to `limit`; throws when it goes on.
  int wait(std::chrono::steady_clock::duration limit = std::chrono::seconds(60)) {
    if (status_) return *status_;
    const bool ended = eventually([&] { return poll(); }, limit);
    if (!ended) throw std::runtime_error("child process did not end:\n" + output());
    return *status_;
  }

  bool running() { return !poll(); }

  std::string output() const { return read_file(output_path_); }

 private:
  bool poll() {
    if (status_) return true;
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return true;
    }
    return false;
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path output_path_;
};

}  // namespace quillstone_server::testing
