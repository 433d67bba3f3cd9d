// Pixel conversion by plain shifts: the low bits of each output byte stay 0.
// The held path's loops run while the game is held still, so the format is
// settled per row and a pixel costs one read, its complement, a lookup and
// one store. The quick path holds the game for a plain copy of the words.
#include "capture/frame_rows.h"

#include <cstdint>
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

// The frame's words are copied while the game is held, so the copy loads
// and stores whole words where the rows allow (nearly always), and takes
// them apart only where a row starts between words.
constexpr int32_t kCopyWords = 16;
constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kStepBytes = kCopyWords * kWordBytes;
// A row of either width is a whole number of steps.
static_assert(kDisplayWidth * 2 / kWordBytes % kCopyWords == 0, "whole copy steps");

template <bool kAligned>
uint32_t LoadAt(const uint8_t* at) {
  if (kAligned) return LoadWord(static_cast<const uint8_t*>(__builtin_assume_aligned(at, 4)));
  return LoadWord(at);
}

template <bool kAligned>
void StoreAt(uint8_t* at, uint32_t word) {
  if (kAligned) return StoreWord(static_cast<uint8_t*>(__builtin_assume_aligned(at, 4)), word);
  StoreWord(at, word);
}

enum CopyWay {
  kCopyOut,           // frame to copy
  kCopyOutInverting,  // frame to copy, the frame left complemented
  kCopyBack,          // copy to frame
};

// Eight words from one place to another, spelt out: the handheld's compiler
// keeps a loop over an array in memory. The inverting way also leaves their
// complements where they came from.
template <bool kAligned, CopyWay kWay>
inline __attribute__((always_inline)) void CopyEight(uint8_t* from, uint8_t* to) {
  uint32_t w0 = LoadAt<kAligned>(from), w1 = LoadAt<kAligned>(from + 4);
  uint32_t w2 = LoadAt<kAligned>(from + 8), w3 = LoadAt<kAligned>(from + 12);
  uint32_t w4 = LoadAt<kAligned>(from + 16), w5 = LoadAt<kAligned>(from + 20);
  uint32_t w6 = LoadAt<kAligned>(from + 24), w7 = LoadAt<kAligned>(from + 28);
  StoreAt<kAligned>(to, w0), StoreAt<kAligned>(to + 4, w1);
  StoreAt<kAligned>(to + 8, w2), StoreAt<kAligned>(to + 12, w3);
  StoreAt<kAligned>(to + 16, w4), StoreAt<kAligned>(to + 20, w5);
  StoreAt<kAligned>(to + 24, w6), StoreAt<kAligned>(to + 28, w7);
  if (kWay != kCopyOutInverting) return;
  StoreAt<kAligned>(from, ~w0), StoreAt<kAligned>(from + 4, ~w1);
  StoreAt<kAligned>(from + 8, ~w2), StoreAt<kAligned>(from + 12, ~w3);
  StoreAt<kAligned>(from + 16, ~w4), StoreAt<kAligned>(from + 20, ~w5);
  StoreAt<kAligned>(from + 24, ~w6), StoreAt<kAligned>(from + 28, ~w7);
}

// One row's words between the frame and the copy, sixteen a step: the game
// is held meanwhile, and a step's counting and branching are then a tenth of
// its instructions.
template <bool kAligned, CopyWay kWay>
void CopyRowWords(uint8_t* frameRow, uint8_t* copyRow, int32_t words) {
  uint8_t* from = kWay == kCopyBack ? copyRow : frameRow;
  uint8_t* to = kWay == kCopyBack ? frameRow : copyRow;
  const uint8_t* end = from + static_cast<uint32_t>(words) * kWordBytes;
  do {
    CopyEight<kAligned, kWay>(from, to);
    CopyEight<kAligned, kWay>(from + kStepBytes / 2, to + kStepBytes / 2);
    from += kStepBytes;
    to += kStepBytes;
  } while (from != end);
}

int32_t RowWords(int32_t format) {
  return kDisplayWidth * BytesPerPixel(format) / static_cast<int32_t>(kWordBytes);
}

bool WordAligned(const void* at) {
  return reinterpret_cast<uintptr_t>(at) % kWordBytes == 0;
}

// Every visible row between the frame and its dense copy (480 pixels a row).
template <CopyWay kWay>
void CopyVisibleRows(const FrameView& frame, uint8_t* words) {
  int32_t rowWords = RowWords(frame.pixelFormat);
  uint32_t stride = static_cast<uint32_t>(frame.bufferWidth) * BytesPerPixel(frame.pixelFormat);
  bool aligned = WordAligned(frame.address) && WordAligned(words) && stride % kWordBytes == 0;
  for (int32_t row = 0; row < kDisplayHeight; ++row) {
    uint8_t* copyRow = words + static_cast<uint32_t>(row) * rowWords * kWordBytes;
    if (aligned)
      CopyRowWords<true, kWay>(RowStart(frame, row), copyRow, rowWords);
    else
      CopyRowWords<false, kWay>(RowStart(frame, row), copyRow, rowWords);
  }
}

template <CopyWay kWay>
FrameView CopyOut(const FrameView& frame, uint8_t* words) {
  if (!IsReadable(frame) || words == nullptr)
    return FrameView{nullptr, kDisplayWidth, frame.pixelFormat};
  CopyVisibleRows<kWay>(frame, words);
  return FrameView{words, kDisplayWidth, frame.pixelFormat};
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
  return CopyOut<kCopyOut>(frame, words);
}

FrameView CopyAndInvertFrameWords(const FrameView& frame, uint8_t* words) {
  return CopyOut<kCopyOutInverting>(frame, words);
}

void PutFrameWordsBack(const FrameView& copy, const FrameView& frame) {
  if (!IsReadable(frame) || copy.address == nullptr || copy.pixelFormat != frame.pixelFormat)
    return;
  CopyVisibleRows<kCopyBack>(frame, static_cast<uint8_t*>(copy.address));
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
