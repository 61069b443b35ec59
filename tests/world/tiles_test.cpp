/*
 * Pins the tile constants and the two enumerations they use, so a changed field, enumerator number
 * or printed name fails here. One test compares tiles field by field, one fixes the numbers and
 * one-byte size of the enumerations, and one checks their text.
 */
#include "world/tiles.hpp"

#include <gtest/gtest.h>

namespace larch {
namespace {

TEST(TileCatalogue, ConstantsHoldTheirFields) {
    struct Row {
        const Tile* tile;
        Vec2i atlas;
        Color color;
        TileType type;
        bool interactable;
        InteractionKind interaction;
    };
    const Row rows[] = {
        {&nothing_tile, {0, 0}, {0, 0, 0, 255}, NOTHING, false, NONE},
        {&grass_tile, {5, 0}, {50, 120, 25, 255}, FOLIAGE, false, NONE},
        {&tree_tile, {0, 1}, {10, 60, 15, 255}, SOLID, true, TREE},
        {&double_tree_tile, {3, 2}, {10, 60, 15, 255}, SOLID, true, TREE},
        {&water_tile, {19, 1}, {5, 10, 70, 255}, WATER, false, NONE},
        {&shallow_water_tile, {19, 1}, {5, 40, 80, 255}, WATER, false, NONE},
        {&cactus_tile, {6, 1}, {5, 40, 0, 255}, SOLID, false, NONE},
        {&dead_bush_tile, {6, 2}, {145, 100, 30, 255}, FOLIAGE, false, NONE},
    };
    for (const Row& r : rows) {
        // The temporary Tile is filled by position, so the order of Row's fields follows the order
        // of Tile's own.
        EXPECT_EQ(*r.tile, (Tile{r.atlas, r.color, r.type, r.interactable, r.interaction}));
    }
}

TEST(TileCatalogue, EnumerationsAreOneByteWithTheirValues) {
    // The size is checked while compiling, so a wider underlying type stops the build before a
    // test runs.
    static_assert(sizeof(TileType) == 1 && sizeof(InteractionKind) == 1);
    EXPECT_EQ(static_cast<int>(NOTHING), 0);
    EXPECT_EQ(static_cast<int>(SOLID), 1);
    EXPECT_EQ(static_cast<int>(FOLIAGE), 2);
    EXPECT_EQ(static_cast<int>(WATER), 3);
    EXPECT_EQ(static_cast<int>(NONE), 0);
    EXPECT_EQ(static_cast<int>(TREE), 1);
}

TEST(TileCatalogue, EnumValuesPrintByNameOrAsBadValue) {
    EXPECT_EQ(to_string(NOTHING), "NOTHING");
    EXPECT_EQ(to_string(SOLID), "SOLID");
    EXPECT_EQ(to_string(FOLIAGE), "FOLIAGE");
    EXPECT_EQ(to_string(WATER), "WATER");
    // 255 is the largest value of one byte and must print as 255, not as -1.
    EXPECT_EQ(to_string(static_cast<TileType>(7)), "%!(BAD ENUM VALUE=7)");
    EXPECT_EQ(to_string(static_cast<TileType>(255)), "%!(BAD ENUM VALUE=255)");
    EXPECT_EQ(to_string(TREE), "TREE");
    EXPECT_EQ(to_string(static_cast<InteractionKind>(2)), "%!(BAD ENUM VALUE=2)");
}

}  // namespace
}  // namespace larch
