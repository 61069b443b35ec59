#include "game/terrain.hpp"
