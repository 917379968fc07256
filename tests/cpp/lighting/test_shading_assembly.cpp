// Assembly of programs that use the WGSL shading library.
#include <gtest/gtest.h>

#include <string>

#include "lighting/shading_library.hpp"
#include "shaders/registry.hpp"

using namespace mervane;
using namespace mervane::lighting;

// A line is dropped when its first non-blank text begins with "#include", even "#includes_too",
// together with its \n or \r\n ending. "#include" after other text on the line is kept.
TEST(ShadingAssembly, StripsIncludeLinesOnly) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"#include \"a.wgsl\"\nfn f() {}", "fn f() {}"},
      {"fn f() {}\n  \t#include \"b\"\nfn g() {}\n", "fn f() {}\nfn g() {}\n"},
      {"#includes_too\n", ""},
      {"// #include kept\nlet x = 1; #include kept\n", "// #include kept\nlet x = 1; #include kept\n"},
      {"a\r\n#include \"c\"\r\nb", "a\r\nb"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_include_lines(c.text), c.expected) << c.text;
}

// Each piece of kShadingLibraryPieces is found by its first 40 stripped characters, searching from
// the end of the previous match, so the order is enforced. The program follows the pieces, and no
// "#include" is left anywhere.
TEST(ShadingAssembly, JoinsThePiecesInOrderThenTheProgram) {
  const std::string program = "#include \"lighting/lighting.wgsl\"\nfn program_marker() {}\n";
  const std::string out = assemble_shading_program(program);
  size_t at = 0;
  for (std::string_view name : kShadingLibraryPieces) {
    std::string_view text = shaders::source(name);
    ASSERT_FALSE(text.empty()) << name;
    // The first declaration line of each piece, found after the previous piece.
    const std::string probe = strip_include_lines(text).substr(0, 40);
    const size_t found = out.find(probe, at);
    ASSERT_NE(found, std::string::npos) << name;
    at = found + probe.size();
  }
  EXPECT_NE(out.find("fn program_marker() {}", at), std::string::npos);
  EXPECT_TRUE(out.ends_with("\nfn program_marker() {}\n"));
  for (size_t pos = 0; (pos = out.find("#include", pos)) != std::string::npos; ++pos)
    ADD_FAILURE() << "include line left at " << pos;
}
