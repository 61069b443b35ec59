// The value types that the world and the platform layer both speak: a position in pixels and a
// colour, laid out like raylib 5.0's so that records and call signatures read the same. Below
// both, so that the world's grid and tiles need nothing of the platform.
#pragma once

struct Vector2 {
    float x;
    float y;

    friend constexpr bool operator==(const Vector2&, const Vector2&) = default;
};

struct Color {
    unsigned char r;
    unsigned char g;
    unsigned char b;
    unsigned char a;

    friend constexpr bool operator==(const Color&, const Color&) = default;
};
