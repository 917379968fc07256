#pragma once
// TrueType/OpenType glyph outlines over FreeType: a face parsed from a copy
// of the font bytes (face 0), units per em, code point to glyph, unscaled
// outlines and horizontal advances in font units.
//
//   auto face = scene::FontFace::load(bytes);
//   if (!face) return face.error();             // "Invalid font data"
//   if (auto g = face->glyph_index(U'A')) face->outline(*g, receiver);
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "mesh/vec.hpp"
#include "util/error.hpp"

namespace mervane::scene {

// Receives one glyph's outline in font units, y up. Every contour starts with
// move_to and ends with close; FreeType's contours are always closed, their
// last segment returning to the start point.
struct OutlineReceiver {
  virtual ~OutlineReceiver() = default;
  virtual void move_to(Vec2f p) = 0;
  virtual void line_to(Vec2f p) = 0;
  virtual void quad_to(Vec2f control, Vec2f p) = 0;
  virtual void cubic_to(Vec2f control1, Vec2f control2, Vec2f p) = 0;
  virtual void close() = 0;
};

class FontFace {
 public:
  // Fails with "Invalid font data" when FreeType cannot open face 0 or the
  // face has no scalable outlines.
  static Result<FontFace, std::string> load(std::span<const uint8_t> bytes);

  FontFace(FontFace&&) noexcept;
  FontFace& operator=(FontFace&&) noexcept;
  ~FontFace();

  uint16_t units_per_em() const;
  // Through the face's Unicode character map; none for a missing glyph.
  std::optional<uint32_t> glyph_index(char32_t code_point) const;
  // Emits nothing for a glyph without outline (or one FreeType cannot load).
  void outline(uint32_t glyph, OutlineReceiver& receiver) const;
  // The unscaled horizontal advance, none when FreeType reports none.
  std::optional<uint16_t> advance(uint32_t glyph) const;

 private:
  struct Impl;
  explicit FontFace(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace mervane::scene
