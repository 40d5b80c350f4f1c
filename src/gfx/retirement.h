// GPU objects an operator replaced while a frame is being made. One operator
// can be evaluated several times in a frame, at the local time of each entry
// that shows it, and every evaluation replaces its result; what an earlier
// evaluation handed on (an entry's item, a model's copied scene nodes, a
// tree's noise texture) is still drawn when the frame is played. So an
// object replaced during a frame is only retired: it is deleted once the
// frame is over, when every holder has either been drawn or been marked to
// take the new result before it is used again. Outside a frame (start-up,
// tools evaluating operators on their own) an object goes at once.
#pragma once

#include <cstdint>

namespace valcor {

class Texture;

// Deletes `object` with `destroy` now or, during a frame, after it; null is
// ignored.
void retireObject(void* object, void (*destroy)(void*));

template <typename T>
void retire(T* object) {
  retireObject(object, [](void* p) { delete static_cast<T*>(p); });
}

// Deletes a texture after taking it out of the render-state cache; null is
// ignored.
void destroyTexture(Texture* texture);
// A texture retired as above, destroyed with destroyTexture.
void retireTexture(Texture* texture);

// At the start of a frame's evaluation: deletes what the previous frame
// retired and makes retiring wait.
void beginFrameRetirement();
// At the end of a frame's playback (and at shutdown): deletes what waits and
// ends the wait.
void releaseRetired();
uint32_t retiredCount();

}  // namespace valcor
