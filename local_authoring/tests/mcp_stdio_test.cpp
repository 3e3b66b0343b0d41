// The request loop on real descriptors: reads interrupted by signals are retried, and a reply
// that can't be written ends the loop with io_error.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "local_authoring/mcp/server_loop.hpp"

namespace vornakel::local_authoring::mcp {
namespace {

// Runs the server loop over pipes, so that what read and write really return decides the outcome.
// The loop stays on the test thread; the request comes in through one pipe, whose write end is
// then closed so that the loop meets end of input.
void ignore_signal(int) {}

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  // Stops at end of file or on an error, so the write end must be closed first or the read would
  // block.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

TEST(McpStdio, InterruptedReadsAreRetried) {
  // A handler without SA_RESTART makes a blocked read return EINTR.
  struct sigaction action {}, previous {};
  action.sa_handler = ignore_signal;
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  // Taken before the client starts, because pthread_self inside the lambda would name the client's
  // own thread.
  const pthread_t reader = ::pthread_self();
  std::thread client([&] {
    // Twenty signals 5 ms apart give about 100 ms in which the pipe is empty, so the loop is hit
    // while blocked in read.
    for (int i = 0; i < 20; ++i) {
      ::pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string lines = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
    (void)::write(in[1], lines.data(), lines.size());
    ::close(in[1]);
  });
  McpConnection connection = new_workspace_mode_connection("/nowhere", DraftEditMode::overwrite);
  auto served = run_local_mcp_server(connection, in[0], out[1]);
  client.join();
  ::close(out[1]);
  EXPECT_TRUE(served) << served.error().to_string();
  EXPECT_EQ(read_all(out[0]), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  ::close(in[0]);
  ::close(out[0]);
  ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(McpStdio, ClosedOutputIsAnIoError) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  ::close(out[0]);
  const std::string line = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
  // The pipe's buffer holds this short line, so no client thread is needed.
  ASSERT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(in[1]);
  McpConnection connection = new_workspace_mode_connection("/nowhere", DraftEditMode::overwrite);
  auto served = run_local_mcp_server(connection, in[0], out[1]);
  ASSERT_FALSE(served);
  // A write to a pipe without a reader also raises SIGPIPE, fatal by default; getting here needs
  // the process to survive it.
  EXPECT_EQ(served.error().code, "io_error");
  ::close(in[0]);
  ::close(out[1]);
}

}  // namespace
}  // namespace vornakel::local_authoring::mcp
