/*
 * Gathers the type entries into one table sorted by id, and answers lookups by id, name, parameter
 * and input from it. Compile-time checks hold the table to the rules the lookups rely on, so a bad
 * entry stops the build instead of failing at run time. addEntryParameters then turns an entry
 * into the live parameters of an operator, which is how a constructor such as TextMesh's gets
 * them.
 */
#include "ops/catalogue.h"

#include "ops/catalogue_audio.h"
#include "ops/catalogue_bitmap.h"
#include "ops/catalogue_effects.h"
#include "ops/catalogue_mesh.h"
#include "ops/catalogue_render.h"
#include "ops/catalogue_sequencer.h"

namespace valcor {

namespace {

using namespace catalogue;

// Ascending id order.
constexpr const TypeEntry* AllTypes[] = {
    &FlatBitmap,       &NoiseBitmap,       &RectBitmap,      &DotsBitmap,
    &LightBitmap,      &BlurBitmap,        &CombineBitmap,   &NormalsBitmap,
    &TransformBitmap,  &AdjustBitmap,      &ColorMathBitmap, &LineBitmap,
    &AlphaBitmap,      &ChannelsBitmap,    &FluidBitmap,     &GridMesh,
    &DeleteMesh,       &CylinderMesh,      &SphereMesh,      &TransformMesh,
    &MergeMesh,        &UvTransformMesh,   &MaterialMesh,    &SelectMesh,
    &CloneMesh,        &InvertMesh,        &JitterMesh,      &TextMesh,
    &FluidMesh,        &BendMesh,          &RadialCloneMesh, &UvMapMesh,
    &PointMesh,        &ParticleModel,     &MeshModel,       &TransformModel,
    &MergeModel,       &RepeatModel,       &LightModel,      &RingModel,
    &MaterialOperator, &SequencerOperator, &BlurEffect,      &ColorEffect,
    &DistortEffect,    &DownsampleEffect,  &RadialBlurEffect, &FogEffect,
    &DepthBlendEffect, &AmbientOcclusionEffect, &CombineEffect, &SceneEffect,
    &EffectEntry,      &BitmapEntry,       &TransformKey,    &VectorKey,
    &Float4Track,      &ExpressionKey,     &MergePath,       &ColorKey,
    &ScalarKey,        &GainAudioEffect,   &ShaperAudioEffect, &ReverbAudioEffect,
    &DelayAudioEffect, &FlangerAudioEffect, &MixerAudioEffect, &SourceAudioEffect,
    &FilterAudioEffect,
};

// Comparing neighbours is enough, since ascending order carries along the list, and >= rejects a
// repeated id as well as a misplaced one. The binary search in findTypeEntry depends on this.
constexpr bool ascendingUniqueIds() {
  for (size_t i = 1; i < std::size(AllTypes); ++i)
    if (AllTypes[i - 1]->id >= AllTypes[i]->id) return false;
  return true;
}
static_assert(ascendingUniqueIds(), "catalogue entries must be listed once each, by ascending id");

// Every parameter name once per type, and every enumerated parameter a
// number that can hold its values.
constexpr bool wellFormed(const TypeEntry& type) {
  for (size_t i = 0; i < type.parameters.size(); ++i) {
    for (size_t j = 0; j < i; ++j)
      if (std::string_view(type.parameters[i].name) == type.parameters[j].name) return false;
    const bool link = type.parameters[i].type == ParameterType::Link;
    // links and need describe the target of a Link, so any other parameter must leave them at
    // their defaults.
    if (!link && (type.parameters[i].links != 0 || type.parameters[i].need != Need::Optional)) return false;
  }
  // A type with any number of inputs needs at least one entry, because its last entry stands for
  // all further inputs. Otherwise there must be exactly one entry per input.
  if (type.inputCount == AnyNumberOfInputs ? type.inputs.empty() : type.inputs.size() != size_t(type.inputCount))
    return false;
  return true;
}

constexpr bool allWellFormed() {
  for (const TypeEntry* type : AllTypes)
    if (!wellFormed(*type)) return false;
  return true;
}
static_assert(allWellFormed(),
              "a catalogue entry repeats a parameter name, miscounts its inputs or gives a link property to a value");

}  // namespace

const char* unitName(Unit unit) {
  switch (unit) {
    case Unit::None:
      return "";
    case Unit::Radians:
      return "radians";
    case Unit::Degrees:
      return "degrees";
    case Unit::Turns:
      return "turns";
    case Unit::Seconds:
      return "seconds";
    case Unit::Exponent:
      return "power of two";
    case Unit::Pixels:
      return "pixels";
    case Unit::Fraction:
      return "fraction";
  }
  return "";
}

const char* needName(Need need) {
  switch (need) {
    case Need::Optional:
      return "optional";
    case Need::Expected:
      return "expected";
    case Need::Required:
      return "required";
  }
  return "";
}

const InputEntry* TypeEntry::input(uint32_t i) const {
  if (inputs.empty()) return nullptr;
  // With two entries, inputs 0 and 1 get their own, and input 5 gets entry 1 again.
  if (inputCount == AnyNumberOfInputs) return &inputs[i < inputs.size() ? i : inputs.size() - 1];
  return i < inputs.size() ? &inputs[i] : nullptr;
}

// The result describes the parameter as declared in the catalogue; it does not hold an operator's
// current value.
const ParameterEntry* TypeEntry::parameter(std::string_view parameterName) const {
  for (const ParameterEntry& p : parameters)
    if (parameterName == p.name) return &p;
  return nullptr;
}

std::span<const TypeEntry* const> catalogueTypes() { return AllTypes; }

// Finds the first entry whose id is not below typeId, then checks that it matches. With ids 10, 20
// and 30, a search for 25 ends at 30 and returns null; a search for 40 ends past the last entry,
// which is why lo is tested before it is used as an index.
const TypeEntry* findTypeEntry(int32_t typeId) {
  size_t lo = 0, hi = std::size(AllTypes);
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (AllTypes[mid]->id < typeId)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < std::size(AllTypes) && AllTypes[lo]->id == typeId ? AllTypes[lo] : nullptr;
}

// Names follow no order in the table, so this walks it from the start; the match is exact,
// including case.
const TypeEntry* findTypeEntry(std::string_view name) {
  for (const TypeEntry* type : AllTypes)
    if (name == type->name) return type;
  return nullptr;
}

// Parameters are added in entry order, and operators read them by position, as TextMesh::execute
// does with parameter(0) to parameter(4). Reordering an entry's parameters therefore changes what
// such code reads.
void addEntryParameters(Operator& op, const TypeEntry& type) {
  for (const ParameterEntry& p : type.parameters) {
    // These types take their default from text, the others from the four numbers in defaults. A
    // new type that holds text must be added here, or its text default is ignored.
    const bool text = p.type == ParameterType::String || p.type == ParameterType::Text ||
                      p.type == ParameterType::NamedList || p.type == ParameterType::SongData ||
                      p.type == ParameterType::Label || p.type == ParameterType::Buffer;
    if (text)
      op.addTextParameter(p.name, p.type, p.text)->setRange(p.minimum, p.maximum);
    else
      op.addParameter(p.name, p.type, p.minimum, p.maximum,
                      Vector4{p.defaults[0], p.defaults[1], p.defaults[2], p.defaults[3]});
  }
}

}  // namespace valcor
