/*
 * Starts child processes for the tests on POSIX hosts and collects how they ended. Running the
 * executable always goes through one helper, which forks, prepares the child's streams, directory,
 * limit and user, and reads its output to the end before reaping it. The size-limited variant
 * forks as well, but calls a function in the child instead of executing a program.
 */
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tests/run_binary.h"

namespace fs = std::filesystem;

std::string InstallBinary(const std::string& dir) {
  const std::string target = dir + "/quarvel";
  std::error_code ec;
  fs::copy_file(QUARVEL_BINARY, target, fs::copy_options::overwrite_existing, ec);
  fs::permissions(target, static_cast<fs::perms>(0755), fs::perm_options::replace, ec);
  return target;
}

namespace {

CRunResult Run(const std::string& exe, const std::string& cwd, ELimit limit, uint64_t bytes,
               const CStart& start) {
  CRunResult result;
  // Built before the fork, since allocating memory in the child is not async-signal-safe. The
  // pointers borrow from `exe` and `start.args`, and execv needs the null at the end.
  std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
  for (const std::string& arg : start.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int out_pipe[2], err_pipe[2];
  // Close-on-exec drops the original pipe ends at exec, while the copies dup2 makes on 1 and 2
  // stay open.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return result;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // A failed setup shows up as an exit code: 127 for the directory or exec, 126 for the limit,
    // 125 for the group or user.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    if (limit != ELimit::kNone) {
      struct rlimit rl;
      rl.rlim_cur = static_cast<rlim_t>(bytes);
      rl.rlim_max = static_cast<rlim_t>(bytes);
      if (::setrlimit(limit == ELimit::kFileSize ? RLIMIT_FSIZE : RLIMIT_AS, &rl) != 0)
        ::_exit(126);
    }
    // Groups change before the user, because a process that has given up root may no longer change
    // them.
    if (start.gid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(start.gid) != 0)) ::_exit(125);
    if (start.uid >= 0 && ::setuid(start.uid) != 0) ::_exit(125);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (pid < 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return result;
  }
  // Both pipes are drained together, so a child filling one never blocks.
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips an entry with a negative descriptor and clears its revents, so a finished
        // pipe is not read again.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal, such as SIGXFSZ from a write past its size limit, gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

CRunResult RunBinary(const std::string& exe, const std::string& cwd, ELimit limit, uint64_t bytes) {
  return Run(exe, cwd, limit, bytes, CStart());
}

CRunResult RunStarted(const std::string& exe, const std::string& cwd, const CStart& start) {
  return Run(exe, cwd, ELimit::kNone, 0, start);
}

bool TestsRunAsRoot() { return ::geteuid() == 0; }

bool GiveTree(const std::string& root, int uid, int gid) {
  // nftw hands its callback no user data and takes a plain function pointer, which rules out
  // captures, so the ids travel in statics. Calls must therefore not overlap.
  static int tree_uid;
  static int tree_gid;
  tree_uid = uid;
  tree_gid = gid;
  return ::nftw(
             root.c_str(),
             [](const char* path, const struct stat*, int, struct FTW*) {
               return ::lchown(path, static_cast<uid_t>(tree_uid), static_cast<gid_t>(tree_gid));
             },
             16, FTW_PHYS) == 0;
}

int RunWithFileSizeLimit(uint64_t max_file_bytes, const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    struct rlimit limit;
    limit.rlim_cur = static_cast<rlim_t>(max_file_bytes);
    limit.rlim_max = static_cast<rlim_t>(max_file_bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    ::_exit(body() & 0xFF);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // 126 is reserved for a failed setrlimit, so a body returning 126 also yields -1. Only the low
  // eight bits survive: 256 comes back as 0.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 126) return -1;
  return WEXITSTATUS(status);
}
