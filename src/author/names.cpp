/*
 * Holds the fixed vocabulary of the source language: names for enumerated parameter values, angle
 * units, the inputs a type takes, the categories of its links and the names of instrument
 * parameters. The functions at the end answer from constant tables or short chains of comparisons,
 * by exact, case-sensitive type and parameter names, and give an empty, default, null, 0 or -1
 * result for what is not listed. Nothing changes after the tables are built. They are built during
 * static initialisation, so the lookups that use them must not be called from another file's
 * static initialisers.
 */
#include "author/names.h"

#include <cstring>

namespace valcor {

namespace {

// One row for each pair of operator type and parameter. With flags set, the numbers in names are
// single bits that can be added together; otherwise they are alternatives of which one applies.
struct EnumTable {
  const char* type;       // operator type name
  const char* parameter;  // parameter name
  bool flags;
  std::vector<EnumName> names;
};

// The lists from here to Aspects are copied into rows of EnumTables. Variables at file scope are
// initialised in the order of their definitions, so these lists must stay above that table; below
// it, they would still be unbuilt when copied. A change to one list reaches each row that names
// it.
const std::vector<EnumName> Interpolation = {{"linear", 0}, {"spline", 1}};
// Shared by EffectEntry, BitmapEntry and CombineEffect. CombineBitmap has its own list, which
// agrees only for 0 to 2: 3 is lighter here but difference there, so the two lists cannot be
// merged.
const std::vector<EnumName> BlendModes = {{"add", 0}, {"subtract", 1}, {"multiply", 2}, {"lighter", 3}, {"darker", 4}};
// Serves both the source and the destination factor of MaterialOperator and ParticleModel, so both
// sides accept the same ten names.
const std::vector<EnumName> BlendFactors = {{"zero", 0},      {"one", 1},         {"srcColor", 2},  {"invSrcColor", 3},
                                            {"srcAlpha", 4},  {"invSrcAlpha", 5}, {"destAlpha", 6}, {"invDestAlpha", 7},
                                            {"destColor", 8}, {"invDestColor", 9}};
// The numbers differ from those of similar names elsewhere: min is 3 here and 5 in the
// CombineBitmap row.
const std::vector<EnumName> BlendOps = {{"add", 0}, {"subtract", 1}, {"revSubtract", 2}, {"min", 3}, {"max", 4}};
const std::vector<EnumName> Elements = {{"vertices", 0}, {"edges", 1}, {"faces", 2}};
const std::vector<EnumName> AddressModes = {{"wrap", 0}, {"clamp", 1}, {"mirror", 2}};
const std::vector<EnumName> Filters = {{"point", 0}, {"bilinear", 1}, {"trilinear", 2}};
// Used under two parameter names, aspectRatio in SequencerOperator and aspect in SceneEffect.
const std::vector<EnumName> Aspects = {{"aspect4x3", 0}, {"aspect16x9", 1}, {"aspect16x10", 2}};

// Built when the program starts, not on first use: a first use can come deep
// in a nesting, where a large frame would not fit.
const std::vector<EnumTable> EnumTables = {
    {"ColorMathBitmap", "mode", false, {{"add", 0}, {"subtract", 1}, {"multiply", 2}, {"grey", 3}, {"invert", 4}}},
    {"CombineBitmap",
     "mode",
     false,
     {{"add", 0}, {"subtract", 1}, {"multiply", 2}, {"difference", 3}, {"average", 4}, {"min", 5}, {"max", 6}}},
    {"AlphaBitmap", "inverted", false, {{"normal", 0}, {"inverted", 1}}},
    {"TransformBitmap", "clampFlags", true, {{"clampX", 1}, {"clampY", 2}}},
    {"CylinderMesh", "caps", true, {{"top", 1}, {"bottom", 2}}},
    {"SelectMesh", "element", false, Elements},
    {"SelectMesh", "operation", false, {{"set", 0}, {"add", 1}, {"remove", 2}, {"toggle", 3}}},
    {"DeleteMesh", "element", false, Elements},
    {"JitterMesh", "mode", false, {{"free", 0}, {"alongNormal", 1}}},
    {"SequencerOperator", "aspectRatio", false, Aspects},
    {"SceneEffect", "aspect", false, Aspects},
    {"TransformKey", "interpolation", false, Interpolation},
    {"VectorKey", "interpolation", false, Interpolation},
    {"ColorKey", "interpolation", false, Interpolation},
    {"ScalarKey", "interpolation", false, Interpolation},
    {"EffectEntry", "blendMode", false, BlendModes},
    {"BitmapEntry", "blendMode", false, BlendModes},
    {"CombineEffect", "mode", false, BlendModes},
    {"BitmapEntry", "addressMode", false, AddressModes},
    {"MaterialOperator", "depthMode", false, {{"testAndWrite", 0}, {"testOnly", 1}, {"writeOnly", 2}}},
    {"MaterialOperator", "blendSource", false, BlendFactors},
    {"MaterialOperator", "blendDest", false, BlendFactors},
    {"MaterialOperator", "blendOp", false, BlendOps},
    {"ParticleModel", "blendSource", false, BlendFactors},
    {"ParticleModel", "blendDest", false, BlendFactors},
    {"ParticleModel", "blendOp", false, BlendOps},
    {"FogEffect", "mode", false, {{"linear", 0}, {"exponential", 1}, {"squaredExponential", 2}}},
    {"BlurEffect", "direction", false, {{"horizontal", 0}, {"vertical", 1}, {"both", 2}}},
    {"DistortEffect", "mode", false, {{"waves", 0}, {"ripples", 1}}},
    {"MaterialOperator", "albedoFilter", false, Filters},
    {"MaterialOperator", "normalFilter", false, Filters},
    {"MaterialOperator", "specularFilter", false, Filters},
    {"MaterialOperator", "reflectionFilter", false, Filters},
    {"LightModel",
     "shadowFaces",
     true,
     {{"positiveX", 1}, {"negativeX", 2}, {"positiveY", 4}, {"negativeY", 8}, {"positiveZ", 16}, {"negativeZ", 32}}},
};

const std::vector<EnumTable>& tables() { return EnumTables; }

// Scans the rows from the top and compares type and parameter together, since a parameter name
// such as mode occurs with several types and a different list for each. The pointer refers into
// the constant table and stays valid while the program runs. Null means that the parameter has no
// named values, which is a normal answer and not an error.
const EnumTable* findTable(const std::string& type, const std::string& parameter) {
  for (const EnumTable& t : tables())
    if (type == t.type && parameter == t.parameter) return &t;
  return nullptr;
}

// A count of -1 stands in place of a fixed number of inputs, as for MergeMesh. The category list
// can be shorter than the count: LightBitmap has a count of 2 and one category, while MaterialMesh
// has a count of 2 and two different ones.
struct InputTable {
  const char* type;
  int32_t count;
  std::vector<int32_t> categories;
};

// Distinct single bits. The value 16 has no name here but is returned by linkCategoryOf, so it is
// not free for a new category. The enumeration is unscoped with int32_t beneath it, which lets its
// names go straight into the category vectors without a cast.
enum : int32_t { B = 1, M = 2, Mo = 4, Ma = 8, E = 32, En = 64, P = 128, A = 256 };
// A type with no inputs still needs a row: FlatBitmap with count 0 is known to take none, whereas
// a type without a row gets the default InputRule. A new operator type therefore needs an entry
// here even when it takes nothing.
const std::vector<InputTable> InputTables = {
    {"FlatBitmap", 0, {}},
    {"NoiseBitmap", 0, {}},
    {"RectBitmap", 1, {B}},
    {"DotsBitmap", 1, {B}},
    {"LightBitmap", 2, {B}},
    {"BlurBitmap", 1, {B}},
    {"CombineBitmap", -1, {B}},
    {"NormalsBitmap", 1, {B}},
    {"TransformBitmap", 1, {B}},
    {"AdjustBitmap", 1, {B}},
    {"ColorMathBitmap", 1, {B}},
    {"LineBitmap", 1, {B}},
    {"AlphaBitmap", 1, {B}},
    {"ChannelsBitmap", 2, {B}},
    {"FluidBitmap", 0, {}},
    {"GridMesh", 0, {}},
    {"DeleteMesh", 1, {M}},
    {"CylinderMesh", 0, {}},
    {"SphereMesh", 0, {}},
    {"TransformMesh", 1, {M}},
    {"MergeMesh", -1, {M}},
    {"UvTransformMesh", 1, {M}},
    {"MaterialMesh", 2, {M, Ma}},
    {"SelectMesh", 1, {M}},
    {"CloneMesh", 1, {M}},
    {"InvertMesh", 1, {M}},
    {"JitterMesh", 1, {M}},
    {"TextMesh", 0, {}},
    {"BendMesh", 1, {M}},
    {"RadialCloneMesh", 1, {M}},
    {"UvMapMesh", 1, {M}},
    {"PointMesh", 1, {M}},
    {"ParticleModel", 0, {}},
    {"MeshModel", 1, {M}},
    {"TransformModel", 1, {Mo}},
    {"MergeModel", -1, {Mo}},
    {"RepeatModel", 1, {Mo}},
    {"LightModel", 1, {Mo}},
    {"RingModel", 1, {Mo}},
    {"MaterialOperator", 0, {}},
    {"SequencerOperator", -1, {En}},
    {"BlurEffect", 1, {E}},
    {"ColorEffect", 1, {E}},
    {"DistortEffect", 1, {E}},
    {"DownsampleEffect", 1, {E}},
    {"RadialBlurEffect", 1, {E}},
    {"FogEffect", 1, {E}},
    {"DepthBlendEffect", 2, {E}},
    {"AmbientOcclusionEffect", 1, {E}},
    {"CombineEffect", -1, {E}},
    {"SceneEffect", 1, {Mo}},
    {"EffectEntry", 1, {E}},
    {"BitmapEntry", 1, {B}},
    {"TransformKey", 0, {}},
    {"VectorKey", 0, {}},
    {"Float4Track", 0, {}},
    {"ExpressionKey", 0, {}},
    {"MergePath", -1, {P}},
    {"ColorKey", 0, {}},
    {"ScalarKey", 0, {}},
    {"GainAudioEffect", 1, {A}},
    {"ShaperAudioEffect", 1, {A}},
    {"ReverbAudioEffect", 1, {A}},
    {"DelayAudioEffect", 1, {A}},
    {"FlangerAudioEffect", 1, {A}},
    {"MixerAudioEffect", -1, {A}},
    {"SourceAudioEffect", 0, {}},
    {"FilterAudioEffect", 1, {A}},
};

const std::vector<InputTable>& inputTables() { return InputTables; }

// The position in this array is the parameter index, so a name must not be inserted, removed or
// moved without shifting those after it; the unusedNN entries hold their places, with unused22 at
// index 22. The ten modulation slots take three entries each from index 68, so slot n has its
// source at 68 + 3n: mod4Source is at 80. The last name, level, is at 98. There must be as many
// names as InstrumentParameterNames says, because missing ones would be null pointers, which the
// std::string comparisons and conversions below cannot take.
const char* const InstrumentNames[InstrumentParameterNames] = {"breakpoints",
                                                               "point1X",
                                                               "point1Y",
                                                               "point1Segment",
                                                               "point2X",
                                                               "point2Y",
                                                               "point2Segment",
                                                               "point3X",
                                                               "point3Y",
                                                               "point3Segment",
                                                               "point4X",
                                                               "point4Y",
                                                               "point4Segment",
                                                               "lastSegment",
                                                               "oscillatorLevel",
                                                               "fixedFrequency",
                                                               "pan",
                                                               "stereoDetune",
                                                               "polyphony",
                                                               "unison",
                                                               "unisonSpread",
                                                               "octaveLayers",
                                                               "unused22",
                                                               "drive",
                                                               "octave",
                                                               "offset",
                                                               "randomPitch",
                                                               "unused27",
                                                               "unused28",
                                                               "unused29",
                                                               "unused30",
                                                               "unused31",
                                                               "unused32",
                                                               "unused33",
                                                               "unused34",
                                                               "noiseLevel",
                                                               "noiseCentre",
                                                               "noiseWidth",
                                                               "filterA",
                                                               "filterACutoff",
                                                               "filterAResonance",
                                                               "filterB",
                                                               "filterBCutoff",
                                                               "filterBResonance",
                                                               "unused44",
                                                               "unused45",
                                                               "unused46",
                                                               "unused47",
                                                               "unused48",
                                                               "unused49",
                                                               "envelope1Attack",
                                                               "envelope1Decay",
                                                               "envelope1Sustain",
                                                               "envelope1Release",
                                                               "envelope1Curve",
                                                               "envelope2Attack",
                                                               "envelope2Decay",
                                                               "envelope2Sustain",
                                                               "envelope2Release",
                                                               "envelope2Curve",
                                                               "lfo1Rate",
                                                               "lfo1Depth",
                                                               "lfo1Shape",
                                                               "lfo1KeySync",
                                                               "lfo2Rate",
                                                               "lfo2Depth",
                                                               "lfo2Shape",
                                                               "lfo2KeySync",
                                                               "mod0Source",
                                                               "mod0Amount",
                                                               "mod0Destination",
                                                               "mod1Source",
                                                               "mod1Amount",
                                                               "mod1Destination",
                                                               "mod2Source",
                                                               "mod2Amount",
                                                               "mod2Destination",
                                                               "mod3Source",
                                                               "mod3Amount",
                                                               "mod3Destination",
                                                               "mod4Source",
                                                               "mod4Amount",
                                                               "mod4Destination",
                                                               "mod5Source",
                                                               "mod5Amount",
                                                               "mod5Destination",
                                                               "mod6Source",
                                                               "mod6Amount",
                                                               "mod6Destination",
                                                               "mod7Source",
                                                               "mod7Amount",
                                                               "mod7Destination",
                                                               "mod8Source",
                                                               "mod8Amount",
                                                               "mod8Destination",
                                                               "mod9Source",
                                                               "mod9Amount",
                                                               "mod9Destination",
                                                               "level"};

}  // namespace

// Returns a copy, so the caller may change or keep it. An empty list means that the parameter has
// no named values.
std::vector<EnumName> enumerationNames(const std::string& typeName, const std::string& parameterName) {
  const EnumTable* t = findTable(typeName, parameterName);
  return t != nullptr ? t->names : std::vector<EnumName>{};
}

// True for clampFlags of TransformBitmap, caps of CylinderMesh and shadowFaces of LightModel.
// Their names combine by addition: positiveX and negativeY give 1 + 8 = 9. A parameter without a
// row and one whose names are alternatives both give false, so false does not show that names
// exist.
bool isFlagParameter(const std::string& typeName, const std::string& parameterName) {
  const EnumTable* t = findTable(typeName, parameterName);
  return t != nullptr && t->flags;
}

AngleUnit angleUnitOf(const std::string& typeName, const std::string& parameterName) {
  if ((typeName == "TransformModel" || typeName == "RepeatModel" || typeName == "RingModel") &&
      parameterName == "rotation")
    return AngleUnit::Turns;
  if (parameterName == "fieldOfView") return AngleUnit::Degrees;
  return AngleUnit::Radians;
}

// A listed type gives true as the first field, followed by its count and a copy of its categories.
// MaterialMesh, for example, gives true, 2 and the list 2, 8. A type not in the table gives the
// default InputRule.
InputRule inputRuleOf(const std::string& typeName) {
  for (const InputTable& t : inputTables())
    if (typeName == t.type) return InputRule{true, t.count, t.categories};
  return InputRule{};
}

// The numbers are those of the category enumeration above, written out: 1 is B, 2 is M, 128 is P
// and 256 is A. They have to be kept equal by hand, because nothing ties the two together. 0 is no
// category and means that no rule is listed for this parameter.
int32_t linkCategoryOf(const std::string& typeName, const std::string& parameterName) {
  // The one place where category 16 occurs; no row of InputTables uses it.
  if (typeName == "SequencerOperator" && parameterName == "loadingSequence") return 16;
  if (typeName == "SequencerOperator" && parameterName == "audioEffectTree") return 256;
  if (typeName == "FluidBitmap" && parameterName == "fluid") return 2;
  if (typeName == "MaterialOperator" && (parameterName == "albedoMap" || parameterName == "normalMap" ||
                                         parameterName == "specularMap" || parameterName == "reflectionMap"))
    return 1;
  if (typeName == "ParticleModel" && parameterName == "texture") return 1;
  if (typeName == "ParticleModel" &&
      (parameterName == "sizePath" || parameterName == "colorPath" || parameterName == "rotationPath"))
    return 128;
  if (typeName == "AmbientOcclusionEffect" && parameterName == "noise") return 1;
  return 0;
}

// The range test allows any number to be passed, also one read from data: -1 or an index past the
// end gives null, which the caller must check before using the result as text.
const char* instrumentParameterName(int32_t index) {
  return index >= 0 && index < InstrumentParameterNames ? InstrumentNames[index] : nullptr;
}

// The inverse of instrumentParameterName: 'level' gives 98, and 98 gives 'level' again. The
// placeholder names are found as well, so unused22 gives 22.
int32_t instrumentParameterIndex(const std::string& name) {
  for (int32_t i = 0; i < InstrumentParameterNames; ++i)
    if (name == InstrumentNames[i]) return i;
  return -1;
}

// Returns a reference to one of three static lists, built on the first call and kept until the
// program ends, so the caller may hold on to it. The choice depends on the parameter name alone,
// and all ten modulation slots share the same two lists.
const std::vector<EnumName>& instrumentEnumerationNames(const std::string& parameterName) {
  // Stored bytes: a source s is round(byte x 0.01 x 9), a destination
  // round(byte x 0.01 x 25).
  static const std::vector<EnumName> sources = {
      {"none", 0}, {"lfo1", 11}, {"lfo2", 22}, {"envelope1", 33}, {"envelope2", 44}};
  // Each byte is four times its destination number, since 4 x 0.01 x 25 = 1: pan is 44, number 11.
  // Numbers 20 to 23, bytes 80 to 92, have no name, so the list jumps from 76 to 96. Because of
  // the rounding, other bytes reach the same destination: 9 gives 2.25, which rounds to 2, the
  // same as the listed 8. A stored byte can therefore be valid without being in this list.
  static const std::vector<EnumName> destinations = {{"none", 0},
                                                     {"point1X", 4},
                                                     {"point1Y", 8},
                                                     {"point2X", 12},
                                                     {"point2Y", 16},
                                                     {"point3X", 20},
                                                     {"point3Y", 24},
                                                     {"point4X", 28},
                                                     {"point4Y", 32},
                                                     {"oscillatorLevel", 36},
                                                     {"fixedFrequency", 40},
                                                     {"pan", 44},
                                                     {"stereoDetune", 48},
                                                     {"unisonSpread", 52},
                                                     {"drive", 56},
                                                     {"noiseLevel", 60},
                                                     {"filterACutoff", 64},
                                                     {"filterAResonance", 68},
                                                     {"filterBCutoff", 72},
                                                     {"filterBResonance", 76},
                                                     {"envelope1Decay", 96},
                                                     {"envelope2Decay", 100}};
  // An empty list to refer to, because the function returns a reference and a temporary would be
  // gone by the time the caller reads it.
  static const std::vector<EnumName> none;
  // Accepts names that begin with mod and have more than four characters; the part after the slot
  // number then decides. mod3Source gets the sources, mod3Destination the destinations, and
  // mod3Amount falls through to the empty list because it is a plain number.
  bool modulation = parameterName.size() > 4 && parameterName.compare(0, 3, "mod") == 0;
  if (modulation && parameterName.find("Source") != std::string::npos) return sources;
  if (modulation && parameterName.find("Destination") != std::string::npos) return destinations;
  return none;
}

// Element i is the name of parameter i, placeholders included. The strings are new copies made on
// each call, so the caller owns the list.
std::vector<std::string> instrumentParameterNameList() {
  return std::vector<std::string>(InstrumentNames, InstrumentNames + InstrumentParameterNames);
}

}  // namespace valcor
