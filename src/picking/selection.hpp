#pragma once
// Which feature ids are selected, one set per layer name. Label ids (their
// low 32 bits) and feature ids share the sets.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "picking/styles.hpp"

namespace mervane {

struct SelectionSet {
  std::string name;  // the key it is stored under
  std::unordered_set<uint32_t> ids;
  SelectionStyle style;  // how the selection is highlighted
  bool visible = true;
};

struct SelectionManager {
  SelectionManager();

  std::string current_layer = "primary";  // the set select_feature works on
  std::unordered_map<std::string, SelectionSet> sets;
  bool multi_select = false;  // additive selection toggles ids
};

}  // namespace mervane
