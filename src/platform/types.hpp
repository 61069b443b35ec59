// Value types of the platform layer, laid out like raylib 5.0's so that records and call
// signatures read the same. Depends on nothing but the shared value types.
#pragma once

#include "base/values.hpp"  // Vector2, Color

struct Rectangle {
    float x;
    float y;
    float width;
    float height;
};

struct Camera2D {
    Vector2 offset;  // screen pixels where the target appears
    Vector2 target;  // world pixels shown at the offset
    float rotation;  // degrees; always 0: the layer does not rotate
    float zoom;      // screen pixels per world pixel
};

// A texture on the GPU; id 0 is the empty texture that draws nothing.
struct Texture {
    unsigned int id;
    int width;   // pixels
    int height;  // pixels
};
using Texture2D = Texture;

// Pixels in main memory; `format` says their layout (raylib's PixelFormat).
struct Image {
    void* data;   // width * height pixels, top row first; null for no image
    int width;    // pixels
    int height;   // pixels
    int mipmaps;  // 1: the image itself only
    int format;
};

// The colours the game, the frame-rate counter and the tests use; BLANK is no colour at all.
inline constexpr Color YELLOW{253, 249, 0, 255};
inline constexpr Color ORANGE{255, 161, 0, 255};
inline constexpr Color RED{230, 41, 55, 255};
inline constexpr Color LIME{0, 158, 47, 255};
inline constexpr Color GRAY{130, 130, 130, 255};
inline constexpr Color WHITE{255, 255, 255, 255};
inline constexpr Color BLACK{0, 0, 0, 255};
inline constexpr Color BLANK{0, 0, 0, 0};
