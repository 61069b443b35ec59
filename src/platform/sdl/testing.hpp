// Test-only hooks into the SDL backend, for end-to-end programs that check what reached the
// window. Only an executable linked with the SDL backend may call these.
#pragma once

#include <cstdint>
#include <string>

namespace platform::sdl::testing {

// Saves the next frame EndDrawing presents, exactly as it is about to be shown, as a 24-bit BMP
// file at path. The file appears complete (written to a temporary name, then renamed).
void capture_next_frame(const std::string& path);

// The SDL renderer in use ("opengl", "software", ...), or "" without a window.
std::string renderer_name();

// Frames drawn and presented so far; a frame equal to the one on screen is not.
std::uint64_t frames_presented();

// The font file DrawText uses, or "" if none was found (or no text drawn yet).
std::string font_path();

// The line height DrawText gives text of `pixels` pixels in the font file at font_file (the
// largest at most `pixels`), or -1 if the file cannot be used as a font. Needs no window.
int fitted_line_height(const std::string& font_file, int pixels);

}  // namespace platform::sdl::testing
