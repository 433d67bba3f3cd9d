// Damaged disc images: each fault gives a one-line error at boot, or a failed
// read on "disc0:" with the handheld's code; never a crash, a hang or a read
// outside the image (the sanitizers watch).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/errors.h"
#include "platform/io.h"
#include "sim/discs/disc_image.h"
#include "sim/machine/machine.h"
#include "temp_dir.h"

namespace disc_test {
namespace {

using test_support::ReadHostFile;
using test_support::WriteHostFile;

// SetUp builds a small disc folder and has the image script turn it into an ISO and a CSO, which
// the fixture holds as byte strings. The tests copy one of these, change a few bytes at offsets
// worked out from the ISO 9660 or CSO layout, and write the copy back to the temporary folder.
// BootError then reports why a machine refuses the image, and ReadFails gives the first error code
// from opening and reading a file on it. Damage to the volume or the CSO index is expected to stop
// the boot, while damage to directory records or block data shows later, at open or read.
constexpr size_t kSector = 2048;
constexpr size_t kPvd = 16 * kSector;
constexpr size_t kRootRecord = kPvd + 156;  // the root folder's record inside the descriptor
constexpr size_t kExtent = 2;               // offsets within a directory record
constexpr size_t kSize = 10;

// Stores a number as ISO 9660 keeps it in both byte orders: little-endian in the first four bytes,
// big-endian in the next four. 0xFFFFFF becomes FF FF FF 00, then 00 FF FF FF. Both halves change
// together, so the damaged field still agrees with itself and its value alone is at fault.
void Put733(std::string& image, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    image[at + i] = static_cast<char>(value >> (8 * i));
    image[at + 7 - i] = static_cast<char>(value >> (8 * i));
  }
}

// Reads four little-endian bytes from the top one down. The cast to uint8_t matters where char is
// signed: a byte such as 0x80 would otherwise widen to 0xFFFFFF80 and overwrite the higher bytes.
uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

class BadDiscImage : public testing::Test {
 public:
  // Public because the damage lambdas reach them through a BadDiscImage reference, where protected
  // members would be out of their reach.
  std::string iso;  // good images, for the cases to damage
  std::string cso;

 protected:
  void SetUp() override {
    const std::filesystem::path folder = dir.Sub("disc");
    WriteHostFile(folder / "UMD_DATA.BIN", "ULJM-05500|0123456789ABCDEF|0001|G");
    WriteHostFile(folder / "PSP_GAME/PARAM.SFO", std::string(1500, 's'));
    WriteHostFile(folder / "PSP_GAME/ICON0.PNG", std::string(9000, 'i'));
    // Text with a running count compresses well yet differs from row to row. The inflate test
    // needs compressed blocks here, and at 40000 bytes or more the picture covers at least 20
    // sectors.
    std::string pic;
    while (pic.size() < 40000) pic += "background row " + std::to_string(pic.size());
    WriteHostFile(folder / "PSP_GAME/PIC1.PNG", pic);
    // Left empty: the loop test redirects this folder's record.
    std::filesystem::create_directories(folder / "PSP_GAME/SYSDIR");
    // The script gets no format option here, just the output name, so the extension is all that
    // tells the two calls apart.
    for (const char* image : {"good.iso", "good.cso"}) {
      const std::string command = std::string("python3 ") + VISTREL_DISC_IMAGE_SCRIPT + " '" +
                                  folder.string() + "' '" + (dir.path() / image).string() + "'";
      // A fatal failure in SetUp makes gtest skip the test body, so no case runs on an image that
      // was not built.
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
    iso = ReadHostFile(dir.path() / "good.iso");
    cso = ReadHostFile(dir.path() / "good.cso");
  }

  // The offset of the directory record holding a stored name ("PIC1.PNG;1").
  size_t RecordOf(const std::string& storedName) const {
    // Takes the first occurrence in the whole image, so the name must not appear earlier than in
    // its directory record.
    const size_t name = iso.find(storedName);
    EXPECT_NE(name, std::string::npos) << storedName;
    // The name starts 33 bytes into a record, right after the name's length byte at 32.
    return name - 33;
  }
  std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
    WriteHostFile(dir.path() / name, bytes);
    return dir.path() / name;
  }
  // The message with which a machine on this image refuses to boot; empty if it boots.
  std::string BootError(const std::filesystem::path& image) const {
    sim::Scenario scenario;
    scenario.disc0.image = image;
    try {
      sim::Machine machine(scenario);
    } catch (const sim::DiscImageError& e) {
      return e.what();
    }
    // An empty message fails the searches for an expected text, so a damaged image that boots by
    // mistake is noticed.
    return "";
  }
  // Opens and reads a file on a machine booted on the image: the first failure, or 0.
  int32_t ReadFails(const std::filesystem::path& image, const std::string& path) const {
    sim::Scenario scenario;
    scenario.disc0.image = image;
    sim::Machine machine(scenario);
    const int32_t fd = sceIoOpen(path.c_str(), kIoReadOnly, kIoAccessMode);
    if (fd < 0) return fd;
    char buffer[4096];
    int32_t n = 0;
    // The bytes are thrown away. The loop ends on 0 at the end of the file or on a negative code,
    // so a result of 0 means the file was read to its end.
    while ((n = sceIoRead(fd, buffer, sizeof buffer)) > 0) {
    }
    // The close must succeed even after a failed read.
    EXPECT_EQ(sceIoClose(fd), 0);
    return n;
  }

  test_support::TempDir dir;
};

struct BootCase {
  const char* name;
  const char* file;
  // Called in the test's loop with the fixture, so each image is made from the good bytes just
  // before its boot.
  std::function<std::string(const BadDiscImage&)> make;
  const char* says;
};

TEST_F(BadDiscImage, RefusedAtBootWithOneLineNamingTheFault) {
  // A CSO has a 24-byte header, then one 4-byte offset per block: block 3's entry is at 36 and
  // block 4's at 40. A block ends where the next entry says.
  const auto csoIndex = [](size_t block) { return 24 + 4 * block; };
  const BootCase cases[] = {
      {"iso shorter than its descriptor", "a.iso",
       [](auto& t) { return t.iso.substr(0, 10 * kSector); }, "ends before sector 16"},
      {"iso without a descriptor", "b.iso",
       [](auto& t) {
         std::string s = t.iso;
         // Byte 1 begins the descriptor's "CD001" mark, which now reads "XD001".
         s[kPvd + 1] = 'X';
         return s;
       },
       "no primary volume descriptor"},
      {"iso cut short of its volume", "m.iso",
       [](auto& t) { return t.iso.substr(0, 19 * kSector); }, "the image only 19"},
      {"root folder past the end", "c.iso",
       [](auto& t) {
         std::string s = t.iso;
         Put733(s, kRootRecord + kExtent, 0xFFFFFF);
         return s;
       },
       "root folder lies past the end"},
      {"cso cut inside its blocks", "d.cso",
       [](auto& t) { return t.cso.substr(0, t.cso.size() - 300); }, "past the end of the file"},
      {"cso cut inside its index", "e.cso", [](auto& t) { return t.cso.substr(0, 40); },
       "truncated: the block index needs"},
      {"cso index running backwards", "f.cso",
       [&](auto& t) {
         std::string s = t.cso;
         const uint32_t third = Get32(s, csoIndex(3));
         // Block 4 now starts one byte before block 3, which gives block 3 a length of -1. That is
         // why the message names block 3 and not block 4, whose entry was changed.
         for (int i = 0; i < 4; ++i) s[csoIndex(4) + i] = static_cast<char>((third - 1) >> (8 * i));
         return s;
       },
       "runs backwards at block 3"},
      {"not a cso", "g.cso", [](auto& t) { return "CISX" + t.cso.substr(4); },
       "no \"CISO\" header"},
      {"cso of version 3", "h.cso",
       [](auto& t) {
         std::string s = t.cso;
         s[20] = 3;
         return s;
       },
       "version 3 is not 1 or 2"},
      {"cso block size not a power of two", "i.cso",
       [](auto& t) {
         std::string s = t.cso;
         // The block size is little-endian at offset 16: bytes 00 0C make 0x0C00, or 3072.
         s[16] = 0;
         s[17] = 0x0C;
         return s;
       },
       "block size 3072"},
      {"cso version 2 with an LZ4 block", "j.cso",
       [&](auto& t) {
         std::string s = t.cso;
         s[20] = 2;
         // The top bit of an index entry sits in its fourth byte. In version 1 it marks a block
         // stored raw, in version 2 one packed with LZ4, so the version byte has to change as
         // well.
         s[csoIndex(0) + 3] |= '\x80';
         return s;
       },
       "LZ4"},
      {"empty file", "k.iso", [](auto&) { return std::string(); }, "ends before sector 16"},
      {"no image by its name", "l.img", [](auto& t) { return t.iso; }, "not a .iso or .cso file"},
  };
  for (const BootCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = BootError(Write(c.file, c.make(*this)));
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_NE(message.find(c.file), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
  // The undamaged images boot, which ties the refusals above to the damage.
  EXPECT_EQ(BootError(dir.path() / "good.iso"), "");
  EXPECT_EQ(BootError(dir.path() / "good.cso"), "");
}

TEST_F(BadDiscImage, ABlockThatDoesNotInflateFailsItsRead) {
  // The ISO is opened directly, without a machine, to learn the picture's first sector.
  sim::DiscImage good(sim::HostImageBytes(dir.path() / "good.iso"), sim::DiscImage::Format::kIso);
  sim::DiscEntry pic;
  ASSERT_EQ(good.Find({"PSP_GAME", "PIC1.PNG"}, pic), 0);
  // Sector numbers serve as block numbers here, which holds while a CSO block is one 2048-byte
  // sector. The +1 picks the picture's second sector, which ReadFails reaches in its first
  // 4096-byte read.
  const size_t word = 24 + 4 * size_t{pic.sector + 1};  // a block inside the picture
  const uint32_t start = Get32(cso, word);
  const uint32_t end = Get32(cso, word + 4);
  // With the top bit set the block would be stored raw, and the bytes written below would read
  // back without an error.
  ASSERT_EQ(start & 0x80000000u, 0u) << "the picture compresses";
  std::string bad = cso;
  // 0xFF opens a deflate stream with the reserved block type 3, so inflating fails at the first
  // byte. The index is untouched and the image still boots.
  std::memset(&bad[start], 0xFF, end - start);
  const std::filesystem::path image = Write("bad.cso", bad);
  EXPECT_EQ(ReadFails(image, "disc0:/PSP_GAME/PIC1.PNG"), kernel_error::kIoError);
  EXPECT_EQ(ReadFails(image, "disc0:/PSP_GAME/PARAM.SFO"), 0);
}

TEST_F(BadDiscImage, RecordsThatMakeNoSenseFailTheirFilesOnly) {
  struct ReadCase {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* path;
    int32_t result;
  };
  // Found once in the good image. The offsets hold for each damaged copy, since the damage
  // overwrites bytes in place.
  const size_t icon = RecordOf("ICON0.PNG;1");
  const size_t param = RecordOf("PARAM.SFO;1");
  const size_t game = RecordOf("PSP_GAME");
  // The two cases that damage PARAM.SFO's record ask for PIC1.PNG, because the search of the
  // folder has to get past the broken record. A length of 20 is less than the 33 bytes before the
  // name, and a name length of 120 exceeds the 11 characters of "PARAM.SFO;1".
  const ReadCase cases[] = {
      {"sector past the end", [&](std::string& s) { Put733(s, icon + kExtent, 0x7FFFFF00); },
       "disc0:/PSP_GAME/ICON0.PNG", kernel_error::kIoError},
      {"huge extent", [&](std::string& s) { Put733(s, icon + kSize, 0xFFFFFFFF); },
       "disc0:/PSP_GAME/ICON0.PNG", kernel_error::kIoError},
      {"huge folder", [&](std::string& s) { Put733(s, game + kSize, 0x7FFFFFFF); },
       "disc0:/PSP_GAME/PARAM.SFO", kernel_error::kIoError},
      {"record shorter than its head", [&](std::string& s) { s[param] = 20; },
       "disc0:/PSP_GAME/PIC1.PNG", kernel_error::kIoError},
      {"name longer than its record", [&](std::string& s) { s[param + 32] = 120; },
       "disc0:/PSP_GAME/PIC1.PNG", kernel_error::kIoError},
      {"the rest of the disc still reads",
       [&](std::string& s) { Put733(s, icon + kSize, 0xFFFFFFFF); }, "disc0:/UMD_DATA.BIN", 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = iso;
    c.damage(bad);
    EXPECT_EQ(ReadFails(Write("bad.iso", bad), c.path), c.result);
  }
}

TEST_F(BadDiscImage, AFolderListingItsAncestorIsWalkedNameByName) {
  // SYSDIR's record points back at the root folder.
  std::string looped = iso;
  Put733(looped, RecordOf("SYSDIR") + kExtent,
         static_cast<uint32_t>(Get32(iso, kRootRecord + kExtent)));
  const std::filesystem::path image = Write("loop.iso", looped);
  std::string deep = "disc0:";
  // Each round leads from the root back to the root, so the path goes through 400 folders on a
  // disc that has three. Its length bounds the walk, and a missing name at the end must still come
  // back as not found.
  for (int i = 0; i < 200; ++i) deep += "/PSP_GAME/SYSDIR";
  EXPECT_EQ(ReadFails(image, deep + "/UMD_DATA.BIN"), 0);
  EXPECT_EQ(ReadFails(image, deep + "/MISSING.BIN"), kernel_error::kNotFound);
}

// Extents are checked when a file or folder is opened, not first when read.
TEST_F(BadDiscImage, ExtentsBeyondTheVolumeOrTheFolderLimitFailAtOpen) {
  struct OpenCase {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* path;
  };
  const size_t icon = RecordOf("ICON0.PNG;1");
  const size_t game = RecordOf("PSP_GAME");
  const OpenCase cases[] = {
      {"file past the end", [&](std::string& s) { Put733(s, icon + kSize, 0xFFFFFFFF); },
       "disc0:/PSP_GAME/ICON0.PNG"},
      // Within a volume grown to hold it, but larger than any disc's folder.
      {"folder of 2 MiB",
       [&](std::string& s) {
         s.append(size_t{4} << 20, '\0');
         // Offset 80 of the descriptor holds the volume's size in sectors. Unless it grows with
         // the file, the folder would be refused for leaving the volume and its own size limit
         // would go untested.
         Put733(s, kPvd + 80, static_cast<uint32_t>(s.size() / kSector));
         Put733(s, game + kSize, uint32_t{2} << 20);
       },
       "disc0:/PSP_GAME/PARAM.SFO"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = iso;
    c.damage(bad);
    sim::Scenario scenario;
    scenario.disc0.image = Write("open.iso", bad);
    sim::Machine machine(scenario);
    // Nothing is read here, so the error can come from the open alone.
    EXPECT_EQ(sceIoOpen(c.path, kIoReadOnly, kIoAccessMode), kernel_error::kIoError);
  }
}

}  // namespace
}  // namespace disc_test
