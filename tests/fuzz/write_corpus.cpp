// Writes the seed corpora of the fuzz targets: one small project block per
// registered operator type (with inputs of its category, its links filled,
// and a variant with an animated parameter), the same types played by two
// overlapping entries that share them, a few small productions, songs made
// by SongWriter and a few expression programs. Run by `make fuzz-corpus`;
// the output is checked in.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/song.h"
#include "audio/support.h"
#include "author/compiler.h"
#include "ops/operator.h"
#include "ops/registry.h"
#include "ops/writer.h"
#include "shell/startup.h"

namespace valcor {
namespace {

// An ofstream does not create folders, so the target folder must already exist. The result is
// false when opening or writing fails, and run() counts only the true ones.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// A cheap producer of each category, to feed the operator under test.
ProjectRecord producerOf(int32_t category) {
  switch (category) {
    case CategoryBitmap:
      return ProjectRecord(1).set(0, ProjectValue::ofInt(4)).set(1, ProjectValue::ofInt(4));
    case CategoryMesh:
      return ProjectRecord(35).set(0, ProjectValue::ofInts({6, 4, 0, 0}));
    case CategoryPath:
      return ProjectRecord(146).set(2, ProjectValue::ofFloat(0.5f));
    case CategoryAudioEffect:
      return ProjectRecord(167);
    // Type 0 stands for having no producer: run() tests for it and then leaves the record without
    // inputs.
    default:
      return ProjectRecord(0);
  }
}

// Patterns are 16 rows long and placed end to end, with the last placement argument alternating
// between 0 and 1. Even channels play instrument 0 and odd ones instrument 3, the two added before
// the loop. For example, channel 2 of pattern 1 gets note 60 + 4 * 2 + 1 = 69 at row 0 and its
// note-off at row 8.
std::vector<uint8_t> songBytes(int patterns, int channels) {
  SongWriter song;
  song.setName("seed");
  song.addInstrument(0, test::plainPatchBytes());
  song.addInstrument(3, test::plainPatchBytes());
  for (int p = 0; p < patterns; ++p) {
    int pattern = song.addPattern(16, channels);
    for (int c = 0; c < channels; ++c) {
      song.setNote(pattern, c, 0, 60 + 4 * c + p, c % 2 == 0 ? 0 : 3, 100);
      song.setNoteOff(pattern, c, 8);
    }
    song.addPlacement(pattern, 16 * p, p % 2);
  }
  std::vector<uint8_t> bytes;
  song.write(bytes);
  return bytes;
}

// A record of `type` with two inputs of the kind it reads and every link
// naming operator 2 (the first under the root).
ProjectRecord probeRecord(const Operator& probe, int32_t type) {
  ProjectRecord record(type);
  ProjectRecord producer = producerOf(probe.category());
  if (producer.typeId != 0) record.input(producer).input(std::move(producer));
  for (uint32_t i = 0; i < probe.parameterCount(); ++i)
    if (probe.parameter(i)->type == ParameterType::Link) record.link(i, 2);
  return record;
}

// A record of `type` made visible: an effect as it is, a model in a scene,
// a mesh in a model in a scene; null type (0) for a category entries cannot
// show that way.
ProjectRecord shownBy(int32_t category, ProjectRecord record) {
  switch (category) {
    case CategoryEffect:
      return record;
    case CategoryModel:
      return ProjectRecord(120).input(std::move(record));
    case CategoryMesh:
      return ProjectRecord(120).input(ProjectRecord(71).input(std::move(record)));
    default:
      return ProjectRecord(0);
  }
}

// Small productions where one operator is shown by two overlapping entries.
const char* const SharedSources[][2] = {
    {"shared_chain",
     "key = ScalarKey { value: 2 }\n"
     "chain = ColorEffect(SceneEffect(MeshModel(SphereMesh))) { gain: path(@key) }\n"
     "project = SequencerOperator(EffectEntry(@chain) { start: 1 }, EffectEntry(@chain))\n"},
    {"shared_bitmap",
     "tex = FlatBitmap { widthExponent: 2 heightExponent: 2 fillColor: path(ColorKey { color: #a6b682ce }) }\n"
     "project = SequencerOperator(BitmapEntry(@tex) { start: 0.25 }, BitmapEntry(@tex))\n"},
    {"shared_model",
     "model = MeshModel(SphereMesh { radius: keys { 0s: 1, 10s: 2 } })\n"
     "project = SequencerOperator(EffectEntry(SceneEffect(TransformModel(@model))) { start: 1 },\n"
     "                            EffectEntry(SceneEffect(@model)))\n"},
    {"wide_bitmap",
     "wide = FlatBitmap { widthExponent: 16 heightExponent: 0 }\n"
     "view = SceneEffect(MeshModel(SphereMesh))\n"
     "project = SequencerOperator(BitmapEntry(@wide), EffectEntry(AmbientOcclusionEffect(@view) { noise: @wide }))\n"},
    {"repeated_particles",
     "project = SequencerOperator(EffectEntry(SceneEffect(RepeatModel(ParticleModel { rate: 100000 }) { count: 255 })))\n"},
};

int run(const std::string& directory) {
  startUp();
  OperatorRegistry& registry = OperatorRegistry::instance();
  int written = 0;
  auto writeProject = [&](const std::string& name, const ProjectRecord& root) {
    std::vector<uint8_t> block;
    std::string error;
    if (!ProjectWriter().write(root, block, &error)) {
      std::fprintf(stderr, "write_corpus: %s: %s\n", name.c_str(), error.c_str());
      return false;
    }
    written += writeFile(directory + "/project/" + name + ".vcb", block) ? 1 : 0;
    return true;
  };
  for (int32_t type : registry.typeIds()) {
    std::unique_ptr<Operator> probe(registry.create(type));
    if (probe == nullptr || type == 103) continue;
    const int32_t category = probe->category();
    ProjectRecord record = probeRecord(*probe, type);
    ProjectRecord root;
    if (category == CategoryAudioEffect) {
      root.set(4, ProjectValue::ofSong("seed", songBytes(1, 2)));
      root.link(5, record);
    } else {
      root.input(record);
    }
    const std::string name = registry.nameOf(type);
    if (!writeProject(name, root)) return 1;
    // The same with its first animatable parameter driven by a path.
    for (uint32_t i = 0; i < probe->parameterCount(); ++i) {
      ParameterType code = probe->parameter(i)->type;
      bool animatable = code == ParameterType::Integer || code == ParameterType::SmallInteger ||
                        (code >= ParameterType::Float && code <= ParameterType::Integer4);
      if (!animatable) continue;
      ProjectRecord path(144);
      path.input(ProjectRecord(146).set(0, ProjectValue::ofFloat(0.0f)).set(2, ProjectValue::ofFloat(0.25f)))
          .input(ProjectRecord(146).set(0, ProjectValue::ofFloat(1.0f)).set(2, ProjectValue::ofFloat(3.0f)));
      ProjectRecord animated = record;
      animated.animate(i, std::move(path));
      ProjectRecord animatedRoot;
      if (category == CategoryAudioEffect)
        animatedRoot.link(5, std::move(animated));
      else
        animatedRoot.input(std::move(animated));
      if (!writeProject(name + "_animated", animatedRoot)) return 1;
      break;
    }
  }
  // The playback seeds: each type shown by an entry from 0.25 and by one
  // from 0 that shares it (the cheap bitmap first under the root is what
  // every link names).
  int played = 0;
  auto writePlayback = [&](const std::string& name, const std::vector<uint8_t>& block) {
    played += writeFile(directory + "/playback/" + name + ".vcb", block) ? 1 : 0;
  };
  for (int32_t type : registry.typeIds()) {
    std::unique_ptr<Operator> probe(registry.create(type));
    if (probe == nullptr || type == 103) continue;
    const int32_t category = probe->category();
    ProjectRecord record = probeRecord(*probe, type);
    ProjectRecord root;
    root.input(producerOf(CategoryBitmap));
    const int32_t shownId = 4;
    if (category == CategoryBitmap) {
      root.input(ProjectRecord(131).set(0, ProjectValue::ofFloat(0.25f)).input(std::move(record)));
      root.input(ProjectRecord(131).input(shownId));
    } else if (category == CategorySequencerEntry) {
      root.input(std::move(record)).input(3);
    } else {
      ProjectRecord shown = shownBy(category, std::move(record));
      if (shown.typeId == 0) continue;
      root.input(ProjectRecord(130).set(0, ProjectValue::ofFloat(0.25f)).input(std::move(shown)));
      root.input(ProjectRecord(130).input(shownId));
    }
    std::vector<uint8_t> block;
    std::string error;
    if (!ProjectWriter().write(root, block, &error)) {
      std::fprintf(stderr, "write_corpus: playback %s: %s\n", registry.nameOf(type), error.c_str());
      return 1;
    }
    writePlayback(registry.nameOf(type), block);
  }
  for (const auto& source : SharedSources) {
    CompileResult compiled = compileSourceText(source[1], std::string(source[0]) + ".valcor");
    if (!compiled.ok) {
      std::fprintf(stderr, "write_corpus: %s does not compile\n", source[0]);
      return 1;
    }
    writePlayback(source[0], compiled.block);
  }
  written += played;

  // A project whose sequencer carries a song and links an effect chain.
  ProjectRecord chain(162);
  chain.input(ProjectRecord(166).input(ProjectRecord(167)).input(ProjectRecord(167).set(0, ProjectValue::ofInt(3))));
  ProjectRecord root;
  root.set(1, ProjectValue::ofText("Seed")).set(4, ProjectValue::ofSong("seed", songBytes(3, 3))).link(5, chain);
  if (!writeProject("SongAndEffects", root)) return 1;

  for (int patterns : {1, 4}) {
    for (int channels : {1, 3}) {
      std::string name = "song_" + std::to_string(patterns) + "x" + std::to_string(channels);
      written += writeFile(directory + "/song/" + name + ".song", songBytes(patterns, channels)) ? 1 : 0;
    }
  }

  auto f = [](float v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    return std::vector<uint8_t>{b[0], b[1], b[2], b[3]};
  };
  auto join = [](std::initializer_list<std::vector<uint8_t>> pieces) {
    std::vector<uint8_t> out;
    for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<uint8_t> out0 = {0x14, 0x80, 0x00};
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> programs = {
      {"time", {0x14, 0xC0, 0x00}},
      {"move", join({{0x8F, 0x80, 0x40}, f(2), out0})},
      {"swizzle", join({{0x8F, 0xA0, 0x55, 0xC0}, out0})},
      {"step", join({{0x0F, 0x80, 0xC1}, out0})},
      {"arithmetic", join({{0x8F, 0xA0, 0x00, 0x40}, f(1), {0x00, 0x80, 0x40}, f(2), {0x03, 0x80, 0x40}, f(3),
                           {0x08, 0x80, 0x40}, f(2), out0})},
      {"inputs", join({{0x0F, 0xFF, 0x40}, f(5), {0x14, 0xFF, 0x00}})},
  };
  for (const auto& [name, bytes] : programs)
    written += writeFile(directory + "/expression/" + name + ".bin", bytes) ? 1 : 0;
  std::printf("write_corpus: %d files in %s\n", written, directory.c_str());
  return 0;
}

}  // namespace
}  // namespace valcor

// Exit code 2 means wrong arguments, and 1 a project the writer refused.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_corpus DIRECTORY (with project/, song/ and expression/ in it)\n");
    return 2;
  }
  return valcor::run(argv[1]);
}
