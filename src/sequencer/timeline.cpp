#include "sequencer/timeline.h"

namespace valcor {

void Timeline::clear() {
  for (Array<TimelineItem>& track : tracks) track.clear();
  endTime = 0.0f;
}

void Timeline::addItem(const TimelineItem& item, int32_t track) {
  if (track < 0 || track >= TimelineTrackCount) return;
  tracks[track].append(item);
  float end = item.start + item.duration;
  if (end > endTime) endTime = end;
}

void Timeline::merge(const Timeline& other) {
  for (int32_t n = 0; n < TimelineTrackCount; ++n) {
    // Counted up front and copied per item, so merging a timeline into
    // itself duplicates its items once instead of running forever.
    uint32_t count = other.tracks[n].size();
    for (uint32_t i = 0; i < count; ++i) {
      TimelineItem item = other.tracks[n][i];
      addItem(item, n);
    }
  }
}

const TimelineItem* Timeline::activeItem(float t, int32_t track) const {
  if (track < 0 || track >= TimelineTrackCount) return nullptr;
  for (const TimelineItem& item : tracks[track])
    if (item.start <= t && t < item.start + item.duration) return &item;
  return nullptr;
}

}  // namespace valcor
