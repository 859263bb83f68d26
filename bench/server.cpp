// bench_server: the class server's costs, printed as rows for bench/run's table.
//   bench_server SERVER_BIN WORK_DIR [POSTGRESQL_URL_OF_AN_EMPTY_DATABASE]
//   - 1,000 pupils sending 10 scenes each, one row a request, from 64 clients at once, to the real
//     server: microseconds per accepted row (the inverse of rows per second) and the requests'
//     p50 and p99, against the same inserts done directly in the database (one transaction each)
//   - the class grid page for 30 children x 200 words, and the same over 100,000 rows
#include "client.h"
#include "pages.h"
#include "store.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Measures the class server against the database beneath it and prints each figure as a row on
// stdout, while messages go to stderr. For each database, throughput() registers pupils and keys,
// times direct inserts, empties the scene table, then starts the server on that same database and
// lets the client threads post as many rows again. It checks the stored count before it prints a
// row. grid() runs afterwards, apart from those rows, and times resultsHtml() in this process with
// no server involved.
const int pupils = 1000, scenesEach = 10, clients = 64;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Sorts its own copy, so the caller's order survives. The index is cut down to a whole number:
// 10,000 samples at 0.99 give 0.99 * 9999 = 9899.01, so v[9899] is returned, with no
// interpolation. No samples give 0.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void row(const std::string& name, double ours, double other, const std::string& goal, const char* unit) {
  printf("%s|%.6g|%.6g|%s|%s|\n", name.c_str(), ours, other, goal.c_str(), unit);
  fflush(stdout);
}

ClassScene sceneOf(const std::string& pupil, const std::string& game, int n, const std::string& word,
                   const char* outcome) {
  ClassScene s;
  s.pupil = pupil;
  s.game = game;
  s.scene = n;
  char at[40];
  // The time is derived from n alone: 3333 gives month 2, day 6, 10:55:33. Days stop at 28 so that
  // every month has them.
  snprintf(at, sizeof at, "2026-%02d-%02dT10:%02d:%02d+01:00", 1 + n / 2800 % 12, 1 + n / 100 % 28, n / 60 % 60,
           n % 60);
  s.at = at;
  s.kind = "prisoner";
  s.word = word;
  s.prisoner = "prisoners/cat.png";
  s.outcome = outcome;
  s.letters = static_cast<long long>(word.size());
  s.seconds = 2.5;
  return s;
}

// The server on where, started as the teacher would; its URL, or empty.
std::string startServer(const std::string& bin, const std::vector<std::string>& storage, pid_t& pid) {
  int out[2];
  if (pipe(out) != 0) return "";
  pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    std::vector<std::string> args = {bin};
    args.insert(args.end(), storage.begin(), storage.end());
    args.push_back("--listen");
    // Port 0 lets the system pick a free port, so the address is known only from the line the
    // server prints.
    args.push_back("127.0.0.1:0");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit leaves the stdio buffers copied from the parent
    // unflushed, and the parent sees the pipe end without a line.
    _exit(127);
  }
  // If the parent kept its copy of the write end open, the read below would never see the end of
  // the pipe when the child dies before printing its line.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  const std::string prefix = "listening on ";
  if (line.rfind(prefix, 0) != 0) return "";
  std::string url = line.substr(prefix.size());
  url.pop_back();  // the trailing slash
  return url;
}

// where is opened here and storage goes to the server, so both must name the same database. False
// means that the server did not start, a request failed or the count was wrong; no row is printed
// then.
bool throughput(const std::string& label, const std::string& bin, const std::vector<std::string>& storage,
                const std::string& where) {
  std::vector<std::string> keys;
  {
    Store store(where);
    for (int p = 0; p < pupils; ++p) {
      const std::string name = "p" + std::to_string(p);
      store.addPupil(name, {});
      keys.push_back(store.newKey(name, {}));
    }
    // The floor: the same rows, each in a transaction of its own, straight into the database.
    std::vector<double> each;
    const auto start = Clock::now();
    for (int p = 0; p < pupils; ++p)
      for (int n = 1; n <= scenesEach; ++n) {
        const auto t0 = Clock::now();
        store.addScenes({sceneOf("p" + std::to_string(p), "floor", n, "cat", "first")});
        each.push_back(seconds(t0, Clock::now()));
      }
    const double floorSeconds = seconds(start, Clock::now());
    // Leaves only the server's rows for the count at the end; the pupils and keys stay, since the
    // requests need them.
    store.db().run("DELETE FROM scene");
    pid_t pid = 0;
    const std::string url = startServer(bin, storage, pid);
    if (url.empty()) {
      fprintf(stderr, "bench_server: the server did not start\n");
      return false;
    }
    // next hands out whole pupils, so one thread sends a pupil's scenes in order, each after the
    // reply to the one before.
    std::atomic<int> next(0), failed(0);
    std::vector<std::vector<double>> latencies(clients);
    const auto serverStart = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
      threads.emplace_back([&, c] {
        for (int p; (p = next++) < pupils;)
          for (int n = 1; n <= scenesEach; ++n) {
            // Built before the clock starts, so making the JSON is not part of the latency, though
            // it does count in the total time.
            const std::string body = nlohmann::json({{"rows",
                                                      {{{"game", "g" + std::to_string(p)},
                                                        {"scene", n},
                                                        {"at", "2026-12-01T10:00:00+01:00"},
                                                        {"kind", "prisoner"},
                                                        {"word", "cat"},
                                                        {"prisoner", "prisoners/cat.png"},
                                                        {"list", ""},
                                                        {"outcome", "first"},
                                                        {"letters", 3},
                                                        {"erasures", 0},
                                                        {"seconds", 2.5}}}}})
                                         .dump();
            const auto t0 = Clock::now();
            const Reply r = request(url, boost::beast::http::verb::post, "/api/scenes", keys[static_cast<size_t>(p)],
                                    body);
            latencies[static_cast<size_t>(c)].push_back(seconds(t0, Clock::now()));
            if (r.status != 200) ++failed;
          }
      });
    for (std::thread& t : threads) t.join();
    const double serverSeconds = seconds(serverStart, Clock::now());
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    const long long stored = std::stoll(store.db().query("SELECT count(*) FROM scene")[0][0]);
    if (failed || stored != pupils * scenesEach) {
      fprintf(stderr, "bench_server: %d requests failed, %lld rows stored\n", failed.load(), stored);
      return false;
    }
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    const double rows = pupils * scenesEach;
    fprintf(stderr, "bench_server: %s: %.0f rows/s through the server, %.0f rows/s directly\n", label.c_str(),
            rows / serverSeconds, rows / floorSeconds);
    // Wall time over rows, not a latency: 5 s for 10,000 rows is 500 us a row, though with 64
    // clients at once a single request may take far longer.
    row("class server, " + label + ": time per accepted row (s1)", serverSeconds / rows * 1e6,
        floorSeconds / rows * 1e6, "-", "us");
    row("class server, " + label + ": p50 of a scene's request (s1)", percentile(all, 0.5) * 1e6,
        percentile(each, 0.5) * 1e6, "-", "us");
    row("class server, " + label + ": p99 of a scene's request (s1)", percentile(all, 0.99) * 1e6,
        percentile(each, 0.99) * 1e6, "-", "us");
  }
  return true;
}

// Milliseconds to render the results page, median of runs.
double gridMs(Store& store, int runs) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    const std::string page = resultsHtml(store, "");
    t.push_back(seconds(t0, Clock::now()) * 1e3);
    // A page this short cannot hold the grid, so -1 takes the place of a time.
    if (page.size() < 1000) return -1;
  }
  return percentile(t, 0.5);
}

void grid(const std::string& label, const std::string& where) {
  Store store(where);
  std::vector<std::string> words;
  for (int w = 0; w < 200; ++w) words.push_back("word" + std::to_string(w));
  store.putPack("week", "PK", words);
  store.assign("week", "");
  static const char* const outcomes[] = {"first", "first", "corrected", "escape"};
  int written = 0;
  // written outlives each call, so rows is a total to reach: after fill(6000), fill(100000) adds
  // 94,000 rows and continues where the first stopped.
  auto fill = [&](int rows) {
    std::vector<ClassScene> batch;
    for (; written < rows; ++written) {
      const int pupil = written % 30, turn = written / 30;
      // All 30 children get a word before the next word comes, so the first 6,000 rows cover each
      // child and word once; the next row is child0 with word0 again. The scene number works out
      // to turn itself: 3333 is 3 + 3330, in game g333.
      batch.push_back(sceneOf("child" + std::to_string(pupil), "g" + std::to_string(turn / 10),
                              turn % 10 + 10 * (turn / 10), words[static_cast<size_t>(turn % 200)],
                              outcomes[(written / 7) % 4]));
      if (batch.size() == 1000) {
        store.addScenes(batch);
        batch.clear();
      }
    }
    if (!batch.empty()) store.addScenes(batch);
  };
  for (int p = 0; p < 30; ++p) store.addPupil("child" + std::to_string(p), {});
  fill(30 * 200);
  row("class grid page, 30 x 200 words, 6,000 rows, " + label + " (s2)", gridMs(store, 11), 100, "1", "ms");
  fill(100000);
  row("class grid page, 30 x 200 words, 100,000 rows, " + label + " (s2)", gridMs(store, 5), 100, "-", "ms");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: bench_server SERVER_BIN WORK_DIR [POSTGRESQL_URL]\n");
    return 2;
  }
  const std::string bin = argv[1], work = argv[2];
  try {
    fs::create_directories(work + "/through");
    if (!throughput("SQLite", bin, {"--data", work + "/through"}, work + "/through/class.sqlite")) return 1;
    grid("SQLite", work + "/grid.sqlite");
    if (argc > 3) {
      const std::string pg = argv[3];
      if (!throughput("PostgreSQL", bin, {"--database", pg}, pg)) return 1;
      // throughput() left its pupils and scenes here. For SQLite a second file keeps them out of
      // the grid; the one PostgreSQL database has to lose its tables first.
      Store(pg).db().script("DROP TABLE scene, device, pupil, pack, session, meta, schema_version");
      grid("PostgreSQL", pg);
    }
  } catch (const DbError& e) {
    fprintf(stderr, "bench_server: %s\n", e.what());
    return 1;
  }
  return 0;
}
