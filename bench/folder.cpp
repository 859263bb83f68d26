// bench_folder DIR: makes DIR a small playable folder with no sounds, from the test fixture.
// bench/run uses it while there is no content/ to measure with.
#include "fixture.h"

#include <boost/filesystem.hpp>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bench_folder DIR\n");
    return 2;
  }
  TempDir made;
  playableFolder(made, {{"butterfly", "cat", "dog"}, {"sun", "moon", "star"}, {"apple", "pear", "plum"}},
                 {"magic", "wizard"});
  // The fixture removes its folder at the end; moving it away first keeps it.
  boost::filesystem::rename(made.path(), argv[1]);
  return 0;
}
