#include "tools/types_tool.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "audio/instrument.h"
#include "audio/instrument_parameters.h"
#include "audio/synthesizer.h"
#include "author/diagnostics.h"
#include "ops/catalogue.h"
#include "ops/operator.h"
#include "ops/registry.h"
#include "tools/commands.h"
#include "tools/dump.h"

namespace valcor {

namespace {

// Codes whose range bounds mean something: the numeric ones.
bool hasRange(ParameterType type) {
  return isFloatAnimated(type) || isIntegerAnimated(type) || type == ParameterType::FlagBits ||
         type == ParameterType::Boolean;
}

std::string number(float v) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string range(const OperatorParameter& p) {
  if (!hasRange(p.type) || (p.minimum == 0 && p.maximum == 0)) return "-";
  return number(p.minimum) + " ... " + number(p.maximum);
}

struct TypeInfo {
  int32_t id;
  const char* name;
  Operator* op;
};

// Each type once, made by its factory and destroyed after `visit`.
template <typename Visit>
void forEachType(Visit visit) {
  const OperatorRegistry& registry = OperatorRegistry::instance();
  Array<int32_t> ids = registry.typeIds();
  for (int32_t id : ids) {
    Operator* op = registry.create(id);
    if (op == nullptr) continue;
    visit(TypeInfo{id, registry.nameOf(id), op});
    delete op;
  }
}

// Markdown table cells may not hold a bare '|'.
std::string cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// The link target a Markdown renderer gives the heading "## id Name".
std::string anchor(const char* name) {
  std::string out;
  for (const char* c = name; *c != 0; ++c) out += char(std::tolower(static_cast<unsigned char>(*c)));
  return out;
}

}  // namespace

void printTypeCatalogue(std::ostream& out) {
  forEachType([&](const TypeInfo& type) {
    out << type.id << " " << type.name << " " << categoryName(type.op->categoryFlag()) << " ("
        << type.op->categoryFlag() << ") parameters=" << type.op->parameterCount() << "\n";
    for (uint32_t i = 0; i < type.op->parameterCount(); ++i) {
      const OperatorParameter& p = *type.op->parameter(i);
      out << "  " << i << " " << (p.name != nullptr ? p.name : "?") << " " << parameterTypeName(p.type)
          << " range " << range(p) << " default " << formatParameterValue(p) << "\n";
    }
  });
}

namespace {

// Receives the parameters an entry describes, to format their defaults as
// every other tool shows values.
class EntryParameters : public Operator {
 public:
  explicit EntryParameters(const TypeEntry& type) { addEntryParameters(*this, type); }
  void execute(GraphicsDevice*) override {}
};

// "a Bitmap operator", "an Effect operator".
std::string operatorOf(int32_t category) {
  const std::string name = categoryName(category);
  const bool vowel = !name.empty() && std::string("AEIOU").find(name[0]) != std::string::npos;
  return std::string(vowel ? "an " : "a ") + name + " operator";
}

std::string namesOf(const ParameterEntry& p) {
  std::string out;
  for (const EnumName& n : p.names) {
    if (!out.empty()) out += ", ";
    out += "`" + std::string(n.name) + "` " + std::to_string(n.value);
  }
  return out;
}

std::string defaultOf(const ParameterEntry& declared, const OperatorParameter& p) {
  std::string shown = formatParameterValue(p);
  if (declared.names.empty()) return shown;
  const int32_t value = declared.flags ? int32_t(p.asByte()) : p.asInt(0);
  for (const EnumName& n : declared.names)
    if (n.value == value) return shown + " (`" + n.name + "`)";
  return shown;
}

std::string meaningOf(const ParameterEntry& p) {
  std::string out = p.meaning;
  if (!p.names.empty()) out += std::string(p.flags ? ". Flags, combined with `|`: " : ". Names: ") + namesOf(p);
  if (p.links != 0) out += ". Names " + operatorOf(p.links);
  if (p.need != Need::Optional) out += std::string(" (") + needName(p.need) + ")";
  return out;
}

void printInputs(std::ostream& out, const TypeEntry& type) {
  if (type.inputCount == 0) {
    out << "\nInputs: none.\n";
    return;
  }
  if (type.inputCount == AnyNumberOfInputs) {
    const InputEntry& in = type.inputs.back();
    out << "\nInputs: any number (" << needName(in.need) << "), each " << operatorOf(in.category) << ": " << in.role
        << ".\n";
    return;
  }
  out << "\nInputs:\n";
  for (size_t i = 0; i < type.inputs.size(); ++i) {
    const InputEntry& in = type.inputs[i];
    out << i + 1 << ". " << categoryName(in.category) << " (" << needName(in.need) << "): " << in.role << ".\n";
  }
}

// Blocks an envelope stays in a stage from its start level, with curve 0
// and sustain 0, as the synthesizer steps it.
int32_t blocksInStage(int32_t stage, float value) {
  Envelope e;
  e.stage = stage;
  e.level = stage == 0 ? 0.0f : 1.0f;
  int32_t blocks = 0;
  while (e.stage == stage && blocks < 1000000) {
    stepEnvelope(e, BlockFrames, value, value, 0.0f, value, 0.0f, 44100);
    ++blocks;
  }
  return blocks;
}

std::string seconds(int32_t blocks) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.3g s", double(blocks) * BlockFrames / 44100.0);
  return text;
}

void printEnvelopeTimes(std::ostream& out) {
  out << "Envelope times, as the synthesizer steps them (curve 0, from silence to full for the attack, from full\n"
         "to silence for the decay with sustain 0 and for the release):\n\n"
         "| Value | Attack | Decay | Release |\n|---|---|---|---|\n";
  for (float v : {0.0f, 0.2f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}) {
    char value[16];
    std::snprintf(value, sizeof(value), "%g", double(v));
    out << "| " << value << " | " << seconds(blocksInStage(0, v)) << " | " << seconds(blocksInStage(1, v)) << " | "
        << seconds(blocksInStage(3, v)) << " |\n";
  }
  out << "\n";
}

void printInstrumentParameters(std::ostream& out) {
  out << "\n## Instrument parameters\n\n"
         "An instrument of a song (`instrument SLOT { ... }` in the project language) has 99 parameters, each stored\n"
         "as a byte x 0.01 (0 ... 2.55; the meanings assume 0 ... 1). A parameter left out is 0.\n\n"
         "How a voice sounds: per note, the oscillators play one cycle of a drawn waveform that starts at height 0,\n"
         "passes through up to four breakpoints and returns to 0; each segment is a step, a straight line or a\n"
         "cubic spline. `offset` shifts the wave, `drive` amplifies and clips it. Unison oscillators and octave\n"
         "layers stack copies of it; a band of noise can be added; the sum passes filter A (low-pass) and filter B\n"
         "(high-pass), then `level` scales it into the mix. Nothing is shaped over time unless a modulation slot\n"
         "says so: a slot multiplies its destination by its source (an envelope or an LFO) times its amount, once\n"
         "per block of 384 samples. Most patches put envelope 1 on `oscillatorLevel` with amount 0.55 (1x): a\n"
         "patch without any envelope in a slot stops at the block after its note ends.\n\n"
         "A wave drawn from 0 up to a breakpoint and back has a mean above 0, which the sound carries as a DC\n"
         "offset unless `offset` centres it: 0.25 for a straight triangle or saw (mean 0.5), 0.19 for the spline\n"
         "through one point at the top (mean 0.625).\n\n"
         "Centres worth knowing: `pan` 0.5, `octave` 0.5 (0 plays four octaves up), `offset` 0.5 (no shift), a\n"
         "slot's amount 0.5 (no effect; 0.55 is 1x), `level` 0.5 (unity). The final mix is scaled by 20000 into\n"
         "16-bit samples, so a sum above about 1.6 clips.\n\n"
         "Modulation multiplies: a destination on an envelope is 0 where the envelope is, so write the parameter\n"
         "at its peak (a cutoff of 0.3 on envelope 2 with amount 0.55 sweeps from 0.3 down to the sustain level\n"
         "times 0.3); an amount of 0.6 (4x) lets a small value reach the top, where cutoffs are held at 1. An LFO's\n"
         "sine swings around 0.5, so amount 0.57 (about 2x) keeps the destination's average; its ramps run from 0\n"
         "to 1. Two slots on one destination multiply.\n\n"
         "Modulation sources: `none`, `lfo1`, `lfo2`, `envelope1`, `envelope2`. Destinations: `none`, `point1X`\n"
         "... `point4Y`, `oscillatorLevel`, `fixedFrequency`, `pan`, `stereoDetune`, `unisonSpread`, `drive`,\n"
         "`noiseLevel`, `filterACutoff`, `filterAResonance`, `filterBCutoff`, `filterBResonance`, `envelope1Decay`,\n"
         "`envelope2Decay`. Presets to start from are in examples/instruments/.\n\n";
  printEnvelopeTimes(out);
  out << "| # | Name | Meaning |\n|---|---|---|\n";
  for (int32_t i = 0; i < InstrumentParameterCount; ++i)
    out << "| " << i << " | `" << InstrumentParameters[i].name << "` | " << cell(InstrumentParameters[i].meaning)
        << " |\n";
}

void printTypeSection(std::ostream& out, const TypeEntry& type) {
  const EntryParameters made(type);
  out << "\n## " << type.id << " " << type.name << "\n\n"
      << type.summary << "\n\n"
      << "Category " << categoryName(type.category) << " (flag " << type.category << "), "
      << type.parameters.size() << (type.parameters.size() == 1 ? " parameter" : " parameters") << ".\n";
  printInputs(out, type);
  if (type.notes[0] != 0) out << "\n" << type.notes << "\n";
  if (type.parameters.empty()) return;
  out << "\n| # | Name | Code | Unit | Range | Default | Meaning |\n|---|---|---|---|---|---|---|\n";
  for (uint32_t i = 0; i < type.parameters.size(); ++i) {
    const ParameterEntry& declared = type.parameters[i];
    const OperatorParameter& p = *made.parameter(i);
    if (declared.type == ParameterType::Label) {
      out << "| " << i << " | `" << declared.name << "` | Label | | | | heading, stores nothing |\n";
      continue;
    }
    out << "| " << i << " | `" << declared.name << "` | " << parameterTypeName(declared.type) << " | "
        << unitName(declared.unit) << " | " << cell(range(p)) << " | " << cell(defaultOf(declared, p)) << " | "
        << cell(meaningOf(declared)) << " |\n";
  }
}

}  // namespace

void printTypeCatalogueMarkdown(std::ostream& out) {
  out << "# Operator types\n\n"
         "Generated by `valcor types --markdown` (`make docs`) from the operator catalogue (src/ops/catalogue_*.h);\n"
         "do not edit by hand. `valcor types NAME` prints the section of one type, `valcor types instrument` the\n"
         "instrument parameters.\n\n"
         "Every operator type the program registers, by type id. A project record names its type by this id;\n"
         "parameters are stored in the order listed, in the encoding of their code. Ranges are the bounds the\n"
         "editor offers and animation clamps to; defaults are the values a new operator starts with. Inputs are\n"
         "written in parentheses after the type in the project language (`BlurBitmap(@noise)`), parameters in\n"
         "braces. An input or link is required when the operator makes nothing without it, expected when\n"
         "it still makes its result but does nothing useful (a copy of its input, a still fluid), optional\n"
         "otherwise. The instrument parameters of songs follow at the end.\n\n"
         "How the types fit together: a production is a `SequencerOperator` whose inputs are timeline entries.\n"
         "An `EffectEntry` shows an effect chain, whose leaf is a `SceneEffect` rendering a model through a\n"
         "camera; filter effects and `CombineEffect` work on the images below them. A model is a `MeshModel` of a\n"
         "mesh (its faces get materials from `MaterialMesh` and a `MaterialOperator`), grouped and placed by the\n"
         "other model types, lit by `LightModel`s, with `ParticleModel`s beside. A `BitmapEntry` shows a bitmap in\n"
         "a rectangle of the picture; bitmaps are also the textures of materials and particles. Path types (the\n"
         "keys, `MergePath`, `ExpressionKey`) animate parameters. The song's instruments play through the audio\n"
         "effect tree the sequencer links, each entering it through a `SourceAudioEffect`.\n\n";
  out << "| Id | Name | Category | Parameters |\n|---|---|---|---|\n";
  for (const TypeEntry* type : catalogueTypes())
    out << "| " << type->id << " | [`" << type->name << "`](#" << type->id << "-" << anchor(type->name) << ") | "
        << categoryName(type->category) << " | " << type->parameters.size() << " |\n";
  for (const TypeEntry* type : catalogueTypes()) printTypeSection(out, *type);
  printInstrumentParameters(out);
}

int printTypeReference(const std::string& name, std::ostream& out, std::ostream& err) {
  if (name == "instrument") {
    printInstrumentParameters(out);
    return 0;
  }
  if (const TypeEntry* type = findTypeEntry(std::string_view(name))) {
    printTypeSection(out, *type);
    return 0;
  }
  std::vector<std::string> names{"instrument"};
  for (const TypeEntry* type : catalogueTypes()) names.emplace_back(type->name);
  const std::string near = closestName(name, names);
  err << "valcor types: no operator type '" << name << "'"
      << (near.empty() ? std::string("; `valcor types` lists them") : "; did you mean '" + near + "'?") << "\n";
  return 1;
}

void addTypesCommand(CLI::App& app, std::vector<Command>& commands) {
  auto markdown = std::make_shared<bool>(false);
  auto name = std::make_shared<std::string>();
  CLI::App* types = app.add_subcommand("types", "List every operator type with its parameters, or explain one");
  types->add_option("TYPE", *name, "an operator type, or 'instrument', to print its part of the reference");
  types->add_flag("--markdown", *markdown, "print the reference page (docs/operators.md) instead");
  commands.push_back(Command{types, [markdown, name] {
                               if (!name->empty()) return printTypeReference(*name, std::cout, std::cerr);
                               if (*markdown)
                                 printTypeCatalogueMarkdown(std::cout);
                               else
                                 printTypeCatalogue(std::cout);
                               return 0;
                             }});
}

}  // namespace valcor
