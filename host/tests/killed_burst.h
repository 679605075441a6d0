#pragma once
// A child process that answers without pause and is killed mid-way: what it
// reported answered before the kill must hold afterwards.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>

namespace quillory::sqltest {

// Reads answered amounts until `enough` arrived or the pipe ends.
inline void read_answers(int in, std::set<std::int64_t>& answered, std::size_t enough) {
  std::int64_t value = 0;
  std::size_t have = 0;
  auto* bytes = reinterpret_cast<char*>(&value);
  while (answered.size() < enough) {
    pollfd p{in, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return;
    ssize_t got = ::read(in, bytes + have, sizeof value - have);
    if (got <= 0) return;
    have += static_cast<std::size_t>(got);
    if (have == sizeof value) {
      answered.insert(value);
      have = 0;
    }
  }
}

// Runs `burst` in a child, which writes each answered amount to the
// descriptor it is given and never ends by itself; kills it once `enough`
// answers came and gives every answer it wrote before the kill.
inline void run_killed_burst(const std::function<void(int out)>& burst, std::size_t enough,
                             std::set<std::int64_t>& answered) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    ::close(pipeFds[0]);
    burst(pipeFds[1]);
    ::_exit(5);
  }
  ::close(pipeFds[1]);
  read_answers(pipeFds[0], answered, enough);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
  // Answers written before the kill are still in the pipe.
  read_answers(pipeFds[0], answered, SIZE_MAX);
  ::close(pipeFds[0]);
  ASSERT_GE(answered.size(), enough);
}

}  // namespace quillory::sqltest
