#pragma once
// The LAZ decoder over the Python package lazrs: a duplicate of the reader's
// descriptor, wrapped by io.open and moved to the point data, is read by
// lazrs.LasZipDecompressor. Callers
// hold the interpreter lock for the decoder's whole life.
#include "pointcloud/laz_decoder.hpp"

namespace mervane::py {

Result<std::unique_ptr<pointcloud::LazDecoder>, std::string> open_lazrs_decoder(const pointcloud::LazSource& source);

}  // namespace mervane::py
