/*
 * Checks the text forms of RenderError and the Result wrappers: each kind's Python form is its
 * bracketed kind name followed by the display form, the debug form quotes and escapes the message,
 * and an IoError converted into a RenderError keeps only its display text.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "util/error.hpp"

using mervane::IoError;
using mervane::RenderError;

TEST(RenderError, PythonFormNamesTheKindBeforeTheDisplayForm) {
  struct Case {
    RenderError error;
    const char* python;
    const char* debug;
  };
  const Case cases[] = {
      {RenderError::device("x"), "[Device] Device error: x", "Device(\"x\")"},
      {RenderError::upload("x"), "[Upload] Upload error: x", "Upload(\"x\")"},
      {RenderError::render("x"), "[Render] Render error: x", "Render(\"x\")"},
      {RenderError::readback("x"), "[Readback] Readback error: x", "Readback(\"x\")"},
      {mervane::from_io_error(IoError{IoError::Kind::NotFound, "x"}), "[IO] IO error: x",
       "Io(IoError { kind: Other, message: \"x\" })"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.python_text(), c.python);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(RenderError, EmptyMessageEndsAfterTheBlank) {
  EXPECT_EQ(RenderError::render("").python_text(), "[Render] Render error: ");
  EXPECT_EQ(RenderError::render("Invalid pass handle A").display(), "Render error: Invalid pass handle A");
}

TEST(RenderError, DebugFormEscapesTheMessage) {
  // The message's quote and newline come back as backslash escapes inside the quoted debug form.
  EXPECT_EQ(RenderError::device("a \"b\"\n").debug(), "Device(\"a \\\"b\\\"\\n\")");
}

TEST(RenderError, IoConversionKeepsTheDisplayTextOnly) {
  IoError e = IoError::from_errno(ENOENT, "/nope/file.png");
  RenderError r = mervane::from_io_error(e);
  ASSERT_NE(r.io_error(), nullptr);
  EXPECT_EQ(r.io_error()->kind, IoError::Kind::Other);
  EXPECT_EQ(r.display(), "IO error: " + e.display());
}

TEST(Result, CarriesValueOrError) {
  mervane::Result<int> ok = 3;
  mervane::Result<int> bad = RenderError::upload("no");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "Upload error: no");
  // A default-constructed VoidResult counts as success; assigning a RenderError makes it a
  // failure.
  mervane::VoidResult v;
  EXPECT_TRUE(v);
  mervane::VoidResult f = RenderError::render("r");
  EXPECT_FALSE(f);
}
