#pragma once
// Shared pieces of the signed-distance classes SdfPrimitive, SdfScene and
// SdfSceneBuilder.
#include <string>

#include "py/args.hpp"
#include "sdf/scene.hpp"

namespace mervane::py {

// The arguments of one primitive kind, read in signature order into its
// record. SdfPrimitive's class methods and the builder's add_ methods share
// them.
struct PrimitiveKind {
  const char* name;    // "sphere"
  const char* params;  // "center, radius, material_id"
  sdf::SdfPrimitive (*read)(const Args&);
};

inline constexpr size_t kPrimitiveKinds = 6;
extern const PrimitiveKind kPrimitiveKindTable[kPrimitiveKinds];

// "(<receiver>, <params>)".
inline std::string signature_text(const char* receiver, const char* params) {
  return std::string("(") + receiver + ", " + params + ")";
}

// A copy of the record of an SdfPrimitive argument (TypeError naming
// SdfPrimitive, prefixed with the parameter name).
sdf::SdfPrimitive primitive_arg(Arg a);

// A new SdfScene object holding `scene`.
PyObject* new_scene_object(sdf::SdfScene scene);

// A copy of the scene of an SdfScene object, borrowed only while copied:
// TypeError "'<type>' object cannot be converted to 'SdfScene'", RuntimeError
// "Already mutably borrowed".
sdf::SdfScene copy_scene(PyObject* o);

}  // namespace mervane::py
