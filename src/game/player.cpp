#include "game/player.hpp"

namespace larch {

Player player;

}  // namespace larch
