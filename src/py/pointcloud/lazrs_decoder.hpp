#pragma once
// The LAZ decoder over the Python package lazrs: the file is opened with
// io.open at the point data and read by lazrs.LasZipDecompressor. Callers
// hold the interpreter lock for the decoder's whole life.
#include "pointcloud/laz_decoder.hpp"

namespace mervane::py {

Result<std::unique_ptr<pointcloud::LazDecoder>, std::string> open_lazrs_decoder(const pointcloud::LazSource& source);

}  // namespace mervane::py
