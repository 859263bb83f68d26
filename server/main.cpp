// spellpondervat-server: the class's server, and the same steps on the command line.
#include "app.h"
#include "packzip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Asking for help prints this on standard output and exits with 0; a command line that fits no
// form prints it on standard error and exits with 2.
const char* const usage =
    "usage: spellpondervat-server (--data DIR | --database postgresql://...) [--listen HOST:PORT] [--site DIR]\n"
    "       spellpondervat-server (--data DIR | --database URL) COMMAND\n"
    "commands:\n"
    "  pupil add NAME [--pictures P1,P2,P3]   a pupil, with an optional three-picture password\n"
    "  pupil key NAME                         prints a new key of the pupil's for a desktop (--key-file)\n"
    "  pack add FILE.zip|LIST.txt             a pack named as the file without its extension\n"
    "  assign PACK [--pupil NAME]             the class's pack, or one pupil's (\"\" takes it back)\n"
    "  export --csv FILE                      every scene row (FILE - : standard output)\n"
    "  erase --pupil NAME                     a pupil and every row of theirs\n"
    "  password                               the teacher's password, read from standard input\n"
    "Serves on 127.0.0.1:8080 unless --listen says otherwise.\n";

// Gives back 1 so that a caller can report and leave in one statement, return fail(...).
int fail(const std::string& why) {
  std::cerr << "spellpondervat-server: " << why << "\n";
  return 1;
}

// The pack tool beside this program: installed, both are in bin/; in the build tree a link
// stands there. No other place is looked into, so the program runs only what came with it.
std::string packTool() {
  // On Linux this link names the running executable, so the answer does not depend on the current
  // directory or on PATH. When it cannot be read the result is empty.
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : (self.parent_path() / "spellpondervat-pack").string();
}

// ok says whether the file could be opened, so an empty file (ok true, no bytes) differs from one
// that is missing.
std::string readAll(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Empty parts are kept: "a,,b" gives three, and the <= in the loop lets "a," give "a" and "". An
// empty string gives one empty part, not none.
std::vector<std::string> split(const std::string& s, char c) {
  std::vector<std::string> parts;
  size_t p = 0;
  while (p <= s.size()) {
    size_t e = s.find(c, p);
    if (e == std::string::npos) e = s.size();
    parts.push_back(s.substr(p, e - p));
    p = e + 1;
  }
  return parts;
}

// Returns the program's exit status. Each form is matched by its exact number of words as well as
// its keywords, so "pupil add NAME --pictures" without the list has four words, fits nothing and
// reaches the usage text at the end.
int command(Store& store, const std::vector<std::string>& a) {
  std::string why;
  const size_t n = a.size();
  if (n >= 3 && a[0] == "pupil" && a[1] == "add" && (n == 3 || (n == 5 && a[3] == "--pictures"))) {
    std::vector<std::string> pictures = n == 5 ? split(a[4], ',') : std::vector<std::string>();
    why = badName(a[2], "the name");
    for (const std::string& p : pictures)
      if (std::find(passwordPictures.begin(), passwordPictures.end(), p) == passwordPictures.end())
        why = "no such picture: " + p;
    // One reason is reported, that of the last check that failed, and nothing is stored before all
    // of them have passed.
    if (!pictures.empty() && pictures.size() != 3) why = "a picture password has three pictures";
    if (!why.empty()) return fail(why);
    if (!store.addPupil(a[2], pictures)) return fail("there is a pupil named " + a[2] + " already");
    return 0;
  }
  if (n == 3 && a[0] == "pupil" && a[1] == "key") {
    // A child with pictures cannot pick them on a desktop: the teacher hands the key out instead.
    if (!store.hasPupil(a[2])) return fail("there is no pupil named " + a[2]);
    std::cout << store.deviceKey(a[2]) << "\n";
    return 0;
  }
  if (n == 3 && a[0] == "pack" && a[1] == "add") {
    const fs::path file(a[2]);
    bool ok = false;
    const std::string bytes = readAll(a[2], ok);
    if (!ok) return fail(a[2] + ": cannot be read");
    // Only the last extension is cut off: "animals.v2.zip" becomes the pack "animals.v2". The
    // comparison below is case-sensitive, so ".ZIP" is refused.
    const std::string name = file.stem().string(), ext = file.extension().string();
    if (ext == ".zip"   ? packFromZip(store, name, bytes, why)
        : ext == ".txt" ? packFromWords(store, packTool(), name, bytes, why)
                        : (why = "a pack is added from a .zip or a .txt", false))
      return 0;
    return fail(a[2] + ": " + why);
  }
  if ((n == 2 || (n == 4 && a[2] == "--pupil")) && a[0] == "assign") {
    // An empty pupil stands for the whole class.
    if (!store.assign(a[1], n == 4 ? a[3] : "")) return fail("no such pack or pupil");
    return 0;
  }
  if (n == 3 && a[0] == "export" && a[1] == "--csv") {
    const std::string csv = scenesCsv(store);
    if (a[2] == "-") {
      std::cout << csv;
      return std::cout.flush() ? 0 : 1;
    }
    std::ofstream out(a[2], std::ios::binary);
    out << csv;
    // The flush comes before the status is chosen, since a full disk may show only when the
    // buffered rows are written out.
    return out.flush() ? 0 : fail(a[2] + ": cannot be written");
  }
  if (n == 3 && a[0] == "erase" && a[1] == "--pupil")
    return store.erasePupil(a[2]) ? 0 : fail("no pupil named " + a[2]);
  if (n == 1 && a[0] == "password") {
    std::string password;
    // The whole line is taken, spaces included. With no input the string stays empty and the
    // length check refuses it.
    std::getline(std::cin, password);
    if (password.size() < 8) return fail("the password needs 8 characters or more");
    store.setPassword(password);
    return 0;
  }
  std::cerr << usage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The class's data is for the server's user alone.
  umask(077);
  std::string data, database, listen = "127.0.0.1:8080", site;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "-h" || a == "--help") {
      std::cout << usage;
      return 0;
    }
    // These options count only before the first command word. In "--data d assign animals --pupil
    // Ann" the last four words all go to rest, for command to match; so does an unknown option.
    if ((a == "--data" || a == "--database" || a == "--listen" || a == "--site") && rest.empty()) {
      if (!hasValue) return fail(a + " needs a value");
      (a == "--data" ? data : a == "--database" ? database : a == "--listen" ? listen : site) = argv[++i];
    } else {
      rest.push_back(a);
    }
  }
  // True when both are given or neither is: exactly one place for the data must be named, and an
  // empty value counts as not given.
  if (data.empty() == database.empty()) {
    std::cerr << usage;
    return 2;
  }
  if (!data.empty()) {
    std::error_code ec;
    // A directory that exists already is no error here, so the same command line works at every
    // start.
    fs::create_directories(data, ec);
    if (ec) return fail(data + ": " + ec.message());
    database = (fs::path(data) / "class.sqlite").string();
  }
  try {
    Store store(database);
    if (!rest.empty()) return command(store, rest);
    // The last colon is the one before the port, as an IPv6 address has colons of its own.
    // "[::1]:8080" splits at index 5, and cutting the brackets leaves "::1", the form make_address
    // reads.
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos) return fail("--listen takes HOST:PORT");
    std::string host = listen.substr(0, colon);
    if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
    int port = 0;
    try {
      // stoi throws for text that is no number and for one too large for an int; -1 then fails the
      // range check below. Port 0 passes and lets the system choose.
      port = std::stoi(listen.substr(colon + 1));
    } catch (const std::exception&) {
      port = -1;
    }
    if (port < 0 || port > 65535) return fail("--listen takes HOST:PORT");
    AppConfig config{database, site, packTool(), ""};
    // The code is made anew at each start until a password is set; with one set, setupCode stays
    // empty.
    if (!store.hasPassword()) {
      config.setupCode = randomToken(4);
      std::cerr << "spellpondervat-server: no teacher's password yet: sign in at /teacher with the code "
                << config.setupCode << " to set it, or set it with the command 'password'\n";
    }
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 4; 8
    // hardware threads give 16.
    const int threads = static_cast<int>(std::max(4u, std::thread::hardware_concurrency() * 2));
    std::string why;
    // Blocks until a signal stops the server. Its sessions keep references to the handler and the
    // limit, and the temporaries made here live until serve has returned.
    if (!serve(host, static_cast<unsigned short>(port), threads, makeApp(config), bodyLimit, why)) return fail(why);
    return 0;
  } catch (const DbError& e) {
    return fail(e.what());
  }
}
