// Pixel conversion by plain shifts: the low bits of each output byte stay 0.
// The held path's loops run while the game is held still, so the format is
// settled per row and a pixel costs one read, its complement, a lookup and
// one store. The quick path holds the game for a plain copy of the words.
#include "capture/frame_rows.h"

#include <cstring>

#include "platform/display.h"
#include "platform/pixel_formats.h"

// Pixel words and the RGB words stored below are little-endian, on the
// handheld as on the host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian words");

namespace {

constexpr int32_t kByteValues = 256;
constexpr int32_t kNoTable = -1;

// Every output bit comes from one bit of the word, so a 16-bit word's RGB is
// its low byte's and its high byte's ORed: two lookups of 256 words each.
struct ByteTables {
  int32_t format;
  uint32_t low[kByteValues];
  uint32_t high[kByteValues];
};

ByteTables Tables = {kNoTable, {}, {}};

// The format's conversion of one word; only the tables are built with it.
uint32_t RgbOf(int32_t format, uint32_t w) {
  return PixelWordRgb(kPixelFormats[format], w);
}

const ByteTables& TablesFor(int32_t format) {
  if (Tables.format == format) return Tables;
  for (uint32_t b = 0; b < kByteValues; ++b) {
    Tables.low[b] = RgbOf(format, b);
    Tables.high[b] = RgbOf(format, b << 8);
  }
  Tables.format = format;
  return Tables;
}

// Word access where the frame's rows may sit at any even address. The
// builtin stays inline on the handheld too, whose C library is freestanding:
// there a memcpy is a call into the kernel for every pixel word.
uint32_t LoadWord(const uint8_t* at) {
  uint32_t word;
  __builtin_memcpy(&word, at, sizeof word);
  return word;
}

void StoreWord(uint8_t* at, uint32_t word) {
  __builtin_memcpy(at, &word, sizeof word);
}

// A pixel's three bytes as one word store; its top byte is overwritten by the
// next pixel's, so only the row's last pixel needs StoreRgbLast.
void StoreRgb(uint8_t* at, uint32_t rgb) {
  StoreWord(at, rgb);
}

void StoreRgbLast(uint8_t* at, uint32_t rgb) {
  __builtin_memcpy(at, &rgb, kRgbBytesPerPixel);
}

uint32_t PairLow(const ByteTables& t, uint32_t pair) {
  return t.low[pair & 0xFF] | t.high[(pair >> 8) & 0xFF];
}

uint32_t PairHigh(const ByteTables& t, uint32_t pair) {
  return t.low[(pair >> 16) & 0xFF] | t.high[pair >> 24];
}

// A row goes in groups of four pixels, twelve bytes of RGB; the row's last
// group stores its last pixel narrow, so nothing is written past the row.
constexpr int32_t kGroupPixels = 4;
constexpr int32_t kGroups = kDisplayWidth / kGroupPixels;
static_assert(kDisplayWidth % kGroupPixels == 0, "whole groups");

// A pixel group's words, complemented in the frame as they are read when the
// row is the held path's, left as they are when it is a copy's.
template <bool kInvert>
void PutBack(uint8_t* at, uint32_t word) {
  if (kInvert) StoreWord(at, ~word);
}

// 16-bit formats: two pixels per word.
template <bool kInvert, void (*StoreFourth)(uint8_t*, uint32_t)>
void GrabPairGroup(uint8_t* pixels, uint8_t* rgb, const ByteTables& t) {
  uint32_t first = LoadWord(pixels);
  uint32_t second = LoadWord(pixels + 4);
  PutBack<kInvert>(pixels, first);
  PutBack<kInvert>(pixels + 4, second);
  StoreRgb(rgb, PairLow(t, first));
  StoreRgb(rgb + 3, PairHigh(t, first));
  StoreRgb(rgb + 6, PairLow(t, second));
  StoreFourth(rgb + 9, PairHigh(t, second));
}

template <bool kInvert>
void GrabPairs(uint8_t* pixels, uint8_t* rgb, const ByteTables& t) {
  for (int32_t i = 0; i < kGroups - 1; ++i, pixels += 8, rgb += 12)
    GrabPairGroup<kInvert, StoreRgb>(pixels, rgb, t);
  GrabPairGroup<kInvert, StoreRgbLast>(pixels, rgb, t);
}

// 32-bit formats: the low three bytes of the word are red, green and blue already.
constexpr bool IsRgbInLowBytes(const PixelFormatLayout& f) {
  return f.red.shift == 0 && f.green.shift == 8 && f.blue.shift == 16 && f.red.bits == 8 &&
         f.green.bits == 8 && f.blue.bits == 8;
}
// A 16-bit format goes by tables, a 32-bit one only as RGB in its low bytes.
constexpr bool EveryFormatConverts() {
  for (const PixelFormatLayout& f : kPixelFormats) {
    if (f.bytesPerPixel != 2 && !IsRgbInLowBytes(f)) return false;
  }
  return true;
}
static_assert(EveryFormatConverts(), "a 32-bit format of another layout needs its own grab");

template <bool kInvert, void (*StoreFourth)(uint8_t*, uint32_t)>
void GrabWordGroup(uint8_t* pixels, uint8_t* rgb) {
  uint32_t w0 = LoadWord(pixels);
  uint32_t w1 = LoadWord(pixels + 4);
  uint32_t w2 = LoadWord(pixels + 8);
  uint32_t w3 = LoadWord(pixels + 12);
  PutBack<kInvert>(pixels, w0);
  PutBack<kInvert>(pixels + 4, w1);
  PutBack<kInvert>(pixels + 8, w2);
  PutBack<kInvert>(pixels + 12, w3);
  StoreRgb(rgb, w0);
  StoreRgb(rgb + 3, w1);
  StoreRgb(rgb + 6, w2);
  StoreFourth(rgb + 9, w3);
}

template <bool kInvert>
void GrabWords(uint8_t* pixels, uint8_t* rgb) {
  for (int32_t i = 0; i < kGroups - 1; ++i, pixels += 16, rgb += 12)
    GrabWordGroup<kInvert, StoreRgb>(pixels, rgb);
  GrabWordGroup<kInvert, StoreRgbLast>(pixels, rgb);
}

bool IsReadable(const FrameView& frame) {
  return frame.address != nullptr && PixelFormatExists(frame.pixelFormat);
}

int32_t BytesPerPixel(int32_t format) {
  return PixelFormatBytes(format);
}

uint8_t* RowStart(const FrameView& frame, int32_t row) {
  return static_cast<uint8_t*>(frame.address) +
         static_cast<intptr_t>(row) * frame.bufferWidth * BytesPerPixel(frame.pixelFormat);
}

template <bool kInvert>
void GrabRow(const FrameView& frame, int32_t row, uint8_t* rgb) {
  if (!IsReadable(frame)) {
    std::memset(rgb, 0, static_cast<size_t>(kDisplayWidth) * kRgbBytesPerPixel);
    return;
  }
  if (BytesPerPixel(frame.pixelFormat) == 4)
    GrabWords<kInvert>(RowStart(frame, row), rgb);
  else
    GrabPairs<kInvert>(RowStart(frame, row), rgb, TablesFor(frame.pixelFormat));
}

// Eight words at a time: a row of either width is a whole number of those.
constexpr int32_t kCopyWords = 8;
static_assert(kDisplayWidth * 2 / 4 % kCopyWords == 0, "whole copy steps");

void CopyWords(const uint8_t* from, uint8_t* to, int32_t words) {
  for (int32_t i = 0; i < words; i += kCopyWords, from += 32, to += 32) {
    uint32_t w0 = LoadWord(from), w1 = LoadWord(from + 4);
    uint32_t w2 = LoadWord(from + 8), w3 = LoadWord(from + 12);
    uint32_t w4 = LoadWord(from + 16), w5 = LoadWord(from + 20);
    uint32_t w6 = LoadWord(from + 24), w7 = LoadWord(from + 28);
    StoreWord(to, w0), StoreWord(to + 4, w1), StoreWord(to + 8, w2), StoreWord(to + 12, w3);
    StoreWord(to + 16, w4), StoreWord(to + 20, w5), StoreWord(to + 24, w6);
    StoreWord(to + 28, w7);
  }
}

int32_t RowWords(int32_t format) {
  return kDisplayWidth * BytesPerPixel(format) / 4;
}

}  // namespace

void GrabAndInvertFrameRow(const FrameView& frame, int32_t row, uint8_t* rgb) {
  GrabRow<true>(frame, row, rgb);
}

void ConvertFrameRow(const FrameView& frame, int32_t row, uint8_t* rgb) {
  GrabRow<false>(frame, row, rgb);
}

uint32_t FrameCopyBytes(int32_t pixelFormat) {
  if (!PixelFormatExists(pixelFormat)) return 0;
  return static_cast<uint32_t>(kDisplayHeight) * RowWords(pixelFormat) * 4;
}

FrameView CopyFrameWords(const FrameView& frame, uint8_t* words) {
  if (!IsReadable(frame) || words == nullptr)
    return FrameView{nullptr, kDisplayWidth, frame.pixelFormat};
  int32_t rowWords = RowWords(frame.pixelFormat);
  for (int32_t row = 0; row < kDisplayHeight; ++row)
    CopyWords(RowStart(frame, row), words + static_cast<uint32_t>(row) * rowWords * 4, rowWords);
  return FrameView{words, kDisplayWidth, frame.pixelFormat};
}

// Every format's row is a whole number of words, complemented a word at a time.
void RestoreFrameRows(const FrameView& frame, int32_t rowCount) {
  if (!IsReadable(frame)) return;
  int32_t words = RowWords(frame.pixelFormat);
  for (int32_t row = 0; row < rowCount; ++row) {
    uint8_t* at = RowStart(frame, row);
    for (int32_t i = 0; i < words; ++i, at += 4) StoreWord(at, ~LoadWord(at));
  }
}
