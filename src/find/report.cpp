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
    Json near_list = Json::array();
    for (const NearCondition& n : conditions.near_biomes) {
        near_list.push_back({{"biome", biome_name(n.biome_id)}, {"within", n.radius}});
    }
    return {
        {"start", conditions.start_biome ? Json(biome_name(*conditions.start_biome)) : Json()},
        {"near", near_list},
        {"trees", conditions.trees ? Json{{"count", conditions.trees->count},
                                          {"within", conditions.trees->radius}}
                                   : Json()},
        {"open", conditions.open},
    };
}

}  // namespace larch::find
