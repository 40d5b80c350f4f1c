/*
 * Renders a production into a video, numbered PNG files, a WAV file or a mix of them. The command
 * collects its options and hands them to runRender, which checks them, opens a CaptureSession
 * (device, graph and generation), picks a span of frames on a grid anchored at time 0, writes the
 * sound, and then draws frame after frame into ffmpeg's pipe or the PNG writer. The order matters:
 * ffmpeg reads the finished WAV file, and the stepper is started after generation. Long steps poll
 * InterruptGuard, and unfinished files are listed so that an interrupted run can remove them.
 */
#include "tools/render_tool.h"

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "audio/audio_effects.h"
#include "audio/synthesizer.h"
#include "effects/gpu_session.h"
#include "gfx/gl_device.h"
#include "tools/gfx_tool.h"
#include "render/render_context.h"
#include "sequencer/sequencer_operator.h"
#include "runtime/runtime.h"
#include "tools/command_line.h"
#include "tools/child_process.h"
#include "tools/commands.h"
#include "tools/dump.h"
#include "tools/embedded_project.h"
#include "tools/frame_tool.h"
#include "tools/interruption.h"
#include "tools/output_file.h"
#include "tools/production.h"
#include "tools/png_frame_writer.h"
#include "tools/progress_bar.h"
#include "tools/project_file.h"
#include "tools/wav_file.h"



namespace valcor {

namespace {

constexpr int64_t MaximumRate = 1000;
constexpr double MaximumSpan = 24.0 * 3600.0;
// Far beyond any timeline, and frame numbers of it still fit easily.
constexpr double MaximumTime = 1e9;
constexpr int64_t MaximumChunks = 100000;
constexpr int32_t AudioEffectTreeParameter = 5;

int fail(std::ostream& err, const std::string& message) {
  err << "valcor: " << message << "\n";
  return 1;
}

bool parsePositive(const std::string& text, int64_t& value) {
  // Twelve digits fit int64_t with room to spare, so stoll cannot throw and callers can multiply
  // the result.
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::stoll(text);
  return value > 0;
}

// Renders the sound of the frames first ... first + frames - 1 of the frame
// grid into a WAV file: the song from its start, the part before the span
// dropped, so that chunks of one render join into its sound exactly.
bool renderSong(SequencerOperator& root, int64_t first, int64_t frames, const FrameRate& rate,
                const std::string& path, bool quiet, std::string& error) {
  ProgressBar bar("sound", quiet ? nullptr : stderr);
  WavFile wav;
  if (!wav.open(path, error)) return false;
  SNDFILE* file = wav.sound();
  Synthesizer& synthesizer = programSynthesizer();
  int64_t skip = soundFramesFor(first, rate);
  // The length is the difference of two rounded positions, not a rounded duration, so neighbouring
  // chunks meet without a gap or overlap. With 44100 samples a second and 24 fps, for example,
  // frame 1 starts at 1838 and frame 2 at 3675, giving lengths of 1838 and 1837.
  int64_t length = soundFramesFor(first + frames, rate) - skip;
  WavFileOutput output(file, length, skip);
  if (synthesizer.currentSong() != nullptr) {
    Operator* tree = root.linkTarget(AudioEffectTreeParameter, CategoryAudioEffect);
    double seconds = double(skip + length) / OutputSampleRate;
    bool complete = renderSongFromStart(synthesizer, tree, rate.numerator, rate.denominator, output,
                                        [&](int64_t done, int64_t total) {
                                          bar.update(done, total,
                                                     ProgressBar::clockText(seconds * double(done) / double(total)) +
                                                         " of " + ProgressBar::clockText(seconds));
                                          return !InterruptGuard::interrupted();
                                        });
    if (!complete) {
      error = "interrupted";
      return false;
    }
  }
  // A production without a song gets silence of the same length.
  output.padWithSilence();
  if (output.failed() || !wav.close(error)) {
    if (error.empty()) error = "cannot write " + path;
    return false;
  }
  return true;
}

std::string frameFileName(const std::string& dir, int64_t n) {
  // Six digits is a minimum, not a limit: 7 gives /frame000007.png, and 1234567 uses seven. The
  // buffer holds even a 20-character number.
  char name[32];
  std::snprintf(name, sizeof(name), "/frame%06lld.png", (long long)n);
  return dir + name;
}

// Only progress is overridden, so loadingFrame stays the empty default and generation draws no
// loading frames here.
class GenerationProgress : public LoadingObserver {
 public:
  explicit GenerationProgress(bool quiet) : bar("generating", quiet ? nullptr : stderr) {}
  void progress(int32_t done, int32_t total) override {
    bar.update(done, total, std::to_string(done) + "/" + std::to_string(total) + " operators");
  }
  ProgressBar bar;
};

}  // namespace

VideoEncoder::~VideoEncoder() {
  // The pipe is closed before the wait: ffmpeg reads until the end of its input, so waiting with
  // the pipe open could go on forever. After finish both fields are -1 and nothing happens.
  if (input >= 0) ::close(input);
  if (pid > 0) waitpid(pid, nullptr, 0);
}

// Builds the ffmpeg command line and starts it with its standard input on a pipe. Inputs are
// numbered in the order given, so the raw pictures are input 0 and the WAV file is input 1, which
// the -map options refer to. Without a WAV file the video has no sound track.
bool VideoEncoder::start(const std::string& program, const RenderOptions& o, const std::string& video,
                         const std::string& wav, const std::string& log, std::string& error) {
  // -y answers the overwrite question, which nobody could answer while standard input carries
  // pixels. Raw video has no header, so pixel format, size and rate must be stated ahead of -i.
  std::vector<std::string> args = {program, "-hide_banner", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                                   "-s", std::to_string(o.width) + "x" + std::to_string(o.height), "-framerate",
                                   std::to_string(o.rate.numerator) + "/" + std::to_string(o.rate.denominator),
                                   "-i", "pipe:0"};
  if (!wav.empty()) args.insert(args.end(), {"-i", wav});
  args.insert(args.end(), {"-map", "0:v"});
  if (!wav.empty()) args.insert(args.end(), {"-map", "1:a", "-c:a", "aac", "-b:a", "192k"});
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", std::to_string(o.crf), "-pix_fmt",
                           "yuv420p", "-movflags", "+faststart", video});
  pid_t child = -1;
  if (!spawnLogged(args, log, &input, child, error)) return false;
  pid = child;
  return true;
}

bool VideoEncoder::write(const uint8_t* bytes, size_t length) {
    while (length > 0) {
      ssize_t n = ::write(input, bytes, length);
      // A signal that is not an interruption just retries the write. An interruption ends the loop
      // with false, which runRender tells from an ffmpeg failure by asking InterruptGuard first.
      if (n < 0 && errno == EINTR && !InterruptGuard::interrupted()) continue;
      if (n <= 0) return false;
      bytes += n;
      length -= size_t(n);
    }
    return true;
}

bool VideoEncoder::finish() {
  // Closing the pipe tells ffmpeg that the last frame has arrived; how the process ends then
  // decides the result. Call finish once per start, since pid is gone afterwards.
  if (input >= 0) ::close(input);
  input = -1;
  bool ok = waitSucceeded(pid);
  pid = -1;
  return ok;
}

// Everything a capture owns on the GPU, with the graph released in the
// shutdown order: after the session's caches, before its device.
struct CaptureSession::Parts {
  GpuSession gpu{GlBackend::Headless};
  GlGraphicsDevice& device = gpu.device();
  std::unique_ptr<Production> production = std::make_unique<Production>();

  ~Parts() {
    // Releasing the graph in a callback puts it inside close, while the device still exists. Left
    // to member destruction, it would run only after close had returned.
    gpu.close([this] { production.reset(); });
  }
};

CaptureSession::CaptureSession() : parts(std::make_unique<Parts>()) {}
// Defaulted here because unique_ptr needs the complete Parts to delete it.
CaptureSession::~CaptureSession() = default;

Production& CaptureSession::production() { return *parts->production; }
RenderContext* CaptureSession::context() const { return parts->gpu.context(); }

// Brings the session to the state after generation, so that frames can be drawn next. On failure
// an empty error means that the device has already given its reason, and the caller prints nothing
// more.
bool CaptureSession::open(const std::string& file, int32_t width, int32_t height, bool quiet, std::string& error,
                          std::vector<std::string>& warnings) {
  std::vector<uint8_t> fileBlock;
  // A source is compiled on the fly, before any device opens.
  std::ostringstream messages;
  if (!file.empty() && !readProjectBlock(file, fileBlock, messages)) {
    error = readErrorText(messages.str());
    return false;
  }
  // The compiler's warnings, in its own form.
  std::cerr << messages.str();
  // The device reports its own failure: the reason stays empty.
  if (!parts->device.init()) return false;
  if (!parts->device.open(width, height, 0, false, false, 0, nullptr)) return false;
  // The PNG writer and ffmpeg are told the requested size, so the pixels of a back buffer of
  // another size would be cut into wrong rows.
  if (parts->device.width() != width || parts->device.height() != height) {
    error = "the graphics device cannot make a " + std::to_string(width) + " x " + std::to_string(height) +
            " back buffer";
    return false;
  }
  if (!parts->gpu.prepare()) {
    error = "the shader table does not compile";
    return false;
  }
  EmbeddedBlock embedded = embeddedProject();
  bool loaded = file.empty() ? parts->production->load(embedded.bytes, embedded.length, error, warnings)
                             : parts->production->load(fileBlock.data(), fileBlock.size(), error, warnings);
  if (!loaded) {
    error = (file.empty() ? std::string("the built-in production") : file) + ": " + error;
    return false;
  }
  GenerationProgress progress(quiet);
  parts->production->generate(parts->gpu.context(), &progress);
  return true;
}

bool CaptureSession::renderFrame(float t, Array<uint8_t>& rgba, std::string& error) {
  if (!parts->device.beginFrame()) {
    error = "the graphics device was lost";
    return false;
  }
  parts->production->drawFrame(parts->gpu.context(), t);
  parts->device.endFrame();
  if (!parts->device.readBackBuffer(rgba)) {
    error = "the frame cannot be read back";
    return false;
  }
  return true;
}

// Puts the same bracket as renderFrame around a caller's own drawing; draw is called once, and not
// at all when the frame cannot begin.
bool CaptureSession::renderWith(const std::function<void(RenderContext*)>& draw, Array<uint8_t>& rgba,
                                std::string& error) {
  if (!parts->device.beginFrame()) {
    error = "the graphics device was lost";
    return false;
  }
  draw(parts->gpu.context());
  parts->device.endFrame();
  if (!parts->device.readBackBuffer(rgba)) {
    error = "the frame cannot be read back";
    return false;
  }
  return true;
}

// Needs Production::startStepping first. finished may be null and is written only on success.
bool CaptureSession::renderGridFrame(int64_t n, Array<uint8_t>& rgba, std::string& error, bool* finished) {
  FrameStepper* stepper = parts->production->stepper();
  if (stepper == nullptr) {
    error = "the production is not stepping along a frame grid";
    return false;
  }
  // Seeking moves the stepper to frame n before the device's frame begins; only the drawing
  // happens inside it.
  stepper->seek(n);
  bool over = false;
  if (!renderWith([&](RenderContext*) { over = stepper->draw(); }, rgba, error)) return false;
  if (finished != nullptr) *finished = over;
  return true;
}

// Accepts 30, 60000/1001 and 23.976 and keeps the rate as a fraction, so that frame times do not
// drift. The decimal form becomes 23976/1000, unreduced. rate is untouched when the text is
// refused.
bool parseFrameRate(const std::string& text, FrameRate& rate) {
  int64_t num = 0, den = 1;
  size_t slash = text.find('/');
  size_t dot = text.find('.');
  if (slash != std::string::npos) {
    if (!parsePositive(text.substr(0, slash), num) || !parsePositive(text.substr(slash + 1), den)) return false;
  } else if (dot != std::string::npos) {
    std::string whole = text.substr(0, dot), fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 6) return false;
    int64_t w = 0, f = 0;
    // An empty whole part is fine, as in .5, and so is 0, which parsePositive refuses; 00 is not.
    if (!whole.empty() && !parsePositive(whole, w) && whole != "0") return false;
    if (!parsePositive(fraction, f) && fraction.find_first_not_of('0') != std::string::npos) return false;
    den = 1;
    for (size_t i = 0; i < fraction.size(); ++i) den *= 10;
    // Twelve digits times at most 10^6 stays below 10^18, within int64_t. For 0.5 this is 0 * 10 +
    // 5, a rate of 5/10.
    num = w * den + f;
    if (num <= 0) return false;
  } else if (!parsePositive(text, num)) {
    return false;
  }
  // At most 1000 frames per second, at least one frame a day.
  if (num > MaximumRate * den || den > num * 86400) return false;
  rate = FrameRate{num, den};
  return true;
}

double frameTime(int64_t n, const FrameRate& rate, double from) {
  // Computed from the frame number each time rather than by adding steps, so rounding does not
  // build up: frame 30 at 30000/1001 is 30030/30000 = 1.001 s.
  return from + double(n * rate.denominator) / double(rate.numerator);
}

// Counts the frames of a half-open span: 0 to 1 s at 30 fps gives 30, and 0 to 1.01 s gives 30.3,
// rounded up to 31.
int64_t frameCountFor(double from, double to, const FrameRate& rate) {
  if (!(to > from)) return 0;
  double frames = (to - from) * double(rate.numerator) / double(rate.denominator);
  // A span that is a whole number of frames, up to rounding, has exactly
  // that many: the frame at `to` itself is not part of it.
  double whole = std::nearbyint(frames);
  // Without this, a product of 30.0000000001 would be rounded up to 31.
  if (std::fabs(frames - whole) < 1e-6) return int64_t(whole);
  return int64_t(std::ceil(frames));
}

int64_t firstFrameAtOrAfter(double t, const FrameRate& rate) {
  return FrameGrid{rate.numerator, rate.denominator}.frameAtOrAfter(t);
}

// Share k runs from count * (k - 1) / n to count * k / n, so one share ends where the next begins
// and together they cover the span. Ten frames in 3 shares split at 3 and 6, giving 3, 3 and 4
// frames. With fewer frames than shares some are empty, which runRender refuses. A k or n out of
// range returns the whole span.
FrameSpan chunkOf(const FrameSpan& whole, int64_t k, int64_t n) {
  if (n < 1 || k < 1 || k > n) return whole;
  __int128 count = whole.count();
  return FrameSpan{whole.first + int64_t(count * (k - 1) / n), whole.first + int64_t(count * k / n)};
}

bool parseChunk(const std::string& text, int64_t& k, int64_t& n) {
  size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  int64_t a = 0, b = 0;
  if (!parsePositive(text.substr(0, slash), a) || !parsePositive(text.substr(slash + 1), b)) return false;
  if (a > b || b > MaximumChunks) return false;
  k = a;
  n = b;
  return true;
}

// Gives the sample position at which a frame starts, rounded to the nearest in whole numbers:
// adding half the divisor before dividing does the rounding, and doubling both sides keeps that
// half whole. It expects frames of 0 or more, as the division truncates towards zero.
int64_t soundFramesFor(int64_t frames, const FrameRate& rate) {
  __int128 scaled = __int128(frames) * rate.denominator * int64_t(OutputSampleRate);
  __int128 rounded = (scaled * 2 + rate.numerator) / (2 * __int128(rate.numerator));
  return int64_t(rounded);
}

// Checks that need no device come first, so that a bad range or an unwritable path fails before
// the long generation. The return value is the exit status, 0 for success and 1 for a failure.
int runRender(const RenderOptions& o, std::ostream& out, std::ostream& err) {
  if (o.output.empty() && o.pngDirectory.empty() && o.wavFile.empty())
    return fail(err, "nothing to write: give -o OUT, --png DIR or --wav FILE");
  if (!(o.from >= 0.0)) return fail(err, "invalid range: --from must be 0 or more");
  // A negative end means none was given; the timeline's end replaces it once the project is
  // loaded.
  if (o.to >= 0.0 && !(o.to > o.from))
    return fail(err, "invalid range: --to must be after --from");

  std::string ffmpeg;
  if (!o.output.empty()) {
    ffmpeg = findOnPath("ffmpeg");
    if (ffmpeg.empty()) return fail(err, "ffmpeg not found on PATH: install the ffmpeg package to make videos");
    if (!canWriteFile(o.output)) return fail(err, "cannot write " + o.output);
  }
  if (!o.wavFile.empty() && !canWriteFile(o.wavFile)) return fail(err, "cannot write " + o.wavFile);
  // A folder made here that a failure leaves empty is removed again.
  struct RemoveIfEmpty {
    std::string path;
    ~RemoveIfEmpty() {
      if (!path.empty()) ::rmdir(path.c_str());
    }
  } madeFolder;
  if (!o.pngDirectory.empty()) {
    // Only a folder this call created is remembered, so one that existed before is left alone.
    // rmdir also refuses a folder with files in it, so frames already written stay.
    if (mkdir(o.pngDirectory.c_str(), 0755) == 0) madeFolder.path = o.pngDirectory;
    struct stat st;
    if (stat(o.pngDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(o.pngDirectory.c_str(), W_OK) != 0)
      return fail(err, "cannot write into " + o.pngDirectory);
  }

  // The processor check shows its own message.
  if (!cpuSupportsSimd()) return 1;
  InterruptGuard guard;
  CaptureSession session;
  std::string error;
  std::vector<std::string> warnings;
  // Sound alone draws no picture: the smallest device does for generation.
  const bool soundOnly = o.output.empty() && o.pngDirectory.empty();
  bool opened = soundOnly ? session.open(o.file, 16, 16, o.quiet, error, warnings)
                          : session.open(o.file, o.width, o.height, o.quiet, error, warnings);
  std::string source = o.file.empty() ? std::string("the built-in production") : o.file;
  for (const std::string& w : warnings) err << "valcor: warning: " << source << ": " << w << "\n";
  if (!opened) return error.empty() ? 1 : fail(err, error);
  Production& production = session.production();

  double to = o.to >= 0.0 ? o.to : double(production.endTime());
  if (!(to > o.from))
    return fail(err, "invalid range: the production ends at " + std::to_string(production.endTime()) +
                         " s, not after --from " + std::to_string(o.from) + " s");
  if (to - o.from > MaximumSpan) return fail(err, "invalid range: at most 24 hours at a time");
  if (!(to <= MaximumTime)) return fail(err, "invalid range: --to lies beyond any timeline");
  // The frames keep their numbers on the grid anchored at 0, whatever the
  // span: a span, or a chunk of it, shows exactly the frames one render from
  // 0 shows.
  FrameSpan span{firstFrameAtOrAfter(o.from, o.rate), firstFrameAtOrAfter(to, o.rate)};
  // The span is half-open. From 1 to 2 s at 30 fps it is 30 ... 59, and chunk 2/4 of it is 37 ...
  // 44.
  if (o.chunkCount > 0) {
    span = chunkOf(span, o.chunkIndex, o.chunkCount);
    if (span.count() <= 0)
      return fail(err, "invalid chunk: " + std::to_string(o.chunkIndex) + "/" + std::to_string(o.chunkCount) +
                           " of " + std::to_string(firstFrameAtOrAfter(to, o.rate) - firstFrameAtOrAfter(o.from, o.rate)) +
                           " frames has none");
  }
  if (span.count() <= 0) return fail(err, "invalid range: no frame starts in " + std::to_string(o.from) + " ... " +
                                              std::to_string(to) + " s");
  int64_t frames = span.count();
  double first = frameTime(span.first, o.rate, 0.0);

  // The sound first: ffmpeg opens the WAV file as soon as it starts. What
  // this run makes goes again when it fails or is interrupted: the video, its
  // log and the temporary sound.
  PartialFiles partial;
  // ffmpeg is finished before its files are removed, so that it no longer writes to them. Callers
  // put no return after this call: they count on endBySignal to end the process.
  auto interrupted = [&](VideoEncoder* encoder) {
    if (encoder != nullptr) encoder->finish();
    partial.removeAll();
    err << "valcor: interrupted; the unfinished files are removed\n";
    InterruptGuard::endBySignal();
  };
  // A chunk's video holds its pictures only, so that the parts join on the
  // frame grid; the join adds the sound of the whole span once.
  const bool soundInVideo = o.chunkCount == 0;
  std::string wav = o.wavFile;
  // For a chunk without --wav the name stays empty, and the sound is then skipped entirely. A file
  // named by --wav also serves as the sound of a whole video and is not listed as partial.
  if (wav.empty() && !o.output.empty() && soundInVideo) {
    // A name of this run's own, so that no file of the user's is replaced.
    wav = o.output + "." + std::to_string(getpid()) + ".sound.wav";
    partial.add(wav);
  }
  // A sound file asked for is written whole or not at all (see WavFile): a
  // failure leaves what its path named as it was.
  if (!wav.empty() && !renderSong(*production.root(), span.first, frames, o.rate, wav, o.quiet, error)) {
    // An interruption also comes back as an error, so it is asked for before the message is
    // printed.
    if (InterruptGuard::interrupted()) interrupted(nullptr);
    return fail(err, error);
  }
  if (InterruptGuard::interrupted()) interrupted(nullptr);

  // ffmpeg writes a temporary file beside the video, renamed over it once the
  // encode has succeeded: a failed or interrupted run leaves a video that was
  // there as it was. It picks the container by the name's extension, which
  // the temporary name keeps.
  std::string log = o.output + ".log";
  VideoEncoder encoder;
  OutputFile video;
  if (!o.output.empty()) {
    if (!video.open(o.output, error, extensionOf(o.output))) return fail(err, error);
    // When writing in place, the path is the user's own file, which must not be listed for
    // removal.
    if (!video.inPlace()) partial.add(video.writtenPath());
    partial.add(log);
    if (!encoder.start(ffmpeg, o, video.writtenPath(), soundInVideo ? wav : std::string(), log, error))
      return fail(err, error);
  }
  // A pipe that ffmpeg closes early is reported below, not by a signal.
  std::signal(SIGPIPE, SIG_IGN);

  if (soundOnly) {
    out << "rendered the sound of " << frames << " frames at " << o.rate.numerator << "/" << o.rate.denominator
        << " fps, " << first << " ... " << frameTime(span.end, o.rate, 0.0) << " s (frames " << span.first << " ... "
        << span.end - 1 << ") to " << o.wavFile << "\n";
    return 0;
  }

  FrameStepper& stepper = production.startStepping(session.context(), FrameGrid{o.rate.numerator, o.rate.denominator});
  // The run-up to the first frame advances without drawing.
  if (span.first > 0) {
    ProgressBar runUp("stepping", o.quiet ? nullptr : stderr);
    stepper.seek(span.first, [&](int64_t done, int64_t total) {
      // A long run-up ends at once on Ctrl-C, not at the first drawn frame.
      if (InterruptGuard::interrupted()) interrupted(&encoder);
      runUp.update(done, total, std::to_string(done) + "/" + std::to_string(total) + " frames before " +
                                    ProgressBar::clockText(first));
    });
    runUp.finish();
  }
  ProgressBar bar("rendering", o.quiet ? nullptr : stderr);
  auto started = std::chrono::steady_clock::now();
  Array<uint8_t> rgba;
  std::unique_ptr<PngFrameWriter> pngWriter;
  // The writer counts from 0 and the name adds span.first: a chunk starting at 37 writes
  // frame000037.png first. The lambda holds o and span by reference, so both must outlive the
  // writer.
  if (!o.pngDirectory.empty())
    pngWriter = std::make_unique<PngFrameWriter>(
        [&o, &span](int64_t i) { return frameFileName(o.pngDirectory, span.first + i); }, o.width, o.height);
  bool encoderFailed = false;
  for (int64_t i = 0; i < frames; ++i) {
    const int64_t n = span.first + i;
    if (!session.renderGridFrame(n, rgba, error)) return fail(err, error + " at frame " + std::to_string(n));
    if (pngWriter && !pngWriter->write(rgba.begin(), error)) return fail(err, error);
    // A failed write does not return here: ffmpeg has to be finished before its log is read for
    // the reason.
    if (!o.output.empty() && !encoderFailed && !encoder.write(rgba.begin(), rgba.size())) encoderFailed = true;
    // Asked before the break, because Ctrl-C can also make the write fail and would otherwise be
    // reported as an ffmpeg error.
    if (InterruptGuard::interrupted()) interrupted(&encoder);
    if (encoderFailed) break;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The average since the first frame. After 50 of 200 frames in 10 s it is 5 fps, so 150 / 5 =
    // 30 s are left.
    double fps = seconds > 0.0 ? double(i + 1) / seconds : 0.0;
    char detail[96];
    std::snprintf(detail, sizeof(detail), "%lld/%lld frames, %.1f fps, %s left", (long long)(i + 1),
                  (long long)frames, fps, ProgressBar::clockText(fps > 0.0 ? double(frames - i - 1) / fps : 0.0).c_str());
    bar.update(i + 1, frames, detail);
  }
  bar.finish();
  if (pngWriter && !pngWriter->finish(error)) return fail(err, error);
  if (!o.output.empty()) {
    // finish stands first so that it runs even after a failed write; lastLine then reads the log
    // of a process that has ended.
    bool ok = encoder.finish() && !encoderFailed;
    if (InterruptGuard::interrupted()) interrupted(nullptr);
    if (!ok) {
      // The log stays for the reason, under a name that says the run failed.
      std::string reason = lastLine(log);
      std::string kept = o.output + ".failed.log";
      // If the rename fails, the message names the log where it still is. keep spares it from the
      // removal of partial files.
      if (std::rename(log.c_str(), kept.c_str()) != 0) kept = log;
      partial.keep(kept);
      return fail(err, "ffmpeg could not make " + o.output + (reason.empty() ? "" : ": " + reason) + " (log in " +
                           kept + ")");
    }
    partial.keep(video.writtenPath());
    if (!video.commit(error)) return fail(err, error);
  }
  out << "rendered " << frames << " frames at " << o.width << " x " << o.height << ", " << o.rate.numerator << "/"
      << o.rate.denominator << " fps, " << first << " ... " << frameTime(span.end, o.rate, 0.0) << " s (frames "
      << span.first << " ... " << span.end - 1 << ")";
  if (!o.output.empty()) out << " to " << o.output;
  if (!o.pngDirectory.empty()) out << " to " << o.pngDirectory << "/frame*.png";
  if (!o.wavFile.empty()) out << ", sound to " << o.wavFile;
  out << "\n";
  return 0;
}

void addRenderCommand(CLI::App& app, std::vector<Command>& commands) {
  // The option parser fills these objects after this function has returned, and the command reads
  // them later still. The shared pointers captured by the command keep them alive until then.
  auto options = std::make_shared<RenderOptions>();
  auto size = std::make_shared<std::string>("1280x720");
  auto rate = std::make_shared<std::string>("30");
  CLI::App* render = app.add_subcommand(
      "render", "Render a production to a video file (H.264 + AAC through ffmpeg), PNG frames or WAV, without a display");
  render->add_option("FILE", options->file,
                     "project block or source (default: the production built into the program)");
  render->add_option("-o,--output", options->output, "video file to write, e.g. out.mp4");
  render->add_option("--size", *size, "frame size WxH, each 16 ... 4096 (default: 1280x720)")
      ->check(sizeOption(parseFrameSize, 16, 4096));
  render->add_option("--fps", *rate, "frames per second, N or N/M such as 60000/1001 (default: 30)")
      ->check([](const std::string& text) {
        FrameRate r;
        return parseFrameRate(text, r) ? std::string() : "must be N or N/M frames per second, at most 1000, not " + text;
      });
  render->add_option("--from", options->from, "start in seconds: the first frame is the one at or after it (default: 0)")
      ->check(numberOption(0.0, MaximumSpan, "a time in seconds"));
  render->add_option("--to", options->to, "end time in seconds, not included (default: the end of the timeline)")
      ->check(numberOption(0.0, MaximumSpan, "a time in seconds"));
  render->add_option("--png", options->pngDirectory,
                     "write the frames as DIR/frame000000.png, ... numbered on the whole run's grid, instead");
  render->add_option("--wav", options->wavFile, "write the sound of the same span to a WAV file; on its own, no picture is drawn");
  render->add_option("--crf", options->crf, "H.264 quality, 0 (lossless) ... 51 (default: 18)")
      ->check(wholeNumberOption(0, 51));
  auto chunk = std::make_shared<std::string>();
  render->add_option("--chunk", *chunk, "render only chunk K of N equal shares of the span's frames, e.g. 2/4; its video holds the pictures only, for valcor join")
      ->check([](const std::string& text) {
        int64_t k, n;
        return parseChunk(text, k, n) ? std::string() : "must be K/N with 1 <= K <= N <= 100000, not " + text;
      });
  render->add_flag("--quiet", options->quiet, "no progress bar");
  commands.push_back(Command{render, [options, size, rate, chunk] {
                               // Works on a copy. The parse results are not looked at, since the
                               // option checks have refused bad texts already and the defaults are
                               // valid.
                               RenderOptions o = *options;
                               if (!chunk->empty()) parseChunk(*chunk, o.chunkIndex, o.chunkCount);
                               parseFrameSize(*size, o.width, o.height);
                               parseFrameRate(*rate, o.rate);
                               return runRender(o, std::cout, std::cerr);
                             }});
}

}  // namespace valcor
