/*
 * Tests a parser and call sorter for Python-style parameter lists. A Signature is built from a
 * function name and a text such as "(a, /, b, *, c=1)", optionally with a count of leading
 * parameters that must be required. Invalid texts throw std::invalid_argument. Sorting takes a
 * positional count and keyword names, reports each keyword's parameter through a callback and
 * returns Python's error wording or nothing. The two helpers flatten results into strings and
 * index lists so each test can be a table of cases.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "py/signature.hpp"

using mervane::py::Signature;

namespace {

// Each parameter as "name:" with marks: '!' required, 'p' positional, 'k' keyword.
std::string describe(const Signature& s) {
  // Builds the text parameter by parameter, so "(a, /, b)" gives "a:!p b:!pk" and a signature with
  // no parameters gives "".
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i) out += " ";
    out += s[i].name + ":" + (s[i].required ? "!" : "") + (s[i].positional ? "p" : "") + (s[i].keyword ? "k" : "");
  }
  return out;
}

// Collects one sort's outcome: the error text, if any, and the keyword index placed at each
// parameter.
struct Sorted {
  std::optional<std::string> error;
  std::vector<int> from;  // per parameter: keyword index that filled it, or -1
};

// Keywords given as texts; nullopt stands for a key that is not a text.
Sorted sort(const Signature& s, size_t nargs, const std::vector<std::optional<std::string>>& keywords) {
  Sorted r;
  // Parameters filled positionally or left to their defaults get no callback, so they keep -1.
  r.from.assign(s.size(), -1);
  // The first callback turns keyword index j into a name, or nullopt for a non-text key. The
  // second is told that parameter i took keyword j. The returned optional holds the error text.
  r.error = s.sort(
      nargs, keywords.size(),
      [&](size_t j) -> std::optional<std::string_view> {
        if (!keywords[j]) return std::nullopt;
        return std::string_view(*keywords[j]);
      },
      [&](size_t i, size_t j) { r.from[i] = static_cast<int>(j); });
  return r;
}

}  // namespace

// The cases show that "$self" is dropped, that commas, quotes and brackets inside a default do not
// split parameters, that "/" makes earlier parameters positional-only, that "*" makes later ones
// keyword-only, and that spaces are ignored.
TEST(Signature, ReadsNamesDefaultsAndMarkers) {
  struct Case {
    const char* text;
    const char* params;
  };
  const Case cases[] = {
      {"()", ""},
      {"($self)", ""},
      {"($self, path)", "path:!pk"},
      {"(nx, nz, spacing=(1.0,1.0), origin='center')", "nx:!pk nz:!pk spacing:pk origin:pk"},
      {"(a, b='x,y)', c=\"q\\\",(\", d={'k': [1, 2]})", "a:!pk b:pk c:pk d:pk"},
      {"(color=..., outline=False)", "color:pk outline:pk"},
      {"(a, /, b, *, c, d=1)", "a:!p b:!pk c:!k d:k"},
      {"(a=1, /, *, b)", "a:p b:!k"},
      {" ( a ,b = 2 ) ", "a:!pk b:pk"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(Signature("f", c.text)), c.params) << c.text;
}

TEST(Signature, RefusesTextsPythonWouldNotAccept) {
  const char* cases[] = {"a, b",      "(a, a)",   "(a=1, b)", "(*args)", "(a, **kw)", "(/, a)",
                         "(a, *)",    "(a, (b)",  "(a,)",     "(a, 'b)", "(1a)",      "(a=)",
                         "(a, /, /)", "(*, a, *)", "($self, $x)"};
  for (const char* text : cases) EXPECT_THROW(Signature("f", text), std::invalid_argument) << text;
  std::string many = "(";
  // i runs from 0 to kMaxParameters inclusive, so the text holds one parameter more than the
  // limit.
  for (size_t i = 0; i <= Signature::kMaxParameters; ++i) many += (i ? ", p" : "p") + std::to_string(i);
  EXPECT_THROW(Signature("f", many + ")"), std::invalid_argument);
}

TEST(Signature, SortsArgumentsOrNamesTheFault) {
  struct Case {
    const char* text;
    size_t nargs;
    std::vector<std::optional<std::string>> keywords;
    const char* error;  // null: the call fits
  };
  // The wording switches to the singular at a count of 1 and says "from 1 to 2" when defaults
  // exist. Positional-only names are listed in parameter order inside one quoted string, even when
  // passed as a, c, b. Missing positionals are reported before missing keyword-only ones.
  const Case cases[] = {
      {"(a, b, c)", 4, {}, "f() takes 3 positional arguments but 4 were given"},
      {"(a, b=1)", 3, {}, "f() takes from 1 to 2 positional arguments but 3 were given"},
      {"(a)", 2, {}, "f() takes 1 positional argument but 2 were given"},
      {"()", 1, {}, "f() takes 0 positional arguments but 1 was given"},
      {"(a, b, c)", 0, {}, "f() missing 3 required positional arguments: 'a', 'b' and 'c'"},
      {"(a, b, c)", 1, {"c"}, "f() missing 1 required positional argument: 'b'"},
      {"(a, b=1)", 1, {"x"}, "f() got an unexpected keyword argument 'x'"},
      {"(a, b=1)", 1, {"a"}, "f() got multiple values for argument 'a'"},
      {"(a, b=1)", 0, {"b", "b"}, "f() got multiple values for argument 'b'"},
      {"(a, b=1)", 0, {std::nullopt}, "f() keywords must be strings"},
      {"(a, /, b)", 0, {"a", "b"}, "f() got some positional-only arguments passed as keyword arguments: 'a'"},
      {"(a, b, /, c)", 0, {"a", "c", "b"},
       "f() got some positional-only arguments passed as keyword arguments: 'a, b'"},
      {"(a, *, b)", 2, {}, "f() takes 1 positional argument but 2 were given"},
      {"(a, *, b)", 1, {}, "f() missing 1 required keyword-only argument: 'b'"},
      {"(a, *, b, c=2)", 0, {}, "f() missing 1 required positional argument: 'a'"},
      {"(a, *, b, c)", 1, {"c"}, "f() missing 1 required keyword-only argument: 'b'"},
      {"(a, b=1, *, c=2)", 1, {"c", "b"}, nullptr},
      {"(a, /, b)", 1, {"b"}, nullptr},
      {"($self, path)", 0, {"path"}, nullptr},
  };
  for (const Case& c : cases) {
    Sorted r = sort(Signature("f", c.text), c.nargs, c.keywords);
    // value_or shows "(fits)" when a call that should fail was accepted.
    if (c.error) EXPECT_EQ(r.error.value_or("(fits)"), c.error) << c.text;
    else EXPECT_FALSE(r.error) << c.text << ": " << *r.error;
  }
}

TEST(Signature, PlacesEachKeywordAtItsParameter) {
  Signature s("f", "(a, b=1, *, c=2, d=3)");
  // Keyword 0 is "d", parameter 3. Keyword 1 is "b", parameter 1. "a" is filled positionally and
  // "c" keeps its default, so both stay -1.
  Sorted r = sort(s, 1, {"d", "b"});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.from, (std::vector<int>{-1, 1, -1, 0}));
}

TEST(Signature, RequiredCountOverridesShownDefaults) {
  // The count 3 makes spacing required despite its shown default.
  Signature s("grid_generate", "(nx, nz, spacing=(1.0,1.0), origin='center')", 3);
  EXPECT_EQ(describe(s), "nx:!pk nz:!pk spacing:!pk origin:pk");
  EXPECT_EQ(sort(s, 2, {}).error.value_or(""),
            "grid_generate() missing 1 required positional argument: 'spacing'");
  EXPECT_EQ(sort(s, 5, {}).error.value_or(""),
            "grid_generate() takes from 3 to 4 positional arguments but 5 were given");
  EXPECT_THROW(Signature("f", "(a, *, b=1)", 2), std::invalid_argument);
}

// For 0 to 3 positional arguments and no keywords, fits_positional must agree with whether the
// full sort succeeds.
TEST(Signature, PositionalShortcutAgreesWithTheFullSort) {
  const char* texts[] = {"()", "(a)", "(a, b=1)", "(a, /, b)", "(a, *, b)", "(a, *, b=1)", "(*, b)", "(a=0, *, b=1)"};
  for (const char* text : texts) {
    Signature s("f", text);
    for (size_t n = 0; n < 4; ++n) EXPECT_EQ(s.fits_positional(n), !sort(s, n, {}).error) << text << " " << n;
  }
  // The required count applies here too: one positional leaves b, now required, unfilled.
  EXPECT_FALSE(Signature("f", "(a, b=1, c=2)", 2).fits_positional(1));
}
