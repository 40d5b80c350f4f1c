// Songs whose rendered sound the audio tests pin by digest and the audio
// benchmark times: between them they use every waveform segment type,
// unison, octave layers, both filters, both LFOs and envelopes, the
// modulation matrix, noise and every audio effect unit.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/audio_effects.h"
#include "audio/instrument.h"
#include "audio/song.h"
#include "audio/synthesizer.h"

namespace valcor::pinned {

using Patch = std::array<float, InstrumentParameterCount>;

// A linear triangle at unity level, centred, 16 voices, no noise, filters or
// modulation.
inline Patch plainPatch() {
  Patch p{};
  p[1] = 0.5f;
  p[2] = 1.0f;
  p[3] = 0.5f;
  p[13] = 0.5f;
  p[14] = 1.0f;
  p[16] = 0.5f;
  p[18] = 1.0f;
  p[24] = 0.5f;
  p[25] = 0.5f;
  p[37] = 1.0f;
  p[98] = 0.5f;
  return p;
}

// Modulation slot k: source (0 none, 1 LFO 1, 2 LFO 2, 3 envelope 1, 4
// envelope 2), amount parameter, destination number.
inline void route(Patch& p, int k, int source, float amount, int destination) {
  p[size_t(68 + 3 * k)] = float(source) / 9.0f;
  p[size_t(69 + 3 * k)] = amount;
  p[size_t(70 + 3 * k)] = float(destination) / 25.0f;
}

inline void envelope(Patch& p, int which, float attack, float decay, float sustain, float release, float curve) {
  float* e = p.data() + 50 + 5 * which;
  e[0] = attack, e[1] = decay, e[2] = sustain, e[3] = release, e[4] = curve;
}

inline void lfo(Patch& p, int which, float rate, float depth, float shape, float keySync) {
  float* l = p.data() + 60 + 4 * which;
  l[0] = rate, l[1] = depth, l[2] = shape, l[3] = keySync;
}

struct Note {
  int32_t row, track, channel;
  int32_t note;  // note number, or -1 for a note-off
  int32_t instrument, velocity;
};

// A synthesizer without thread or output, its instruments, song, effect tree
// and the units the tree points at.
struct Rig {
  Rig() = default;
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  ~Rig() {
    synthesizer.setEffectTree(nullptr);
    synthesizer.setSong(nullptr);
  }

  void setPatches(const std::vector<Patch>& patches) {
    InstrumentBlock block;
    for (size_t s = 0; s < patches.size(); ++s) {
      block.slots[s] = new Instrument();
      for (int k = 0; k < InstrumentParameterCount; ++k) block.slots[s]->setParameter(k, patches[s][size_t(k)]);
    }
    synthesizer.setInstruments(block);
  }

  // One pattern per track, `rows` long, placed at row 0; playback starts.
  void setNotes(int32_t rows, const std::vector<Note>& notes) {
    song = std::make_unique<Song>();
    Pattern* patterns[SongTrackCount] = {};
    for (const Note& n : notes) {
      if (patterns[n.track] == nullptr) {
        patterns[n.track] = song->addPattern(rows, 32, -1);
        for (NoteCell& c : patterns[n.track]->cells) c = NoteCell{0, 255, 0, 0, 0, 0};
        song->addPlacement(patterns[n.track], 0, n.track);
      }
      NoteCell cell{n.note < 0 ? uint8_t(128) : uint8_t(n.note + 1), uint8_t(n.instrument), uint8_t(n.velocity), 0, 0, 0};
      patterns[n.track]->cell(n.channel, n.row) = cell;
    }
    synthesizer.setSong(song.get());
    synthesizer.start(0.0f);
  }

  template <class Unit>
  Unit& unit(std::initializer_list<float> values) {
    Unit* u = new Unit();
    std::vector<float> v(values);
    u->setParameters(v.data(), int32_t(v.size()));
    units.emplace_back(u);
    return *u;
  }

  static AudioNode* leaf(int32_t source, std::initializer_list<AudioEffectUnit*> effects = {}) {
    AudioNode* n = new AudioNode();
    n->source = source;
    for (AudioEffectUnit* e : effects) n->units.append(e);
    return n;
  }
  static AudioNode* group(std::initializer_list<AudioNode*> children, std::initializer_list<AudioEffectUnit*> effects) {
    AudioNode* n = new AudioNode();
    for (AudioNode* c : children) n->children.append(c);
    for (AudioEffectUnit* e : effects) n->units.append(e);
    return n;
  }
  void setTree(AudioNode* root) {
    tree.reset(root);
    synthesizer.setEffectTree(root);
  }

  std::vector<std::unique_ptr<AudioEffectUnit>> units;
  std::unique_ptr<AudioNode> tree;
  std::unique_ptr<Song> song;
  Synthesizer synthesizer{nullptr, false};
};

// 16 instruments, 8 held voices each, unison 4 and 3 octave layers of a
// three-point spline wave, both filters and envelope 1 on the level (no
// noise); a mixer over all 16 into a reverb and a delay.
inline void denseSong(Rig& rig) {
  std::vector<Patch> patches;
  for (int s = 0; s < 16; ++s) {
    Patch p{};
    p[0] = 0.34f;
    p[1] = 0.25f;
    p[2] = 1.0f;
    p[3] = 1.0f;
    p[4] = 0.67f;
    p[5] = 0.0f;
    p[6] = 1.0f;
    p[13] = 1.0f;
    p[14] = 0.8f;
    p[16] = 0.3f + 0.025f * float(s);
    p[17] = 0.3f;
    p[18] = 1.0f;
    p[19] = 0.2f;  // unison 4
    p[20] = 0.4f;
    p[21] = 0.4f;  // 3 layers
    p[23] = 0.1f;
    p[24] = 0.5f;
    p[25] = 0.5f;
    p[36] = 0.5f;
    p[37] = 0.2f;
    p[38] = 1.0f;
    p[39] = 0.6f;
    p[40] = 0.3f;
    p[41] = 1.0f;
    p[42] = 0.1f;
    p[43] = 0.2f;
    envelope(p, 0, 0.2f, 0.5f, 0.7f, 0.5f, 1.0f);
    route(p, 0, 3, 0.55f, 9);
    p[98] = 0.2f;
    patches.push_back(p);
  }
  rig.setPatches(patches);
  std::vector<Note> notes;
  for (int s = 0; s < 16; ++s)
    for (int v = 0; v < 8; ++v) notes.push_back({0, s, v, 36 + s + 3 * v, s, 100});  // C2 ... C5
  rig.setNotes(1, notes);
  std::vector<AudioNode*> leaves;
  AudioNode* mixer = Rig::group({}, {&rig.unit<ReverbUnit>({0.5f, 0.5f, 0.3f, 0.75f}),
                                     &rig.unit<DelayUnit>({0.3f, 0.35f, 0.4f})});
  for (int s = 0; s < 16; ++s) mixer->children.append(Rig::leaf(s));
  rig.setTree(mixer);
}

// 8 instruments, 4 held voices each, unison 1, one layer, filter A only,
// envelope 1 on the level; a mixer over all 8 into a reverb.
inline void typicalSong(Rig& rig) {
  std::vector<Patch> patches;
  for (int s = 0; s < 8; ++s) {
    Patch p = plainPatch();
    p[0] = 0.34f;  // two interior points, one linear and two spline segments
    p[1] = 0.3f;
    p[2] = 0.9f;
    p[3] = 0.5f;
    p[4] = 0.6f;
    p[5] = 0.2f;
    p[6] = 1.0f;
    p[13] = 1.0f;
    p[14] = 0.7f;
    p[16] = 0.2f + 0.08f * float(s);
    p[23] = 0.02f;
    p[38] = 1.0f;
    p[39] = 0.4f + 0.04f * float(s);
    p[40] = 0.4f;
    envelope(p, 0, 0.1f, 0.5f, 0.6f, 0.4f, 1.0f);
    route(p, 0, 3, 0.55f, 9);
    p[98] = 0.3f;
    patches.push_back(p);
  }
  rig.setPatches(patches);
  std::vector<Note> notes;
  for (int s = 0; s < 8; ++s)
    for (int v = 0; v < 4; ++v) notes.push_back({0, s, v, 40 + 2 * s + 5 * v, s, 90 + v});
  rig.setNotes(1, notes);
  AudioNode* mixer = Rig::group({}, {&rig.unit<ReverbUnit>({0.6f, 0.4f, 0.25f, 0.75f})});
  for (int s = 0; s < 8; ++s) mixer->children.append(Rig::leaf(s));
  rig.setTree(mixer);
}

// Five patches heard dry, with notes starting, ending and stealing voices
// over eight rows: every segment type, unison with spread and detune, six
// octave layers over five unison voices (states used twice), random pitch,
// drive and offset, fixed frequency, filtered and plain noise, both filters,
// both LFOs in every shape and sync mode, both envelopes on levels, cutoffs,
// resonance and each other's decay, breakpoint and pan modulation.
inline void patchSong(Rig& rig) {
  std::vector<Patch> patches;
  {
    Patch p = plainPatch();  // four points: step, linear, spline, linear, spline
    p[0] = 1.0f;
    const float points[4][3] = {{0.2f, 0.9f, 0.0f}, {0.3f, 0.1f, 0.5f}, {0.4f, 0.7f, 1.0f}, {0.5f, 0.3f, 0.5f}};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) p[size_t(1 + 3 * i + j)] = points[i][j];
    p[13] = 1.0f;
    p[16] = 0.2f;
    p[17] = 0.5f;
    p[19] = 0.14f;  // unison 3
    p[20] = 0.6f;
    p[23] = 0.05f;
    p[25] = 0.6f;
    p[26] = 0.5f;
    p[38] = 1.0f;
    p[39] = 0.5f;
    p[40] = 0.7f;
    lfo(p, 0, 0.3f, 0.8f, 0.1f, 1.0f);
    envelope(p, 0, 0.3f, 0.4f, 0.5f, 0.3f, 0.7f);
    route(p, 0, 1, 0.55f, 1);  // LFO 1 on breakpoint 1 x
    route(p, 1, 3, 0.55f, 9);
    route(p, 2, 1, 0.54f, 4);  // and on breakpoint 2 y
    patches.push_back(p);
  }
  {
    Patch p = plainPatch();  // steps only; six layers over five unison voices
    p[0] = 0.34f;
    p[1] = 0.3f, p[2] = 0.8f, p[3] = 0.0f;
    p[4] = 0.5f, p[5] = 0.1f, p[6] = 0.0f;
    p[13] = 0.0f;
    p[14] = 0.6f;
    p[18] = 0.0f;  // one voice: every note steals it
    p[19] = 0.27f;
    p[20] = 0.3f;
    p[21] = 1.0f;
    p[24] = 0.25f;
    p[41] = 1.0f;
    p[42] = 0.2f;
    p[43] = 0.5f;
    lfo(p, 1, 0.5f, 0.6f, 0.5f, 0.0f);
    envelope(p, 0, 0.1f, 0.6f, 0.4f, 0.4f, 1.0f);
    envelope(p, 1, 0.4f, 0.3f, 0.2f, 0.5f, 2.0f);
    route(p, 0, 3, 0.55f, 9);
    route(p, 1, 2, 0.56f, 11);  // LFO 2 on pan ...
    route(p, 2, 2, 0.55f, 18);  // ... and filter B cutoff
    route(p, 3, 4, 0.57f, 24);  // envelope 2 on envelope 1's decay
    route(p, 4, 4, 0.55f, 13);  // and on the unison spread
    patches.push_back(p);
  }
  {
    Patch p = plainPatch();  // fixed frequency, filtered noise, no envelope
    p[15] = 0.5f;
    p[16] = 1.0f;
    p[23] = 0.2f;
    p[35] = 0.5f;
    p[36] = 0.4f;
    p[37] = 0.3f;
    lfo(p, 0, 0.4f, 1.0f, 0.9f, 0.0f);
    route(p, 0, 1, 0.58f, 15);  // a rising ramp on the noise level
    route(p, 1, 1, 0.55f, 10);  // and on the fixed frequency
    patches.push_back(p);
  }
  {
    Patch p = plainPatch();  // plain noise only, through both filters
    p[14] = 0.0f;
    p[35] = 0.3f;
    p[37] = 1.0f;
    p[38] = 1.0f;
    p[39] = 0.5f;
    p[40] = 0.8f;
    p[41] = 1.0f;
    p[42] = 0.15f;
    p[43] = 0.1f;
    envelope(p, 0, 0.2f, 0.5f, 0.3f, 0.3f, 0.5f);
    envelope(p, 1, 0.6f, 0.2f, 0.5f, 0.6f, 1.5f);
    route(p, 0, 3, 0.57f, 16);
    route(p, 1, 4, 0.55f, 17);
    route(p, 2, 3, 0.55f, 15);
    route(p, 3, 4, 0.56f, 25);
    patches.push_back(p);
  }
  {
    Patch p = plainPatch();  // triangle on the left only, four voices, decaying to nothing
    p[16] = 0.0f;
    p[18] = 0.2f;
    p[21] = 0.2f;
    lfo(p, 1, 0.2f, 0.5f, 0.7f, 1.0f);
    envelope(p, 0, 0.0f, 0.3f, 0.0f, 0.2f, 1.0f);
    route(p, 0, 3, 0.55f, 9);
    route(p, 1, 2, 0.53f, 14);  // a falling ramp on the drive
    patches.push_back(p);
  }
  rig.setPatches(patches);
  rig.setNotes(8, {
                      {0, 0, 0, 60, 0, 127}, {0, 0, 1, 67, 0, 80},  {0, 1, 0, 48, 1, 100}, {0, 2, 0, 0, 2, 110},
                      {0, 3, 0, 0, 3, 120},  {0, 4, 0, 72, 4, 60},  {1, 4, 1, 76, 4, 90},  {2, 4, 2, 79, 4, 128},
                      {2, 1, 0, 55, 1, 90},  {3, 0, 0, -1, 0, 0},   {3, 4, 3, 84, 4, 70},  {4, 2, 0, -1, 2, 0},
                      {4, 1, 0, 43, 1, 127}, {4, 4, 4, 88, 4, 100}, {5, 0, 1, -1, 0, 0},   {5, 3, 0, -1, 3, 0},
                      {6, 0, 0, 62, 0, 100}, {6, 1, 0, -1, 1, 0},   {7, 2, 0, 5, 2, 100},
                  });
}

// Six plain patches at different pitches: a gain, a shaper and a flanger on
// three leaves, a low-pass and a high-pass filter on a nested mixer of two,
// all summed into a reverb and a delay, and the sixth instrument dry.
inline void effectSong(Rig& rig) {
  std::vector<Patch> patches;
  for (int s = 0; s < 6; ++s) {
    Patch p = plainPatch();
    p[14] = 0.6f + 0.05f * float(s);
    p[16] = 0.1f + 0.15f * float(s);
    p[19] = s % 2 == 0 ? 0.07f : 0.0f;  // unison 2 on every other
    p[20] = 0.5f;
    p[35] = s == 2 ? 0.2f : 0.0f;
    p[98] = 0.15f;
    envelope(p, 0, 0.1f, 0.4f, 0.6f, 0.3f, 1.0f);
    route(p, 0, 3, 0.55f, 9);
    patches.push_back(p);
  }
  rig.setPatches(patches);
  rig.setNotes(8, {{0, 0, 0, 57, 0, 100}, {0, 1, 0, 64, 1, 100}, {0, 2, 0, 45, 2, 100}, {0, 3, 0, 69, 3, 100},
                   {0, 4, 0, 52, 4, 100}, {0, 5, 0, 60, 5, 100}, {4, 0, 0, -1, 0, 0},   {4, 1, 0, 62, 1, 127},
                   {5, 2, 0, -1, 2, 0},   {6, 3, 0, 81, 3, 90}});
  AudioNode* filters = Rig::group({Rig::leaf(3, {&rig.unit<FilterUnit>({0.0f, 0.4f, 0.6f})}),
                                   Rig::leaf(4, {&rig.unit<FilterUnit>({0.5f, 0.3f, 0.3f})})},
                                  {});
  rig.setTree(Rig::group({Rig::leaf(0, {&rig.unit<GainUnit>({0.7f})}),
                          Rig::leaf(1, {&rig.unit<ShaperUnit>({0.4f})}),
                          Rig::leaf(2, {&rig.unit<FlangerUnit>({0.3f, 0.5f, 0.6f, 0.4f})}), filters},
                         {&rig.unit<ReverbUnit>({0.7f, 0.3f, 0.4f, 0.5f}), &rig.unit<DelayUnit>({0.1f, 0.15f, 0.5f})}));
}

struct Digest {
  uint64_t pcm = 14695981039346656037ull;
  uint64_t mix = 14695981039346656037ull;
};

inline void addBytes(uint64_t& h, const void* data, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
}

// FNV-1a of the 16-bit blocks and of the float mix (zero of either sign
// counts as +0: the sign of a silent sample reaches no output).
inline Digest renderDigest(Rig& rig, int32_t blocks) {
  Digest d;
  for (int32_t b = 0; b < blocks; ++b) {
    rig.synthesizer.renderBlocks(1);
    addBytes(d.pcm, rig.synthesizer.pcmBlock(), BlockBytes);
    for (int c = 0; c < 2; ++c) {
      for (int32_t k = 0; k < BlockFrames; ++k) {
        float v = rig.synthesizer.mixBuffer(c)[k];
        if (v == 0.0f) v = 0.0f;
        addBytes(d.mix, &v, sizeof(v));
      }
    }
  }
  return d;
}

}  // namespace valcor::pinned
