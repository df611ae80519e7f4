// Runs a piece of a test as an unprivileged user, so that folder permissions
// bind even when the tests run as root. The test root is made traversable
// (mode 0711) for that user first.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/testsupport.h"

namespace testsupport {

// Runs body in a child process as user and group uid (when the test runs
// as root; as the test's own user otherwise); the child's result (its exit
// status), or -1 when it could not run.
template <class Body>
int RunAs(unsigned uid, Body body) {
  if (geteuid() == 0) chmod(Root().c_str(), 0711);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(255);
    _exit(body() & 0xFF);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs body in a child process, as user and group 65534 when the test runs as
// root; the child's result (its exit status), or -1 when it could not run.
template <class Body>
int RunUnprivileged(Body body) {
  return RunAs(65534, body);
}

}  // namespace testsupport
