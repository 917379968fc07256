#pragma once
// The glTF parser, configured the same in every file that includes it: no
// image codecs (images are never decoded) and no external image files.
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>
