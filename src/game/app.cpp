#include "game/app.hpp"

namespace larch {

Texture2D tilemap_image;

}  // namespace larch
