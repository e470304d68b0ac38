// make_artwork: draws the main page's background picture and writes it as a
// baseline JPEG of 1600 x 800 pixels.
//
// The picture is an esraj seen from above in warm lamp light: the wooden neck
// with its arched metal frets tied on with red thread, the four playing
// strings, the thirteen thin tarab strings that leave their side pegs and run
// under the frets, the waisted body with its skin belly, the two bridges and a
// bow crossing the strings near the bridge, all on a dark cloth with a coiled
// spare string and a few out-of-focus lamps behind. Everything is procedural and deterministic (fixed
// seeds, no clock), so the same libjpeg gives the same bytes.
//
// Usage: make_artwork OUT.jpg

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h> // needs FILE and size_t declared first

namespace
{
constexpr int kWidth = 1600;
constexpr int kHeight = 800;
constexpr int kQuality = 85;
constexpr float kPi = 3.14159265358979f;

//==============================================================================
struct Rgb
{
    float r, g, b;
};

Rgb operator+ (Rgb a, Rgb b)
{
    return { a.r + b.r, a.g + b.g, a.b + b.b };
}
Rgb operator* (Rgb a, Rgb b)
{
    return { a.r * b.r, a.g * b.g, a.b * b.b };
}
Rgb operator* (Rgb a, float s)
{
    return { a.r * s, a.g * s, a.b * s };
}

float clamp01 (float x)
{
    return std::min (1.0f, std::max (0.0f, x));
}
float mixf (float a, float b, float t)
{
    return a + (b - a) * t;
}
Rgb mix (Rgb a, Rgb b, float t)
{
    return { mixf (a.r, b.r, t), mixf (a.g, b.g, t), mixf (a.b, b.b, t) };
}

float smoothstep (float e0, float e1, float x)
{
    const float t = clamp01 ((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

// Colours are picked as sRGB bytes and worked on in linear light.
float toLinear (float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f);
}
float toSrgb (float c)
{
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow (c, 1.0f / 2.4f) - 0.055f;
}
Rgb srgb (int r, int g, int b)
{
    return { toLinear (r / 255.0f), toLinear (g / 255.0f), toLinear (b / 255.0f) };
}

//==============================================================================
// Randomness: xorshift32 for scattered things, an integer hash for the noise lattice.
struct XorShift32
{
    uint32_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    float uniform() { return (next() >> 8) * (1.0f / 16777216.0f); }
    float range (float lo, float hi) { return lo + (hi - lo) * uniform(); }
};

uint32_t hash2 (int x, int y, uint32_t seed)
{
    uint32_t h = seed ^ (static_cast<uint32_t> (x) * 0x8da6b343u) ^ (static_cast<uint32_t> (y) * 0xd8163841u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    h *= 0x27d4eb2du;
    h ^= h >> 16;
    return h;
}

float lattice (int x, int y, uint32_t seed)
{
    return (hash2 (x, y, seed) >> 8) * (1.0f / 16777215.0f);
}

// Value noise in 0..1 with a quintic fade, so no lattice creases show.
float noise (float x, float y, uint32_t seed)
{
    const float fx = std::floor (x), fy = std::floor (y);
    const int ix = static_cast<int> (fx), iy = static_cast<int> (fy);
    const float tx = x - fx, ty = y - fy;
    const float sx = tx * tx * tx * (tx * (tx * 6.0f - 15.0f) + 10.0f);
    const float sy = ty * ty * ty * (ty * (ty * 6.0f - 15.0f) + 10.0f);
    const float a = mixf (lattice (ix, iy, seed), lattice (ix + 1, iy, seed), sx);
    const float b = mixf (lattice (ix, iy + 1, seed), lattice (ix + 1, iy + 1, seed), sx);
    return mixf (a, b, sy);
}

float fbm (float x, float y, int octaves, uint32_t seed)
{
    float sum = 0.0f, amp = 0.5f, norm = 0.0f;
    for (int i = 0; i < octaves; ++i)
    {
        sum += amp * noise (x, y, seed + 101u * static_cast<uint32_t> (i));
        norm += amp;
        amp *= 0.5f;
        x = x * 2.03f + 17.1f;
        y = y * 2.03f - 9.7f;
    }
    return sum / norm;
}

//==============================================================================
// Lighting: one warm lamp high on the upper left. Vectors are (along the neck,
// across the neck downwards in the picture, up out of the picture).
struct Vec3
{
    float x, y, z;
};

Vec3 normalise (Vec3 v)
{
    const float l = std::sqrt (v.x * v.x + v.y * v.y + v.z * v.z);
    return { v.x / l, v.y / l, v.z / l };
}

float dot (Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

const Vec3 kLight = normalise ({ -0.50f, -0.45f, 0.74f });
const Vec3 kHalf = normalise ({ kLight.x, kLight.y, kLight.z + 1.0f });

// How far the shadow of a point at height h lands from it, along and across the neck.
float shadowAlong (float h)
{
    return -h * kLight.x / kLight.z;
}
float shadowAcross (float h)
{
    return -h * kLight.y / kLight.z;
}

// Shading of a lit cylinder seen across its width: n runs from -1 to 1 over the
// width, axis tells whether it lies along the neck (true) or across it.
Rgb shadeCylinder (Rgb base, float n, bool alongNeck, float tilt, float shininess, float specular)
{
    n = std::max (-1.0f, std::min (1.0f, n));
    const float z = std::sqrt (std::max (0.0f, 1.0f - n * n));
    Vec3 normal = alongNeck ? Vec3 { tilt, n, z } : Vec3 { n, tilt, z };
    normal = normalise (normal);
    const float diffuse = std::max (0.0f, dot (normal, kLight));
    const float shine = std::pow (std::max (0.0f, dot (normal, kHalf)), shininess);
    return base * (0.22f + 0.95f * diffuse) + Rgb { 1.0f, 0.86f, 0.62f } * (shine * specular);
}

// Coverage of a line of half width hw at distance d, antialiased over a pixel.
float lineCoverage (float d, float hw)
{
    return clamp01 (std::min (hw + 0.5f - std::fabs (d), 2.0f * hw));
}

float gaussian (float d, float sigma)
{
    return std::exp (-0.5f * (d * d) / (sigma * sigma));
}

// Signed distance to a rounded box centred on the origin (negative inside).
float roundedBox (float px, float py, float bx, float by, float r)
{
    const float qx = std::fabs (px) - bx + r, qy = std::fabs (py) - by + r;
    const float outside = std::hypot (std::max (qx, 0.0f), std::max (qy, 0.0f));
    return outside + std::min (std::max (qx, qy), 0.0f) - r;
}

//==============================================================================
// Geometry of the instrument, in neck coordinates: u runs along the neck from
// the picture's left edge towards the body, v across it (positive downwards).
constexpr float kAngle = 5.0f * kPi / 180.0f;
constexpr float kOriginX = 0.0f, kOriginY = 258.0f;

float neckHalfWidth (float u)
{
    return 62.0f + 14.0f * u / 1600.0f;
}
float spread (float u)
{
    return 1.0f + 0.35f * u / 1600.0f;
} // strings fan out towards the bridge

constexpr float kBellyCentre = 1575.0f, kBellyLength = 345.0f, kBellyWidth = 292.0f;
constexpr float kSkinInset = 30.0f;

float smoothMax (float a, float b, float k)
{
    const float h = clamp01 (0.5f + 0.5f * (a - b) / k);
    return mixf (b, a, h) + k * h * (1.0f - h);
}

float bodyHalfWidth (float u)
{
    const float n = neckHalfWidth (u);
    const float chest = n + (188.0f - n) * smoothstep (930.0f, 1160.0f, u) - 36.0f * smoothstep (1160.0f, 1300.0f, u);
    const float e = (u - kBellyCentre) / kBellyLength;
    const float belly = kBellyWidth * std::sqrt (std::max (0.0f, 1.0f - e * e));
    return smoothMax (chest, belly, 90.0f);
}

float skinStart (float v)
{
    return 1262.0f + 0.0011f * v * v;
}

// Distance inside the skin's ellipse (approximate, in pixels; negative outside).
float skinEllipseDepth (float u, float v)
{
    const float a = kBellyLength - kSkinInset, b = kBellyWidth - kSkinInset;
    const float du = (u - kBellyCentre) / a, dv = v / b;
    return (1.0f - std::sqrt (du * du + dv * dv)) * b;
}

// Heights above the surface below them, for shadows.
float stringHeight (float u)
{
    return 9.0f + 20.0f * smoothstep (1230.0f, 1456.0f, u) - 18.0f * smoothstep (1456.0f, 1760.0f, u);
}

float tarabHeight (float u)
{
    return 1.6f + 12.0f * smoothstep (1262.0f, 1403.0f, u) - 9.0f * smoothstep (1403.0f, 1700.0f, u);
}

constexpr int kMainStrings = 4;
constexpr float kMainOffset[kMainStrings] = { -21.0f, -7.0f, 7.0f, 21.0f };
constexpr float kMainRadius[kMainStrings] = { 1.0f, 1.25f, 1.7f, 2.1f };

float mainStringV (int i, float u)
{
    return kMainOffset[i] * spread (u);
}

constexpr int kTarabs = 13;
float tarabPeg (int j)
{
    return 70.0f + 68.0f * static_cast<float> (j);
}

constexpr float kTarabBridge = 1403.0f, kMainBridge = 1456.0f;

float tarabLane (int j, float u)
{
    return (44.0f - 7.3f * static_cast<float> (j)) * spread (u);
}

// A tarab runs straight from its peg at the neck's upper edge to its notch on
// the tarab bridge, then on towards the tail; the first peg's string takes the
// lowest notch, so the tarabs fan out without crossing.
bool tarabV (int j, float u, float& v)
{
    const float start = tarabPeg (j);
    if (u < start)
        return false;
    const float from = -neckHalfWidth (start) + 1.5f, to = tarabLane (j, kTarabBridge);
    if (u <= kTarabBridge)
        v = mixf (from, to, (u - start) / (kTarabBridge - start));
    else
        v = tarabLane (j, u);
    return true;
}

constexpr float kNut = -260.0f, kScale = 2300.0f;
float fretPosition (int k)
{
    return kNut + kScale * (1.0f - std::pow (2.0f, -static_cast<float> (k) / 12.0f));
}
constexpr int kFirstFret = 2, kLastFret = 16;

float fretHalfWidth (float uk)
{
    return neckHalfWidth (uk) + 3.0f;
}
float fretArch (float v, float half)
{
    return 2.0f + 12.0f * (1.0f - (v / half) * (v / half));
}

// The bow, in picture coordinates: hair and stick as two parallel bands.
struct Bow
{
    float px, py; // a point on the hair's centre line
    float dx, dy; // along the bow
    float nx, ny; // across it
};

Bow makeBow()
{
    const float u = 1318.0f, v = 0.0f;
    Bow b {};
    b.px = kOriginX + u * std::cos (kAngle) - v * std::sin (kAngle);
    b.py = kOriginY + u * std::sin (kAngle) + v * std::cos (kAngle);
    const float l = std::hypot (0.36f, 1.0f);
    b.dx = 0.36f / l;
    b.dy = -1.0f / l;
    b.nx = -b.dy;
    b.ny = b.dx;
    return b;
}

constexpr float kHairHalf = 11.5f, kStickOffset = 36.0f, kStickHalf = 7.0f;
constexpr float kHairHeight = 21.0f, kStickHeight = 52.0f;

//==============================================================================
// Wood: straight grain along the neck, darker late-wood lines, fine fibres and blotches.
Rgb wood (float u, float v, uint32_t seed, Rgb light, Rgb dark)
{
    const float warp = fbm (u * 0.0016f, v * 0.02f, 4, seed);
    const float t = v * 0.105f + warp * 7.5f + 2.5f * noise (u * 0.0009f, v * 0.006f, seed + 7u);
    const float ring = 0.5f + 0.5f * std::sin (t * kPi);
    const float lines = std::pow (ring, 7.0f);
    const float fibre = noise (u * 0.02f, v * 0.35f, seed + 3u);
    const float blotch = fbm (u * 0.004f, v * 0.012f, 3, seed + 11u);
    Rgb c = mix (light, dark, clamp01 (0.55f * lines + 0.45f * blotch));
    return c * (0.95f + 0.1f * fibre);
}

struct Bokeh
{
    float x, y, r, strength;
    Rgb colour;
};

std::vector<Bokeh> makeBokeh()
{
    XorShift32 rng { 0x5eed1234u };
    std::vector<Bokeh> lights;
    const Rgb tints[] = { srgb (255, 196, 120), srgb (255, 170, 90), srgb (240, 210, 160), srgb (255, 150, 80) };
    for (int i = 0; i < 11; ++i)
    {
        Bokeh b;
        b.x = rng.range (20.0f, 820.0f);
        b.y = rng.range (95.0f, 235.0f) - 0.1f * b.x;
        b.r = rng.range (14.0f, 40.0f);
        b.strength = rng.range (0.012f, 0.04f);
        b.colour = tints[rng.next() % 4];
        lights.push_back (b);
    }
    return lights;
}

//==============================================================================
class Painter
{
public:
    Painter() : bow (makeBow()), bokeh (makeBokeh()) {}

    Rgb pixel (float x, float y) const
    {
        const float ca = std::cos (kAngle), sa = std::sin (kAngle);
        const float u = (x - kOriginX) * ca + (y - kOriginY) * sa;
        const float v = -(x - kOriginX) * sa + (y - kOriginY) * ca;

        Rgb c = surface (x, y, u, v);
        c = tarabBridge (c, u, v);
        c = tarabStrings (c, u, v);
        c = frets (c, u, v);
        c = mainBridge (c, u, v);
        c = mainStrings (c, u, v);
        c = bowLayer (c, x, y, u, v);
        c = pegs (c, u, v);
        return grade (c, x, y);
    }

private:
    Bow bow;
    std::vector<Bokeh> bokeh;

    // Coverage of the instrument's outline (neck, body), soft by `soft` pixels.
    static float silhouette (float u, float v, float soft)
    {
        const float half = std::max (neckHalfWidth (u), bodyHalfWidth (u));
        return smoothstep (-soft, soft, half - std::fabs (v));
    }

    //--------------------------------------------------------------------------
    Rgb background (float x, float y, float u, float v) const
    {
        // Dark cloth with soft folds.
        const float folds = fbm (x * 0.0022f + 0.3f * fbm (x * 0.001f, y * 0.003f, 2, 41u), y * 0.0045f, 4, 23u);
        Rgb c = mix (srgb (20, 14, 11), srgb (46, 31, 22), folds);

        for (const auto& b : bokeh)
        {
            const float d = std::hypot (x - b.x, y - b.y);
            const float disc = smoothstep (b.r + 1.5f, b.r - 1.5f, d);
            const float rim = gaussian (d - b.r + 2.5f, 1.8f);
            c = c + b.colour * (b.strength * (disc * 0.8f + rim * 0.5f));
        }

        // The instrument's shadow on the cloth.
        const float h = 38.0f;
        const float shade = silhouette (u - shadowAlong (h), v - shadowAcross (h), 26.0f);
        c = c * (1.0f - 0.72f * shade);
        return spareString (c, x, y);
    }

    // A spare string, loosely coiled on the cloth, its end running out to a brass ball.
    static constexpr float kCoilX = 760.0f, kCoilY = 612.0f;

    static Rgb wire (Rgb c, float d, float rx, float ry, float hw)
    {
        const float cov = lineCoverage (d, hw);
        if (cov <= 0.0f)
            return c;
        const float n = std::max (-1.0f, std::min (1.0f, d / hw));
        const Vec3 normal = normalise ({ rx * n, ry * n, std::sqrt (std::max (0.0f, 1.0f - n * n)) });
        const float diffuse = std::max (0.0f, dot (normal, kLight));
        const float shine = std::pow (std::max (0.0f, dot (normal, kHalf)), 24.0f);
        const Rgb metal = srgb (170, 128, 72) * (0.2f + 0.9f * diffuse) + Rgb { 1.0f, 0.85f, 0.6f } * (0.7f * shine);
        return mix (c, metal, cov);
    }

    // Signed distance to loop k of the coil (positive outside), with the outward direction.
    static float coilDistance (int k, float x, float y, float& rx, float& ry)
    {
        const float ox = kCoilX + 7.0f * std::sin (1.7f * k), oy = kCoilY + 5.0f * std::cos (2.3f * k);
        const float dx = x - ox, dy = y - oy;
        const float dist = std::max (std::hypot (dx, dy), 1e-3f);
        const float theta = std::atan2 (dy, dx);
        const float radius =
            62.0f + 2.5f * k + 3.0f * std::sin (theta + 1.3f * k) + 1.5f * std::sin (2.0f * theta + 0.7f * k);
        rx = dx / dist;
        ry = dy / dist;
        return dist - radius;
    }

    static Rgb spareString (Rgb c, float x, float y)
    {
        if (x < kCoilX - 110.0f || x > kCoilX + 260.0f || std::fabs (y - kCoilY) > 100.0f)
            return c;
        constexpr int loops = 4;
        constexpr float h = 2.5f;
        // The tail leaves the outer loop and runs off to the right, ending in a ball.
        const float t0x = kCoilX + 40.0f, t0y = kCoilY + 58.0f, t1x = kCoilX + 205.0f, t1y = kCoilY + 38.0f;
        auto tail = [&] (float px, float py, float& nx, float& ny) {
            const float ex = t1x - t0x, ey = t1y - t0y, len = std::hypot (ex, ey);
            const float along = clamp01 (((px - t0x) * ex + (py - t0y) * ey) / (len * len));
            const float bow = 9.0f * std::sin (along * kPi); // a gentle sag
            nx = -ey / len;
            ny = ex / len;
            const float cx = t0x + ex * along + nx * bow, cy = t0y + ey * along + ny * bow;
            return (px - cx) * nx + (py - cy) * ny + (along <= 0.0f || along >= 1.0f ? 1e3f : 0.0f);
        };

        float rx, ry, nx, ny;
        for (int k = 0; k < loops; ++k)
            c = c
                * (1.0f - 0.5f * gaussian (coilDistance (k, x - shadowAlong (h), y - shadowAcross (h), rx, ry), 1.4f));
        c = c * (1.0f - 0.5f * gaussian (tail (x - shadowAlong (h), y - shadowAcross (h), nx, ny), 1.4f));
        const float bx = t1x + 4.0f, by = t1y;
        c = c
            * (1.0f
               - 0.5f
                     * smoothstep (7.0f, 2.0f, std::hypot (x - bx - shadowAlong (4.0f), y - by - shadowAcross (4.0f))));

        for (int k = 0; k < loops; ++k)
        {
            const float d = coilDistance (k, x, y, rx, ry);
            c = wire (c, d, rx, ry, 0.9f);
        }
        c = wire (c, tail (x, y, nx, ny), nx, ny, 0.9f);

        // Ball end.
        const float db = std::hypot (x - bx, y - by);
        const float ballCov = clamp01 (4.5f - db);
        if (ballCov > 0.0f)
        {
            const float n = std::min (1.0f, db / 4.0f);
            const Rgb ball = shadeCylinder (srgb (190, 150, 80), (x - bx) / 4.0f, false, (y - by) / 4.0f, 30.0f, 0.8f);
            c = mix (c, ball * (1.0f - 0.3f * n), ballCov);
        }
        return c;
    }

    Rgb fingerboard (float u, float v) const
    {
        const float half = neckHalfWidth (u);
        Rgb c = wood (u, v, 7u, srgb (100, 52, 28), srgb (44, 20, 10));
        // Polished sheen along the upper half of the board, facing the lamp.
        const float sheen = gaussian (v + 0.38f * half, 0.28f * half) * (0.55f + 0.45f * fbm (u * 0.003f, 0.5f, 2, 5u));
        c = c + srgb (110, 70, 40) * (0.35f * sheen);
        // Rounded edges: bright on the lamp side, dark on the far side.
        const float edge = half - std::fabs (v);
        if (v < 0.0f)
            c = c + srgb (200, 150, 100) * (0.35f * gaussian (edge - 2.0f, 1.4f));
        else
            c = c * (0.55f + 0.45f * smoothstep (0.0f, 10.0f, edge));
        return c;
    }

    Rgb bodyWood (float u, float v) const
    {
        const float half = bodyHalfWidth (u);
        const float edge = half - std::fabs (v);
        Rgb c = wood (u * 0.9f + 311.0f, v * 1.1f, 91u, srgb (108, 42, 22), srgb (44, 15, 8));
        // The body bulges: lit towards the lamp, falling off to the rim.
        const float swell = 0.62f + 0.38f * smoothstep (0.0f, 70.0f, edge);
        const float lampSide = v < 0.0f ? 1.12f : 0.88f;
        c = c * (swell * lampSide);
        if (v < 0.0f)
            c = c + srgb (230, 170, 110) * (0.28f * gaussian (edge - 3.0f, 1.6f));
        // Bone inlay following the outline.
        const float inlay = lineCoverage (edge - 15.0f, 1.1f);
        c = mix (c, srgb (196, 168, 120) * swell, 0.85f * inlay);
        // Where the fingerboard runs into the body, a thin dark seam.
        const float seam = lineCoverage (std::fabs (v) - neckHalfWidth (u), 0.8f) * (u < skinStart (v) ? 1.0f : 0.0f);
        c = c * (1.0f - 0.6f * seam);
        return c;
    }

    Rgb skin (float u, float v) const
    {
        // Parchment: blotchy, with fibres, darker where it meets the wood.
        const float blotch = fbm (u * 0.008f, v * 0.008f, 5, 61u);
        const float fibre = fbm (u * 0.06f + 4.0f * noise (u * 0.01f, v * 0.01f, 67u), v * 0.02f, 2, 71u);
        Rgb c = mix (srgb (206, 170, 118), srgb (158, 116, 70), blotch);
        c = c * (0.95f + 0.1f * fibre);
        const float depth = std::min (skinEllipseDepth (u, v), u - skinStart (v));
        c = c * (0.45f + 0.55f * smoothstep (0.0f, 70.0f, depth));
        // Drum-tight dome: a broad highlight towards the lamp.
        const float du = (u - (kBellyCentre - 120.0f)) / 260.0f, dv = (v + 90.0f) / 200.0f;
        c = c * (0.86f + 0.3f * std::exp (-(du * du + dv * dv)));

        // Brass tacks around the edge of the skin.
        const float a = kBellyLength - kSkinInset - 9.0f, b = kBellyWidth - kSkinInset - 9.0f;
        const float phi = std::atan2 ((v / b), (u - kBellyCentre) / a);
        const float step = 2.0f * kPi / 72.0f;
        const float pk = std::round (phi / step) * step;
        const float tu = kBellyCentre + a * std::cos (pk), tv = b * std::sin (pk);
        if (tu > skinStart (tv) + 8.0f)
        {
            const float d = std::hypot (u - tu, v - tv);
            const float cov = clamp01 (3.4f - d);
            if (cov > 0.0f)
            {
                const float n = (u - tu) / 3.0f, m = (v - tv) / 3.0f;
                const float lit = clamp01 (0.55f - 0.45f * (n * kLight.x + m * kLight.y) / 0.7f);
                Rgb tack =
                    srgb (150, 104, 44) * (0.5f + 0.8f * lit) + Rgb { 0.9f, 0.75f, 0.45f } * std::pow (lit, 6.0f);
                c = mix (c, tack, cov);
            }
            c = c * (1.0f - 0.35f * gaussian (std::hypot (u - tu - 2.0f, v - tv - 2.0f), 3.0f));
        }
        return c;
    }

    // The instrument's lower side, turned away from the lamp, seen below its top edge.
    static constexpr float kSide = 11.0f;

    Rgb side (float x, float y, float u, float v, float top) const
    {
        const float t = clamp01 ((v - top) / kSide);
        const Rgb wall = wood (u, v * 3.0f, 13u, srgb (66, 32, 16), srgb (28, 12, 6)) * (0.95f - 0.55f * t);
        return mix (background (x, y, u, v), wall, clamp01 (top + kSide + 0.5f - v));
    }

    Rgb surface (float x, float y, float u, float v) const
    {
        const float nh = neckHalfWidth (u), bh = bodyHalfWidth (u);
        const float av = std::fabs (v);
        const bool onSkin = u > skinStart (v) && skinEllipseDepth (u, v) > 0.0f;

        Rgb c;
        float cover = 0.0f;
        if (onSkin)
        {
            c = skin (u, v);
            cover = 1.0f;
        }
        else if (av < nh + 1.0f && u < skinStart (v))
        {
            const Rgb bg = bh > nh ? bodyWood (u, v) : background (x, y, u, v);
            c = mix (bg, fingerboard (u, v), clamp01 (nh + 0.5f - av));
            cover = 1.0f;
        }
        else if (av < bh + 1.0f && bh > nh)
        {
            const Rgb under = v > 0.0f ? side (x, y, u, v, std::max (nh, bh)) : background (x, y, u, v);
            c = mix (under, bodyWood (u, v), clamp01 (bh + 0.5f - av));
            cover = 1.0f;
        }
        else if (v > 0.0f && v < std::max (nh, bh) + kSide)
        {
            c = side (x, y, u, v, std::max (nh, bh));
            cover = 1.0f;
        }
        else
        {
            c = background (x, y, u, v);
        }

        if (cover > 0.0f)
            c = c * shadowsOnInstrument (u, v);
        return c;
    }

    // Shadows cast by strings, frets, bridges and the bow onto the board, body and skin.
    float shadowsOnInstrument (float u, float v) const
    {
        float light = 1.0f;
        const float sh = stringHeight (u);
        for (int i = 0; i < kMainStrings; ++i)
        {
            const float d = v - (mainStringV (i, u) + shadowAcross (sh));
            light *= 1.0f - 0.5f * gaussian (d, 0.7f + kMainRadius[i] + 0.09f * sh);
        }
        const float th = tarabHeight (u);
        for (int j = 0; j < kTarabs; ++j)
        {
            float tv;
            if (tarabV (j, u, tv))
                light *= 1.0f - 0.35f * gaussian (v - tv - shadowAcross (th), 0.6f + 0.1f * th);
        }
        for (int k = kFirstFret; k <= kLastFret; ++k)
        {
            const float uk = fretPosition (k);
            if (std::fabs (u - uk) > 30.0f)
                continue;
            const float half = fretHalfWidth (uk);
            const float v0 = v - shadowAcross (fretArch (v, half));
            if (std::fabs (v0) > half)
                continue;
            const float d = u - (uk + shadowAlong (fretArch (v0, half)));
            light *= 1.0f - 0.55f * gaussian (d, 2.6f);
        }
        // Bridges.
        {
            const float h = 14.0f;
            const float d = roundedBox (u - kTarabBridge - shadowAlong (h), v - shadowAcross (h), 6.0f, 70.0f, 4.0f);
            light *= 1.0f - 0.55f * smoothstep (6.0f, -4.0f, d);
            const float h2 = 30.0f;
            const float d2 = roundedBox (u - kMainBridge - shadowAlong (h2), v - shadowAcross (h2), 9.0f, 46.0f, 5.0f);
            light *= 1.0f - 0.6f * smoothstep (8.0f, -5.0f, d2);
        }
        // Bow: hair and stick, both some way above the strings.
        {
            const float ca = std::cos (kAngle), sa = std::sin (kAngle);
            auto across = [&] (float h) {
                const float su = u - shadowAlong (h), sv = v - shadowAcross (h);
                const float x = kOriginX + su * ca - sv * sa, y = kOriginY + su * sa + sv * ca;
                return (x - bow.px) * bow.nx + (y - bow.py) * bow.ny;
            };
            const float wh = across (kHairHeight);
            light *= 1.0f - 0.55f * smoothstep (kHairHalf + 5.0f, kHairHalf - 5.0f, std::fabs (wh));
            const float ws = across (kStickHeight) - kStickOffset;
            light *= 1.0f - 0.5f * smoothstep (kStickHalf + 9.0f, kStickHalf - 7.0f, std::fabs (ws));
        }
        return light;
    }

    //--------------------------------------------------------------------------
    Rgb tarabStrings (Rgb c, float u, float v) const
    {
        for (int j = 0; j < kTarabs; ++j)
        {
            float tv;
            if (! tarabV (j, u, tv))
                continue;
            const float d = v - tv;
            const float r = 0.55f;
            const float cov = lineCoverage (d, r);
            if (cov <= 0.0f)
                continue;
            const Rgb base = (j % 3 == 1) ? srgb (190, 150, 90) : srgb (175, 172, 165);
            // Thin strings catch the lamp in short glints along their length.
            const float glint = 0.6f + 0.8f * std::pow (noise (u * 0.02f, static_cast<float> (j) * 7.0f, 131u), 3.0f);
            c = mix (c, shadeCylinder (base, d / r * 0.5f, true, 0.0f, 30.0f, 0.6f) * glint, cov);
        }
        return c;
    }

    Rgb frets (Rgb c, float u, float v) const
    {
        for (int k = kFirstFret; k <= kLastFret; ++k)
        {
            const float uk = fretPosition (k);
            if (std::fabs (u - uk) > 20.0f)
                continue;
            const float half = fretHalfWidth (uk);
            const float av = std::fabs (v);
            if (av > half + 6.0f)
                continue;

            const float vv = std::min (av, half);
            const float z = fretArch (vv, half);
            const float centre = uk - 0.45f * z; // higher parts of the arch lean towards the nut in this view
            const float r = 3.0f;
            const float d = u - centre;
            float cov = lineCoverage (d, r) * clamp01 (half + 0.5f - av);
            if (cov > 0.0f)
            {
                const float tilt = 24.0f * v / (half * half);
                const Rgb metal = shadeCylinder (srgb (150, 140, 122), d / r, false, tilt, 48.0f, 1.2f);
                c = mix (c, metal, cov);
            }

            // Red thread that ties the fret to the neck at both edges.
            const float tie = roundedBox (u - uk + 1.0f, av - half + 1.5f, 7.5f, 5.0f, 3.0f);
            const float tieCov = clamp01 (0.5f - tie);
            if (tieCov > 0.0f)
            {
                const float s = 0.5f + 0.5f * std::sin ((u - uk) * 2.3f + v * 0.9f);
                const float n = (av - half + 1.5f) / 5.0f * (v < 0.0f ? -1.0f : 1.0f);
                const Rgb thread =
                    shadeCylinder (mix (srgb (92, 20, 28), srgb (150, 40, 50), s), n, true, 0.0f, 12.0f, 0.25f);
                c = mix (c, thread, tieCov);
            }
        }
        return c;
    }

    Rgb tarabBridge (Rgb c, float u, float v) const
    {
        if (u < kTarabBridge - 12.0f || u > kTarabBridge + 12.0f)
            return c;
        const float d = roundedBox (u - kTarabBridge, v, 5.0f, 68.0f, 3.5f);
        const float cov = clamp01 (0.5f - d);
        if (cov <= 0.0f)
            return c;
        Rgb b = wood (u * 3.0f, v, 141u, srgb (112, 66, 36), srgb (60, 30, 14));
        b = shadeCylinder (b, (u - kTarabBridge) / 5.0f * 0.8f, false, 0.0f, 20.0f, 0.25f);
        return mix (c, b, cov);
    }

    Rgb mainBridge (Rgb c, float u, float v) const
    {
        if (u < kMainBridge - 16.0f || u > kMainBridge + 16.0f)
            return c;
        const float d = roundedBox (u - kMainBridge, v, 8.0f, 45.0f, 4.5f);
        const float cov = clamp01 (0.5f - d);
        if (cov <= 0.0f)
            return c;
        const float grain = noise (u * 0.5f, v * 0.05f, 151u);
        Rgb b = srgb (222, 204, 168) * (0.92f + 0.12f * grain);
        b = shadeCylinder (b, (u - kMainBridge) / 8.0f * 0.85f, false, 0.0f, 24.0f, 0.35f);
        // Darker where the top falls to its feet at both ends.
        b = b * (0.6f + 0.4f * smoothstep (0.0f, 9.0f, -d));
        return mix (c, b, cov);
    }

    Rgb mainStrings (Rgb c, float u, float v) const
    {
        for (int i = 0; i < kMainStrings; ++i)
        {
            const float r = kMainRadius[i];
            const float d = v - mainStringV (i, u);
            const float cov = lineCoverage (d, r);
            if (cov <= 0.0f)
                continue;
            const bool wound = i >= 2;
            Rgb base = wound ? srgb (196, 150, 92) : srgb (205, 205, 200);
            if (wound)
                base = base * (0.82f + 0.18f * std::sin ((u + d * 0.7f) * 2.6f));
            c = mix (c, shadeCylinder (base, d / r, true, 0.0f, wound ? 18.0f : 40.0f, wound ? 0.55f : 1.0f), cov);
        }
        return c;
    }

    Rgb bowLayer (Rgb c, float x, float y, float u, float v) const
    {
        const float w = (x - bow.px) * bow.nx + (y - bow.py) * bow.ny;
        const float t = (x - bow.px) * bow.dx + (y - bow.py) * bow.dy;
        if (w < -kHairHalf - 30.0f || w > kStickOffset + kStickHalf + 30.0f)
            return c;

        // Rosin dust on the skin beside the hair, towards the bridge.
        if (u > skinStart (v) && w > kHairHalf && w < kHairHalf + 70.0f && std::fabs (v) < 80.0f)
        {
            const float dust = noise (x * 0.9f, y * 0.9f, 171u);
            const float amount = smoothstep (0.82f, 0.97f, dust) * (1.0f - (w - kHairHalf) / 70.0f)
                                 * smoothstep (80.0f, 20.0f, std::fabs (v));
            c = mix (c, srgb (236, 226, 200), 0.45f * amount);
        }

        // Hair: a ribbon of pale fibres, a little ragged and translucent at its edges.
        const float edge = kHairHalf + 1.2f * (noise (t * 0.02f, 3.0f, 181u) - 0.5f);
        const float hairCov = clamp01 (edge + 0.5f - std::fabs (w));
        if (hairCov > 0.0f)
        {
            const float fibres = noise (w * 1.6f, t * 0.006f, 191u);
            const float fine = noise (w * 4.0f, t * 0.02f, 193u);
            Rgb hair = mix (srgb (214, 200, 168), srgb (240, 232, 210), fibres) * (0.9f + 0.15f * fine);
            const float n = w / edge;
            hair = hair * (0.55f + 0.45f * std::sqrt (std::max (0.0f, 1.0f - 0.7f * n * n)));
            hair = hair * (0.9f + 0.1f * smoothstep (40.0f, -40.0f, -t));
            const float alpha = 0.93f * hairCov * (0.75f + 0.25f * smoothstep (edge, edge - 3.0f, std::fabs (w)));
            c = mix (c, hair, alpha);
        }

        // Stick: dark red-brown wood, round, with a long highlight.
        const float ds = w - kStickOffset;
        const float stickCov = clamp01 (kStickHalf + 0.5f - std::fabs (ds));
        if (stickCov > 0.0f)
        {
            const float grain = noise (ds * 0.6f, t * 0.01f, 201u);
            Rgb stick = mix (srgb (96, 38, 20), srgb (132, 58, 30), grain);
            // The cylinder's normal across the stick, turned into neck coordinates for the lamp.
            const float n = ds / kStickHalf;
            const float ca = std::cos (kAngle), sa = std::sin (kAngle);
            const float nu = bow.nx * ca + bow.ny * sa, nv = -bow.nx * sa + bow.ny * ca;
            const float zz = std::sqrt (std::max (0.0f, 1.0f - n * n));
            const Vec3 normal = normalise ({ n * nu, n * nv, zz });
            const float diffuse = std::max (0.0f, dot (normal, kLight));
            const float shine = std::pow (std::max (0.0f, dot (normal, kHalf)), 28.0f);
            stick = stick * (0.25f + 0.9f * diffuse) + Rgb { 1.0f, 0.8f, 0.6f } * (0.45f * shine);
            c = mix (c, stick, stickCov);
        }
        return c;
    }

    Rgb pegs (Rgb c, float u, float v) const
    {
        for (int j = 0; j < kTarabs; ++j)
        {
            const float pu = tarabPeg (j) - 4.0f;
            if (std::fabs (u - pu) > 16.0f)
                continue;
            const float edge = -neckHalfWidth (pu);
            // Shaft out of the neck's side, then a rounded head.
            auto pegShape = [&] (float du, float dv, float& headDu, float& headDv, float& shaft, float& head) {
                shaft = roundedBox (du, dv - (edge - 11.0f), 3.6f, 11.0f, 1.5f);
                headDu = du / 8.5f;
                headDv = (dv - (edge - 27.0f)) / 7.0f;
                head = (std::sqrt (headDu * headDu + headDv * headDv) - 1.0f) * 7.0f;
                return std::min (shaft, head);
            };
            float headDu, headDv, shaft, head;
            // A soft shadow of the peg, a little down and to the right, on whatever lies below.
            const float ds = pegShape (u - pu - 4.0f, v + 1.0f, headDu, headDv, shaft, head);
            c = c * (1.0f - 0.45f * smoothstep (7.0f, 0.0f, ds));
            const float d = pegShape (u - pu, v, headDu, headDv, shaft, head);
            const float cov = clamp01 (0.5f - d);
            if (cov <= 0.0f)
                continue;
            const Rgb base = wood (u * 2.0f + 50.0f * j, v * 2.0f, 211u, srgb (128, 74, 40), srgb (70, 34, 16));
            Rgb p;
            if (head < shaft)
                p = shadeCylinder (base, headDu, false, headDv * 0.8f, 18.0f, 0.35f);
            else
                p = shadeCylinder (base, (u - pu) / 3.6f, false, 0.0f, 18.0f, 0.3f);
            c = mix (c, p, cov);
        }
        return c;
    }

    //--------------------------------------------------------------------------
    // Lamp pool, vignette and a warm tone curve, then sRGB.
    static Rgb grade (Rgb c, float x, float y)
    {
        const float dx = (x - 760.0f) / 980.0f, dy = (y - 250.0f) / 600.0f;
        const float pool = std::exp (-1.3f * (dx * dx + dy * dy));
        const float vx = (x - 800.0f) / 800.0f, vy = (y - 400.0f) / 400.0f;
        const float vignette = 1.0f - 0.6f * smoothstep (0.35f, 1.35f, std::sqrt (vx * vx * 0.8f + vy * vy * 1.1f));
        c = c * ((0.32f + 0.95f * pool) * vignette);
        c = c * Rgb { 1.03f, 0.99f, 0.92f };
        return c;
    }
};

//==============================================================================
std::vector<unsigned char> renderPixels()
{
    Painter painter;
    std::vector<unsigned char> rgb (static_cast<size_t> (kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            // 2 x 2 samples per pixel keep the strings and fibres clean.
            Rgb sum { 0.0f, 0.0f, 0.0f };
            for (int s = 0; s < 4; ++s)
                sum = sum + painter.pixel (x + 0.25f + 0.5f * (s & 1), y + 0.25f + 0.5f * (s >> 1));
            sum = sum * 0.25f;
            unsigned char* p = &rgb[(static_cast<size_t> (y) * kWidth + x) * 3];
            const float channels[3] = { sum.r, sum.g, sum.b };
            for (int i = 0; i < 3; ++i)
            {
                const float value = toSrgb (clamp01 (channels[i])) * 255.0f;
                p[i] = static_cast<unsigned char> (std::lround (std::min (255.0f, std::max (0.0f, value))));
            }
        }
    }
    return rgb;
}

std::vector<unsigned char> encode (const std::vector<unsigned char>& rgb, int quality)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error (&jerr);
    jpeg_create_compress (&cinfo);

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest (&cinfo, &buffer, &size);

    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults (&cinfo); // sequential (baseline) Huffman coding
    jpeg_set_quality (&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    cinfo.dct_method = JDCT_ISLOW;

    jpeg_start_compress (&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        JSAMPROW row = const_cast<JSAMPROW> (&rgb[static_cast<size_t> (cinfo.next_scanline) * kWidth * 3]);
        jpeg_write_scanlines (&cinfo, &row, 1);
    }
    jpeg_finish_compress (&cinfo);

    std::vector<unsigned char> out (buffer, buffer + size);
    jpeg_destroy_compress (&cinfo);
    std::free (buffer);
    return out;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUT.jpg\n", argv[0]);
        return 2;
    }

    const auto jpeg = encode (renderPixels(), kQuality);

    std::FILE* f = std::fopen (argv[1], "wb");
    if (f == nullptr || std::fwrite (jpeg.data(), 1, jpeg.size(), f) != jpeg.size() || std::fclose (f) != 0)
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf ("%s: %zu bytes\n", argv[1], jpeg.size());
    return 0;
}
