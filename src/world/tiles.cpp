/*
 * Passes enum_text name tables indexed by enumerator value, so each table must keep its
 * enumeration's order and cover its values.
 */
#include "world/tiles.hpp"

#include <array>
#include <string_view>

#include "world/text.hpp"

namespace larch {

std::string to_string(TileType type) {
    static constexpr std::array<std::string_view, 4> names{"NOTHING", "SOLID", "FOLIAGE", "WATER"};
    return enum_text(type, names);
}

std::string to_string(InteractionKind kind) {
    static constexpr std::array<std::string_view, 2> names{"NONE", "TREE"};
    return enum_text(kind, names);
}

}  // namespace larch
