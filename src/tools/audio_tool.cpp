/*
 * Renders a project's song to a WAV file and registers the command that asks for it. runAudio
 * loads the project into the global operator graph, takes the song and the effect tree from the
 * root operator, and has the program's synthesizer play into a file output. The synthesizer is
 * shared by the whole program, so the song and the tree are detached from it before the graph is
 * destroyed. Instruments are silenced after loading and before the first sample is rendered.
 */
#include "tools/audio_tool.h"

#include <CLI/CLI.hpp>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

#include "audio/audio_effects.h"
#include "audio/instrument.h"
#include "audio/song.h"
#include "audio/sound_output.h"
#include "audio/synthesizer.h"
#include "ops/loader.h"
#include "ops/registry.h"
#include "runtime/runtime.h"
#include "tools/commands.h"
#include "tools/project_file.h"
#include "tools/wav_file.h"

namespace valcor {

namespace {

// Positions among the root operator's parameters. runAudio checks the type at the song position
// and asks for an audio effect at the tree position, so a change to the root's layout must be
// followed here.
constexpr int32_t SongParameter = 4;
constexpr int32_t EffectTreeParameter = 5;
// The instrument parameter that scales its output (0 is silent).
constexpr int32_t InstrumentLevelParameter = 98;

// The tool reports a rejected song itself, as one line with the file name.

int fail(std::ostream& err, const std::string& message) {
  err << "valcor: " << message << "\n";
  // Returning the exit code lets a caller report and leave in one statement.
  return 1;
}

// An instrument left out by --solo or named by --mute plays at level 0.
void silenceInstruments(Synthesizer& synthesizer, const std::vector<int32_t>& solo, const std::vector<int32_t>& mute) {
  for (int32_t slot = 0; slot < InstrumentSlotCount; ++slot) {
    Instrument* instrument = synthesizer.instrument(slot);
    if (instrument == nullptr) continue;
    // An empty solo list lets every instrument through, and mute wins over solo: with solo 2,3 and
    // mute 3 only slot 2 keeps its level.
    bool soloed = solo.empty() || std::find(solo.begin(), solo.end(), slot) != solo.end();
    bool muted = std::find(mute.begin(), mute.end(), slot) != mute.end();
    if (!soloed || muted) instrument->setParameter(InstrumentLevelParameter, 0.0f);
  }
}

}  // namespace

int runAudio(const std::string& path, const std::string& outputPath, double seconds, std::ostream& err,
             const std::vector<int32_t>& solo, const std::vector<int32_t>& mute) {
  // A negative length passes, as it asks for the whole song. NaN passes too, since each comparison
  // with it is false, and is caught by the next check.
  if (seconds >= 0.0 && !(seconds > 0.0 && seconds <= MaximumAudioSeconds))
    return fail(err, "--seconds must be above 0 and at most " + std::to_string(int(MaximumAudioSeconds)));
  if (std::isnan(seconds)) return fail(err, "--seconds must be a number");

  if (!loadProjectFile(path, err)) return 1;
  // Declared after the load and before the rendering objects, so every later return destroys the
  // graph, and does so after those objects are gone.
  struct GraphCleanup {
    ~GraphCleanup() { destroyAll(); }
  } cleanup;

  Operator* root = rootOperator();
  const OperatorParameter* songName = root != nullptr ? root->parameter(SongParameter) : nullptr;
  if (songName == nullptr || songName->type != ParameterType::SongData)
    return fail(err, path + ": the root operator has no song parameter");
  Song* song = findSong(songName->asText());
  if (song == nullptr) return fail(err, path + ": the project has no song named \"" + songName->asText() + "\"");
  Operator* tree = root->linkTarget(EffectTreeParameter, CategoryAudioEffect);

  if (seconds < 0.0) {
    // The decay time leaves room for notes and effects to ring out after the last position: a song
    // of 90 s renders 92 s. The limit applies to the sum.
    seconds = double(song->timeAt(song->songLength())) + AudioDecaySeconds;
    if (seconds > MaximumAudioSeconds) {
      err << "valcor: warning: " << path << ": the song lasts " << seconds << " s; rendering the first "
          << MaximumAudioSeconds << " s\n";
      seconds = MaximumAudioSeconds;
    }
  }
  // Rounded to whole sample frames: at 44100 Hz, 2.5 s are 110250 frames.
  sf_count_t frames = sf_count_t(std::nearbyint(seconds * OutputSampleRate));

  std::string error;
  WavFile wav;
  if (!wav.open(outputPath, error)) return fail(err, error);
  SNDFILE* file = wav.sound();

  Synthesizer& synthesizer = programSynthesizer();
  silenceInstruments(synthesizer, solo, mute);
  WavFileOutput output(file, frames);
  synthesizer.setOutput(&output);
  synthesizer.setSong(song);
  // The sequencer's start-up evaluation hands over the tree, then every
  // frame evaluates it again at the frame's time (animated effects).
  if (tree != nullptr) {
    tree->process(nullptr, 0.0f, nullptr, nullptr);
    synthesizer.setEffectTree(static_cast<const AudioNode*>(tree->result()));
  }
  renderSongFromStart(synthesizer, tree, 30, 1, output);
  // The tree's node and the song must not stay with the synthesizer, which lives on after the
  // cleanup has destroyed the graph.
  synthesizer.setEffectTree(nullptr);
  synthesizer.setSong(nullptr);
  if (output.failed()) return fail(err, "cannot write " + outputPath);
  // Closing can fail after all samples were accepted, so success is reported only after it; an
  // empty reason gets the general message.
  if (!wav.close(error)) return fail(err, error.empty() ? "cannot write " + outputPath : error);
  return 0;
}

void addAudioCommand(CLI::App& app, std::vector<Command>& commands) {
  // Parsing fills these values after this function has returned, and the command reads them later
  // still. The lambda's shared copies keep them alive until then.
  auto file = std::make_shared<std::string>();
  auto output = std::make_shared<std::string>();
  auto seconds = std::make_shared<double>(-1.0);
  CLI::App* audio = app.add_subcommand("audio", "Render a project's song to a 44100 Hz 16-bit stereo WAV file");
  audio->add_option("FILE", *file, "project block or source (default: the built-in production)");
  audio->add_option("-o,--output", *output, "WAV file to write")->required();
  audio->add_option("--seconds", *seconds, "length in seconds (default: the song plus 2 s of decay)");
  auto solo = std::make_shared<std::vector<std::string>>();
  auto mute = std::make_shared<std::vector<std::string>>();
  audio->add_option("--solo", *solo, "play only these instruments (slots, or names in a source; repeat or use commas)")
      ->delimiter(',');
  audio->add_option("--mute", *mute, "leave out these instruments (slots, or names in a source)")->delimiter(',');
  commands.push_back(Command{audio, [file, output, seconds, solo, mute] {
                               std::vector<int32_t> soloSlots, muteSlots;
                               // Names are resolved when the command runs, because --solo may
                               // stand before FILE on the command line and a name means something
                               // only within its project. One unresolved name ends the command
                               // before anything is rendered.
                               for (auto [names, slots] : {std::pair{solo, &soloSlots}, std::pair{mute, &muteSlots}})
                                 for (const std::string& name : *names) {
                                   int32_t slot = resolveInstrumentArgument(*file, name, std::cerr);
                                   if (slot < 0) return 1;
                                   slots->push_back(slot);
                                 }
                               return runAudio(*file, *output, *seconds, std::cerr, soloSlots, muteSlots);
                             }});
}

}  // namespace valcor
