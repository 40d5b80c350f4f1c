#include "author/checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ops/registry.h"

namespace valcor {

namespace {

struct NeedsInput {
  const char* type;
  // What the operator does with input 1, as the message says it.
  const char* works;
  // True when nothing at all comes out without it.
  bool nothing;
};

// Operators whose result is made from their first input: without one a
// bitmap stays 0 x 0, a mesh or model empty, an entry draws nothing.
const NeedsInput NeedsInputTable[] = {
    {"RectBitmap", "draws onto an input bitmap", true},
    {"DotsBitmap", "draws onto an input bitmap", true},
    {"LineBitmap", "draws onto an input bitmap", true},
    {"LightBitmap", "lights an input bitmap", true},
    {"BlurBitmap", "blurs an input bitmap", true},
    {"NormalsBitmap", "makes the normals of an input bitmap", true},
    {"TransformBitmap", "transforms an input bitmap", true},
    {"AdjustBitmap", "adjusts an input bitmap", true},
    {"ColorMathBitmap", "works on an input bitmap", true},
    {"AlphaBitmap", "sets the alpha of an input bitmap", true},
    {"ChannelsBitmap", "combines the channels of input bitmaps", true},
    {"CombineBitmap", "combines input bitmaps", true},
    {"DeleteMesh", "deletes from an input mesh", true},
    {"TransformMesh", "transforms an input mesh", true},
    {"MergeMesh", "merges input meshes", true},
    {"UvTransformMesh", "transforms the texture coordinates of an input mesh", true},
    {"MaterialMesh", "gives an input mesh a material", true},
    {"SelectMesh", "selects in an input mesh", true},
    {"CloneMesh", "clones an input mesh", true},
    {"InvertMesh", "inverts an input mesh", true},
    {"JitterMesh", "jitters an input mesh", true},
    {"BendMesh", "bends an input mesh", true},
    {"RadialCloneMesh", "clones an input mesh around an axis", true},
    {"UvMapMesh", "maps texture coordinates onto an input mesh", true},
    {"PointMesh", "emits from the points of an input mesh", true},
    {"MeshModel", "draws an input mesh", true},
    {"TransformModel", "transforms an input model", true},
    {"MergeModel", "merges input models", true},
    {"RepeatModel", "repeats an input model", true},
    {"RingModel", "places copies of an input model on a ring", true},
    {"EffectEntry", "shows an input effect", true},
    {"BitmapEntry", "shows an input bitmap", true},
    {"SceneEffect", "renders an input model", false},
    {"BlurEffect", "blurs an input effect", false},
    {"ColorEffect", "colours an input effect", false},
    {"DistortEffect", "distorts an input effect", false},
    {"DownsampleEffect", "downsamples an input effect", false},
    {"RadialBlurEffect", "blurs an input effect", false},
    {"FogEffect", "fogs an input effect", false},
    {"DepthBlendEffect", "blends input effects by depth", false},
    {"AmbientOcclusionEffect", "shades an input effect", false},
    {"CombineEffect", "combines input effects", false},
    {"GainAudioEffect", "changes the level of an input sound", false},
    {"ShaperAudioEffect", "shapes an input sound", false},
    {"ReverbAudioEffect", "adds reverb to an input sound", false},
    {"DelayAudioEffect", "delays an input sound", false},
    {"FlangerAudioEffect", "flanges an input sound", false},
    {"FilterAudioEffect", "filters an input sound", false},
    {"MixerAudioEffect", "mixes input sounds", false},
};

const NeedsInput* needsInput(const std::string& type) {
  for (const NeedsInput& n : NeedsInputTable)
    if (type == n.type) return &n;
  return nullptr;
}

// The category word of an input the fix names ("bitmap").
std::string inputWord(const std::string& works) {
  for (const char* word : {"bitmap", "mesh", "model", "effect", "sound"})
    if (works.find(word) != std::string::npos) return word;
  return "input";
}

const char* const PathKeyTypes[] = {"ScalarKey", "VectorKey", "ColorKey", "TransformKey", "ExpressionKey"};

bool isKeyType(const std::string& type) {
  return std::any_of(std::begin(PathKeyTypes), std::end(PathKeyTypes),
                     [&](const char* k) { return type == k; });
}

float keyTime(const GraphOperator& key) {
  auto time = key.values.find(0);
  return time != key.values.end() ? time->second.floats[0] : 0.0f;
}

// Distinct key times of the path with the id; false when it is not a plain
// list of keys (an expression or a path of another kind).
bool keyTimes(const ProjectGraph& graph, TypeTable& types, int32_t id, std::vector<float>& times) {
  if (!graph.has(id)) return false;
  const GraphOperator& op = graph.at(id);
  const TypeInfo* info = types.byId(op.typeId);
  if (info == nullptr) return false;
  if (info->name == "ExpressionKey") return false;
  if (isKeyType(info->name)) {
    times.push_back(keyTime(op));
    return true;
  }
  if (info->name != "MergePath") return false;
  for (const GraphReference& in : op.inputs)
    if (!keyTimes(graph, types, in.id, times)) return false;
  return true;
}

int32_t intValue(const GraphOperator& op, const TypeInfo& type, int32_t index) {
  auto v = op.values.find(uint32_t(index));
  return v != op.values.end() ? v->second.ints[0] : type.parameters[size_t(index)].defaultInts[0];
}

float floatValue(const GraphOperator& op, const TypeInfo& type, int32_t index) {
  auto v = op.values.find(uint32_t(index));
  return v != op.values.end() ? v->second.floats[0] : type.parameters[size_t(index)].defaultFloats[0];
}

bool animated(const GraphOperator& op, int32_t index) {
  return std::any_of(op.animations.begin(), op.animations.end(),
                     [&](const GraphAnimation& a) { return a.parameter == uint32_t(index); });
}

const ParameterNode* written(const OperatorNode& node, const std::string& name) {
  for (const ParameterNode& p : node.parameters)
    if (p.name == name) return &p;
  return nullptr;
}

// Largest bitmap an operator allocates, as an exponent of its pixel count.
constexpr int32_t MaximumPixelExponent = 24;

void checkBitmapSize(const OperatorNode& node, const GraphOperator& op, const TypeInfo& type, Diagnostics& d) {
  int32_t w = type.find("widthExponent"), h = type.find("heightExponent");
  if (w < 0 || h < 0 || animated(op, w) || animated(op, h)) return;
  // The operator takes each exponent modulo 32.
  int32_t we = intValue(op, type, w) & 31, he = intValue(op, type, h) & 31;
  if (we + he <= MaximumPixelExponent) return;
  const ParameterNode* at = written(node, intValue(op, type, w) >= intValue(op, type, h) ? "widthExponent" : "heightExponent");
  char size[96];
  std::snprintf(size, sizeof(size), "%llu x %llu", 1ull << we, 1ull << he);
  d.error(at != nullptr ? at->where : node.where,
          describeOperator(node.name, type.name) + " would be " + size +
              " pixels, more than the 16777216 (2^24) a bitmap can hold, so it stays empty; keep widthExponent + "
              "heightExponent at 24 or less (12 and 12 is 4096 x 4096)");
}

// Density diffusion is stored cubed and spreads what a source deposits over
// the grid; from about 0.3 on it is spread so thin that the picture is black.
constexpr float DarkDiffusion = 0.3f;

void checkDiffusion(const OperatorNode& node, const GraphOperator& op, const TypeInfo& type, Diagnostics& d) {
  int32_t index = type.find("diffusion");
  if (type.name != "PointMesh" || index < 0 || animated(op, index)) return;
  float value = floatValue(op, type, index);
  if (!(value >= DarkDiffusion)) return;
  const ParameterNode* at = written(node, "diffusion");
  char text[64];
  std::snprintf(text, sizeof(text), "%g", double(value));
  d.warning(at != nullptr ? at->where : node.where,
            "diffusion " + std::string(text) + " of " + describeOperator(node.name, type.name) +
                " spreads its colour so thin that the fluid shows black; values of 0.01 ... 0.2 keep it visible");
}

void checkParticlePaths(const ProjectGraph& graph, const OperatorNode& node, const GraphOperator& op,
                        const TypeInfo& type, TypeTable& types, Diagnostics& d) {
  if (type.name != "ParticleModel") return;
  for (const char* name : {"sizePath", "colorPath", "rotationPath"}) {
    int32_t index = type.find(name);
    auto link = index >= 0 ? op.links.find(uint32_t(index)) : op.links.end();
    if (link == op.links.end()) continue;
    std::vector<float> times;
    if (!keyTimes(graph, types, link->second.id, times)) continue;
    auto [low, high] = std::minmax_element(times.begin(), times.end());
    if (times.size() >= 2 && *high - *low >= 0.02f) continue;
    const ParameterNode* at = written(node, name);
    d.warning(at != nullptr ? at->where : node.where,
              std::string("'") + name + "' of " + describeOperator(node.name, type.name) +
                  (times.size() < 2 ? " has one key" : " has keys all at one time") +
                  ", so it is not read: a particle path runs over a particle's life from time 0 to 1 and needs "
                  "at least two keys ('keys { 0: ..., 1: ... }')");
  }
}

void checkInputs(const OperatorNode& node, const GraphOperator& op, const TypeInfo& type, Diagnostics& d) {
  const NeedsInput* need = needsInput(type.name);
  if (need == nullptr) return;
  // An input written but not found has had its error already.
  bool first = !op.inputs.empty() && op.inputs[0].id != 0;
  std::string word = inputWord(need->works);
  if (!first) {
    if (node.noInputs || !node.inputs.empty()) return;
    std::string message = describeOperator(node.name, type.name) + " " + need->works + " and has none" +
                          (need->nothing ? ", so it makes nothing" : "") + "; give it one: " + type.name +
                          "(@" + word + "Name) { ... }, or " + type.name +
                          "(none) to keep it without";
    if (need->nothing) {
      d.error(node.where, message);
    } else {
      d.warning(node.where, message);
    }
    return;
  }
  if (type.name == "MaterialMesh" && (op.inputs.size() < 2 || op.inputs[1].id == 0))
    d.warning(node.where, describeOperator(node.name, type.name) +
                              " has no material (its second input), so it leaves its faces without one; "
                              "write MaterialMesh(@mesh, @material)");
}

}  // namespace

std::string describeOperator(const std::string& name, const std::string& type) {
  return name.empty() ? type : "'" + name + "' (" + type + ")";
}

const char* missingInputText(const std::string& type) {
  const NeedsInput* need = needsInput(type);
  return need != nullptr ? need->works : nullptr;
}

void checkSilentNoOps(const ProjectGraph& graph, const std::vector<PlacedOperator>& placed, TypeTable& types,
                      Diagnostics& d) {
  for (const PlacedOperator& p : placed) {
    if (!graph.has(p.id)) continue;
    const GraphOperator& op = graph.at(p.id);
    const TypeInfo* type = types.byId(op.typeId);
    if (type == nullptr || p.node->type != type->name) continue;
    checkInputs(*p.node, op, *type, d);
    checkBitmapSize(*p.node, op, *type, d);
    checkDiffusion(*p.node, op, *type, d);
    checkParticlePaths(graph, *p.node, op, *type, types, d);
  }
}

}  // namespace valcor
