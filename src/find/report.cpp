#include "find/report.hpp"
#include "find/find.hpp"

#include <string>

#include "world/terrain.hpp"

namespace larch::find {

std::string json_text(const Json& document) {
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string biome_name(int32_t id) {
    return std::string(get_biome_from_id(id).name);
}

Json conditions_json(const Conditions& conditions) {
    const auto biome_within = [](const std::vector<NearCondition>& list) {
        Json out = Json::array();
        for (const NearCondition& n : list) {
            out.push_back({{"biome", biome_name(n.biome_id)}, {"within", n.radius}});
        }
        return out;
    };
    Json biome_at = Json::array();
    for (const BiomeAtCondition& b : conditions.biome_at) {
        biome_at.push_back({{"chunk", {b.chunk.x, b.chunk.y}}, {"biome", biome_name(b.biome_id)}});
    }
    Json chunks = Json::array();
    for (const ChunkCountCondition& k : conditions.chunks) {
        chunks.push_back(
            {{"biome", biome_name(k.biome_id)}, {"count", k.count}, {"within", k.radius}});
    }
    Json tiles = Json::array();
    for (const TilesCondition& t : conditions.tiles) {
        std::string kind;
        for (const TileKindName& k : tile_kind_names) {
            if (k.kind == t.kind) {
                kind = k.name;
            }
        }
        tiles.push_back({{"kind", kind}, {"count", t.count}, {"within", t.radius}});
    }
    return {
        {"start", conditions.start_biome ? Json(biome_name(*conditions.start_biome)) : Json()},
        {"biome_at", biome_at},
        {"near", biome_within(conditions.near)},
        {"not_near", biome_within(conditions.not_near)},
        {"chunks", chunks},
        {"start_at",
         conditions.start_at ? Json{conditions.start_at->x, conditions.start_at->y} : Json()},
        {"start_moved", conditions.start_moved},
        {"tiles", tiles},
    };
}

}  // namespace larch::find
