// The seed map: draws a rectangle of chunks, generated from the seed or read from a world's
// chunk files, one tile per N x N pixels, as the game would show them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "map/atlas.hpp"
#include "map/bands.hpp"
#include "map/chunk_source.hpp"
#include "map/options.hpp"
#include "map/painter.hpp"

namespace larch::map {

// Draws, compresses and writes the whole PNG into `file`, band by band on `threads` threads
// (0: every core): bands are drawn and deflated in parallel and written in order, so that the
// file is the same byte for byte for any thread count, and only a bounded number of bands is
// held at a time. on_rows, when set, is told the rows written so far (at the end, the height).
bool write_map_png(std::FILE* file, const MapPicture& picture, const std::vector<Band>& bands,
                   int threads, const std::function<void(uint64_t)>& on_rows, std::string& error);

// The whole command: checks, draws and writes the map; returns the exit status. Messages go to
// err; the progress bar too when err_is_terminal.
int run_map(const MapOptions& options, std::ostream& err, bool err_is_terminal);

}  // namespace larch::map
