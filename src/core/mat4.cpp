/*
 * Inverts a general 4x4 column-major matrix by cofactor expansion, and formats a Vec3 as text,
 * either on one line or with one component per line.
 */
#include "core/mat4.hpp"

#include "util/format.hpp"

namespace mervane {

Mat4 mat4_inverse(const Mat4& a) {
  // Column-major input, so a[c*4+r]; the 2x2 sub-determinants of the lower
  // and upper row pairs give every cofactor.
  auto e = [&](int r, int c) { return a[c * 4 + r]; };
  // s0 to s5 are the six 2x2 determinants of rows 0 and 1, and c0 to c5 those of rows 2 and 3,
  // each over one pair of columns. Every 3x3 minor needed below is a sum of three of them, each
  // times an entry.
  const float s0 = e(0, 0) * e(1, 1) - e(1, 0) * e(0, 1);
  const float s1 = e(0, 0) * e(1, 2) - e(1, 0) * e(0, 2);
  const float s2 = e(0, 0) * e(1, 3) - e(1, 0) * e(0, 3);
  const float s3 = e(0, 1) * e(1, 2) - e(1, 1) * e(0, 2);
  const float s4 = e(0, 1) * e(1, 3) - e(1, 1) * e(0, 3);
  const float s5 = e(0, 2) * e(1, 3) - e(1, 2) * e(0, 3);
  const float c5 = e(2, 2) * e(3, 3) - e(3, 2) * e(2, 3);
  const float c4 = e(2, 1) * e(3, 3) - e(3, 1) * e(2, 3);
  const float c3 = e(2, 1) * e(3, 2) - e(3, 1) * e(2, 2);
  const float c2 = e(2, 0) * e(3, 3) - e(3, 0) * e(2, 3);
  const float c1 = e(2, 0) * e(3, 2) - e(3, 0) * e(2, 2);
  const float c0 = e(2, 0) * e(3, 1) - e(3, 0) * e(2, 1);

  // adj(r, c): the adjugate, i.e. the transposed cofactor matrix.
  float adj[4][4];
  // Example with diag(2,2,2,2): c5 = 4, so adj[0][0] = 2 x 4 = 8, and every diagonal adjugate
  // entry is 8.
  adj[0][0] = e(1, 1) * c5 - e(1, 2) * c4 + e(1, 3) * c3;
  adj[0][1] = -e(0, 1) * c5 + e(0, 2) * c4 - e(0, 3) * c3;
  adj[0][2] = e(3, 1) * s5 - e(3, 2) * s4 + e(3, 3) * s3;
  adj[0][3] = -e(2, 1) * s5 + e(2, 2) * s4 - e(2, 3) * s3;
  adj[1][0] = -e(1, 0) * c5 + e(1, 2) * c2 - e(1, 3) * c1;
  adj[1][1] = e(0, 0) * c5 - e(0, 2) * c2 + e(0, 3) * c1;
  adj[1][2] = -e(3, 0) * s5 + e(3, 2) * s2 - e(3, 3) * s1;
  adj[1][3] = e(2, 0) * s5 - e(2, 2) * s2 + e(2, 3) * s1;
  adj[2][0] = e(1, 0) * c4 - e(1, 1) * c2 + e(1, 3) * c0;
  adj[2][1] = -e(0, 0) * c4 + e(0, 1) * c2 - e(0, 3) * c0;
  adj[2][2] = e(3, 0) * s4 - e(3, 1) * s2 + e(3, 3) * s0;
  adj[2][3] = -e(2, 0) * s4 + e(2, 1) * s2 - e(2, 3) * s0;
  adj[3][0] = -e(1, 0) * c3 + e(1, 1) * c1 - e(1, 2) * c0;
  adj[3][1] = e(0, 0) * c3 - e(0, 1) * c1 + e(0, 2) * c0;
  adj[3][2] = -e(3, 0) * s3 + e(3, 1) * s1 - e(3, 2) * s0;
  adj[3][3] = e(2, 0) * s3 - e(2, 1) * s1 + e(2, 2) * s0;

  // Expansion along the first column: sum of entry (r, 0) x cofactor (r, 0),
  // and cofactor (r, 0) is adj(0, r).
  const float det = e(0, 0) * adj[0][0] + e(1, 0) * adj[0][1] + e(2, 0) * adj[0][2] +
                    e(3, 0) * adj[0][3];
  // For diag(2,2,2,2), det = 2 x 8 = 16, so inv = 1/16 and each diagonal output is 8/16 = 0.5. The
  // division happens once and every entry is multiplied by the result.
  const float inv = 1.0f / det;
  Mat4 out;
  // Writes back in column-major order, out[c*4+r], matching the input layout.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[c * 4 + r] = adj[r][c] * inv;
  return out;
}

std::string Vec3::display(bool alternate) const {
  const float v[3] = {x, y, z};
  // The one-line form is the "Vec3" prefix followed by whatever fmt::tuple_f32 makes of the three
  // components.
  if (!alternate) return "Vec3" + fmt::tuple_f32(v, 3);
  std::string out = "Vec3(\n";
  // Each component is formatted with fmt::short_f32, not with the tuple formatter.
  for (float c : v) out += "    " + fmt::short_f32(c) + ",\n";
  out += ")";
  return out;
}

}  // namespace mervane
