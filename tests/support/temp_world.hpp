// A world store over a fresh world directory in a temporary directory, for the store's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "store/world.hpp"
#include "support/temp_dir.hpp"
#include "support/world_files.hpp"

namespace larch::testing {

class TempWorldTest : public ::testing::Test {
protected:
    TempWorldTest()
        : world_dir_(temp_.path() / "data" / "worlds" / "test_world"),
          world_{.name = "test_world", .data_path = world_dir_.string(), .seed = TEST_SEED} {
        std::filesystem::create_directories(world_dir_ / "chunks");
    }

    std::filesystem::path chunks_dir() const { return world_dir_ / "chunks"; }
    std::filesystem::path file_of(Vec2i position) const {
        return chunk_file_path(world_, position);
    }

    TempDir temp_;
    std::filesystem::path world_dir_;  // absolute, so the working directory does not matter
    World world_;
};

}  // namespace larch::testing
