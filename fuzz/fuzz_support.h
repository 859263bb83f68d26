// What the fuzz targets share: a private scratch folder per process and a loud way to fail.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <boost/filesystem.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

inline char* madeFolder = NULL;  // the scratch folder once it exists

// A finding: say what broke and abort, so libFuzzer keeps the input as a crash artifact.
[[noreturn]] inline void finding(const std::string& what) {
  fprintf(stderr, "FINDING: %s\n", what.c_str());
  fflush(stderr);
  if (madeFolder) {
    boost::system::error_code ec;
    boost::filesystem::remove_all(madeFolder, ec);
  }
  abort();
}

// A fresh folder under /tmp made on first use, removed when the process ends normally.
inline const char* scratchFolder() {
  static char folder[] = "/tmp/spellpondervat-fuzz-XXXXXX";
  static const bool made = [] {
    if (mkdtemp(folder) == NULL) finding("mkdtemp failed");
    madeFolder = folder;
    atexit([] {
      boost::system::error_code ec;
      boost::filesystem::remove_all(folder, ec);
    });
    return true;
  }();
  (void)made;
  return folder;
}

// Works in the scratch folder while alive; libFuzzer's own relative paths stay valid outside.
class InScratch {
 public:
  InScratch() : previous(open(".", O_RDONLY | O_DIRECTORY)) {
    if (previous < 0 || chdir(scratchFolder()) != 0) finding("cannot enter the scratch folder");
  }
  ~InScratch() {
    if (fchdir(previous) != 0) finding("cannot leave the scratch folder");
    close(previous);
  }
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;

 private:
  int previous;
};

// Replaces name in the scratch folder with exactly these bytes.
inline void writeScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = std::string(scratchFolder()) + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f == NULL) finding("cannot write " + path);
  if (size > 0 && fwrite(data, 1, size, f) != size) finding("short write to " + path);
  if (fclose(f) != 0) finding("cannot close " + path);
}

#endif
