// C streams on device paths: their bytes go through the file services, so the
// device folder, confinement and the free-bytes limit apply.
#include "platform/stream.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "sim/state/machine_state.h"
#include "sim/storage/files.h"

namespace files_test {
namespace {

using test_support::ReadHostFile;
using test_support::WriteHostFile;

class StreamTest : public FilesFixture {
 protected:
  // Boots with the default scenario. Tests that need another one use a fixture of their own, since
  // SetUp has already run when a test body starts.
  void SetUp() override { Boot(); }
  int OpenHandles() const { return machine->state().files->OpenHandles(); }
};

TEST_F(StreamTest, WrittenBytesReachTheDeviceAndTheProbes) {
  // The path climbs out of PSP again and so ends at shot.png in the device's root. The stream
  // record below keeps the path as it was given, while hostPath holds the resolved one.
  std::FILE* file = OpenDeviceStream("ms0:/PSP/../shot.png", "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(OpenHandles(), 1);
  EXPECT_EQ(std::fwrite("PNG-bytes", 1, 9, file), 9u);
  EXPECT_EQ(std::fclose(file), 0);
  EXPECT_EQ(OpenHandles(), 0);
  EXPECT_EQ(ReadHostFile(Ms0("shot.png")), "PNG-bytes");

  const std::vector<sim::ShotRecord> streams = machine->Streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].devicePath, "ms0:/PSP/../shot.png");
  EXPECT_EQ(streams[0].hostPath, Ms0("shot.png"));
  EXPECT_EQ(streams[0].mode, "wb");
  EXPECT_TRUE(streams[0].closed);
  EXPECT_EQ(streams[0].bytes, 9u);
}

// One open mode: the file's contents beforehand, what is written through the stream, and what must
// be found afterwards.
struct ModeCase {
  const char* mode;
  const char* before;  // null: no file
  const char* write;
  const char* readBack;  // after rewinding; null: reading is not allowed
  const char* after;
};

TEST_F(StreamTest, Modes) {
  const ModeCase cases[] = {
      {"wb", "old contents", "new", nullptr, "new"},
      {"wb", nullptr, "made", nullptr, "made"},
      {"ab", "old", "+tail", nullptr, "old+tail"},
      {"r+b", "abcdef", "XY", "XYcdef", "XYcdef"},
      {"w+b", "old", "fresh", "fresh", "fresh"},
      {"rb", "read only", "", "read only", "read only"},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    // Clears what the case before left behind, so that a null before really starts without a file.
    std::filesystem::remove(Ms0("m.bin"));
    if (c.before) WriteHostFile(Ms0("m.bin"), c.before);
    std::FILE* file = OpenDeviceStream("ms0:/m.bin", c.mode);
    ASSERT_NE(file, nullptr);
    const std::string text = c.write;
    // For "rb" the text is empty: zero bytes are asked for and zero are written, which passes
    // without touching the read-only stream.
    EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
    if (c.readBack) {
      // C requires a flush or a repositioning between writing and reading on an update stream. It
      // also puts the position back at 0, so "XY" over "abcdef" reads back as "XYcdef".
      std::rewind(file);
      char buffer[64] = {};
      const size_t n = std::fread(buffer, 1, sizeof buffer, file);
      EXPECT_EQ(std::string(buffer, n), c.readBack);
    }
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(ReadHostFile(Ms0("m.bin")), c.after);
  }
}

TEST_F(StreamTest, WritingToAReadStreamFails) {
  WriteHostFile(Ms0("r.bin"), "keep");
  std::FILE* file = OpenDeviceStream("ms0:/r.bin", "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::fwrite("x", 1, 1, file), 0u);
  EXPECT_NE(std::ferror(file), 0);
  // The refused byte was not left pending, so closing has nothing to flush and succeeds.
  EXPECT_EQ(std::fclose(file), 0);
  EXPECT_EQ(ReadHostFile(Ms0("r.bin")), "keep");
}

TEST_F(StreamTest, OpensThatFail) {
  // The file exists on the host, so "ms0:/../outside.bin" has to fail for leaving the device
  // folder and not for a missing file.
  WriteHostFile(dir.path() / "outside.bin", "x");
  const std::pair<const char*, const char*> cases[] = {
      {"ms0:/missing.bin", "rb"}, {"ms0:/../outside.bin", "rb"}, {"ef0:/x.png", "wb"},
      {"ms0:/x.png", "q"},        {"ms0:/x.png", "wz"},          {"ms0:/x.png", ""},
  };
  for (const auto& [path, mode] : cases) {
    SCOPED_TRACE(std::string(path) + " " + mode);
    errno = 0;
    EXPECT_EQ(OpenDeviceStream(path, mode), nullptr);
    EXPECT_NE(errno, 0);
  }
  // A bad mode has to be refused before the file is created, or an empty x.png would be left here.
  EXPECT_FALSE(std::filesystem::exists(Ms0("x.png")));
  EXPECT_TRUE(machine->Streams().empty());
  EXPECT_EQ(OpenHandles(), 0);
}

class FullMediumStreamTest : public FilesFixture {
 protected:
  void SetUp() override {
    sim::Scenario scenario;
    scenario.ms0.freeBytes = 100;
    Boot(scenario);
  }
};

TEST_F(FullMediumStreamTest, BufferedWriteFailsAtClose) {
  std::FILE* file = OpenDeviceStream("ms0:/shot.png", "wb");
  ASSERT_NE(file, nullptr);
  const std::string bytes(1000, 'p');
  // The C library's buffer takes all 1000 bytes, so the full count says nothing about the device.
  // The shortage shows when fclose flushes.
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());  // still buffered
  EXPECT_EQ(std::fclose(file), EOF);
  // The part that fitted is kept: 100 of the 1000 bytes, in the file and in the stream's record
  // alike.
  EXPECT_EQ(ReadHostFile(Ms0("shot.png")).size(), 100u);
  EXPECT_EQ(machine->Streams().at(0).bytes, 100u);
  EXPECT_EQ(machine->state().files->OpenHandles(), 0);
}

TEST_F(FullMediumStreamTest, LargeWriteFailsAtOnce) {
  std::FILE* file = OpenDeviceStream("ms0:/shot.png", "wb");
  ASSERT_NE(file, nullptr);
  const std::string bytes(100000, 'p');
  // 100000 bytes are more than the buffer holds, so some reach the device during the call and the
  // short count shows at once.
  EXPECT_LT(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  EXPECT_NE(std::ferror(file), 0);
  // Later bytes fail as well, once they leave the buffer.
  EXPECT_EQ(std::fwrite("more", 1, 4, file), 4u);
  // The four bytes were accepted into the buffer only. The flush sends them to the full device and
  // reports the failure.
  EXPECT_EQ(std::fflush(file), EOF);
  std::fclose(file);
  EXPECT_EQ(ReadHostFile(Ms0("shot.png")).size(), 100u);
}

}  // namespace
}  // namespace files_test
