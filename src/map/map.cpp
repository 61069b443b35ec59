/*
 * Draws a map and writes it as a PNG, for one seed or world, or for each seed of a list. run_map
 * makes one set of options per seed, run_one_map settles the size, chunk source, atlas and output
 * before any drawing, and write_map_png sends the planned bands through a five-stage pipeline.
 * Drawing and compressing run in parallel there; handing out bands, passing on the stream's
 * history and writing run one band at a time, in order. Failures become a message and a nonzero
 * status, while std::bad_alloc is passed on to the caller.
 */
#include "map/map.hpp"

#include <unistd.h>

#include <tbb/info.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "cli/cli.hpp"
#include "cli/progress.hpp"
#include "cli/threads.hpp"
#include "cli/world_dir.hpp"
#include "map/output_file.hpp"
#include "map/png_file.hpp"
#include "map/seed_list.hpp"
#include "world/start.hpp"

namespace larch::map {

namespace {

// Memory for the bands in flight, each with its compressed form, and for the looks kept of
// chunks that several bands meet: with MAX_BAND_BYTES and no looks, ten bands, each of whose
// chunks are drawn in parallel; with MAX_LOOKS_BYTES of looks, four.
constexpr uint64_t PIPELINE_BYTES = 160 << 20;
constexpr size_t MAX_BANDS_IN_FLIGHT = 64;  // each also holds a deflate state (about 256 KiB)

}  // namespace

bool write_map_png(std::FILE* file, const MapPicture& picture, const std::vector<Band>& bands,
                   int threads, const std::function<void(uint64_t)>& on_rows, std::string& error) {
    PngWriter png(file);
    if (!png.begin(picture.size.width, picture.size.height, error)) {
        return false;
    }
    // What is kept of chunks that several bands meet comes out of the bands' memory.
    const uint64_t looks_bytes = looks_bytes_for(picture.size, picture.scale, bands);
    MapPainter painter(picture, looks_bytes);
    // Starts at 1 so that the division below has a divisor even without bands.
    uint64_t largest = 1;
    for (const Band& band : bands) {
        largest = std::max(largest, band_size(band));
    }
    const int concurrency = threads > 0 ? threads : tbb::info::default_concurrency();
    // At 8 MiB a band and no looks, 160 / (2 * 8) = 10 bands; with 4 threads the upper limit is 2
    // * 4 = 8, so 8 are in flight. One thread gives a limit of 2, which still meets clamp's need
    // for a low bound not above the high one.
    const size_t in_flight = static_cast<size_t>(std::clamp<uint64_t>(
        (PIPELINE_BYTES - looks_bytes) / (2 * largest), 2,
        std::min<uint64_t>(MAX_BANDS_IN_FLIGHT, 2 * static_cast<uint64_t>(concurrency))));

    // A band on its way through: drawn, given the stream before it, compressed, written.
    struct Slot {
        size_t index = 0;
        std::shared_ptr<const RowLooks> looks;  // while the band is drawn
        std::vector<uint8_t> raw;
        std::vector<uint8_t> history;
        BandDeflater deflater;
        DeflatedBand deflated;
        bool deflated_ok = false;
        std::string failure;
    };
    std::vector<std::unique_ptr<Slot>> slots;  // owns them all, so that an exception leaks none
    // Slots ready for reuse, with the capacity their buffers have grown to. The first and the last
    // stage both touch this list, possibly at the same time, hence the mutex.
    std::vector<Slot*> idle;
    std::mutex idle_mutex;
    // `next` belongs to the first stage, `history` to the third, `written` and `png` to the last.
    // Each of these stages handles one band at a time, so none of the four needs a lock.
    size_t next = 0;
    std::vector<uint8_t> history;  // the last DEFLATE_WINDOW bytes of the stream so far
    uint64_t written = 0;          // uncompressed bytes
    const uint64_t row_bytes = uint64_t{picture.size.width} * 3 + 1;
    std::atomic<bool> failed{false};

    // Caps the threads of the pipeline, and of parallel work nested in it, at `concurrency`.
    tbb::task_arena arena(concurrency);
    arena.execute([&] {
        tbb::parallel_pipeline(
            in_flight,
            tbb::make_filter<
                void,
                Slot*>(tbb::filter_mode::serial_in_order, [&](tbb::flow_control& control) -> Slot* {
                // After a failure no new band starts, but those already in flight still run
                // through to the last stage.
                if (next == bands.size() || failed.load()) {
                    control.stop();
                    return nullptr;
                }
                Slot* slot = nullptr;
                {
                    const std::lock_guard lock(idle_mutex);
                    if (!idle.empty()) {
                        slot = idle.back();
                        idle.pop_back();
                    } else {
                        slot = slots.emplace_back(std::make_unique<Slot>()).get();
                    }
                }
                slot->index = next++;
                slot->looks = painter.prepare(bands[slot->index]);
                return slot;
            }) & tbb::make_filter<Slot*, Slot*>(tbb::filter_mode::parallel, [&](Slot* slot) {
                const Band& band = bands[slot->index];
                slot->raw.resize(band_size(band));
                painter.draw(band, slot->raw.data(), slot->looks.get());
                draw_marks(picture, band, slot->raw.data());
                // Let go here rather than at the next reuse, so that an idle slot keeps no looks
                // alive.
                slot->looks.reset();
                return slot;
            }) & tbb::make_filter<Slot*, Slot*>(tbb::filter_mode::serial_in_order, [&](Slot* slot) {
                // Copied before this band's own bytes are appended, since the compressor needs
                // what precedes the band. With its own copy, each band can be compressed in
                // parallel and still refer back across its border. The stage must stay serial and
                // in order, or the history would not match the stream.
                slot->history = history;
                const size_t keep = std::min(slot->raw.size(), DEFLATE_WINDOW);
                history.insert(history.end(), slot->raw.end() - static_cast<ptrdiff_t>(keep),
                               slot->raw.end());
                // A band shorter than the window leaves part of the older tail in use: after 100
                // new bytes on a full window, the oldest 100 go.
                if (history.size() > DEFLATE_WINDOW) {
                    history.erase(history.begin(),
                                  history.end() - static_cast<ptrdiff_t>(DEFLATE_WINDOW));
                }
                return slot;
            }) & tbb::make_filter<Slot*, Slot*>(tbb::filter_mode::parallel, [&](Slot* slot) {
                // The two flags mark the first and the last band of the stream; a map of one band
                // has both set.
                slot->deflated_ok = slot->deflater.deflate(
                    slot->raw, slot->history, slot->index == 0, slot->index + 1 == bands.size(),
                    slot->deflated, slot->failure);
                return slot;
            }) & tbb::make_filter<Slot*, void>(tbb::filter_mode::serial_in_order, [&](Slot* slot) {
                // Bands after a failed one are dropped but still return their slots, so `error`
                // keeps the first failure.
                if (!failed.load()) {
                    if (!slot->deflated_ok || !png.add(slot->deflated, slot->failure)) {
                        error = slot->failure;
                        failed.store(true);
                    } else {
                        written += slot->deflated.size;
                        if (on_rows) {
                            on_rows(written / row_bytes);
                        }
                    }
                }
                // Given back last, once nothing here reads the slot any more: the first stage may
                // take it at once.
                const std::lock_guard lock(idle_mutex);
                idle.push_back(slot);
            }));
    });
    // finish is reached only when no band has failed.
    return !failed.load() && png.finish(error);
}

namespace {

int run_one_map(const MapOptions& options, std::ostream& err, bool err_is_terminal,
                const std::vector<Vec2i>& marked_chunks) {
    const auto fail = [&](const std::string& message) {
        err << TOOL << ": " << message << "\n";
        return 1;
    };
    std::string error;
    const std::optional<MapSize> size = map_size(options.region, options.scale, error);
    if (!size) {
        err << tools::usage_error(TOOL, error, SYNOPSIS);
        return tools::USAGE_STATUS;
    }

    ChunkSource source;
    source.seed = options.seed;
    if (options.world) {
        const std::optional<std::string> chunks =
            tools::world_chunks_directory(*options.world, error);
        if (!chunks) {
            return fail(error);
        }
        source.chunks_dir = *chunks;
        int status = 1;
        // Only a seed given explicitly is handed over; otherwise world_seed gets nullopt. The seed
        // it returns, not options.seed, is the one drawn.
        const std::optional<int64_t> seed = tools::world_seed(
            *options.world, options.seed_given ? std::optional(options.seed) : std::nullopt, error,
            status);
        if (!seed) {
            err << TOOL << ": " << error << "\n";
            return status;
        }
        source.seed = *seed;
    }

    std::optional<Atlas> atlas;
    if (!options.biomes) {
        // A larch-map of a build tree, run from another directory, draws with the atlas of the
        // source tree it was built from.
        const std::string path = options.atlas_found && access(options.atlas.c_str(), F_OK) != 0 &&
                                         access(LARCH_SOURCE_ATLAS, R_OK) == 0
                                     ? std::string(LARCH_SOURCE_ATLAS)
                                     : options.atlas;
        atlas = load_atlas(path, error);
        if (!atlas) {
            return fail("cannot use the atlas " + path + ": " + error);
        }
    }

    // Checked and opened before the work, so that an output that must not or cannot be
    // written fails at once.
    const std::optional<std::string> target = output_target(options.output, options.world, error);
    AtomicOutput output;
    if (!target || !output.open(*target, error)) {
        return fail("cannot write " + options.output + ": " + error);
    }

    const tools::ThreadBudget threads(TOOL, options.threads, err);
    // Points into `atlas`, which must therefore outlive it; null for biome maps, which load no
    // atlas.
    MapPicture picture{source,        options.region, *size,
                       options.scale, options.biomes, atlas ? &*atlas : nullptr};
    if (options.mark_start) {
        // Taken from source.seed, which with a world may differ from options.seed.
        picture.marked_tile = find_start(source.seed).grid;
    }
    picture.marked_chunks = marked_chunks;
    const std::vector<Band> bands = map_bands(*size, options.scale, MAX_BAND_BYTES);
    std::optional<tools::ProgressBar> bar;
    if (err_is_terminal) {
        bar.emplace(err, "rows", size->height);
    }
    bool written = false;
    try {
        written = write_map_png(
            output.file(), picture, bands, threads.count(),
            [&](uint64_t rows) {
                if (bar) {
                    bar->set(rows);
                }
            },
            error);
    } catch (const std::bad_alloc&) {
        // Passed on, so that the caller can tell a lack of memory from an output that could not be
        // written.
        throw;
    } catch (const std::exception& e) {
        // Such as threads that could not be started after all.
        error = e.what();
    }
    // Finished on failure too, before the message below goes to the same stream.
    if (bar) {
        bar->finish();
    }
    if (!written || !output.commit(error)) {
        return fail("cannot write " + options.output + ": " + error);
    }
    return 0;
}

}  // namespace

int run_map(const MapOptions& options, std::ostream& err, bool err_is_terminal) {
    if (!options.seeds) {
        return run_one_map(options, err, err_is_terminal, {});
    }
    std::string error;
    std::optional<std::vector<SeedEntry>> entries;
    const std::string name = *options.seeds == "-" ? "standard input" : *options.seeds;
    if (*options.seeds == "-") {
        entries = read_seed_list(std::cin, error);
    } else {
        std::ifstream in(*options.seeds, std::ios::binary);
        if (!in) {
            err << TOOL << ": cannot read " << tools::printable(name) << ": "
                << std::strerror(errno) << "\n";
            return 1;
        }
        entries = read_seed_list(in, error);
    }
    if (!entries) {
        err << TOOL << ": " << tools::printable(name) << ": " << error << "\n";
        return 1;
    }
    if (entries->empty()) {
        err << TOOL << ": " << tools::printable(name) << " holds no seed\n";
        return 1;
    }
    // Each map is drawn whole, and written through its own temporary, before the next.
    for (const SeedEntry& entry : *entries) {
        // A copy per seed, turned into the options of a single map. With seed_given set, the seed
        // lookup of a world is handed the listed seed as well. A seed of -5 goes to -5.png in the
        // output directory.
        MapOptions one = options;
        one.seeds.reset();
        one.seed = entry.seed;
        one.seed_given = true;
        one.output = options.output_dir + "/" + std::to_string(entry.seed) + ".png";
        const int status = run_one_map(one, err, err_is_terminal,
                                       options.mark_chunks ? entry.chunks : std::vector<Vec2i>{});
        // The first map to fail ends the run with its status; the maps before it are already
        // committed.
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

}  // namespace larch::map
