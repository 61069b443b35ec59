#include "game/world.hpp"

namespace larch {

World world;

}  // namespace larch
