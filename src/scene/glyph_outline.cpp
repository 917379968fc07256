/*
 * Wraps a FreeType library and face in a pimpl that owns a copy of the font bytes, which the
 * memory face reads from for as long as it lives. load checks the data, and outline walks a glyph
 * through callbacks that map FreeType's move, line, conic and cubic events onto an
 * OutlineReceiver, adding close calls between contours. Glyphs are loaded with FT_LOAD_NO_SCALE,
 * so coordinates and advances are raw font units.
 */
#include "scene/glyph_outline.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <vector>

namespace mervane::scene {

struct FontFace::Impl {
  std::vector<uint8_t> bytes;  // FreeType reads the face from here while it lives
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  // The face is freed before the library that created it.
  ~Impl() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

Vec2f point(const FT_Vector* v) { return {static_cast<float>(v->x), static_cast<float>(v->y)}; }

struct Decompose {
  OutlineReceiver& out;
  bool open = false;
};

Decompose& state(void* user) { return *static_cast<Decompose*>(user); }

int on_move(const FT_Vector* to, void* user) {
  Decompose& d = state(user);
  // FreeType sends no close event, so a new move_to ends the previous contour; the last contour is
  // closed after decomposition.
  if (d.open) d.out.close();
  d.out.move_to(point(to));
  d.open = true;
  return 0;
}

int on_line(const FT_Vector* to, void* user) {
  state(user).out.line_to(point(to));
  return 0;
}

int on_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
  state(user).out.quad_to(point(control), point(to));
  return 0;
}

int on_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  state(user).out.cubic_to(point(c1), point(c2), point(to));
  return 0;
}

}  // namespace

FontFace::FontFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;
FontFace::~FontFace() = default;

Result<FontFace, std::string> FontFace::load(std::span<const uint8_t> bytes) {
  const std::string invalid = "Invalid font data";
  auto impl = std::make_unique<Impl>();
  impl->bytes.assign(bytes.begin(), bytes.end());
  // An empty buffer fails before FreeType is initialised. On any later failure the Impl destructor
  // frees whatever was already made.
  if (impl->bytes.empty() || FT_Init_FreeType(&impl->library) != 0) return invalid;
  if (FT_New_Memory_Face(impl->library, impl->bytes.data(), static_cast<FT_Long>(impl->bytes.size()), 0,
                         &impl->face) != 0) {
    impl->face = nullptr;
    return invalid;
  }
  // Bitmap-only faces, and faces with zero units per em, are refused, because outline and
  // units_per_em depend on them.
  if (!FT_IS_SCALABLE(impl->face) || impl->face->units_per_EM == 0) return invalid;
  return FontFace(std::move(impl));
}

uint16_t FontFace::units_per_em() const { return impl_->face->units_per_EM; }

std::optional<uint32_t> FontFace::glyph_index(char32_t code_point) const {
  const FT_UInt g = FT_Get_Char_Index(impl_->face, static_cast<FT_ULong>(code_point));
  if (g == 0) return std::nullopt;
  return static_cast<uint32_t>(g);
}

void FontFace::outline(uint32_t glyph, OutlineReceiver& receiver) const {
  FT_Face face = impl_->face;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_contours <= 0) return;
  // A shift of 0 and a delta of 0 leave the coordinates unchanged.
  const FT_Outline_Funcs funcs{on_move, on_line, on_conic, on_cubic, 0, 0};
  Decompose d{receiver};
  // A malformed outline stops part way; the contour begun so far is still closed.
  (void)FT_Outline_Decompose(&face->glyph->outline, &funcs, &d);
  if (d.open) receiver.close();
}

std::optional<uint16_t> FontFace::advance(uint32_t glyph) const {
  FT_Fixed a = 0;
  if (FT_Get_Advance(impl_->face, glyph, FT_LOAD_NO_SCALE, &a) != 0) return std::nullopt;
  if (a < 0) return std::nullopt;
  // Negative advances give none, and large ones are clamped to 65535; for example, a reported
  // 70000 becomes 65535.
  return static_cast<uint16_t>(a > 0xFFFF ? 0xFFFF : a);
}

}  // namespace mervane::scene
