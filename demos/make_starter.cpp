// Builds the starter production, the project block built into the program:
// a lit scene of spheres through a moving camera, a noise texture drifting
// over it, and a 32-second song. Run at
// build time; the block it writes is linked in as read-only data.
//   make_starter OUTPUT
#include <array>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <fstream>
#include <string>
#include <vector>

#include "audio/song.h"
#include "ops/writer.h"
#include "shell/startup.h"

namespace valcor {
namespace {

constexpr int32_t NoiseBitmapType = 2;
constexpr int32_t SphereMeshType = 35;
constexpr int32_t MeshModelType = 71;
constexpr int32_t TransformModelType = 72;
constexpr int32_t MergeModelType = 73;
constexpr int32_t LightModelType = 75;
constexpr int32_t RingModelType = 76;
constexpr int32_t SceneEffectType = 120;
constexpr int32_t EffectEntryType = 130;
constexpr int32_t BitmapEntryType = 131;
constexpr int32_t VectorKeyType = 141;
constexpr int32_t MergePathType = 144;
constexpr float Length = 32.0f;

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

ProjectRecord vectorKey(float time, std::array<float, 4> value) {
  return ProjectRecord(VectorKeyType).set(0, ProjectValue::ofFloat(time)).set(2, ProjectValue::ofFloats(value));
}

// A path in straight lines through (time, value) keys.
ProjectRecord linearPath(std::initializer_list<std::pair<float, std::array<float, 4>>> keys) {
  ProjectRecord path(MergePathType);
  for (const auto& [time, value] : keys) path.input(vectorKey(time, value));
  return path;
}

ProjectRecord sphere(int32_t around, int32_t up, float radius) {
  return ProjectRecord(SphereMeshType)
      .set(0, ProjectValue::ofInts({around, up, 0, 0}))
      .set(1, ProjectValue::ofFloat(radius));
}

// A large sphere ringed by six small ones, turning twice over the song, lit
// by one white light from the upper left.
ProjectRecord scene() {
  ProjectRecord ring(RingModelType);
  ring.set(0, ProjectValue::ofFloat(2.2f))
      .set(1, ProjectValue::ofInt(6))
      .input(ProjectRecord(MeshModelType).input(sphere(16, 8, 0.35f)));
  ProjectRecord group(MergeModelType);
  group.input(ProjectRecord(MeshModelType).input(sphere(32, 16, 1.2f))).input(std::move(ring));
  ProjectRecord turning(TransformModelType);
  turning.input(std::move(group))
      .set(1, ProjectValue::ofFloats({0.08f, 0.0f, 0.0f, 0.0f}))
      .animate(1, linearPath({{0.0f, {0.08f, 0.0f, 0.0f, 0.0f}}, {Length, {0.08f, 2.0f, 0.0f, 0.0f}}}));
  ProjectRecord light(LightModelType);
  light.set(0, ProjectValue::ofFloats({-4.0f, 5.0f, -6.0f, 0.0f}))
      .set(1, ProjectValue::ofFloat(40.0f))
      .set(2, ProjectValue::ofFloats({1.0f, 0.95f, 0.85f, 1.0f}))
      .set(3, ProjectValue::ofFloats({0.12f, 0.14f, 0.2f, 1.0f}))
      .set(4, ProjectValue::ofFloats({0.6f, 0.6f, 0.6f, 1.0f}));
  ProjectRecord all(MergeModelType);
  all.input(std::move(turning)).input(std::move(light));
  return all;
}

bool buildStarter(std::vector<uint8_t>& block, std::string& error) {
  std::vector<uint8_t> song;
  if (!writeSong(song, error)) return false;
  ProjectRecord root;
  root.set(0, ProjectValue::ofInt(1));  // 16:9
  root.set(1, ProjectValue::ofText("Valcor Starter"));
  root.set(4, ProjectValue::ofSong("starter", song));

  // Track 0: the scene through a camera that drifts closer.
  ProjectRecord camera(SceneEffectType);
  camera.set(1, ProjectValue::ofInt(1))  // 16:9, as the root
      .set(4, ProjectValue::ofFloats({0.0f, 1.5f, -8.0f, 0.0f}))
      .animate(4, linearPath({{0.0f, {0.0f, 1.5f, -9.0f, 0.0f}}, {Length, {0.0f, 2.5f, -6.0f, 0.0f}}}))
      .input(scene());
  ProjectRecord sceneEntry(EffectEntryType);
  sceneEntry.set(0, ProjectValue::ofFloat(0.0f)).set(1, ProjectValue::ofFloat(Length)).input(std::move(camera));
  root.input(std::move(sceneEntry));

  // Track 1: a noise texture added faintly over the scene, drifting sideways.
  ProjectRecord noise(NoiseBitmapType);
  noise.set(4, ProjectValue::ofFloat(1.2f))
      .set(6, ProjectValue::ofFloats({0.25f, 0.3f, 0.45f, 1.0f}))
      .set(7, ProjectValue::ofFloats({0.0f, 0.0f, 0.0f, 1.0f}));
  ProjectRecord texture(BitmapEntryType);
  texture.set(0, ProjectValue::ofFloat(0.0f))
      .set(1, ProjectValue::ofFloat(Length))
      .set(2, ProjectValue::ofInt(1))
      .set(5, ProjectValue::ofFloats({1.0f, 0.35f, 0.0f, 0.0f}))
      .set(9, ProjectValue::ofInt(0))
      .animate(7, linearPath({{0.0f, {0.0f, 0.0f, 0.0f, 0.0f}}, {Length, {1.0f, 0.25f, 0.0f, 0.0f}}}))
      .input(std::move(noise));
  root.input(std::move(texture));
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
