// libFuzzer entry point; the body is valcor::fuzz::runPlayback (fuzz_playback.h).
#include "fuzz_playback.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool prepared = (valcor::fuzz::prepare(), true);
  (void)prepared;
  valcor::fuzz::runPlayback(data, size);
  return 0;
}
