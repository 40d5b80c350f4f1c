/*
 * Evaluates one bitmap operator of a project and saves its image as a PNG. The command resolves
 * the operator's name or id, runBitmapTool loads the graph and evaluates it up to the requested
 * time, and writeBitmapPng converts the pixels and hands them to libpng. Each step reports its own
 * failure and stops the chain, and the output file is committed only after libpng has finished.
 */
#include "tools/bitmap_tool.h"

#include <CLI/CLI.hpp>
#include <png.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "author/checks.h"
#include "ops/budget.h"
#include "ops/operator.h"
#include "ops/registry.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/project_file.h"

namespace valcor {

namespace {

// Owns libpng's two structures so that each return frees them. The info structure may still be
// null when only the first creation succeeded.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

}  // namespace

bool writeBitmapPng(const Bitmap& image, const std::string& path, std::string& error) {
  if (image.empty()) {
    error = "the image is empty";
    return false;
  }
  // PNG samples are big-endian.
  std::vector<uint8_t> rows(size_t(image.pixelCount) * 8);
  for (uint32_t i = 0; i < image.pixelCount; ++i) {
    const uint16_t channels[4] = {image.pixels[i].r, image.pixels[i].g, image.pixels[i].b, image.pixels[i].a};
    for (int k = 0; k < 4; ++k) {
      // Eight bytes per pixel, two per channel, high byte first: green of pixel 3 (k = 1) goes to
      // bytes 26 and 27, and 0x1234 is stored as 0x12, 0x34.
      rows[size_t(i) * 8 + size_t(k) * 2] = uint8_t(channels[k] >> 8);
      rows[size_t(i) * 8 + size_t(k) * 2 + 1] = uint8_t(channels[k] & 255);
    }
  }
  OutputFile file;
  if (!file.open(path, error)) return false;
  PngWriter out;
  out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (out.png != nullptr) out.info = png_create_info_struct(out.png);
  if (out.info == nullptr) {
    error = "cannot start a PNG file";
    return false;
  }
  // With no error handlers given, libpng reports a failure by jumping back here, and setjmp then
  // returns non-zero. Objects with destructors must be created above this line, as the jump would
  // skip those made below it.
  if (setjmp(png_jmpbuf(out.png))) {
    error = "cannot write " + path;
    return false;
  }
  png_init_io(out.png, file.stream());
  png_set_IHDR(out.png, out.info, image.width, image.height, 16, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(out.png, out.info);
  // Widening y first makes the whole offset size_t, so large images do not wrap at 32 bits.
  for (uint32_t y = 0; y < image.height; ++y) png_write_row(out.png, rows.data() + size_t(y) * image.width * 8);
  png_write_end(out.png, out.info);
  return file.commit(error);
}

int runBitmapTool(const std::string& path, int32_t id, const std::string& output, float time, std::ostream& err) {
  if (!loadProjectFile(path, err)) return 1;
  // The graph is released on every way out.
  struct GraphCleanup {
    ~GraphCleanup() { destroyAll(); }
  } cleanup;
  Operator* op = findCommandOperator(id, CategoryBitmap, err);
  if (op == nullptr) return 1;
  evaluateUpTo(op, time);
  const BitmapView* view = static_cast<const BitmapView*>(op->result());
  Bitmap image = view != nullptr ? view->current() : Bitmap{};
  if (image.empty()) {
    // An empty image from an operator without inputs is explained by the input its type needs,
    // when such a text exists; otherwise the message only says that the image is empty.
    const char* type = OperatorRegistry::instance().nameOf(op->typeId());
    std::string needs = type != nullptr && op->inputCount() == 0 ? missingInputText(type) : std::string();
    err << "valcor: " << operatorLabel(*op) << " " << (needs.empty() ? "produced an empty image" : needs + " and has none")
        << "\n";
    return 1;
  }
  std::string error;
  if (!writeBitmapPng(image, output, error)) {
    err << "valcor: " << error << "\n";
    return 1;
  }
  return 0;
}

void addBitmapCommand(CLI::App& app, std::vector<Command>& commands) {
  auto file = std::make_shared<std::string>();
  auto output = std::make_shared<std::string>();
  auto op = std::make_shared<std::string>();
  auto time = std::make_shared<float>(0.0f);
  CLI::App* bitmap =
      app.add_subcommand("bitmap", "Evaluate a bitmap operator and write its image as a 16-bit RGBA PNG");
  bitmap->add_option("FILE", *file, "project block or source (default: the built-in production)");
  bitmap->add_option("--op", *op, "id of the bitmap operator, or its name in a source file")
      ->required()
      ->check(operatorArgument());
  bitmap->add_option("-o,--output", *output, "PNG file to write")->required();
  bitmap->add_option("--time", *time, "evaluate frame by frame up to this time in seconds (default 0)");
  commands.push_back(
      Command{bitmap, [file, op, output, time] {
        // Resolved at run time because a name can be looked up only once FILE is known; 0 stands
        // for no operator.
        int32_t id = resolveOperatorArgument(*file, *op, std::cerr);
        return id == 0 ? 1 : runBitmapTool(*file, id, *output, *time, std::cerr);
      }});
}

}  // namespace valcor
