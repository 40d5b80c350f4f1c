// The pool's kernels, written once over sixteen-lane operations that each
// instruction set provides (F floats, I integers, M lane masks, and the
// functions below). voice_lanes.cpp includes this file once per instruction
// set, inside that set's target region and namespace, so it has no include
// guard. Every lane performs the float operations of the one-voice code in
// the same order.

// One rank of one group in a pass; ranks of the same group follow each other
// and share one running sum per frame.
struct PassItem {
  const Group* group;
  RankLanes* rank;
  float* block;
  bool first, last;  // of its group in the pass: loads, and stores, the sum
  bool fromSilence;  // the first loads nothing: the block starts silent
};

// R ranks over the block, their phases, gains and segments in registers.
// Per frame and lane, the segment is the first whose end lies at or past the
// phase (interior points past a group's own are +infinity), never before the
// one the lane is in (the shape may have moved since the segment was found);
// the curve of that segment is added to the lanes that play the rank, rank
// after rank.
// Plain: no group of the pass has an offset and no rank's gain moves, so
// both additions are left out (they would add zeros).
template <int Interior, int R, bool Plain>
void rankPass(const PassItem* items, int32_t count) {
  const F one = set1(1.0f);
  const I oneI = iset1(1);
  F phase[R], gain[R];
  I segment[R];
  M active[R];
  bool far = false;
  for (int r = 0; r < R; ++r) {
    phase[r] = load(items[r].rank->phase);
    gain[r] = load(items[r].rank->gain);
    segment[r] = iload(items[r].rank->segment);
    active[r] = maskFromBits(items[r].rank->active);
    far |= items[r].group->farIncrements;
  }
  for (int32_t i = 0; i < count; ++i) {
    F sum = zero();
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
      const Group& g = *items[r].group;
      const RankLanes& l = *items[r].rank;
      float* frame = items[r].block + size_t(i) * Width;
      if (items[r].first) sum = items[r].fromSilence ? zero() : load(frame);
      I reached = oneI;
#pragma GCC unroll 4
      for (int j = 0; j < Interior; ++j) reached = addOneWhere(reached, less(set1(g.interiorX[j]), phase[r]));
      I seg = imax(segment[r], reached);
      F d = sub(phase[r], permute(seg, g.startX));
      F w = add(mul(permute(seg, g.cubic), d), permute(seg, g.quadratic));
      w = add(mul(w, d), permute(seg, g.linear));
      w = add(mul(w, d), permute(seg, g.startY));
      // min returns its second operand for NaN, as the one-voice comparison does.
      F value = min(mul(Plain ? w : add(w, load(g.offset)), load(g.drive)), one);
      sum = addWhere(sum, active[r], mul(value, gain[r]));
      if (items[r].last) store(frame, sum);
      if (!Plain) gain[r] = add(gain[r], load(l.step));
      F next = add(phase[r], load(l.increment));
      M wrap = greater(next, one);
      next = subWhere(next, wrap, one);
      segment[r] = iselect(wrap, oneI, seg);
      if (far) {
        uint32_t beyond = bits(wrap) & bits(greater(next, one));
        if (beyond != 0) {
          // Increments of a cycle or more: the whole cycles go.
          float p[Width];
          store(p, next);
          for (int lane = 0; lane < Width; ++lane)
            if (beyond & (1u << lane)) p[lane] -= std::floor(p[lane]);
          next = load(p);
        }
      }
      phase[r] = next;
    }
  }
  for (int r = 0; r < R; ++r) {
    store(items[r].rank->phase, phase[r]);
    store(items[r].rank->gain, gain[r]);
    istore(items[r].rank->segment, segment[r]);
  }
}

template <int Interior, bool Plain>
void runPass(const PassItem* items, int32_t n, int32_t count) {
  switch (n) {
    case 4:
      rankPass<Interior, 4, Plain>(items, count);
      break;
    case 3:
      rankPass<Interior, 3, Plain>(items, count);
      break;
    case 2:
      rankPass<Interior, 2, Plain>(items, count);
      break;
    default:
      rankPass<Interior, 1, Plain>(items, count);
      break;
  }
}

template <int Interior>
void runPass(const PassItem* items, int32_t n, int32_t count) {
  bool plain = true;
  for (int32_t j = 0; j < n && plain; ++j) {
    for (int lane = 0; lane < Width; ++lane) {
      if (items[j].group->offset[lane] != 0.0f || items[j].rank->step[lane] != 0.0f) plain = false;
    }
  }
  if (plain)
    runPass<Interior, true>(items, n, count);
  else
    runPass<Interior, false>(items, n, count);
}

inline F bounded(F v) { return max(min(v, set1(LadderStateBound)), set1(-LadderStateBound)); }

// The four-pole low-pass of the lanes in the mask; its history holds the
// bounded values, and the output is made from the bounded last stage.
inline F ladderFrame(Group& g, F x) {
  const F k = load(g.k), p = load(g.p), r = load(g.r);
  const F u = load(g.ladder[0]), s1 = load(g.ladder[1]), s2 = load(g.ladder[2]);
  const F s3 = load(g.ladder[3]), s4 = load(g.ladder[4]);
  F in = sub(x, mul(r, s4));
  F n1 = sub(add(mul(p, in), mul(p, u)), mul(k, s1));
  F n2 = sub(add(mul(p, n1), mul(p, s1)), mul(k, s2));
  F n3 = sub(add(mul(p, n2), mul(p, s2)), mul(k, s3));
  F n4 = bounded(sub(add(mul(p, n3), mul(p, s3)), mul(k, s4)));
  store(g.ladder[0], bounded(in));
  store(g.ladder[1], bounded(n1));
  store(g.ladder[2], bounded(n2));
  store(g.ladder[3], bounded(n3));
  store(g.ladder[4], n4);
  F y = sub(n4, div(mul(mul(n4, n4), n4), set1(6.0f)));
  return select(maskFromBits(g.ladderLanes), y, x);
}

inline F biquadFrame(Group& g, F x) {
  const F xa = load(g.biquad[0]), xb = load(g.biquad[1]), ya = load(g.biquad[2]), yb = load(g.biquad[3]);
  F y = add(mul(load(g.b0), x), mul(load(g.b1), xa));
  y = add(y, mul(load(g.b2), xb));
  y = sub(y, mul(load(g.a1), ya));
  y = sub(y, mul(load(g.a2), yb));
  store(g.biquad[0], x);
  store(g.biquad[1], xa);
  store(g.biquad[2], y);
  store(g.biquad[3], ya);
  return select(maskFromBits(g.biquadLanes), y, x);
}

inline void filterFrame(Group& g, float* frame) {
  F sum = load(frame);
  // A sample that is not finite never reaches the filters.
  M bad = notFinite(sum);
  uint32_t badBits = bits(bad);
  if (badBits != 0) {
    g.nonFinite |= badBits;
    sum = select(bad, zero(), sum);
  }
  if (g.ladderLanes != 0) sum = ladderFrame(g, sum);
  if (g.biquadLanes != 0) sum = biquadFrame(g, sum);
  // Voices whose lanes stay clear need no scrubbing after the copy out.
  if (g.ladderLanes != 0 || g.biquadLanes != 0) g.outputNonFinite |= bits(notFinite(sum));
  store(frame, sum);
}

// Groups take turns frame by frame, so that the filter recursions of
// several groups overlap.
void filterBatch(Group* groups, float* const* blocks, int32_t n, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    for (int32_t j = 0; j < n; ++j) filterFrame(groups[j], blocks[j] + size_t(i) * Width);
}

// Every rank of every group, four to a pass, so that the phase recursions
// of four ranks overlap even where each group plays one; then the filters,
// four groups at a time; then every lane to its voice's block.
void runGroups(Group* groups, float* const* buffers, int32_t groupCount, int32_t frames) {
  PassItem items[4];
  int32_t n = 0, interior = 1;
  auto flush = [&] {
    if (n == 0) return;
    items[n - 1].last = true;
    switch (interior) {
      case 1:
        runPass<1>(items, n, frames);
        break;
      case 2:
        runPass<2>(items, n, frames);
        break;
      case 3:
        runPass<3>(items, n, frames);
        break;
      default:
        runPass<4>(items, n, frames);
        break;
    }
    n = 0;
    interior = 1;
  };
  for (int32_t g = 0; g < groupCount; ++g) {
    Group& group = groups[g];
    float* block = buffers[g];
    if (group.hasInput)
      copyIn(block, group.inputBlocks, frames);
    else if (group.rankCount == 0)
      std::memset(block, 0, sizeof(float) * size_t(frames) * Width);
    for (int32_t r = 0; r < group.rankCount; ++r) {
      if (n == 4) flush();
      if (n > 0 && items[n - 1].group != &group) items[n - 1].last = true;
      bool first = n == 0 || items[n - 1].group != &group;
      items[n] = PassItem{&group, &group.ranks[r], block, first, false, first && r == 0 && !group.hasInput};
      if (group.interior > interior) interior = group.interior;
      ++n;
    }
  }
  flush();
  constexpr int32_t Batch = 4;
  for (int32_t g = 0; g < groupCount; g += Batch) {
    int32_t m = groupCount - g < Batch ? groupCount - g : Batch;
    filterBatch(groups + g, buffers + g, m, frames);
  }
  for (int32_t g = 0; g < groupCount; ++g) copyOut(buffers[g], groups[g].voiceBlocks, frames);
}
