/*
 * Seeds the manager with one empty set named after current_layer, so select_feature has a set to
 * change.
 */
#include "picking/selection.hpp"

namespace mervane {

SelectionManager::SelectionManager() {
  SelectionSet primary;
  primary.name = current_layer;
  sets.emplace(current_layer, std::move(primary));
}

}  // namespace mervane
