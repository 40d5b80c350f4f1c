/*
 * Copies the state that playback carries between frames out of the operator graph and writes it
 * back later. capture walks all operator stores once and records change flags, animated values and
 * the particle, fluid and expression histories, in a fixed order that restore relies on. restore
 * works in stages: values, history, re-execution of what became stale, history again, then flags
 * and sample times. The records hold plain pointers into the graph, so a snapshot is usable only
 * while those operators exist.
 */
#include "sequencer/state_snapshot.h"

#include <cstring>
#include <utility>

#include "mesh/fluid_operators.h"
#include "ops/operator.h"
#include "ops/registry.h"
#include "render/model_operators.h"
#include "render/particles.h"
#include "sequencer/expression.h"
#include "sequencer/path_operators.h"
#include "sequencer/sequencer_operator.h"

namespace valcor {

namespace {

// Animated parameters hold up to four numbers.
constexpr size_t AnimatedValueBytes = 16;

// The value is copied as raw bytes whatever the parameter's type, so that restore can compare it
// bit for bit.
struct AnimatedRecord {
  OperatorParameter* parameter;
  uint8_t value[AnimatedValueBytes];
  float lastTime;
};

// Visits stores by number and operators by index, skipping null ones. This order fixes the layout
// of the flag lists in the snapshot.
template <typename F>
void forEachOperator(F&& f) {
  for (uint32_t s = 0; s < storeCount(); ++s) {
    OperatorStore* store = storeAt(s);
    if (store == nullptr) continue;
    for (uint32_t i = 0; i < store->operatorCount(); ++i)
      if (Operator* op = store->operatorAt(i)) f(op);
  }
}

// Audio effect operators run under the synthesizer's lock, as in playback.
void executeLocked(Operator* op, GraphicsDevice* device) {
  const SequencerAudio* audio = sequencerAudio();
  // Decided once before executing, so locking and unlocking are always paired.
  bool lock = op->category() == CategoryAudioEffect && audio != nullptr && audio->lock != nullptr &&
              audio->unlock != nullptr;
  if (lock) audio->lock();
  op->executeNow(device);
  if (lock) audio->unlock();
}

}  // namespace

struct StateSnapshot::Data {
  uint32_t generator = 0;
  std::vector<Operator*> operators;
  // One flag per operator, then one per parameter of each in order.
  std::vector<uint8_t> operatorChanged;
  // One flat list: with 3 parameters on the first operator and 2 on the second, the second one's
  // flags are at 3 and 4.
  std::vector<uint8_t> parameterChanged;
  std::vector<AnimatedRecord> animated;
  std::vector<std::pair<ParticleSystem*, ParticleState>> particles;
  std::vector<std::pair<FluidMesh*, FluidMeshState>> fluids;
  std::vector<std::pair<ExpressionProgram*, Array<ExpressionState>>> expressions;
};

// The special members are defined here because unique_ptr needs the complete Data to delete it. A
// snapshot that was moved from has no Data and must not be queried or restored.
StateSnapshot::StateSnapshot() : data(std::make_unique<Data>()) {}
StateSnapshot::~StateSnapshot() = default;
StateSnapshot::StateSnapshot(StateSnapshot&&) noexcept = default;
StateSnapshot& StateSnapshot::operator=(StateSnapshot&&) noexcept = default;

uint32_t StateSnapshot::generatorState() const { return data->generator; }

StateSnapshot StateSnapshot::capture(uint32_t generator) {
  StateSnapshot snapshot;
  Data& d = *snapshot.data;
  d.generator = generator;
  forEachOperator([&](Operator* op) {
    d.operators.push_back(op);
    d.operatorChanged.push_back(op->changed ? 1 : 0);
    for (uint32_t i = 0; i < op->parameterCount(); ++i) {
      OperatorParameter* p = op->parameter(i);
      d.parameterChanged.push_back(p->changed ? 1 : 0);
      // Values are kept for animated parameters only; the change flag above is kept for all of
      // them.
      if (!p->animated) continue;
      AnimatedRecord record;
      record.parameter = p;
      std::memcpy(record.value, p->value, AnimatedValueBytes);
      record.lastTime = p->lastTime;
      d.animated.push_back(record);
    }
    if (auto* model = dynamic_cast<ParticleModel*>(op)) {
      d.particles.emplace_back(&model->system, model->system.saveState());
    } else if (auto* fluid = dynamic_cast<FluidMesh*>(op)) {
      d.fluids.emplace_back(fluid, fluid->saveState());
    } else if (auto* key = dynamic_cast<ExpressionKey*>(op)) {
      d.expressions.emplace_back(&key->program, key->program.states);
    }
  });
  return snapshot;
}

bool StateSnapshot::restore(SequencerOperator* root, RenderContext* context) const {
  const Data& d = *data;
  // The captured parameter values, and what their change makes stale.
  std::vector<Operator*> dirty;
  for (const AnimatedRecord& record : d.animated) {
    OperatorParameter* p = record.parameter;
    // Equal bytes mean that nothing made from this value is stale, so its operator need not run
    // again.
    if (std::memcmp(p->value, record.value, AnimatedValueBytes) == 0) continue;
    std::memcpy(p->value, record.value, AnimatedValueBytes);
    // Comparing with the last entry is enough to avoid duplicates, as capture records the
    // parameters of one operator next to each other.
    if (dirty.empty() || dirty.back() != p->owner) dirty.push_back(p->owner);
  }
  for (Operator* op : dirty)
    if (op != nullptr) op->markChanged();
  // The history goes back first as well: what the executes remake from it
  // (a fluid's bitmap) must see the captured state, not the one left behind.
  bool ok = true;
  auto writeHistory = [&] {
    for (const auto& [system, state] : d.particles) system->restoreState(state);
    // restoreState stands before the && so that one failed fluid does not keep the later ones from
    // being restored.
    for (const auto& [fluid, state] : d.fluids) ok = fluid->restoreState(state) && ok;
    for (const auto& [program, states] : d.expressions) program->states = states;
  };
  if (!dirty.empty()) writeHistory();
  if (!dirty.empty() && root != nullptr) {
    // Only operators reachable from the root are re-executed, in the order collectDependencies
    // lists them.
    beginEvaluation();
    Array<Operator*> list;
    root->collectDependencies(list);
    for (Operator* op : list) op->visited = false;
    GraphicsDevice* device = deviceOf(context);
    for (Operator* op : list)
      if (op->changed) executeLocked(op, device);
  }

  // The history itself, over whatever those executes did to it.
  writeHistory();

  // The flags come after the executes, because markChanged and executing may alter them. The
  // counter runs through the parameters in the order capture used.
  size_t flag = 0;
  for (size_t i = 0; i < d.operators.size(); ++i) {
    Operator* op = d.operators[i];
    op->changed = d.operatorChanged[i] != 0;
    for (uint32_t k = 0; k < op->parameterCount() && flag < d.parameterChanged.size(); ++k)
      op->parameter(k)->changed = d.parameterChanged[flag++] != 0;
  }
  for (const AnimatedRecord& record : d.animated) record.parameter->lastTime = record.lastTime;
  return ok;
}

uint64_t StateSnapshot::bytes() const {
  const Data& d = *data;
  // Counts elements in use, not the spare capacity of the vectors; sizeof(Data) covers the vector
  // objects themselves.
  uint64_t total = sizeof(Data) + d.operators.size() * sizeof(Operator*) + d.operatorChanged.size() +
                   d.parameterChanged.size() + d.animated.size() * sizeof(AnimatedRecord);
  for (const auto& entry : d.particles) total += sizeof(entry.first) + entry.second.bytes();
  for (const auto& entry : d.fluids) total += sizeof(entry.first) + entry.second.bytes();
  for (const auto& entry : d.expressions)
    total += sizeof(entry) + uint64_t(entry.second.size()) * sizeof(ExpressionState);
  return total;
}

}  // namespace valcor
