#pragma once
// A function's parameters, read once from its text signature (the text that
// Python shows as __text_signature__), and the sorting of one call's
// arguments into them with the interpreter's TypeError texts. Free of the
// Python API; py/args.hpp applies it to Python calls.
//
//   "(a, b=1, /, c=None, *, d)"   a and b positional only, d keyword only,
//                                 a and d required
//   "($self, path)"               a leading $self, $type or $module is skipped
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::py {

struct Parameter {
  std::string name;
  bool required = true;    // no default value
  bool positional = true;  // may be given by position (false after "*")
  bool keyword = true;     // may be given by keyword (false before "/")
};

class Signature {
 public:
  static constexpr size_t kMaxParameters = 64;

  // `function` names the function in messages ("PickResult.__new__").
  // Throws std::invalid_argument for a text Python would not accept, for
  // "*args" or "**kwargs" and beyond kMaxParameters parameters.
  Signature(std::string function, std::string_view text);
  // As above, but the first `required` parameters must be given whatever
  // defaults the text shows for them.
  Signature(std::string function, std::string_view text, size_t required);

  const std::string& function() const { return function_; }
  size_t size() const { return params_.size(); }
  const Parameter& operator[](size_t i) const { return params_[i]; }
  // Whether `nargs` positional arguments alone make a complete call.
  bool fits_positional(size_t nargs) const {
    return nargs >= min_positional_ && nargs <= max_positional_ && !keyword_only_required_;
  }

  // Sorts one call: `nargs` positional arguments fill the first parameters;
  // then the `nkw` keywords, asked for in order: `keyword(j)` gives the j-th
  // name (nullopt when it is not a text) and `place(i, j)` is told that
  // keyword j fills parameter i. Returns the TypeError text of a call that
  // does not fit, else nullopt.
  template <class Keyword, class Place>
  std::optional<std::string> sort(size_t nargs, size_t nkw, Keyword&& keyword, Place&& place) const;

 private:
  void count_positional();
  std::optional<size_t> find(std::string_view name) const;
  std::string too_many_positional(size_t nargs) const;
  std::string missing(const bool* filled) const;

  std::string function_;
  std::vector<Parameter> params_;
  size_t max_positional_ = 0;  // parameters that can be given by position
  size_t min_positional_ = 0;  // of those, the required ones
  bool keyword_only_required_ = false;
};

template <class Keyword, class Place>
std::optional<std::string> Signature::sort(size_t nargs, size_t nkw, Keyword&& keyword, Place&& place) const {
  if (nargs > max_positional_) return too_many_positional(nargs);
  bool filled[kMaxParameters];
  for (size_t i = 0; i < params_.size(); ++i) filled[i] = i < nargs;
  for (size_t j = 0; j < nkw; ++j) {
    std::optional<std::string_view> name = keyword(j);
    if (!name) return function_ + "() keywords must be strings";
    std::optional<size_t> i = find(*name);
    if (!i) return function_ + "() got an unexpected keyword argument '" + std::string(*name) + "'";
    if (!params_[*i].keyword) {
      // Name every positional-only parameter passed by keyword at once.
      std::string names(*name);
      for (size_t k = j + 1; k < nkw; ++k) {
        std::optional<std::string_view> other = keyword(k);
        std::optional<size_t> at = other ? find(*other) : std::nullopt;
        if (at && !params_[*at].keyword) names += ", " + std::string(*other);
      }
      return function_ + "() got some positional-only arguments passed as keyword arguments: '" + names + "'";
    }
    if (filled[*i]) return function_ + "() got multiple values for argument '" + std::string(*name) + "'";
    filled[*i] = true;
    place(*i, j);
  }
  for (size_t i = 0; i < params_.size(); ++i)
    if (params_[i].required && !filled[i]) return missing(filled);
  return std::nullopt;
}

}  // namespace mervane::py
