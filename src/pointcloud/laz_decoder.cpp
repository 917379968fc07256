/*
 * Keeps one process-wide decoder factory in an atomic pointer, so installing it and opening
 * decoders need no lock. open_laz_decoder fails with a fixed message until a factory is set.
 */
#include "pointcloud/laz_decoder.hpp"

#include <atomic>

namespace mervane::pointcloud {
namespace {
std::atomic<LazDecoderFactory> g_factory{nullptr};
}  // namespace

void set_laz_decoder_factory(LazDecoderFactory factory) { g_factory.store(factory); }

Result<std::unique_ptr<LazDecoder>, std::string> open_laz_decoder(const LazSource& source) {
  LazDecoderFactory factory = g_factory.load();
  if (!factory) return std::string("LAZ decompression needs the Python package lazrs");
  return factory(source);
}

}  // namespace mervane::pointcloud
