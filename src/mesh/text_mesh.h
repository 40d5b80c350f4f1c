// 57: a line of text as an extruded solid: glyph outlines filled by the
// polygon tessellator (holes included), a front cap, a mirrored back cap and
// the side walls between them, centred, with box-projected texture
// coordinates.
#pragma once

#include "mesh/font_outline.h"
#include "mesh/mesh_operator.h"

namespace valcor {

// Cell height of the font the outlines are taken at, in device units, and
// the factor that makes it 1.25 units tall at scale 1.
inline constexpr float TextCellHeight = 500.0f;
inline constexpr float TextUnitScale = 0.0025f;

// Builds the solid of a path into an empty mesh: s scales device units, the
// front cap lies at z = -depth / 2.
void buildTextSolid(Mesh& mesh, const TextPath& path, float s, float depth);

class TextMesh : public MeshOperator {
 public:
  TextMesh();
  int32_t typeIdValue() const override { return 57; }
  void execute(GraphicsDevice* device) override;

  FontOutliner fonts;
};

}  // namespace valcor
