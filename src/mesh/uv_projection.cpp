/*
 * Works out a texture coordinate for each face corner from its position in a frame built out of
 * pole and reference. Faces are handled one at a time: the corners are gathered, mapped to u and v
 * by mode, shifted at the seam if the mode wraps round the axis, and written last. That order
 * matters, because a corner on the axis and the seam test both read the face's other corners.
 */
#include "mesh/uv_projection.h"

#include <algorithm>
#include <cmath>

#include "base/scalar.h"
#include "mesh/mesh.h"

namespace valcor {

namespace {

constexpr float Pi = 3.14159265358979f;
constexpr float TwoPi = 6.28318530717959f;

struct Frame {
  Vector3 r, y, f;
  Vector3 local(const Vector3& p) const { return {dot(p, r), dot(p, y), dot(p, f)}; }
};

float clampAngle(float a) { return std::clamp(a, 0.0f, TwoPi); }

// The corner's z in [-1, 1]: rounding can push a unit vector's z just past 1.
float unitZ(const Vector3& n) { return std::clamp(n.z, -1.0f, 1.0f); }

struct Corner {
  uint32_t halfEdge;
  Vector3 p;
  Vector3 n;
  float angle;
  bool defined;
  float u, v;
};

}  // namespace

void projectUVs(Mesh& mesh, int32_t mode, const Vector3& reference, const Vector3& pole, const Vector3& centre,
                const Vector2& scale) {
  mesh.triangulate();
  mesh.computeNormals();
  if (mode < UvSpherical || mode > UvBox) return;
  Frame frame;
  frame.f = normalized(-pole);
  // reference must not be parallel to pole, or this cross product is zero and the frame loses an
  // axis. With pole (0, 1, 0) and reference (0, 0, 1), f is (0, -1, 0), r is (1, 0, 0) and y is
  // (0, 0, 1).
  frame.r = normalized(cross(reference, frame.f));
  frame.y = cross(frame.f, frame.r);
  const float su = scale.x;
  const float sv = scale.y;
  Array<Corner> corners;
  for (uint32_t fi = 0; fi < mesh.faces.size(); ++fi) {
    MeshFace* face = mesh.faces[fi];
    corners.clear();
    uint32_t definedCount = 0;
    for (auto h = mesh.corners(face).begin(); h != mesh.corners(face).end(); ++h) {
      Corner c{};
      c.halfEdge = h.index();
      c.p = frame.local(xyz(mesh.position((*h)->origin)) - centre);
      c.n = normalized(c.p);
      c.defined = c.n.x != 0.0f || c.n.y != 0.0f;
      c.angle = c.defined ? atan2(c.n.y, c.n.x) + Pi : 0.0f;
      definedCount += c.defined;
      corners.append(c);
    }
    const uint32_t n = corners.size();
    float definedAngle = 0.0f;
    for (const Corner& c : corners)
      if (c.defined) definedAngle = c.angle;
    Vector3 g = frame.local(xyz(mesh.faceNormal(fi)));

    for (uint32_t j = 0; j < n; ++j) {
      Corner& c = corners[j];
      if (!c.defined) {
        // A corner on the axis has no angle of its own: it takes its neighbours'.
        if (definedCount == 1) {
          c.angle = definedAngle;
        } else {
          float a1 = corners[(j + 1) % n].angle;
          float a2 = corners[(j + 2) % n].angle;
          c.angle = (a1 + a2) * 0.5f;
          // Angles 0.2 and 6.0 lie on either side of the seam: their plain mean, 3.1, points the
          // opposite way, and adding Pi gives 6.24, which lies between them.
          if (std::fabs(a2 - a1) >= Pi) c.angle += Pi;
        }
      }
      float u = 0.0f;
      float v = 0.0f;
      switch (mode) {
        case UvSpherical:
          u = clampAngle(c.angle);
          v = clampAngle(2.0f * acos(unitZ(c.n)));
          break;
        case UvHyperbolic: {
          u = clampAngle(c.angle);
          float z = unitZ(c.n);
          v = z == 1.0f ? Pi : clampAngle(0.5f * std::log((1.0f + z) / (1.0f - z)) + Pi);
          break;
        }
        case UvCylindrical:
          u = clampAngle(c.angle);
          v = c.p.z;
          break;
        case UvPlanar:
          u = c.p.x;
          v = c.p.y;
          break;
        default: {
          int axis = 0;
          // The largest component of the face normal picks the axis to drop, which keeps the
          // projected face from collapsing to a line; a tie keeps the earlier axis.
          float best = std::fabs(g.x);
          if (std::fabs(g.y) > best) {
            axis = 1;
            best = std::fabs(g.y);
          }
          if (std::fabs(g.z) > best) axis = 2;
          u = axis == 0 ? c.p.y : c.p.x;
          v = axis == 2 ? c.p.y : c.p.z;
          break;
        }
      }
      // A full turn becomes su; planar and box lengths are divided by TwoPi too.
      c.u = su * u / TwoPi;
      c.v = sv * v / TwoPi;
    }

    if (mode <= UvCylindrical) {
      // Seam repair: one corner across the u seam from all the others is
      // moved a full turn so the face does not span the whole texture.
      for (uint32_t j = 0; j < n; ++j) {
        bool across = true;
        for (uint32_t k = 0; k < n && across; ++k)
          if (k != j && !(std::fabs(corners[k].u - corners[j].u) >= su * 0.5f)) across = false;
        if (!across) continue;
        // With su = 1, u values 0.95, 0.9 and 0.05 become 0.95, 0.9 and 1.05, while 0.05, 0.1 and
        // 0.95 become 1.05, 1.1 and 0.95.
        if (corners[j].u < su * 0.5f) {
          corners[j].u += su;
        } else {
          for (uint32_t k = 0; k < n; ++k)
            if (k != j) corners[k].u += su;
        }
        break;
      }
    }
    for (const Corner& c : corners) mesh.setCornerUv(c.halfEdge, Vector2{c.u, c.v});
  }
}

}  // namespace valcor
