// A world store over a fresh world directory in a temporary directory, for the store's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "store/world.hpp"
#include "support/temp_dir.hpp"
#include "support/world_files.hpp"

namespace larch {

// What start-up does to lock a world the tests made with create_world, in one call.
// Locks the world's directory (lock_directory) into world.lock, so that two games never write
// one world, opens its chunks directory through it, and then removes the temporary files that
// killed writers left there: only then can none be another game's write in progress. A failure
// other than a missing directory is reported on stderr (another game's lock included, with the
// line "World DATA_PATH is in use by another game"), and so is a lock file used for want of
// flock.
inline LockResult lock_world(World& world) {
    // A lock the world held before is let go first, as lock_directory does.
    world.chunks_dir = Descriptor{};
    world.lock = WorldLock{};
    std::string error;
    WorldLock lock;
    const LockResult result = lock_directory(world.data_path, lock, error);
    if (result == LockResult::IN_USE) {
        std::fprintf(stderr, "%s\n", in_use_message(world.data_path, error).c_str());
        return result;
    }
    if (result == LockResult::NOT_LOCKED) {
        // A missing world directory stops start-up in save_world, with its own message.
        if (!error.empty()) {
            std::fprintf(stderr, "Could not lock world %s: %s\n", world.data_path.c_str(),
                         error.c_str());
        }
        return result;
    }
    if (const std::string failure = hold_world(world, std::move(lock), error); !failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return LockResult::NOT_LOCKED;
    }
    return result;
}

}  // namespace larch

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
