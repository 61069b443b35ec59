// The SDL backend's drawing: textures, the recorded frame drawn in batches, present (skipped
// when the picture would not change), reading the frame back and capturing it for tests.
#include <SDL.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/raylib.hpp"
#include "platform/sdl/backend.hpp"

namespace platform::sdl {

bool SdlBackend::load_texture(unsigned int id, const char*, const Image& image,
                              std::string& error) {
    if (!renderer_) {
        error = "no window is open";
        return false;
    }
    Owned<SDL_Texture> texture(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGBA32,
                                                 SDL_TEXTUREACCESS_STATIC, image.width,
                                                 image.height));
    if (!texture || SDL_UpdateTexture(texture.get(), nullptr, image.pixels.data(),
                                      image.width * static_cast<int>(sizeof(Color))) != 0) {
        error = SDL_GetError();
        return false;
    }
    set_texture_modes(texture.get());
    filter_.invalidate();
    if (textures_.size() <= id) {
        textures_.resize(id + 1);
    }
    textures_[id] = TextureEntry{std::move(texture), static_cast<float>(image.width),
                                 static_cast<float>(image.height)};
    return true;
}

void SdlBackend::unload_texture(unsigned int id) {
    if (id < textures_.size() && textures_[id].texture) {
        textures_[id] = TextureEntry{};
        filter_.invalidate();
    }
}

void SdlBackend::clear(Color color) {
    frame_.clear(color);
    drawn_ = {};  // what was drawn of the frame so far will be painted over
}

void SdlBackend::draw_texture(unsigned int id, const Rectangle& source, const ScreenRect& dest,
                              Color tint) {
    frame_.add_quad(id, source, dest, tint);
}

void SdlBackend::draw_text(const char* text, int x, int y, int font_size, Color color) {
    frame_.add_text(text, x, y, font_size, color);
}

int SdlBackend::measure_text(const char* text, int font_size) {
    return text_.width(text, font_size);
}

bool SdlBackend::read_frame(Image& image, std::string& error) {
    if (!renderer_) {
        error = "no window is open";
        return false;
    }
    // The pixels come from the renderer, so the recording so far is drawn first; the rest of
    // the frame is drawn over it at present, which may not skip a frame that was read.
    draw_frame();
    frame_read_ = true;
    int w = 0;
    int h = 0;
    if (SDL_GetRendererOutputSize(renderer_.get(), &w, &h) != 0) {
        error = SDL_GetError();
        return false;
    }
    image.width = w;
    image.height = h;
    image.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), BLANK);
    if (SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_RGBA32, image.pixels.data(),
                             w * static_cast<int>(sizeof(Color))) != 0) {
        error = SDL_GetError();
        return false;
    }
    // The window is opaque, whatever alpha the frame buffer keeps.
    for (Color& pixel : image.pixels) {
        pixel.a = 255;
    }
    return true;
}

// Draws and presents the recorded frame, unless the window still shows exactly that picture;
// a frame to capture or one read back is always drawn, since its pixels come from the
// renderer.
void SdlBackend::present(int) {
    const bool forced = !capture_path_.empty() || std::exchange(frame_read_, false);
    if (!renderer_ || (!forced && !filter_.must_draw(frame_))) {
        frame_.reset();
        drawn_ = {};
        return;
    }
    draw_frame();
    if (!capture_path_.empty()) {
        save_capture();
    }
    SDL_RenderPresent(renderer_.get());
    filter_.drawn(frame_);
    drawn_ = {};
    ++frame_number_;
    text_.evict_unused(frame_number_);
}

std::string SdlBackend::renderer_name() const {
    SDL_RendererInfo info;
    if (!renderer_ || SDL_GetRendererInfo(renderer_.get(), &info) != 0) {
        return {};
    }
    return info.name;
}

void SdlBackend::draw_frame() {
    if (frame_.cleared() && !drawn_.clear) {
        const Color c = frame_.clear_color();
        SDL_SetRenderDrawColor(renderer_.get(), c.r, c.g, c.b, c.a);
        SDL_RenderClear(renderer_.get());
    }
    const std::vector<QuadDraw>& quads = frame_.quads();
    const std::vector<TextLine>& texts = frame_.texts();
    auto text = texts.begin() + static_cast<std::ptrdiff_t>(drawn_.texts);
    for (std::size_t i = drawn_.quads; i <= quads.size(); ++i) {
        for (; text != texts.end() && text->quads_before == i; ++text) {
            draw_text_line(*text);
        }
        if (i < quads.size()) {
            draw_quad(quads[i]);
        }
    }
    flush();
    drawn_ = {frame_.cleared(), quads.size(), texts.size()};
}

void SdlBackend::draw_quad(const QuadDraw& quad) {
    if (quad.texture_id >= textures_.size() || !textures_[quad.texture_id].texture) {
        return;
    }
    const TextureEntry& entry = textures_[quad.texture_id];
    const Rectangle& source = quad.source;
    push_quad(entry.texture.get(), quad.dest, source.x / entry.width, source.y / entry.height,
              (source.x + source.width) / entry.width, (source.y + source.height) / entry.height,
              quad.tint);
}

void SdlBackend::draw_text_line(const TextLine& line) {
    const TextTexture* rendered =
        text_.texture(renderer_.get(), line.text, line.font_size, frame_number_);
    if (rendered == nullptr) {
        return;
    }
    const auto left = static_cast<float>(line.x);
    const auto top = static_cast<float>(line.y);
    const ScreenRect dest{left, top, left + static_cast<float>(rendered->width),
                          top + static_cast<float>(rendered->height)};
    push_quad(rendered->texture.get(), dest, 0.0f, 0.0f, 1.0f, rendered->bottom, line.color);
}

void SdlBackend::push_quad(SDL_Texture* texture, const ScreenRect& dest, float u0, float v0,
                           float u1, float v1, Color tint) {
    if (texture != batch_texture_) {
        flush();
        batch_texture_ = texture;
    }
    const SDL_Color c{tint.r, tint.g, tint.b, tint.a};
    // Corners snap to whole pixels. At an odd window size the camera puts tile edges on
    // half pixels, where the rasteriser leaves a row of pixels to neither neighbour (a black
    // seam) or samples the next atlas cell; neighbours share an edge coordinate, so they
    // snap to the same pixel and meet exactly.
    const auto snap = [](float coordinate) { return std::floor(coordinate + 0.5f); };
    const float left = snap(dest.left);
    const float top = snap(dest.top);
    const float right = snap(dest.right);
    const float bottom = snap(dest.bottom);
    const std::size_t first = vertices_.size();
    vertices_.resize(first + 4);
    SDL_Vertex* v = vertices_.data() + first;
    v[0] = SDL_Vertex{{left, top}, c, {u0, v0}};
    v[1] = SDL_Vertex{{right, top}, c, {u1, v0}};
    v[2] = SDL_Vertex{{right, bottom}, c, {u1, v1}};
    v[3] = SDL_Vertex{{left, bottom}, c, {u0, v1}};
}

void SdlBackend::flush() {
    const std::size_t quads = vertices_.size() / 4;
    if (quads > 0 && renderer_) {
        // Indices for two triangles per quad; the pattern only ever grows.
        while (indices_.size() < quads * 6) {
            const int base = static_cast<int>(indices_.size() / 6) * 4;
            indices_.insert(indices_.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
        SDL_RenderGeometry(renderer_.get(), batch_texture_, vertices_.data(),
                           static_cast<int>(vertices_.size()), indices_.data(),
                           static_cast<int>(quads * 6));
    }
    vertices_.clear();
    batch_texture_ = nullptr;
}

void SdlBackend::save_capture() {
    const std::string path = std::exchange(capture_path_, std::string{});
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
    const Owned<SDL_Surface> surface(
        SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_BGR24));
    if (!surface || SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_BGR24,
                                         surface->pixels, surface->pitch) != 0) {
        std::fprintf(stderr, "capture_next_frame: cannot read the frame: %s\n", SDL_GetError());
        return;
    }
    const std::string partial = path + ".partial";
    if (SDL_SaveBMP(surface.get(), partial.c_str()) != 0 ||
        std::rename(partial.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "capture_next_frame: cannot write \"%s\": %s\n", path.c_str(),
                     SDL_GetError());
    }
}

}  // namespace platform::sdl
