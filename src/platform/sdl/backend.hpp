// The SDL2 backend: one window with an SDL renderer, textures from the images the front end
// decoded, text through SDL2_ttf with a font fontconfig finds. A frame's draws are recorded and
// drawn at present, quads batched per texture into SDL_RenderGeometry; a frame equal to the one
// on screen is neither drawn nor presented.
//
// The window, its events and the frame rate are in window.cpp; drawing, present and
// read-back in draw.cpp; gamepads and text in their own files.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/frame_record.hpp"
#include "platform/sdl/gamepads.hpp"
#include "platform/sdl/owned.hpp"
#include "platform/sdl/text.hpp"

namespace platform::sdl {

struct TextureEntry {
    Owned<SDL_Texture> texture;
    float width = 0;  // pixels
    float height = 0;
};

class SdlBackend final : public Backend {
public:
    bool open_display() override;
    bool open_window(int width, int height, const char* title, unsigned int flags) override;
    bool load_texture(unsigned int id, const char* path, const Image& image,
                      std::string& error) override;
    void unload_texture(unsigned int id) override;
    void clear(Color color) override;
    void draw_texture(unsigned int id, const Rectangle& source, const ScreenRect& dest,
                      Color tint) override;
    void draw_text(const char* text, int x, int y, int font_size, Color color) override;
    int measure_text(const char* text, int font_size) override;
    bool read_frame(Image& image, std::string& error) override;
    bool set_fullscreen(bool on, std::string& error) override;
    void set_resizable(bool resizable) override;
    void set_minimum_size(int width, int height) override;
    void set_icon(const Image& image) override;
    void present(int culled) override;
    void poll_input(InputSink& sink) override;
    float finish_frame(int target_fps) override;
    float initial_frame_time() const override { return 0.0f; }
    bool show_error_message(const char* title, const char* text) override;

    // For the test hooks of testing.hpp.
    std::string capture_path_;
    std::uint64_t frames_presented() const { return frame_number_; }
    std::string renderer_name() const;
    const std::string& font_file() const { return text_.font_file(); }

private:
    // The part of the recorded frame not drawn yet, in submission order: the clear, then quads
    // and text lines.
    void draw_frame();
    void draw_quad(const QuadDraw& quad);
    void draw_text_line(const TextLine& line);
    void push_quad(SDL_Texture* texture, const ScreenRect& dest, float u0, float v0, float u1,
                   float v1, Color tint);
    void flush();
    void save_capture();
    // What SDL reads from the environment, set once before SDL starts (see window.cpp).
    void prepare_environment();
    // Gives the window the resizing and least size last asked for, unless it is full screen.
    void apply_resizing();

    bool environment_ready_ = false;
    Gamepads gamepads_;
    TextCache text_;
    Owned<SDL_Window> window_;
    Owned<SDL_Renderer> renderer_;
    bool resizable_ = false;  // as the window was last asked to be, kept across full screen
    int min_width_ = 0;       // pixels; 0: no least size
    int min_height_ = 0;
    std::vector<TextureEntry> textures_;  // indexed by texture id

    std::vector<SDL_Vertex> vertices_;  // the open batch, four per quad
    std::vector<int> indices_;
    SDL_Texture* batch_texture_ = nullptr;
    FrameRecord frame_;  // what the frame being built draws, until its present
    PresentFilter filter_;
    // How much of frame_ is already in the renderer (a read draws the frame so far).
    struct DrawnPart {
        bool clear = false;
        std::size_t quads = 0;
        std::size_t texts = 0;
    };
    DrawnPart drawn_;
    bool frame_read_ = false;  // read_frame read the frame being built: it must be presented

    FrameSchedule schedule_;
    std::int64_t last_frame_end_ = 0;  // nanoseconds
    std::uint64_t frame_number_ = 0;   // frames drawn and presented
};

// The one instance, never destroyed (see testing.cpp).
SdlBackend& instance();

}  // namespace platform::sdl
