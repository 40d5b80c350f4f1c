// `valcor mesh`: evaluates a mesh operator of a project block and writes its
// mesh as Wavefront OBJ.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace valcor {

class Mesh;

// Positions and vertex normals per vertex, texture coordinates per face
// corner, one face per mesh face (polygons stay polygons), faces grouped by
// material in order of first use ("usemtl material1", ...; "usemtl none" for
// faces without one). Values are written as the mesh holds them.
void writeMeshObj(const Mesh& mesh, std::ostream& out);

// Loads the block, evaluates operator `id` up to `time` (as playback would,
// without a graphics device) and writes its mesh to `output`; the loaded
// graph is destroyed afterwards. Returns the exit code: 0, or 1 with a
// message on err.
int runMeshTool(const std::string& path, int32_t id, const std::string& output, float time, std::ostream& err);

}  // namespace valcor
