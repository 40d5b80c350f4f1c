/*
 * Joins rendered parts, in the order given, into one WAV file or one video. runJoin checks the
 * parts, the sound file and the output, then picks joinWav, which copies samples through
 * libsndfile, or joinVideo, which writes a list for ffmpeg and has it copy the pictures. Both
 * return 0, 1 once fail has printed a reason, or -1 when a signal was noted. runJoin turns -1 into
 * a cleanup and an end by that signal.
 */
#include "tools/join_tool.h"

#include <CLI/CLI.hpp>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>

#include "audio/sound_output.h"
#include "tools/child_process.h"
#include "tools/commands.h"
#include "tools/interruption.h"
#include "tools/output_file.h"
#include "tools/wav_file.h"

namespace valcor {

namespace {

int fail(std::ostream& err, const std::string& message) {
  err << "valcor: " << message << "\n";
  return 1;
}

// The ending must be given in lower case, as only the text is folded: "Mix.WAV" ends with ".wav".
bool endsWith(const std::string& text, const std::string& ending) {
  if (text.size() < ending.size()) return false;
  for (size_t i = 0; i < ending.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - ending.size() + i])) != ending[i]) return false;
  return true;
}

// The absolute path of an existing file, or empty.
std::string absolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// One line of a concat list: the name in single quotes, each quote in it
// written as '\'' (close, escaped quote, open), so that no name can add a
// directive of its own.
std::string concatLine(const std::string& path) {
  std::string line = "file '";
  for (char c : path) {
    if (c == '\'')
      line += "'\\''";
    else
      line += c;
  }
  return line + "'\n";
}

struct SoundFile {
  SNDFILE* file = nullptr;
  ~SoundFile() {
    if (file != nullptr) sf_close(file);
  }
};

int joinWav(const JoinOptions& o, std::ostream& out, std::ostream& err) {
  std::string error;
  // Written beside the target and moved into place only when whole: a failed
  // or interrupted join leaves what the path named as it was.
  WavFile target;
  if (!target.open(o.output, error)) return fail(err, error);
  // Room for 8192 frames of two channels. The readf and writef calls count frames, so n stands for
  // 2 * n shorts.
  std::vector<short> buffer(8192 * 2);
  sf_count_t total = 0;
  for (const std::string& part : o.parts) {
    // libsndfile wants the format field zero before it opens a file for reading, hence the empty
    // braces.
    SF_INFO info{};
    SoundFile source;
    source.file = sf_open(part.c_str(), SFM_READ, &info);
    if (source.file == nullptr) return fail(err, "cannot read " + part + ": " + sf_strerror(nullptr));
    // Samples are copied as they are, without resampling or mixing, so a part with another rate,
    // channel count or format is refused.
    if (info.samplerate != int(OutputSampleRate) || info.channels != 2 ||
        info.format != (SF_FORMAT_WAV | SF_FORMAT_PCM_16))
      return fail(err, part + ": expected 44100 Hz 16-bit stereo WAV, as valcor render writes");
    for (;;) {
      if (InterruptGuard::interrupted()) return -1;
      sf_count_t n = sf_readf_short(source.file, buffer.data(), 8192);
      if (n <= 0) break;
      if (sf_writef_short(target.sound(), buffer.data(), n) != n) return fail(err, "cannot write " + o.output);
      total += n;
    }
  }
  if (!target.close(error)) return fail(err, error.empty() ? "cannot write " + o.output : error);
  out << "joined " << o.parts.size() << " parts, " << total << " sound frames, into " << o.output << "\n";
  return 0;
}

// The length of a part's first video stream as ffprobe reads it from the
// stream's own time base ("0.166667"), or empty.
std::string videoDuration(const std::string& ffprobe, const std::string& part, const std::string& log) {
  std::string error;
  pid_t pid = -1;
  if (!spawnLogged({ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=duration", "-of",
                    "default=nw=1:nk=1", part},
                   log, nullptr, pid, error) ||
      !waitSucceeded(pid))
    return "";
  std::string line = lastLine(log);
  // Only digits and dots pass, so a reply such as N/A or an error message counts as no duration
  // and never reaches the list.
  if (line.empty() || line.find_first_not_of("0123456789.") != std::string::npos) return "";
  return line;
}

int joinVideo(const JoinOptions& o, PartialFiles& partial, std::ostream& out, std::ostream& err) {
  std::string ffmpeg = findOnPath("ffmpeg"), ffprobe = findOnPath("ffprobe");
  if (ffmpeg.empty() || ffprobe.empty())
    return fail(err, "ffmpeg not found on PATH: install the ffmpeg package to join videos");
  std::string list = o.output + ".parts.txt", log = o.output + ".log";
  partial.add(list);
  partial.add(log);
  {
    std::ofstream listFile(list);
    listFile << "ffconcat version 1.0\n";
    for (const std::string& part : o.parts) {
      // Each part lasts as long as its pictures: the file's own length is
      // rounded to milliseconds, which would shift every later part.
      std::string duration = videoDuration(ffprobe, part, log);
      // Asked before the duration is judged, so that an interrupted probe is not reported as a
      // part without video.
      if (InterruptGuard::interrupted()) return -1;
      if (duration.empty()) return fail(err, part + ": no video stream to join");
      // The concat demuxer takes relative names from the list's folder, not from the working
      // directory, so absolute ones are written.
      listFile << concatLine(absolutePath(part)) << "duration " << duration << "\n";
    }
    if (!listFile) return fail(err, "cannot write " + list);
  }
  // -safe 0 admits those absolute paths, and -y is needed because the temporary file already
  // exists when ffmpeg starts.
  std::vector<std::string> args = {ffmpeg, "-hide_banner", "-nostdin", "-y", "-f", "concat", "-safe", "0", "-i", list};
  // The WAV becomes input 1, which -map 1:a below relies on. Without it the result has pictures
  // only, since 0:v leaves out any sound in the parts.
  if (!o.wavFile.empty()) args.insert(args.end(), {"-i", o.wavFile});
  args.insert(args.end(), {"-map", "0:v", "-c:v", "copy"});
  if (!o.wavFile.empty()) args.insert(args.end(), {"-map", "1:a", "-c:a", "aac", "-b:a", "192k"});
  // Written beside the video and renamed over it on success, as a render is.
  std::string error;
  OutputFile video;
  // ffmpeg picks the container from the name's extension, so the temporary name has to end in that
  // of the output.
  if (!video.open(o.output, error, extensionOf(o.output))) return fail(err, error);
  if (!video.inPlace()) partial.add(video.writtenPath());
  args.insert(args.end(), {"-movflags", "+faststart", video.writtenPath()});
  pid_t pid = -1;
  if (!spawnLogged(args, log, nullptr, pid, error)) return fail(err, error);
  bool ok = waitSucceeded(pid);
  if (InterruptGuard::interrupted()) return -1;
  if (!ok) {
    std::string reason = lastLine(log);
    // The log is listed for removal under its old name, so renaming it is enough to save it. If
    // the rename fails, keep takes the log itself off the list.
    std::string kept = o.output + ".failed.log";
    if (std::rename(log.c_str(), kept.c_str()) != 0) kept = log;
    partial.keep(kept);
    return fail(err, "ffmpeg could not join the parts into " + o.output + (reason.empty() ? "" : ": " + reason) +
                         " (log in " + kept + ")");
  }
  // Must come before commit, which clears the temporary name that writtenPath returns. From here
  // video alone looks after the file. Nothing went through its own stream, so commit closes that
  // and, unless writing in place, renames what ffmpeg wrote.
  partial.keep(video.writtenPath());
  if (!video.commit(error)) return fail(err, error);
  out << "joined " << o.parts.size() << " parts into " << o.output;
  if (!o.wavFile.empty()) out << " with the sound of " << o.wavFile;
  out << "\n";
  return 0;
}

}  // namespace

int runJoin(const JoinOptions& o, std::ostream& out, std::ostream& err) {
  if (o.parts.empty()) return fail(err, "nothing to join: give the parts in order");
  bool wavOutput = endsWith(o.output, ".wav");
  if (wavOutput && !o.wavFile.empty()) return fail(err, "--wav is for videos: WAV parts join into WAV on their own");
  // Empty when the output does not exist yet, and then no part can be that file. Comparing
  // resolved paths also catches ./a.mp4 against a.mp4, or a symbolic link to it.
  std::string outputPath = absolutePath(o.output);
  for (const std::string& part : o.parts) {
    struct stat st;
    if (stat(part.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(part.c_str(), R_OK) != 0)
      return fail(err, "cannot read " + part);
    if (part.find_first_of("\n\r") != std::string::npos)
      return fail(err, "cannot join " + part + ": a file name with a line break");
    if (!outputPath.empty() && absolutePath(part) == outputPath)
      return fail(err, o.output + " is one of the parts: write the result elsewhere");
  }
  if (!o.wavFile.empty() && access(o.wavFile.c_str(), R_OK) != 0) return fail(err, "cannot read " + o.wavFile);
  if (!canWriteFile(o.output)) return fail(err, "cannot write " + o.output);

  // Declared before partial so that it is destroyed after it: the files are removed while signals
  // are still only noted.
  InterruptGuard guard;
  PartialFiles partial;
  int code = wavOutput ? joinWav(o, out, err) : joinVideo(o, partial, out, err);
  if (code < 0) {
    // endBySignal does not return and runs no destructors, so the files have to be removed here
    // first.
    partial.removeAll();
    err << "valcor: interrupted; the unfinished files are removed\n";
    InterruptGuard::endBySignal();
  }
  return code;
}

void addJoinCommand(CLI::App& app, std::vector<Command>& commands) {
  // CLI11 fills the options after this function has returned. The pointer captured by the command
  // keeps them alive until it runs.
  auto options = std::make_shared<JoinOptions>();
  CLI::App* join = app.add_subcommand(
      "join", "Join the parts of a render made in chunks: videos without encoding them again, or WAV files");
  join->add_option("PARTS", options->parts, "the parts in order (videos, or WAV files for a WAV result)")
      ->required();
  join->add_option("-o,--output", options->output, "file to write: a video, or a .wav file")->required();
  join->add_option("--wav", options->wavFile, "the sound of the whole span, encoded once into the video");
  commands.push_back(Command{join, [options] { return runJoin(*options, std::cout, std::cerr); }});
}

}  // namespace valcor
