// Primitive meshes made in code (box, cylinder, capsule, sphere, cone), so content can name its
// shapes instead of needing a modelling tool. Every one is closed with outward normals; round
// shapes stand along the y axis and every shape is centred on its origin (plus `center`).
#pragma once

#include <string>

#include "platform/math.h"
#include "platform/mesh.h"

namespace platform {

enum class PrimitiveType { Box = 0, Cylinder = 1, Capsule = 2, Sphere = 3, Cone = 4 };

// A primitive as content writes it: {"primitive": "capsule", "radius": 0.3, "height": 1.8}.
struct PrimitiveShape {
    PrimitiveType primitive = PrimitiveType::Box;
    Vector3 size{1.f, 1.f, 1.f};  // box
    float radius = 0.5f;          // cylinder, capsule, sphere, cone (base)
    float height = 2.f;           // cylinder, capsule (end to end), cone (base to tip)
    int segments = 16;            // around the axis (>= 3)
    int rings = 8;                // capsule: per hemisphere; latitude sphere: bands (>= 2)
    int subdivisions = 2;         // geodesic sphere: 20 * 4^n triangles (0..6)
    bool latitudeSphere = false;  // a latitude-longitude sphere instead of the geodesic one
    Vector3 center{0.f};

    static constexpr int kMaxSegments = 1024;
    static constexpr int kMaxRings = 512;

    Mesh Build() const;
    // Empty when the values can be built, else what is wrong (naming the field).
    std::string Check() const;
};

namespace Primitives {
// 24 vertices: each face its own four, with its own normal.
Mesh Box(const Vector3& size = Vector3(1.f), const Vector3& center = Vector3(0.f));
Mesh Cylinder(float radius = 0.5f, float height = 2.f, int segments = 16);
// `height` is end to end, hemispheres included (at least 2 × radius).
Mesh Capsule(float radius = 0.5f, float height = 2.f, int segments = 16, int rings = 8);
// Geodesic sphere: an icosahedron split `subdivisions` times (0: 20, 2: 320, 3: 1,280,
// 4: 5,120 triangles), vertices on the sphere; vertices repeat only along the texture seam.
Mesh Sphere(float radius = 0.5f, int subdivisions = 2);
Mesh LatitudeSphere(float radius = 0.5f, int segments = 16, int rings = 8);
Mesh Cone(float radius = 0.5f, float height = 1.f, int segments = 16);
}  // namespace Primitives

}  // namespace platform
