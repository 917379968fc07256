// The glTF parser's implementation, compiled once (JSON through
// nlohmann-json; gltf_read.cpp supplies the file callbacks).
#define TINYGLTF_IMPLEMENTATION
#include "io/tinygltf.hpp"
