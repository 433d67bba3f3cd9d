// Game identification: the disc identifier as a safe folder name, the title
// hash of a PBP, the flags that drive them, and the folder each one names.
#include "storage/game_identification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "base/scratch_buffer.h"
#include "handheld.h"
#include "pbp_builder.h"
#include "storage/launch_state.h"
#include "storage/shot_folder.h"

namespace capture_test {
namespace {

using test_support::BuildPbp;
using test_support::BuildPsf;
using test_support::PbpSections;
using test_support::PsfField;
using test_support::PsfInteger;
using test_support::PsfText;
using test_support::PutWord;
using test_support::SdkPbp;

constexpr const char* kUmdData = "disc0:/UMD_DATA.BIN";
constexpr const char* kGame = "ms0:/PSP/GAME/abc/EBOOT.PBP";
constexpr const char* kAbcId = "PS52D34C03";  // TITLE "abc" and 125 zero bytes

// Runs body on a thread of a handheld with a disc and files put before boot.
void OnHandheld(Handheld& handheld, std::function<void()> body) {
  // The body goes into the scenario before the machine is built from it, and runs inside RunUntil.
  // The machine ends with this function, so a body may capture the caller's locals by reference,
  // and the caller reads the results afterwards.
  AddDirectThread(handheld.scenario, std::move(body));
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(1 * kSecond);
}

struct UmdCase {
  const char* name;
  std::string bytes;
  const char* gameId;
};

// GoogleTest finds this overload by argument type and prints the case's name in a failure, where
// it would otherwise dump the struct.
void PrintTo(const UmdCase& c, std::ostream* out) {
  *out << c.name;
}

class ReadUmdGameIdTest : public ::testing::TestWithParam<UmdCase> {};

TEST_P(ReadUmdGameIdTest, GivesTheIdentifierAsASafeFolderName) {
  const UmdCase& c = GetParam();
  Handheld handheld;
  handheld.InsertDisc();
  handheld.PutFile(kUmdData, c.bytes);
  // The call answers 0 or 1 in these tests, so -1 still standing means that the body never ran.
  int32_t result = -1;
  char id[kGameIdSize];
  // The buffer starts without a terminator. A call that forgets to write one shows up as trailing
  // x characters, and strnlen below keeps the comparison inside the array.
  std::memset(id, 'x', sizeof id);
  OnHandheld(handheld, [&] { result = ReadUmdGameId(id); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(std::string(id, strnlen(id, sizeof id)), c.gameId);
}

// The rows agree on one rule: take at most ten bytes, stop at a zero, drop a dash only when it is
// the fifth byte, and turn what is not a letter, digit, dash or underscore into an underscore.
// "ABCD-12345|0001|G" is cut to "ABCD-12345" and loses its dash, which leaves nine characters. In
// the last row the fifth byte is 0xA9 and the dash is the sixth, so the dash stays and all ten
// characters remain.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadUmdGameIdTest,
    ::testing::Values(UmdCase{"DashDropped", "ABCD-12345|0001|G", "ABCD12345"},
                      UmdCase{"RealIdentifier", "ULUS-10041|8A2C5B4E4F8D1C2E", "ULUS10041"},
                      UmdCase{"NoDashTenBytesKept", "ABCDE12345XYZ", "ABCDE12345"},
                      UmdCase{"CutAtTheFirstZero", std::string("AB\0D-12345", 10), "AB"},
                      UmdCase{"ShorterThanTen", "ABC", "ABC"}, UmdCase{"EmptyFile", "", ""},
                      UmdCase{"LettersDigitsDashUnderscoreKept", "ab_d-1-3_5", "ab_d1-3_5"},
                      // A disc image is outside input: nothing in it may name another folder.
                      UmdCase{"PathCharactersBecomeUnderscores", "../D-1:\\|*", "___D1____"},
                      UmdCase{"DotsAlone", "..", "__"},
                      UmdCase{"ControlAndHighBytes", "A\x01\x7F\xC3\xA9-1234", "A____-1234"}),
    [](const ::testing::TestParamInfo<UmdCase>& param) { return param.param.name; });

// Without a disc the answer is 0 and the buffer is not written, so an identifier found earlier
// survives a failed read.
TEST(ReadUmdGameIdTest, NoDiscLeavesTheIdentifierAlone) {
  Handheld handheld;
  int32_t result = -1;
  char id[kGameIdSize] = "KEEP";
  OnHandheld(handheld, [&] { result = ReadUmdGameId(id); });
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(id, "KEEP");
}

struct PendingCase {
  const char* name;
  bool disc;
  // The flags as they stand before the run; the fields marked After hold what one call must leave.
  int32_t discPending, ebootPending;
  // After one run.
  const char* gameId;
  const char* launchPath;
  int32_t discPendingAfter, ebootPendingAfter, folderBuiltAfter;
};

void PrintTo(const PendingCase& c, std::ostream* out) {
  *out << c.name;
}

class IdentifyPendingTitleTest : public ::testing::TestWithParam<PendingCase> {};

TEST_P(IdentifyPendingTitleTest, ActsOnTheFlagThatIsSet) {
  const PendingCase& c = GetParam();
  Handheld handheld;
  if (c.disc) {
    handheld.InsertDisc();
    handheld.PutFile(kUmdData, "ABCD-12345|");
  }
  // These globals outlive each test, so the five that are checked below are set here and no row
  // depends on the one before. ShotFolderBuilt starts at 1, so a 0 afterwards proves that the call
  // asked for the folder to be built again.
  std::strcpy(GameId, "OLD");
  std::strcpy(LaunchPath, "ms0:/ISO/loader.pbp");
  DiscIdPending = c.discPending;
  EbootIdPending = c.ebootPending;
  ShotFolderBuilt = 1;
  OnHandheld(handheld, [] { IdentifyPendingTitle(); });
  EXPECT_STREQ(GameId, c.gameId);
  EXPECT_STREQ(LaunchPath, c.launchPath);
  EXPECT_EQ(DiscIdPending, c.discPendingAfter);
  EXPECT_EQ(EbootIdPending, c.ebootPendingAfter);
  EXPECT_EQ(ShotFolderBuilt, c.folderBuiltAfter);
}

// A disc that was read replaces the identifier, empties the launch path, and clears both its flag
// and ShotFolderBuilt. A disc that is not there changes nothing and keeps the flag at 1, which is
// what makes the retry possible. OwnPbp has a disc inserted too, yet only the flag counts: the
// identifier is emptied, the disc is not read, and the launch path stays for the title hash to
// use.
INSTANTIATE_TEST_SUITE_P(
    Flags, IdentifyPendingTitleTest,
    ::testing::Values(
        PendingCase{"DiscRead", true, 1, 0, "ABCD12345", "", 0, 0, 0},
        // A loader's menu before it mounts the image: tried again next poll.
        PendingCase{"DiscNotMountedYet", false, 1, 0, "OLD", "ms0:/ISO/loader.pbp", 1, 0, 1},
        PendingCase{"OwnPbp", true, 0, 1, "", "ms0:/ISO/loader.pbp", 0, 0, 1},
        PendingCase{"NothingPending", true, 0, 0, "OLD", "ms0:/ISO/loader.pbp", 0, 0, 1}),
    [](const ::testing::TestParamInfo<PendingCase>& param) { return param.param.name; });

struct HashRun {
  int32_t result = -1;
  std::string id;
};

// The title hash of the file at kGame (none when file is empty).
HashRun HashOf(const std::string& file, uint32_t length = 12) {
  Handheld handheld;
  if (!file.empty()) handheld.PutFile(kGame, file);
  HashRun run;
  OnHandheld(handheld, [&] {
    // Filled with u up to a final terminator, so an output that was not touched reads back as
    // exactly fifteen u characters, the value the failure cases compare with.
    char out[16];
    std::memset(out, 'u', sizeof out);
    out[sizeof out - 1] = '\0';
    run.result = TitleHashId(kGame, out, length);
    run.id = out;
    ScratchGive(1);  // the block dies with this machine
  });
  return run;
}

// Builds a PBP whose 128-byte TITLE slot holds "abc", its terminator and then the tail. The value
// is set after PsfText has made the field, because the bytes wanted here lie behind the end of the
// text.
std::string TitleWithTail(const std::string& tail) {
  std::string value = std::string("abc\0", 4) + tail;
  PsfField title = PsfText("TITLE", "", 128);
  title.value = value;
  PbpSections sections;
  sections.paramSfo = BuildPsf({PsfInteger("BOOTABLE", 1), title});
  return BuildPbp(sections);
}

TEST(TitleHashIdTest, WorkedExample) {
  HashRun run = HashOf(SdkPbp("abc"));
  EXPECT_EQ(run.result, 128);
  EXPECT_EQ(run.id, kAbcId);
}

// All 128 stored bytes count, not just the text.
TEST(TitleHashIdTest, BytesAfterTheTextChangeTheIdentifier) {
  HashRun zeros = HashOf(TitleWithTail(""));
  HashRun tail = HashOf(TitleWithTail("junk"));
  HashRun again = HashOf(TitleWithTail("junk"));
  EXPECT_EQ(zeros.id, kAbcId);
  EXPECT_NE(tail.id, zeros.id);
  EXPECT_EQ(tail.id, again.id);
  EXPECT_EQ(tail.id.size(), 10u);
}

// The length counts the terminator: 5 leaves room for "PS52". The other tests pass 12, which is
// more than the ten characters of a whole identifier need. The result stays 128 either way, so it
// does not tell how much was written.
TEST(TitleHashIdTest, ShortOutputGetsLengthMinusOneCharacters) {
  HashRun run = HashOf(SdkPbp("abc"), 5);
  EXPECT_EQ(run.result, 128);
  EXPECT_EQ(run.id, "PS52");
}

struct NoHashCase {
  const char* name;
  // A function, so that the image is built when the test runs and not while the cases are being
  // registered. An empty string makes HashOf put no file at all.
  std::function<std::string()> file;
};

void PrintTo(const NoHashCase& c, std::ostream* out) {
  *out << c.name;
}

class TitleHashIdFailureTest : public ::testing::TestWithParam<NoHashCase> {};

TEST_P(TitleHashIdFailureTest, GivesNothingAndLeavesTheOutputAlone) {
  HashRun run = HashOf(GetParam().file());
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.id, std::string(15, 'u'));
}

// HeaderCutShort keeps 39 bytes, one less than the 40 that come before PARAM.SFO.
INSTANTIATE_TEST_SUITE_P(
    Files, TitleHashIdFailureTest,
    ::testing::Values(NoHashCase{"NoFile", [] { return std::string(); }},
                      NoHashCase{"HeaderCutShort", [] { return SdkPbp("abc").substr(0, 39); }},
                      NoHashCase{"NoTitleKey",
                                 [] {
                                   PbpSections sections;
                                   sections.paramSfo = BuildPsf({PsfText("CATEGORY", "MG")});
                                   return BuildPbp(sections);
                                 }},
                      NoHashCase{"IconBeforeParamSfo",
                                 [] {
                                   std::string pbp = SdkPbp("abc");
                                   // The word at 12 is where the icon starts, and so where
                                   // PARAM.SFO ends. With 8 there, the end lies before the start
                                   // at 40, and subtracting the two gives no usable size.
                                   PutWord(pbp, 12, 8);
                                   return pbp;
                                 }},
                      NoHashCase{"ParamSfoAboveTheLargestSize",
                                 [] {
                                   std::string pbp = SdkPbp("abc");
                                   // The end moves to 4117, which makes PARAM.SFO 4117 - 40 = 4077
                                   // bytes long by the header, more than is accepted. The file
                                   // itself does not grow.
                                   PutWord(pbp, 12, 40 + 4077);
                                   return pbp;
                                 }},
                      // A PBP cut inside its TITLE slot: one folder for every such file
                      // would be the hash of zeros.
                      NoHashCase{"CutInsideTheTitle", [] { return SdkPbp("abc").substr(0, 300); }}),
    [](const ::testing::TestParamInfo<NoHashCase>& param) { return param.param.name; });

// A TITLE slot of 8 bytes at the end of the file: what follows is no read's,
// and the identifier does not depend on what the work block held before.
TEST(TitleHashIdTest, ShortSlotAtTheEndHashesZerosNotStaleBytes) {
  PbpSections sections;
  sections.paramSfo = BuildPsf({PsfInteger("BOOTABLE", 1), PsfText("TITLE", "abc", 8)});
  Handheld handheld;
  handheld.PutFile(kGame, BuildPbp(sections));
  char id[16] = {};
  int32_t result = -1;
  OnHandheld(handheld, [&] {
    // The block is dirtied and given back before the hash takes its turn. The slot supplies only 8
    // bytes, so the other 120 of the 128 hashed must be zeros written by the hash itself; one
    // leftover 0xAA among them would give an identifier other than kAbcId.
    std::memset(ScratchTake(), 0xAA, kScratchBufferSize);
    ScratchGive(0);
    result = TitleHashId(kGame, id, 12);
  });
  EXPECT_EQ(result, 128);
  EXPECT_STREQ(id, kAbcId);
}

// While a metadata writer holds the shared block, the title hash works in a
// block of its own: the writer's bytes stay as they were and it still holds
// the block; the hash's block is given back.
TEST(TitleHashIdTest, NeverSharesTheBlockWithItsHolder) {
  Handheld handheld;
  handheld.PutFile(kGame, SdkPbp("abc"));
  // The body needs the machine, but the machine is built from a scenario that already contains the
  // body. The pointer closes the circle: it is set after construction and before RunUntil lets the
  // body run.
  sim::Machine* machine = nullptr;
  char id[16] = {};
  int32_t result = -1;
  bool writerBytesKept = false;
  int32_t heldAfter = 0;
  std::vector<uint64_t> before, after;
  AddDirectThread(handheld.scenario, [&] {
    uint8_t* writers = ScratchTake();
    std::memset(writers, 0x5A, kScratchBufferSize);
    // Taken while the writer already holds its block, so equal numbers before and after mean that
    // the hash gave back whatever it allocated for itself.
    before = PartitionBytes(*machine);
    result = TitleHashId(kGame, id, 12);
    after = PartitionBytes(*machine);
    heldAfter = ScratchHeld();
    std::vector<uint8_t> expected(kScratchBufferSize, 0x5A);
    // Compared before ScratchGive, while the block still belongs to this thread.
    writerBytesKept = std::memcmp(writers, expected.data(), kScratchBufferSize) == 0;
    ScratchGive(1);
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(1 * kSecond);
  EXPECT_EQ(result, 128);
  EXPECT_STREQ(id, kAbcId);
  EXPECT_TRUE(writerBytesKept);
  EXPECT_EQ(heldAfter, 1);
  EXPECT_EQ(after, before);
}

// With the block free, the hash takes it and leaves it allocated for its
// next user, not held.
TEST(TitleHashIdTest, LeavesTheFreeBlockAllocatedAndNotHeld) {
  Handheld handheld;
  handheld.PutFile(kGame, SdkPbp("abc"));
  uint8_t* block = nullptr;
  int32_t held = -1;
  OnHandheld(handheld, [&] {
    // Only the block matters here, so no output is asked for: null with a length of 0.
    TitleHashId(kGame, nullptr, 0);
    // Both values are read before ScratchGive(1), which is there because the global pointer would
    // otherwise outlive the machine whose memory it points into.
    block = ScratchBuffer;
    held = ScratchHeld();
    ScratchGive(1);
  });
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(held, 0);
}

TEST(TitleHashIdTest, NoMemoryNoIdentifier) {
  Handheld handheld;
  handheld.PutFile(kGame, SdkPbp("abc"));
  // Too little memory for a work block. The file is a good one, so the 0 comes from the failed
  // allocation, and id is left unset because only the result is checked.
  handheld.scenario.partitionSizes[2] = 1024;
  int32_t result = -1;
  OnHandheld(handheld, [&] {
    char id[16];
    result = TitleHashId(kGame, id, 12);
  });
  EXPECT_EQ(result, 0);
}

struct FolderCase {
  const char* name;
  int32_t appType;
  const char* gameId;
  const char* launchPath;
  const char* file;  // at kGame; null for none
  const char* folder;
};

void PrintTo(const FolderCase& c, std::ostream* out) {
  *out << c.name;
}

class FolderNameTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderNameTest, FirstRuleThatAppliesNamesTheFolder) {
  const FolderCase& c = GetParam();
  UseDefaultSettings();
  Handheld handheld;
  handheld.scenario.applicationType = c.appType;
  // A file text starting with S, such as "SDK", stands for the sample PBP titled "abc"; other
  // texts are written as they are. A new row with literal content must therefore not begin with
  // that letter.
  if (c.file) handheld.PutFile(kGame, c.file[0] == 'S' ? SdkPbp("abc") : std::string(c.file));
  std::strcpy(GameId, c.gameId);
  std::strcpy(LaunchPath, c.launchPath);
  int32_t built = -1;
  // The call both writes the path and creates the directory, and the test checks the two
  // separately.
  OnHandheld(handheld, [&] { built = PrepareShotFolder(ShotFolderPath); });
  EXPECT_EQ(built, 1);
  EXPECT_STREQ(ShotFolderPath, c.folder);
  EXPECT_TRUE(std::filesystem::is_directory(handheld.Host(c.folder)));
}

// The order the rows fix is: application type 0x100 gives XMB, then a disc identifier that is not
// empty, then the title hash of the launch path, and last Homebrew. DiscIdentifierBeforeTitleHash
// offers both an identifier and a readable PBP, so it fails if those two rules change places.
INSTANTIATE_TEST_SUITE_P(
    Rows, FolderNameTest,
    ::testing::Values(
        FolderCase{"SystemMenuEvenWithAnIdentifier", 0x100, "ABCD12345", "", nullptr,
                   "ms0:/PSP/SCREENSHOT/XMB"},
        FolderCase{"DiscIdentifier", 0x200, "ABCD12345", "", nullptr,
                   "ms0:/PSP/SCREENSHOT/ABCD12345"},
        FolderCase{"DiscIdentifierBeforeTitleHash", 0x200, "ABCD12345", kGame, "SDK",
                   "ms0:/PSP/SCREENSHOT/ABCD12345"},
        FolderCase{"TitleHash", 0x200, "", kGame, "SDK", "ms0:/PSP/SCREENSHOT/PS52D34C03"},
        FolderCase{"PopsTitleHash", 0x300, "", kGame, "SDK", "ms0:/PSP/SCREENSHOT/PS52D34C03"},
        FolderCase{"NoLaunchPath", 0x200, "", "", "SDK", "ms0:/PSP/SCREENSHOT/Homebrew"},
        FolderCase{"UnreadablePbp", 0x200, "", kGame, nullptr, "ms0:/PSP/SCREENSHOT/Homebrew"},
        FolderCase{"PbpWithoutTitle", 0x200, "", kGame, "not a PBP at all, forty bytes and more",
                   "ms0:/PSP/SCREENSHOT/Homebrew"}),
    [](const ::testing::TestParamInfo<FolderCase>& param) { return param.param.name; });

TEST(LaunchTitleHashIdTest, EmptyLaunchPathWritesNothing) {
  Handheld handheld;
  // The PBP is there and readable, so the 0 can only come from the empty launch path.
  handheld.PutFile(kGame, SdkPbp("abc"));
  LaunchPath[0] = '\0';
  char dest[16] = "untouched";
  int32_t result = -1;
  OnHandheld(handheld, [&] { result = LaunchTitleHashId(dest); });
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(dest, "untouched");
}

}  // namespace
}  // namespace capture_test
