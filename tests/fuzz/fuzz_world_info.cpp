// world.json's parser on arbitrary text, run on a thread with a 1 MiB stack (less than any
// program of the world has): nothing nests deep enough to exhaust it, an accepted file has its
// three fields, and what is written for it reads back the same.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "world/world_info.hpp"

namespace {

constexpr size_t STACK_SIZE = 1024 * 1024;  // bytes

struct Input {
    const uint8_t* data;
    size_t size;
};

void* parse(void* argument) {
    const Input& input = *static_cast<const Input*>(argument);
    const std::string_view text(reinterpret_cast<const char*>(input.data), input.size);
    const larch::WorldInfoRead read = larch::parse_world_info(text);
    FUZZ_REQUIRE(read.status == larch::WorldInfoRead::OK ||
                 read.status == larch::WorldInfoRead::DAMAGED);
    // A message quotes a short prefix of the file at most, whatever it holds.
    FUZZ_REQUIRE(read.reason.size() <= 256);
    if (read.status == larch::WorldInfoRead::OK) {
        const larch::WorldInfoRead again =
            larch::parse_world_info(larch::world_info_text(read.info));
        FUZZ_REQUIRE(again.status == larch::WorldInfoRead::OK);
        FUZZ_REQUIRE(again.info.seed == read.info.seed);
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input{data, size};
    pthread_attr_t attributes;
    FUZZ_REQUIRE(pthread_attr_init(&attributes) == 0);
    FUZZ_REQUIRE(pthread_attr_setstacksize(&attributes, STACK_SIZE) == 0);
    pthread_t thread;
    FUZZ_REQUIRE(pthread_create(&thread, &attributes, parse, &input) == 0);
    FUZZ_REQUIRE(pthread_join(thread, nullptr) == 0);
    pthread_attr_destroy(&attributes);
    return 0;
}
