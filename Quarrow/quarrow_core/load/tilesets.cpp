// Tilesets of one map build (work in progress).
#include "Quarrow/quarrow_core/load/tilesets.hpp"

namespace quarrow::tilesets {

const GidEntry* Tilesets::entry(double g) const {
  if (!(g >= 1) || g > static_cast<double>(gidTable.size())) return nullptr;
  return &gidTable[static_cast<std::size_t>(g) - 1];
}

std::shared_ptr<const Tilesets> get(const Value&, const Value&) { return std::make_shared<Tilesets>(); }

void resolveExternal(const Value&, const std::string&, const std::optional<std::filesystem::path>&) {}

}  // namespace quarrow::tilesets
