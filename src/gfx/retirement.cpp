#include "gfx/retirement.h"

#include "base/array.h"
#include "gfx/render_state.h"
#include "gfx/resources.h"

namespace valcor {

namespace {

struct Retired {
  void* object;
  void (*destroy)(void*);
};

Array<Retired>& retired() {
  static Array<Retired> objects;
  return objects;
}

// Set from the start of a frame's evaluation until its playback ends.
bool frameInProgress = false;

void destroyTextureObject(void* texture) { destroyTexture(static_cast<Texture*>(texture)); }

}  // namespace

void retireObject(void* object, void (*destroy)(void*)) {
  if (object == nullptr || destroy == nullptr) return;
  if (frameInProgress)
    retired().append(Retired{object, destroy});
  else
    destroy(object);
}

void destroyTexture(Texture* texture) {
  if (texture == nullptr) return;
  RenderStateCache::forgetResource(texture);
  delete texture;
}

void retireTexture(Texture* texture) { retireObject(texture, &destroyTextureObject); }

void beginFrameRetirement() {
  releaseRetired();
  frameInProgress = true;
}

void releaseRetired() {
  frameInProgress = false;
  // A destructor may retire more (a tree's node owning a texture): it goes
  // at once now that the wait is over, after the entries taken here.
  Array<Retired> objects = static_cast<Array<Retired>&&>(retired());
  for (const Retired& r : objects) r.destroy(r.object);
}

uint32_t retiredCount() { return retired().size(); }

}  // namespace valcor
