#include "noise/noise.hpp"

namespace larch {
namespace noise_detail {

float grad_2d(int64_t seed, int64_t hx, int64_t hy, float dx, float dy) {
    uint64_t h = static_cast<uint64_t>(seed ^ hx ^ hy) * HASH_MULTIPLIER;
    // Arithmetic shift: the sign copies reach bits 6 and 7, which the mask keeps.
    h ^= static_cast<uint64_t>(static_cast<int64_t>(h) >> 58);
    const uint64_t i = h & 0xFE;
    return GRADIENTS_2D[i] * dx + GRADIENTS_2D[i + 1] * dy;
}

float _internal_noise_2d_unskewed_base(int64_t seed, double xs, double ys) {
    const int64_t xb = fast_floor(xs);
    const int64_t yb = fast_floor(ys);
    const float xi = static_cast<float>(xs - static_cast<double>(xb));
    const float yi = static_cast<float>(ys - static_cast<double>(yb));

    const uint64_t hx0 = static_cast<uint64_t>(xb) * PRIME_X;
    const uint64_t hy0 = static_cast<uint64_t>(yb) * PRIME_Y;
    const auto hx = [](uint64_t v) { return static_cast<int64_t>(v); };

    const float t = (xi + yi) * G;
    const float dx0 = xi + t;
    const float dy0 = yi + t;

    float value = 0.0f;
    const float a0 = (RSQUARED_2D - dx0 * dx0) - dy0 * dy0;
    if (a0 > 0.0f) {
        value = (a0 * a0) * (a0 * a0) * grad_2d(seed, hx(hx0), hx(hy0), dx0, dy0);
    }

    const float a1 = ((A1 * t) + A2) + a0;
    if (a1 > 0.0f) {
        const float dx1 = dx0 - K;
        const float dy1 = dy0 - K;
        value +=
            (a1 * a1) * (a1 * a1) * grad_2d(seed, hx(hx0 + PRIME_X), hx(hy0 + PRIME_Y), dx1, dy1);
    }

    float dx2;
    float dy2;
    uint64_t hx2 = hx0;
    uint64_t hy2 = hy0;
    if (dy0 > dx0) {
        dx2 = dx0 + P;
        dy2 = dy0 + Q;
        hy2 += PRIME_Y;
    } else {
        dx2 = dx0 + Q;
        dy2 = dy0 + P;
        hx2 += PRIME_X;
    }
    const float a2 = (RSQUARED_2D - dx2 * dx2) - dy2 * dy2;
    if (a2 > 0.0f) {
        value += (a2 * a2) * (a2 * a2) * grad_2d(seed, hx(hx2), hx(hy2), dx2, dy2);
    }
    return value;
}

}  // namespace noise_detail

float noise_2d(int64_t seed, double x, double y) {
    const double s = (x + y) * noise_detail::SKEW_2D;
    return noise_detail::_internal_noise_2d_unskewed_base(seed, x + s, y + s);
}

}  // namespace larch
