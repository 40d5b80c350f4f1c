// `valcor join`: puts the parts of a render made in chunks back together
// without encoding the pictures again. Video parts (each starting with a key
// frame, as every render does) are joined by ffmpeg's concat demuxer with the
// streams copied, and the sound of the whole span, from one WAV file, is
// encoded once into the result. WAV parts are joined sample for sample.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace valcor {

struct JoinOptions {
  std::string output;
  std::vector<std::string> parts;
  std::string wavFile;  // video only: the sound of the whole span
};

// Exit code: 0, or 1 with a one-line reason on err.
int runJoin(const JoinOptions& options, std::ostream& out, std::ostream& err);

}  // namespace valcor
