#include "pixel_conversion.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "addon_records.h"

namespace svg {
namespace {

// Every straight value, indexed [alpha][premultiplied colour]: 64 KiB built
// by the compiler, so a pixel costs three loads and no division. The row of
// alpha 0 stays all zero, and the row of alpha 255 maps every colour to
// itself, so the table alone is exact for every pixel.
struct UnpremultiplyTable {
  constexpr UnpremultiplyTable() : values() {
    for (unsigned a = 1; a < 256; ++a) {
      for (unsigned c = 0; c < 256; ++c) {
        const unsigned value = (255u * c + a / 2u) / a;
        values[a][c] = static_cast<uint8_t>(value > 255u ? 255u : value);
      }
    }
  }
  uint8_t values[256][256];
};

constexpr UnpremultiplyTable kUnpremultiply;

// Pixels as 32-bit words in memory order: the bitmap's blue, green, red,
// alpha bytes read as 0xAARRGGBB, the host's red, green, blue, alpha as
// 0xAABBGGRR.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words assume little-endian");
uint32_t StraightFromPremultiplied(uint32_t bgra) {
  const uint32_t a = bgra >> 24;
  const uint8_t* row = kUnpremultiply.values[a];
  return (a << 24) | (uint32_t{row[bgra & 0xFFu]} << 16) |
         (uint32_t{row[(bgra >> 8) & 0xFFu]} << 8) | uint32_t{row[(bgra >> 16) & 0xFFu]};
}

void ConvertEach(const uint8_t* source, uint8_t* target, uint32_t count) {
  for (uint32_t x = 0; x < count; ++x, source += 4, target += 4) {
    uint32_t pixel;
    std::memcpy(&pixel, source, 4);
    pixel = StraightFromPremultiplied(pixel);
    std::memcpy(target, &pixel, 4);
  }
}

// Two pixels in one 64-bit word.
constexpr uint64_t kAlphas = 0xFF000000FF000000u;

uint64_t SwapRedAndBlue(uint64_t pixels) {
  return (pixels & 0xFF00FF00FF00FF00u) | ((pixels >> 16) & 0x000000FF000000FFu) |
         ((pixels & 0x000000FF000000FFu) << 16);
}

// Four pixels at a time. Most of most pictures is runs of opaque pixels,
// whose red and blue only trade places, and of transparent ones, which become
// zero: those skip the table.
void ToRgba(const uint8_t* source, uint8_t* target, uint32_t width) {
  uint32_t x = 0;
  for (; x + 4 <= width; x += 4, source += 16, target += 16) {
    uint64_t first, second;
    std::memcpy(&first, source, 8);
    std::memcpy(&second, source + 8, 8);
    if ((first & second & kAlphas) == kAlphas) {
      first = SwapRedAndBlue(first);
      second = SwapRedAndBlue(second);
      std::memcpy(target, &first, 8);
      std::memcpy(target + 8, &second, 8);
    } else if (((first | second) & kAlphas) == 0) {
      std::memset(target, 0, 16);
    } else {
      ConvertEach(source, target, 4);
    }
  }
  ConvertEach(source, target, width - x);
}

#if defined(__x86_64__)
// Eight pixels at a time where the processor has AVX2: the table costs three
// loads and a dozen shifts and masks a pixel, which left a picture of
// translucent pixels (a shadow, a tinted page) at five times the cost of a
// copy. Here each colour is multiplied by a reciprocal of its alpha in single
// precision, raised by one unit in the last place so that it is never below
// 1 / a. The floor of the product is then exactly (255 * c + a / 2) / a: a
// quotient that is an integer stays that integer (the product rounds
// monotonically), and any other lies at least 1 / a below the next integer,
// more than the product's excess (under 65153 / a * 2^-21). Alpha 0 gives an
// infinite reciprocal; its pixels are cleared.
#define SVG_WIDE __attribute__((target("avx2"), always_inline)) inline

// One channel of eight pixels, at `shift` in their words.
SVG_WIDE __m256i StraightChannel(__m256i bgra, int shift, __m256i half, __m256 inverse) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i colour = _mm256_and_si256(_mm256_srli_epi32(bgra, shift), byte);
  const __m256i scaled =
      _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(colour, 8), colour), half);
  const __m256 quotient = _mm256_mul_ps(_mm256_cvtepi32_ps(scaled), inverse);
  return _mm256_min_epu32(_mm256_cvttps_epi32(quotient), byte);
}

SVG_WIDE __m256i StraightFromPremultipliedWide(__m256i bgra) {
  const __m256i alpha = _mm256_srli_epi32(bgra, 24);
  const __m256i half = _mm256_srli_epi32(alpha, 1);
  const __m256 inverse = _mm256_castsi256_ps(_mm256_add_epi32(
      _mm256_castps_si256(_mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(alpha))),
      _mm256_set1_epi32(1)));
  const __m256i red = StraightChannel(bgra, 16, half, inverse);
  const __m256i green = StraightChannel(bgra, 8, half, inverse);
  const __m256i blue = StraightChannel(bgra, 0, half, inverse);
  const __m256i rgba =
      _mm256_or_si256(_mm256_or_si256(red, _mm256_slli_epi32(green, 8)),
                      _mm256_or_si256(_mm256_slli_epi32(blue, 16), _mm256_slli_epi32(alpha, 24)));
  return _mm256_andnot_si256(_mm256_cmpeq_epi32(alpha, _mm256_setzero_si256()), rgba);
}

__attribute__((target("avx2"))) void ToRgbaWide(const uint8_t* source, uint8_t* target,
                                                 uint32_t width) {
  uint32_t x = 0;
  const __m256i alphas = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  // Blue and red trade places in each word.
  const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2,
                                        1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  for (; x + 8 <= width; x += 8, source += 32, target += 32) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
    __m256i converted;
    if (_mm256_testc_si256(pixels, alphas)) {
      converted = _mm256_shuffle_epi8(pixels, swap);
    } else if (_mm256_testz_si256(pixels, alphas)) {
      converted = _mm256_setzero_si256();
    } else {
      converted = StraightFromPremultipliedWide(pixels);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), converted);
  }
  ToRgba(source, target, width - x);
}

#undef SVG_WIDE

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

void ToRgbaRow(const uint8_t* source, uint8_t* target, uint32_t width) {
#if defined(__x86_64__)
  if (HasAvx2()) return ToRgbaWide(source, target, width);
#endif
  ToRgba(source, target, width);
}

}  // namespace

void ConvertPixels(const Bitmap& bitmap, uint8_t* pixels, uint32_t pitch, int32_t format) {
  const uint32_t width = bitmap.Width();
  const uint32_t height = bitmap.Height();
  const size_t rowBytes = 4 * static_cast<size_t>(width);
  const bool copy = format == ADDON_IMG_FMT_A8R8G8B8;
  if (copy && pitch == rowBytes && bitmap.Stride() == rowBytes) {
    std::memcpy(pixels, bitmap.Data(), rowBytes * height);
    return;
  }
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* source = bitmap.Data() + static_cast<size_t>(y) * bitmap.Stride();
    uint8_t* target = pixels + static_cast<uint64_t>(y) * pitch;
    if (copy) {
      std::memcpy(target, source, rowBytes);
    } else {
      ToRgbaRow(source, target, width);
    }
  }
}

}  // namespace svg
