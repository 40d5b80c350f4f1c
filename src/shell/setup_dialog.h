// The setup dialog: one button per display mode, labelled "W  x  H", in the
// device's order, and a "Windowed" check box below them. Choosing a mode ends
// the dialog with that mode; closing the window (or Escape) cancels the run.
// The layout and the choice live in a model that needs no display; the
// window itself is SDL2 with Dear ImGui widgets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "shell/player_options.h"

namespace valcor {

struct DialogRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const DialogRect&) const = default;
};

class SetupDialogModel {
 public:
  static constexpr int32_t RowHeight = 25;
  static constexpr int32_t WindowWidth = 140;
  static constexpr int32_t ControlWidth = 135;
  static constexpr int32_t CheckBoxIndent = 22;
  static constexpr int32_t ExtraHeight = 52;

  // A device that reports no modes gets the desktop's size as the one
  // choice, so that the dialog always has a way forward.
  SetupDialogModel(std::vector<DisplayMode> modes, DisplayMode desktop, bool startWindowed);

  int32_t windowWidth() const { return WindowWidth; }
  int32_t windowHeight() const { return RowHeight * buttonCount() + ExtraHeight; }
  int32_t buttonCount() const { return int32_t(modes.size()); }
  DialogRect buttonRect(int32_t i) const { return {0, RowHeight * i, ControlWidth, RowHeight}; }
  DialogRect checkBoxRect() const { return {CheckBoxIndent, RowHeight * buttonCount(), ControlWidth, RowHeight}; }
  // "1024  x  768".
  std::string buttonLabel(int32_t i) const;
  const char* checkBoxLabel() const { return "Windowed"; }
  DisplayMode mode(int32_t i) const { return modes[size_t(i)]; }

  // Clicking mode i: its size, full screen unless "Windowed" is ticked.
  SetupChoice choose(int32_t i) const;

  bool windowed;

 private:
  std::vector<DisplayMode> modes;
};

// The modes a device reports, in its order.
std::vector<DisplayMode> deviceModes(const GraphicsDevice& device);

// Shows the dialog for the device's modes. True with `choice` filled when a
// mode was chosen; false, `choice` untouched, when the window was closed.
// Needs a display (the device's window back end has started SDL video).
bool showSetupDialog(SetupChoice& choice, const GraphicsDevice& device, bool startWindowed);

}  // namespace valcor
