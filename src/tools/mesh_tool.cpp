/*
 * Evaluates one mesh operator of a project and writes its mesh as Wavefront OBJ text. The command
 * resolves its operator argument to an id, runMeshTool loads, evaluates and destroys the graph,
 * and writeMeshObj produces the text. The text is built whole in memory before the output is
 * opened, so an earlier failure leaves that file alone. OBJ refers to records by their place in
 * the file, so the order of the v, vn and vt lines has to match the numbers on the f lines.
 */
#include "tools/mesh_tool.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/mesh_operator.h"
#include "ops/registry.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/project_file.h"

namespace valcor {

namespace {

// Shortest text that reads back as the same float.
void writeFloat(std::ostream& out, float v) {
  // 32 characters hold any float in its shortest form, such as 0.1 or -1.1754944e-38. to_chars
  // ignores the locale, so the decimal sign stays a point.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), v);
  out.write(buffer, ec == std::errc() ? end - buffer : 0);
}

void writeLine(std::ostream& out, const char* tag, const float* values, int count) {
  out << tag;
  for (int i = 0; i < count; ++i) {
    out << ' ';
    writeFloat(out, values[i]);
  }
  out << '\n';
}

}  // namespace

void writeMeshObj(const Mesh& mesh, std::ostream& out) {
  out << "# valcor mesh: " << mesh.vertices.size() << " vertices, " << mesh.faces.size() << " faces\n";
  // One v and one vn per vertex, both in vertex order, so that a face corner can use the same
  // number for both.
  for (const Vector4* p : mesh.positions) writeLine(out, "v", &p->x, 3);
  for (uint32_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vector4 n = mesh.vertexNormal(i);
    writeLine(out, "vn", &n.x, 3);
  }

  // Materials in order of first use; faces keep their order within a group.
  std::unordered_map<const Material*, size_t> groupOf;
  std::vector<const Material*> materials;
  std::vector<std::vector<uint32_t>> groups;
  for (uint32_t i = 0; i < mesh.faces.size(); ++i) {
    const Material* m = mesh.faces[i]->material;
    // groups.size() is the index a new group will get, and it is stored only if the material is
    // new. Faces with materials A, B, A give the groups {0, 2} and {1}.
    auto [it, added] = groupOf.emplace(m, groups.size());
    if (added) {
      materials.push_back(m);
      groups.emplace_back();
    }
    groups[it->second].push_back(i);
  }
  std::vector<std::string> names(materials.size());
  size_t numbered = 0;
  // A missing material uses up no number: A, null, B become material1, none, material2.
  for (size_t g = 0; g < materials.size(); ++g)
    names[g] = materials[g] == nullptr ? "none" : "material" + std::to_string(++numbered);

  // Corner texture coordinates are numbered in the order the faces are written.
  uint64_t corner = 0;
  // Must walk groups, faces and corners exactly as the f lines below do, since corner only counts
  // up. With triangles in groups {0, 2} and {1}, face 2 gets vt 4 to 6 and face 1 gets 7 to 9.
  for (const auto& group : groups)
    for (uint32_t i : group) {
      const MeshFace* f = mesh.faces[i];
      for (auto h = mesh.corners(f).begin(); h != mesh.corners(f).end(); ++h) {
        const Vector2 uv = mesh.cornerUv(h.index());
        writeLine(out, "vt", &uv.x, 2);
      }
    }
  for (size_t g = 0; g < groups.size(); ++g) {
    out << "usemtl " << names[g] << '\n';
    for (uint32_t i : groups[g]) {
      out << 'f';
      for (const MeshHalfEdge* h : mesh.corners(mesh.faces[i])) {
        // OBJ counts from 1, origin from 0.
        uint64_t v = uint64_t(h->origin) + 1;
        out << ' ' << v << '/' << ++corner << '/' << v;
      }
      out << '\n';
    }
  }
}

namespace {

int exportMesh(const std::string& path, int32_t id, const std::string& output, float time, std::ostream& err) {
  if (!loadProjectFile(path, err)) return 1;
  Operator* op = findCommandOperator(id, CategoryMesh, err);
  if (op == nullptr) return 1;
  evaluateUpTo(op, time);
  const Mesh* mesh = meshOf(op);
  if (mesh == nullptr) {
    err << "valcor: operator " << id << " has no mesh\n";
    return 1;
  }
  std::ostringstream text;
  writeMeshObj(*mesh, text);
  const std::string obj = text.str();
  std::string error;
  if (!writeOutputFile(output, obj.data(), obj.size(), error)) {
    err << "valcor: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int runMeshTool(const std::string& path, int32_t id, const std::string& output, float time, std::ostream& err) {
  // exportMesh has several early returns; wrapping it lets one destroyAll serve them all, failures
  // included.
  int code = exportMesh(path, id, output, time, err);
  // The graph was loaded for this command only.
  destroyAll();
  return code;
}

void addMeshCommand(CLI::App& app, std::vector<Command>& commands) {
  auto file = std::make_shared<std::string>();
  auto output = std::make_shared<std::string>();
  auto op = std::make_shared<std::string>();
  auto time = std::make_shared<float>(0.0f);
  CLI::App* mesh = app.add_subcommand("mesh", "Evaluate a mesh operator and write its mesh as Wavefront OBJ");
  mesh->add_option("FILE", *file, "project block or source (default: the built-in production)");
  mesh->add_option("--op", *op, "id of the mesh operator, or its name in a source file")
      ->required()
      ->check(operatorArgument());
  mesh->add_option("-o,--output", *output, "OBJ file to write")->required();
  mesh->add_option("--time", *time, "evaluate frame by frame up to this time in seconds (default 0)");
  commands.push_back(Command{mesh, [file, op, output, time] {
        // Resolved when the command runs, because a name can only be looked up once FILE is known.
        // An id of 0 means there is no operator to evaluate.
        int32_t id = resolveOperatorArgument(*file, *op, std::cerr);
        return id == 0 ? 1 : runMeshTool(*file, id, *output, *time, std::cerr);
      }});
}

}  // namespace valcor
