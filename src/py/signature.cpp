/*
 * Parses a Python-style text signature once into a list of Parameters, each marked as required,
 * positional and keyword. The constructor splits the text at top-level commas, checks the order of
 * "/", "*" and defaults, rejects duplicates and anything that is not a plain identifier, then
 * caches the positional limits through count_positional. Those cached counts drive fits_positional
 * and sort in the header. too_many_positional and missing build the TypeError texts that sort
 * returns, in the interpreter's wording.
 */
#include "py/signature.hpp"

#include <stdexcept>

namespace mervane::py {
namespace {

// An all-whitespace view yields an empty view. Otherwise the last non-space is always found once
// the first is, so "  a b " gives "a b".
std::string_view trim(std::string_view s) {
  const char* space = " \t\n";
  size_t b = s.find_first_not_of(space);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(space) - b + 1);
}

// The items between the outer parentheses, split at commas outside brackets
// and quotes (defaults such as (1.0,1.0) or 'a,b').
std::vector<std::string_view> split_items(std::string_view inner, const std::string& where) {
  std::vector<std::string_view> items;
  // "()" and "( )" give no items at all. "(,)" gives two empty items, which is_identifier later
  // rejects.
  if (trim(inner).empty()) return items;
  int depth = 0;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (quote) {
      // A backslash skips the following character, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      // A closer with no opener throws at once. Openers left unclosed are caught after the loop.
      if (--depth < 0) throw std::invalid_argument(where + ": unbalanced brackets");
    } else if (c == ',' && depth == 0) {
      items.push_back(trim(inner.substr(start, i - start)));
      start = i + 1;
    }
  }
  if (quote || depth != 0) throw std::invalid_argument(where + ": unbalanced brackets or quotes");
  // The text after the last comma is always pushed, so a trailing comma in "a," yields an empty
  // item that fails as a bad parameter. Example: "a, b=(1,2)" becomes "a" and "b=(1,2)", because
  // the inner comma sits at depth 1.
  items.push_back(trim(inner.substr(start)));
  return items;
}

// Accepts ASCII letters, digits and '_' only, not starting with a digit. This is why "*args" and
// "**kwargs" are refused as bad parameters.
bool is_identifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::string quoted_list(const std::vector<const Parameter*>& params) {
  std::string list;
  for (size_t i = 0; i < params.size(); ++i) {
    // Example: one name gives 'a', two give 'a' and 'b', and three give 'a', 'b' and 'c'.
    if (i) list += (i + 1 == params.size()) ? " and " : ", ";
    list += "'" + params[i]->name + "'";
  }
  return list;
}

}  // namespace

Signature::Signature(std::string function, std::string_view text) : function_(std::move(function)) {
  const std::string where = "signature of " + function_ + " \"" + std::string(text) + "\"";
  std::string_view t = trim(text);
  if (t.size() < 2 || t.front() != '(' || t.back() != ')')
    throw std::invalid_argument(where + ": not enclosed in parentheses");
  std::vector<std::string_view> items = split_items(t.substr(1, t.size() - 2), where);

  bool seen_slash = false, seen_star = false, seen_default = false;
  for (size_t n = 0; n < items.size(); ++n) {
    std::string_view item = items[n];
    // Only a first item starting with '$' is skipped, and whatever follows the '$' is not checked.
    if (n == 0 && !item.empty() && item[0] == '$') continue;  // $self, $type, $module
    if (item == "/") {
      // "/" must come after at least one parameter, only once, and never after "*". It turns every
      // parameter read so far into a positional-only one.
      if (seen_slash || seen_star || params_.empty())
        throw std::invalid_argument(where + ": misplaced '/'");
      for (Parameter& p : params_) p.keyword = false;
      seen_slash = true;
      continue;
    }
    if (item == "*") {
      // A bare "*" as the last item throws, because it must be followed by keyword-only
      // parameters.
      if (seen_star || n + 1 == items.size()) throw std::invalid_argument(where + ": misplaced '*'");
      seen_star = true;
      continue;
    }
    Parameter p;
    // With no '=', eq is npos and substr takes the whole item as the name.
    size_t eq = item.find('=');
    std::string_view name = trim(item.substr(0, eq));
    if (!is_identifier(name)) throw std::invalid_argument(where + ": bad parameter '" + std::string(item) + "'");
    if (eq != std::string_view::npos) {
      // The default text is never parsed; it only has to be non-empty.
      if (trim(item.substr(eq + 1)).empty())
        throw std::invalid_argument(where + ": empty default of '" + std::string(name) + "'");
      p.required = false;
    }
    p.name = std::string(name);
    p.positional = !seen_star;
    if (p.positional) {
      // The no-required-after-default rule covers positional parameters only, so "(c=None, *, d)"
      // is accepted.
      if (p.required && seen_default)
        throw std::invalid_argument(where + ": '" + p.name + "' without default follows a default");
      seen_default = seen_default || !p.required;
    }
    // The lookup runs before the push, so it finds an earlier parameter with the same name.
    if (find(p.name)) throw std::invalid_argument(where + ": '" + p.name + "' given twice");
    params_.push_back(std::move(p));
  }
  // The limit is checked only after the whole text is parsed. sort relies on it for its fixed bool
  // array of kMaxParameters entries.
  if (params_.size() > kMaxParameters)
    throw std::invalid_argument(where + ": more than " + std::to_string(kMaxParameters) + " parameters");
  count_positional();
}

Signature::Signature(std::string function, std::string_view text, size_t required)
    : Signature(std::move(function), text) {
  // Only positional parameters can be forced as required. Example: "(a=1, *, b=2)" with required 2
  // throws, since there is only 1 positional parameter.
  if (required > max_positional_)
    throw std::invalid_argument("signature of " + function_ + ": " + std::to_string(required) +
                                " required parameters, but only " + std::to_string(max_positional_) +
                                " positional ones");
  for (size_t i = 0; i < required; ++i) params_[i].required = true;
  // The counts must be recomputed, because the forced flags change min_positional_.
  count_positional();
}

// Example: "(a, b=1, /, c=None, *, d)" gives max 3, min 1 and keyword_only_required_ true.
void Signature::count_positional() {
  max_positional_ = min_positional_ = 0;
  keyword_only_required_ = false;
  for (const Parameter& p : params_) {
    if (!p.positional) {
      keyword_only_required_ = keyword_only_required_ || p.required;
      continue;
    }
    ++max_positional_;
    if (p.required) ++min_positional_;
  }
}

std::optional<size_t> Signature::find(std::string_view name) const {
  for (size_t i = 0; i < params_.size(); ++i)
    if (params_[i].name == name) return i;
  return std::nullopt;
}

// Example: with min 1 and max 3, nargs 4 gives "f() takes from 1 to 3 positional arguments but 4
// were given". With min and max both 1, nargs 2 gives "takes 1 positional argument but 2 were
// given".
std::string Signature::too_many_positional(size_t nargs) const {
  std::string takes;
  if (min_positional_ < max_positional_)
    takes = "from " + std::to_string(min_positional_) + " to " + std::to_string(max_positional_) +
            " positional arguments";
  else
    takes = std::to_string(max_positional_) + " positional argument" + (max_positional_ == 1 ? "" : "s");
  return function_ + "() takes " + takes + " but " + std::to_string(nargs) + (nargs == 1 ? " was" : " were") +
         " given";
}

// Missing positional parameters are named before keyword-only ones.
std::string Signature::missing(const bool* filled) const {
  std::vector<const Parameter*> absent;
  bool keyword_only = false;
  for (size_t i = 0; i < params_.size(); ++i)
    if (params_[i].required && !filled[i] && params_[i].positional) absent.push_back(&params_[i]);
  // Keyword-only names appear only when no positional one is missing. The second pass then
  // collects every required gap, which are all keyword-only at that point.
  if (absent.empty()) {
    keyword_only = true;
    for (size_t i = 0; i < params_.size(); ++i)
      if (params_[i].required && !filled[i]) absent.push_back(&params_[i]);
  }
  return function_ + "() missing " + std::to_string(absent.size()) + " required " +
         (keyword_only ? "keyword-only" : "positional") + " argument" + (absent.size() == 1 ? "" : "s") + ": " +
         quoted_list(absent);
}

}  // namespace mervane::py
