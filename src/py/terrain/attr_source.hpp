#pragma once
// Python objects seen through the terrain parameter readers: attributes
// fetched with getattr and converted by the binding layer's rules. Failed
// reads leave their Python exception pending for the reader to pass on or
// drop; nothing is thrown into the readers.
#include <array>
#include <map>
#include <string>

#include "py/pyref.hpp"
#include "terrain/params/source.hpp"

namespace mervane::py {

class PyAttrSource : public terrain::AttrSource {
 public:
  // `object` may be null: every read is then Raised with nothing pending.
  explicit PyAttrSource(PyRef object) : object_(std::move(object)) {}

  const PyRef& object() const { return object_; }

  Read number(std::string_view name, double& out) override;
  Read integer(std::string_view name, int64_t& out) override;
  Read index(std::string_view name, uint64_t max, uint64_t& out) override;
  Read flag(std::string_view name, bool& out) override;
  Read text(std::string_view name, std::string& out) override;
  Read lowered_text(std::string_view name, std::string& out) override;
  Read numbers(std::string_view name, std::vector<float>& out, std::string* shown) override;
  Read number_pair(std::string_view name, std::array<double, 2>& out, std::string& shown) override;
  Read integer_pair(std::string_view name, std::array<int64_t, 2>& out, std::string& shown) override;
  void discard_error() override { PyErr_Clear(); }

  // The attribute, or null with the access error pending.
  PyRef attribute(std::string_view name) const;

 private:
  PyRef object_;
};

// The configuration object; keeps the section objects it hands out.
class PyConfigSource final : public terrain::ConfigSource {
 public:
  explicit PyConfigSource(PyRef config) : keys_(std::move(config)) {}

  terrain::AttrSource& keys() override { return keys_; }
  terrain::AttrSource* required_section(std::string_view name) override;
  terrain::AttrSource& optional_section(std::string_view name) override;

  // The object of a required section fetched earlier (null if never fetched).
  PyRef section_object(std::string_view name) const;

 private:
  PyAttrSource keys_;
  std::map<std::string, PyAttrSource, std::less<>> sections_;
};

}  // namespace mervane::py
