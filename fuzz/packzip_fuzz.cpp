// A pack's zip comes from a teacher's upload or a class server: readPack over any bytes never
// crashes, and a pack it takes is written and read back with the same files and words.
#include "fuzz_support.h"
#include "packzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PackFiles pack;
  std::string why;
  if (!readPack(std::string(reinterpret_cast<const char*>(data), size), pack, why)) {
    if (why.empty()) finding("a refused zip without a reason");
    return 0;
  }
  PackFiles again;
  if (!readPack(writePack(pack), again, why)) finding("a pack it took, written again, is refused: " + why);
  if (again.files != pack.files || again.words != pack.words) finding("a pack written and read again differs");
  return 0;
}
