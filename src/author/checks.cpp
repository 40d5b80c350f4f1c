/*
 * Finds operators that are validly written but come out empty, black or unchanged, and explains
 * this to the author of the project. checkSilentNoOps pairs each operator as written with its
 * counterpart in the graph and runs the individual checks on the two: the graph supplies values
 * and links, the written node supplies source locations and what was left out on purpose. Tables
 * at the top decide which types and parameters are reported and with what words. Checks that
 * depend on a parameter's value say nothing when it is animated, since the stored value then does
 * not settle the outcome. Apart from the checks, defaultSceneAspects changes the graph by giving
 * scenes the aspect of the production.
 */
#include "author/checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "ops/catalogue.h"
#include "ops/registry.h"

namespace valcor {

namespace {

// The types whose first input is what they work on, and how a message says
// what they do with it.
struct InputVerb {
  // Has to equal the catalogue's type name exactly; a type missing from the table is never
  // reported for a missing input.
  const char* type;
  // Continues a sentence after the operator's name, and has to contain the word for the input's
  // category, because inputWord searches for it.
  const char* works;
};

const InputVerb InputVerbs[] = {
    {"RectBitmap", "draws onto an input bitmap"},
    {"DotsBitmap", "draws onto an input bitmap"},
    {"LineBitmap", "draws onto an input bitmap"},
    {"LightBitmap", "lights an input bitmap"},
    {"BlurBitmap", "blurs an input bitmap"},
    {"NormalsBitmap", "makes the normals of an input bitmap"},
    {"TransformBitmap", "transforms an input bitmap"},
    {"AdjustBitmap", "adjusts an input bitmap"},
    {"ColorMathBitmap", "works on an input bitmap"},
    {"AlphaBitmap", "sets the alpha of an input bitmap"},
    {"ChannelsBitmap", "combines the channels of input bitmaps"},
    {"CombineBitmap", "combines input bitmaps"},
    {"DeleteMesh", "deletes from an input mesh"},
    {"TransformMesh", "transforms an input mesh"},
    {"MergeMesh", "merges input meshes"},
    {"UvTransformMesh", "transforms the texture coordinates of an input mesh"},
    {"MaterialMesh", "gives an input mesh a material"},
    {"SelectMesh", "selects in an input mesh"},
    {"CloneMesh", "clones an input mesh"},
    {"InvertMesh", "inverts an input mesh"},
    {"JitterMesh", "jitters an input mesh"},
    {"BendMesh", "bends an input mesh"},
    {"RadialCloneMesh", "clones an input mesh around an axis"},
    {"UvMapMesh", "maps texture coordinates onto an input mesh"},
    {"PointMesh", "emits from the points of an input mesh"},
    {"MeshModel", "draws an input mesh"},
    {"TransformModel", "transforms an input model"},
    {"MergeModel", "merges input models"},
    {"RepeatModel", "repeats an input model"},
    {"RingModel", "places copies of an input model on a ring"},
    {"EffectEntry", "shows an input effect"},
    {"BitmapEntry", "shows an input bitmap"},
    {"SceneEffect", "renders an input model"},
    {"BlurEffect", "blurs an input effect"},
    {"ColorEffect", "colours an input effect"},
    {"DistortEffect", "distorts an input effect"},
    {"DownsampleEffect", "downsamples an input effect"},
    {"RadialBlurEffect", "blurs an input effect"},
    {"FogEffect", "fogs an input effect"},
    {"DepthBlendEffect", "blends input effects by depth"},
    {"AmbientOcclusionEffect", "shades an input effect"},
    {"CombineEffect", "combines input effects"},
    {"GainAudioEffect", "changes the level of an input sound"},
    {"ShaperAudioEffect", "shapes an input sound"},
    {"ReverbAudioEffect", "adds reverb to an input sound"},
    {"DelayAudioEffect", "delays an input sound"},
    {"FlangerAudioEffect", "flanges an input sound"},
    {"FilterAudioEffect", "filters an input sound"},
    {"MixerAudioEffect", "mixes input sounds"},
};

struct NeedsInput {
  std::string works;
  // True when nothing at all comes out without it: a bitmap stays 0 x 0, a
  // mesh or model empty, an entry draws nothing.
  bool nothing;
};

// What the type does with the first input its catalogue entry requires, or
// nothing when it requires none.
std::optional<NeedsInput> needsInput(const std::string& type) {
  // A type the catalogue does not know, or one without inputs, is treated as needing nothing.
  const TypeEntry* declared = findTypeEntry(std::string_view(type));
  if (declared == nullptr || declared->inputCount == 0) return std::nullopt;
  const InputEntry* first = declared->input(0);
  // Only the first input decides here; checkInputs looks at the later ones itself.
  if (first == nullptr || first->need == Need::Optional) return std::nullopt;
  // The catalogue marks an input required where the operator reads it; only
  // the types known to make nothing useful without it are listed here.
  const InputVerb* verb = nullptr;
  for (const InputVerb& v : InputVerbs)
    if (type == v.type) verb = &v;
  if (verb == nullptr) return std::nullopt;
  NeedsInput need;
  need.works = verb->works;
  int32_t c = declared->category;
  // For any other category this stays false, and checkInputs then warns instead of reporting an
  // error.
  need.nothing = c == CategoryBitmap || c == CategoryMesh || c == CategoryModel || c == CategorySequencerEntry;
  return need;
}

// The category word of an input the fix names ("bitmap").
std::string inputWord(const std::string& works) {
  // The first word found wins, and a plural matches as well: "combines input bitmaps" gives
  // "bitmap".
  for (const char* word : {"bitmap", "mesh", "model", "effect", "sound"})
    if (works.find(word) != std::string::npos) return word;
  return "input";
}

const char* const PathKeyTypes[] = {"ScalarKey", "VectorKey", "ColorKey", "TransformKey"};

bool isKeyType(const std::string& type) {
  return std::any_of(std::begin(PathKeyTypes), std::end(PathKeyTypes),
                     [&](const char* k) { return type == k; });
}

// Parameter 0 of a key is its time. A key without a stored time counts as being at 0.
float keyTime(const GraphOperator& key) {
  auto time = key.values.find(0);
  return time != key.values.end() ? time->second.floats[0] : 0.0f;
}

// The key times of the path with the id; false when it is not a plain list
// of keys (an expression, a path of another kind, or merges nested past any
// real list, which a cycle through them would otherwise be).
bool keyTimes(const ProjectGraph& graph, TypeTable& types, int32_t id, std::vector<float>& times, int depth = 0) {
  // The depth limit is what ends the recursion when merges form a cycle. On false, times may
  // already hold some keys, so the caller must not use it.
  if (!graph.has(id) || depth > 64) return false;
  const GraphOperator& op = graph.at(id);
  const TypeInfo* info = types.byId(op.typeId);
  if (info == nullptr) return false;
  if (isKeyType(info->name)) {
    times.push_back(keyTime(op));
    return true;
  }
  if (info->name != "MergePath") return false;
  // The keys of all inputs are appended in input order and are not sorted, which is why
  // checkParticlePaths looks for the minimum and maximum.
  for (const GraphReference& in : op.inputs)
    if (!keyTimes(graph, types, in.id, times, depth + 1)) return false;
  return true;
}

// The stored value, or the type's default when the graph holds none. The index has to be valid for
// the type: callers rule out the -1 of a failed find first.
int32_t intValue(const GraphOperator& op, const TypeInfo& type, int32_t index) {
  auto v = op.values.find(uint32_t(index));
  return v != op.values.end() ? v->second.ints[0] : type.parameters[size_t(index)].defaultInts[0];
}

float floatValue(const GraphOperator& op, const TypeInfo& type, int32_t index) {
  auto v = op.values.find(uint32_t(index));
  return v != op.values.end() ? v->second.floats[0] : type.parameters[size_t(index)].defaultFloats[0];
}

// Callers use this to stay silent about a parameter whose stored value is not the one that counts
// over time.
bool animated(const GraphOperator& op, int32_t index) {
  return std::any_of(op.animations.begin(), op.animations.end(),
                     [&](const GraphAnimation& a) { return a.parameter == uint32_t(index); });
}

// Null means the operator's own text does not set the parameter; messages then point at the
// operator instead.
const ParameterNode* written(const OperatorNode& node, const std::string& name) {
  for (const ParameterNode& p : node.parameters)
    if (p.name == name) return &p;
  return nullptr;
}

// Largest bitmap an operator allocates, as an exponent of its pixel count.
constexpr int32_t MaximumPixelExponent = 24;

// Compares exponents rather than pixel counts, so nothing can overflow: 12 and 12 add up to 24 and
// pass, 13 and 12 make 25 and are reported as 8192 x 4096.
void checkBitmapSize(const OperatorNode& node, const GraphOperator& op, const TypeInfo& type, Diagnostics& d) {
  int32_t w = type.find("widthExponent"), h = type.find("heightExponent");
  if (w < 0 || h < 0 || animated(op, w) || animated(op, h)) return;
  // The operator takes each exponent modulo 32.
  int32_t we = intValue(op, type, w) & 31, he = intValue(op, type, h) & 31;
  if (we + he <= MaximumPixelExponent) return;
  // Points at the larger of the two stored exponents, at the width when they are equal.
  const ParameterNode* at = written(node, intValue(op, type, w) >= intValue(op, type, h) ? "widthExponent" : "heightExponent");
  char size[96];
  // The shift needs the wide unsigned type, since an exponent can be as high as 31 after the
  // reduction.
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
  // The parameter name alone is not enough, as the limit applies to PointMesh only.
  if (type.name != "PointMesh" || index < 0 || animated(op, index)) return;
  float value = floatValue(op, type, index);
  // Written as a negation so that NaN returns here too; exactly 0.3 is already reported.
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
    // A parameter the type does not have and one without a link both end up as end(), so a single
    // test skips them.
    auto link = index >= 0 ? op.links.find(uint32_t(index)) : op.links.end();
    if (link == op.links.end()) continue;
    std::vector<float> times;
    // Paths whose keys cannot be listed, such as expressions, pass without a message because
    // nothing is known about their times.
    if (!keyTimes(graph, types, link->second.id, times)) continue;
    auto [low, high] = std::minmax_element(times.begin(), times.end());
    // The size is tested first, since the iterators must not be dereferenced for an empty list.
    // Keys at 0.5 and 0.51 span only 0.01 and count as being at one time; keys at 0 and 1 pass.
    if (times.size() >= 2 && *high - *low >= 0.02f) continue;
    const ParameterNode* at = written(node, name);
    d.warning(at != nullptr ? at->where : node.where,
              std::string("'") + name + "' of " + describeOperator(node.name, type.name) +
                  (times.size() < 2 ? " has one key" : " has keys all at one time") +
                  ", so it is not read: a particle path runs over a particle's life from time 0 to 1 and needs "
                  "at least two keys ('keys { 0: ..., 1: ... }')");
  }
}

// A parameter only some values of another one read.
struct ReadOnlyWhen {
  // One rule: the parameter of this type matters only while the parameter named by mode has a low
  // enough value.
  const char* type;
  const char* parameter;
  const char* mode;
  int32_t modes;  // the mode values that read it: 0 ... modes - 1
  // Follows a colon at the end of the message, so it is a clause of its own.
  const char* why;
};

// With 3 in the last rule, color is accepted for the modes 0, 1 and 2 of ColorMathBitmap and
// reported from 3 on.
const ReadOnlyWhen ModeParameters[] = {
    {"EffectEntry", "blendParameters", "blendMode", 2, "only the blend modes add and subtract weigh the tracks"},
    {"BitmapEntry", "blendParameters", "blendMode", 2, "only the blend modes add and subtract weigh the tracks"},
    {"CombineEffect", "weights", "mode", 2, "only the modes add and subtract weigh the images"},
    {"ColorMathBitmap", "color", "mode", 3, "grey and invert do not use the colour"},
};

// Parameters that are read but change nothing that can be seen or heard.
struct WithoutEffect {
  const char* type;
  const char* parameter;
  // Unlike the reason in ReadOnlyWhen, this directly follows the operator's name and so has to
  // begin with a verb.
  const char* why;
};

const WithoutEffect EffectlessParameters[] = {
    {"ReverbAudioEffect", "width",
     "has no audible effect: both wet gains apply to each channel's own reverb, so there is no spread to set"},
};

// Parameters written that the type never reads, or does not read with the
// mode it is given.
void checkIgnoredParameters(const OperatorNode& node, const GraphOperator& op, const TypeInfo& type, Diagnostics& d) {
  // Goes through the parameters as written, not the stored values, so a default the author never
  // typed is not reported.
  for (const ParameterNode& p : node.parameters) {
    // rfind from position 0 tests for a prefix, so numbered names such as unused2 match as well.
    if (p.name.rfind("unused", 0) == 0 || p.name.rfind("reservedFlag", 0) == 0)
      d.warning(p.where, "'" + p.name + "' of " + describeOperator(node.name, type.name) +
                             " is stored but never read; leave it out");
    for (const WithoutEffect& rule : EffectlessParameters)
      if (type.name == rule.type && p.name == rule.parameter)
        d.warning(p.where, "'" + p.name + "' of " + describeOperator(node.name, type.name) + " " + rule.why +
                               "; leave it out");
  }
  for (const ReadOnlyWhen& rule : ModeParameters) {
    if (type.name != rule.type) continue;
    const ParameterNode* p = written(node, rule.parameter);
    int32_t mode = type.find(rule.mode);
    // An animated mode may reach a value that reads the parameter, so nothing can be said about
    // it.
    if (p == nullptr || mode < 0 || animated(op, mode)) continue;
    // When the mode is not stored, its default decides: the message can then name a mode value the
    // author did not write.
    int32_t value = intValue(op, type, mode);
    if (value >= 0 && value < rule.modes) continue;
    d.warning(p->where, "'" + std::string(rule.parameter) + "' of " + describeOperator(node.name, type.name) +
                            " is ignored with " + rule.mode + " " + std::to_string(value) + ": " + rule.why);
  }
}

void checkInputs(const OperatorNode& node, const GraphOperator& op, const TypeInfo& type, Diagnostics& d) {
  std::optional<NeedsInput> need = needsInput(type.name);
  // Types outside the InputVerbs table stop here, so their later inputs are not checked either.
  if (!need) return;
  // An input written but not found has had its error already.
  bool first = !op.inputs.empty() && op.inputs[0].id != 0;
  if (!first) {
    // Silent when the author wrote (none), and also when an input was written but did not resolve.
    if (node.noInputs || !node.inputs.empty()) return;
    // A nameless BlurBitmap reads "BlurBitmap blurs an input bitmap and has none", followed by the
    // two ways to write it: BlurBitmap(@bitmapName) { ... } or BlurBitmap(none).
    std::string message = describeOperator(node.name, type.name) + " " + need->works + " and has none" +
                          (need->nothing ? ", so it makes nothing" : "") + "; give it one: " + type.name +
                          "(@" + inputWord(need->works) + "Name) { ... }, or " + type.name +
                          "(none) to keep it without";
    // Only an operator that yields nothing at all is an error; one that still yields something
    // gets a warning.
    if (need->nothing) {
      d.error(node.where, message);
    } else {
      d.warning(node.where, message);
    }
    return;
  }
  // Later inputs of a type that reads a fixed number of them.
  const TypeEntry* declared = findTypeEntry(std::string_view(type.name));
  // Starts at 1 because the first input is known to be present by now.
  for (int32_t i = 1; declared != nullptr && i < declared->inputCount; ++i) {
    const InputEntry* in = declared->input(uint32_t(i));
    if (in == nullptr || in->need == Need::Optional || (size_t(i) < op.inputs.size() && op.inputs[size_t(i)].id != 0)) continue;
    // An input written at this position is not missing, even if it did not resolve to an operator.
    if (size_t(i) < node.inputs.size()) continue;
    // Inputs are counted from 1 in messages, so index 1 is called input 2.
    d.warning(node.where, describeOperator(node.name, type.name) + " has no input " + std::to_string(i + 1) + " (" +
                              in->role + ")");
  }
}

}  // namespace

// Gives "'glow' (BlurBitmap)" for a named operator and just "BlurBitmap" for one without a name.
std::string describeOperator(const std::string& name, const std::string& type) {
  return name.empty() ? type : "'" + name + "' (" + type + ")";
}

// Empty both for types that need no input and for those missing from the InputVerbs table.
std::string missingInputText(const std::string& type) {
  std::optional<NeedsInput> need = needsInput(type);
  return need ? need->works : std::string();
}

// Operator 1 is taken as the root of the production. Without it, or when its type has no
// aspectRatio, the result is 0; otherwise it is the stored value or the type's default.
int32_t productionAspect(const ProjectGraph& graph, TypeTable& types) {
  if (!graph.has(1)) return 0;
  const GraphOperator& root = graph.at(1);
  const TypeInfo* type = types.byId(root.typeId);
  int32_t index = type != nullptr ? type->find("aspectRatio") : -1;
  return index >= 0 ? intValue(root, *type, index) : 0;
}

// Needs the graph to hold the root and the placed operators already, since both are looked up by
// id.
void defaultSceneAspects(ProjectGraph& graph, const std::vector<PlacedOperator>& placed, TypeTable& types) {
  const int32_t aspect = productionAspect(graph, types);
  for (const PlacedOperator& p : placed) {
    // An aspect written by the author takes precedence over that of the production.
    if (!graph.has(p.id) || p.node->type != "SceneEffect" || written(*p.node, "aspect") != nullptr) continue;
    GraphOperator& op = graph.at(p.id);
    const TypeInfo* type = types.byId(op.typeId);
    int32_t index = type != nullptr ? type->find("aspect") : -1;
    // When the type's default already equals the production's aspect, nothing is stored; an
    // animated aspect is left alone too.
    if (index < 0 || animated(op, index) || type->parameters[size_t(index)].defaultInts[0] == aspect) continue;
    op.values[uint32_t(index)] = ProjectValue::ofInt(aspect);
  }
}

void checkSilentNoOps(const ProjectGraph& graph, const std::vector<PlacedOperator>& placed, TypeTable& types,
                      Diagnostics& d) {
  for (const PlacedOperator& p : placed) {
    if (!graph.has(p.id)) continue;
    const GraphOperator& op = graph.at(p.id);
    const TypeInfo* type = types.byId(op.typeId);
    // The checks look up names from the written node in this type's parameters, so both have to be
    // of the same type. Anything else is skipped, including a node whose type is empty.
    if (type == nullptr || p.node->type != type->name) continue;
    // The checks are independent of each other, so one operator can get several messages; their
    // order here is the order in which they are reported.
    checkInputs(*p.node, op, *type, d);
    checkBitmapSize(*p.node, op, *type, d);
    checkDiffusion(*p.node, op, *type, d);
    checkParticlePaths(graph, *p.node, op, *type, types, d);
    checkIgnoredParameters(*p.node, op, *type, d);
  }
}

}  // namespace valcor
