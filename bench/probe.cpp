// Measures programs from outside for bench/run.
//   bench_probe first-frame SHIM DIR PROGRAM [ARGS...]
//       Starts PROGRAM in DIR with SHIM preloaded in first-frame mode and prints the milliseconds
//       from just before the fork to the CLOCK_MONOTONIC time the program writes on standard output.
//   bench_probe sample PID SECONDS
//       Prints what process PID used over SECONDS: "cpu_ms N sched_ms N wakeups N main_wakeups N".
//       cpu_ms is utime+stime from /proc/PID/stat (clock-tick resolution); sched_ms the run time in
//       ns from the threads' schedstat; wakeups the voluntary context switches of all its threads,
//       main_wakeups those of the main thread alone.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace {

long long nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

int firstFrame(const char* shim, const char* dir, char** program) {
  int out[2];
  if (pipe(out) != 0) return 1;
  const long long start = nowNs();
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    if (chdir(dir) != 0) _exit(127);
    setenv("LD_PRELOAD", shim, 1);
    setenv("BENCH_SHIM", "first-frame", 1);
    execv(program[0], program);
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const long long stamp = atoll(text.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || stamp <= start) {
    fprintf(stderr, "bench_probe: %s gave no first frame (status %d, output \"%s\")\n", program[0], status,
            text.c_str());
    return 1;
  }
  printf("%.3f\n", static_cast<double>(stamp - start) / 1e6);
  return 0;
}

struct Usage {
  long long ticks = 0;    // utime + stime of the whole process
  long long runNs = 0;    // sum of the threads' time on a CPU
  long long wakeups = 0;  // voluntary switches of all threads
  long long mainWakeups = 0;
};

std::string slurp(const std::string& name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

long long voluntary(const std::string& status) {
  const size_t at = status.find("\nvoluntary_ctxt_switches:");
  return at == std::string::npos ? 0 : atoll(status.c_str() + at + 25);
}

bool usage(const std::string& pid, Usage& u) {
  const std::string stat = slurp("/proc/" + pid + "/stat");
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return false;
  // Fields after the command: state is field 3, utime 14, stime 15.
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) u.ticks += atoll(field.c_str());
  }
  u.mainWakeups = voluntary(slurp("/proc/" + pid + "/status"));
  DIR* tasks = opendir(("/proc/" + pid + "/task").c_str());
  if (tasks == NULL) return false;
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = "/proc/" + pid + "/task/" + e->d_name;
    u.wakeups += voluntary(slurp(task + "/status"));
    u.runNs += atoll(slurp(task + "/schedstat").c_str());
  }
  closedir(tasks);
  return true;
}

int sample(const std::string& pid, double seconds) {
  Usage before, after;
  if (!usage(pid, before)) {
    fprintf(stderr, "bench_probe: no process %s\n", pid.c_str());
    return 1;
  }
  const long long ns = static_cast<long long>(seconds * 1e9);
  timespec pause = {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
  while (nanosleep(&pause, &pause) != 0) {
  }
  if (!usage(pid, after)) {
    fprintf(stderr, "bench_probe: process %s ended while sampled\n", pid.c_str());
    return 1;
  }
  const double tickMs = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  printf("cpu_ms %.0f sched_ms %.2f wakeups %lld main_wakeups %lld\n",
         static_cast<double>(after.ticks - before.ticks) * tickMs,
         static_cast<double>(after.runNs - before.runNs) / 1e6, after.wakeups - before.wakeups,
         after.mainWakeups - before.mainWakeups);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && strcmp(argv[1], "first-frame") == 0) return firstFrame(argv[2], argv[3], argv + 4);
  if (argc == 4 && strcmp(argv[1], "sample") == 0) return sample(argv[2], atof(argv[3]));
  fprintf(stderr,
          "usage: bench_probe first-frame SHIM DIR PROGRAM [ARGS...]\n"
          "       bench_probe sample PID SECONDS\n");
  return 2;
}
