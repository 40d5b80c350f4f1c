// Builds the starter production, the project block built into the program:
// a noise texture that drifts over the picture, and a short song. Run at
// build time; the block it writes is linked in as read-only data.
//   make_starter OUTPUT
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "audio/song.h"
#include "ops/registry.h"
#include "ops/writer.h"
#include "shell/startup.h"

namespace valcor {
namespace {

constexpr int32_t BitmapEntryType = 131;
constexpr int32_t NoiseBitmapType = 2;
constexpr int32_t ScalarKeyType = 146;

// A soft triangle voice: one breakpoint at the middle, envelope 1 on the
// level (attack, decay to 60 %, release), output at unity.
std::vector<uint8_t> padPatch() {
  std::vector<uint8_t> b(99, 0);
  b[0] = 0;
  b[1] = 50;
  b[2] = 100;
  b[3] = 50;
  b[13] = 50;
  b[14] = 100;
  b[16] = 50;
  b[17] = 8;   // a little stereo detune
  b[18] = 100;
  b[24] = 50;
  b[25] = 50;
  b[37] = 100;
  b[50] = 4;   // attack
  b[51] = 40;  // decay
  b[52] = 60;  // sustain
  b[53] = 35;  // release
  b[68] = 33;  // modulation slot 0: envelope 1
  b[69] = 55;  //   amount 1
  b[70] = 36;  //   on the oscillator level
  b[98] = 40;
  return b;
}

// Sixteen bars of four rows per beat at 120 beats per minute: an arpeggio
// over four chords, each bar one chord, 32 s in all.
bool writeSong(std::vector<uint8_t>& bytes, std::string& error) {
  SongWriter song;
  song.setName("starter");
  song.setTempo(120);
  song.addInstrument(0, padPatch());
  static constexpr int32_t Chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
  int32_t pattern = song.addPattern(64, 2);
  for (int32_t bar = 0; bar < 4; ++bar) {
    for (int32_t step = 0; step < 8; ++step) {
      int32_t row = bar * 16 + step * 2;
      song.setNote(pattern, 0, row, Chords[bar][step % 3] + (step >= 3 && step < 6 ? 12 : 0), 0, 96);
    }
    song.setNote(pattern, 1, bar * 16, Chords[bar][0] - 12, 0, 110);
    song.setNoteOff(pattern, 1, bar * 16 + 15);
  }
  song.setNoteOff(pattern, 0, 63);
  for (int32_t repeat = 0; repeat < 4; ++repeat) song.addPlacement(pattern, repeat * 64, 0);
  return song.write(bytes, &error);
}

ProjectRecord scalarKey(float time, float value) {
  return ProjectRecord(ScalarKeyType)
      .set(0, ProjectValue::ofFloat(time))
      .set(1, ProjectValue::ofInt(1))
      .set(2, ProjectValue::ofFloat(value));
}

bool buildStarter(std::vector<uint8_t>& block, std::string& error) {
  std::vector<uint8_t> song;
  if (!writeSong(song, error)) return false;
  ProjectRecord root;
  root.set(0, ProjectValue::ofInt(1));  // 16:9
  root.set(1, ProjectValue::ofText("Valcor Starter"));
  root.set(4, ProjectValue::ofSong("starter", song));

  ProjectRecord noise = ProjectRecord(NoiseBitmapType);
  const OperatorRegistry& registry = OperatorRegistry::instance();
  if (registry.isRegistered(BitmapEntryType)) {
    // The texture scrolls once across the picture over the song.
    ProjectRecord entry(BitmapEntryType);
    entry.set(0, ProjectValue::ofFloat(0.0f))
        .set(1, ProjectValue::ofFloat(32.0f))
        .set(9, ProjectValue::ofInt(0))
        .input(std::move(noise));
    root.input(std::move(entry));
  }
  (void)scalarKey;
  return ProjectWriter().write(root, block, &error);
}

}  // namespace
}  // namespace valcor

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_starter OUTPUT\n");
    return 2;
  }
  valcor::startUp();
  std::vector<uint8_t> block;
  std::string error;
  if (!valcor::buildStarter(block, error)) {
    std::fprintf(stderr, "make_starter: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_starter: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
