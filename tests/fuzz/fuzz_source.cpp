// libFuzzer entry point; the body is valcor::fuzz::runSource (fuzz_support.h).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool prepared = (valcor::fuzz::prepare(), true);
  (void)prepared;
  valcor::fuzz::runSource(data, size);
  return 0;
}
