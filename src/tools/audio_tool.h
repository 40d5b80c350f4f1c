// `valcor audio`: renders a project's song through its audio effect tree,
// without any graphics, into a 44100 Hz 16-bit stereo WAV file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace valcor {

inline constexpr double MaximumAudioSeconds = 3600.0;
inline constexpr double AudioDecaySeconds = 2.0;

// seconds < 0 asks for the song's length plus the decay time. With slots
// in solo only those instruments sound; those in mute never do. Returns the
// exit code: 0, or 1 with a one-line reason on err.
int runAudio(const std::string& path, const std::string& outputPath, double seconds, std::ostream& err,
             const std::vector<int32_t>& solo = {}, const std::vector<int32_t>& mute = {});

}  // namespace valcor
