#include "shell/overlay.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>

namespace valcor {

std::vector<std::string> overlayLines(const FrameFigures& f, const std::vector<PassFigure>& passes) {
  char line[128];
  std::vector<std::string> lines;
  std::snprintf(line, sizeof(line), "time %.3f s%s", double(f.time), f.paused ? " (paused)" : "");
  lines.push_back(line);
  std::snprintf(line, sizeof(line), "%.1f fps", double(f.framesPerSecond));
  lines.push_back(line);
  std::snprintf(line, sizeof(line), "frame %.1f ms", double(f.frameMilliseconds));
  lines.push_back(line);
  for (const PassFigure& p : passes) {
    // The GPU figure arrives a frame or two late; until then it is "-".
    if (p.gpuMilliseconds < 0.0f)
      std::snprintf(line, sizeof(line), "%-12s %6.2f /      - ms", p.name.c_str(), double(p.cpuMilliseconds));
    else
      std::snprintf(line, sizeof(line), "%-12s %6.2f / %6.2f ms", p.name.c_str(), double(p.cpuMilliseconds),
                    double(p.gpuMilliseconds));
    lines.push_back(line);
  }
  return lines;
}

std::string snapshotLine(const char* what, size_t count, size_t bytes) {
  char line[128];
  std::snprintf(line, sizeof(line), "%s snapshots %zu, %.1f MiB", what, count, double(bytes) / 1048576.0);
  return line;
}

StatsOverlay::~StatsOverlay() {
  if (!ready) return;
  ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext();
}

void StatsOverlay::draw(int32_t width, int32_t height, const std::vector<std::string>& lines,
                        const std::string& notice) {
  if (failed || width <= 0 || height <= 0) return;
  if (!ready) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    if (!ImGui_ImplOpenGL3_Init("#version 150")) {
      ImGui::DestroyContext();
      failed = true;
      return;
    }
    ready = true;
  }
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(float(width), float(height));
  io.DeltaTime = 1.0f / 30.0f;
  ImGui_ImplOpenGL3_NewFrame();
  const ImGuiWindowFlags box = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                               ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings;
  // A box that fits its text learns its size in the frame it first shows
  // in, and would be drawn empty there: when paused only that one frame is
  // drawn, so every frame is laid out once to measure and once to draw.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) ImGui::EndFrame();
    ImGui::NewFrame();
    if (!lines.empty()) {
      ImGui::SetNextWindowPos(ImVec2(8, 8));
      ImGui::SetNextWindowBgAlpha(0.6f);
      ImGui::Begin("statistics", nullptr, box);
      for (const std::string& l : lines) ImGui::TextUnformatted(l.c_str());
      ImGui::End();
    }
    if (!notice.empty()) {
      // At the bottom left; a message wider than the picture wraps inside it.
      ImGui::SetNextWindowPos(ImVec2(8, float(height) - 8), ImGuiCond_Always, ImVec2(0, 1));
      ImGui::SetNextWindowBgAlpha(0.75f);
      ImGui::Begin("notice", nullptr, box);
      ImGui::PushTextWrapPos(float(width) - 16.0f - 2.0f * ImGui::GetStyle().WindowPadding.x);
      ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.35f, 1.0f), "%s", notice.c_str());
      ImGui::PopTextWrapPos();
      ImGui::End();
    }
  }
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace valcor
