// The command's surface: every bad value stops it with one line naming the
// option and status 2; --help covers every option; the JSON report has its
// fields with their types.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <sstream>

#include "platform/pixel_formats.h"
#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

// A PNG whose image data ends after its first row: the header reads, the
// pixels do not.
std::string Chunk(const std::string& type, const std::string& data) {
  // A PNG chunk is four parts in a fixed order: length, type, data, CRC. The string is built in
  // that order, so the appends below can't be swapped.
  std::string chunk;
  // PNG stores its 32-bit numbers with the highest byte first, whatever the host's order. A length
  // of 13 goes out as 00 00 00 0D: the shifts run 24, 16, 8, 0 and the cast keeps the low byte of
  // each.
  const auto bigEndian = [&chunk](uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<char>(value >> shift));
  };
  // The length counts the data alone, without the type or the CRC.
  bigEndian(static_cast<uint32_t>(data.size()));
  // The CRC covers the type and the data together but not the length, so the two are joined once
  // here and serve both as output and as the CRC's input.
  const std::string body = type + data;
  chunk += body;
  bigEndian(static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return chunk;
}

// Both chunks carry a right length and CRC and the zlib stream is complete, so a reader gets
// through them and fails for want of pixels: 272 rows of 1441 bytes need 391952 bytes and the
// stream unpacks to 1441. There is no IEND chunk either.
std::string PngCutAfterOneRow() {
  // The length 13 has to be given: built from the bare literal, the string would end at its first
  // zero byte and be empty. Width 0x01E0 is 480, height 0x0110 is 272, then come 8 bits a channel
  // and colour type 2, which is RGB.
  const std::string header("\0\0\x01\xE0\0\0\x01\x10\x08\x02\0\0\0", 13);  // 480 x 272 RGB
  // Each PNG row starts with a filter byte, here 0 for no filter, followed by three bytes a pixel:
  // 1 + 480 * 3 = 1441.
  const std::string row(1 + 480 * 3, '\0');
  // compressBound gives the worst case, so compress can't run out of room. It takes the buffer's
  // size in packedSize and leaves the size used there, and the resize below cuts off the unused
  // tail, which would otherwise end up in the IDAT chunk.
  std::string packed(compressBound(row.size()), '\0');
  uLongf packedSize = packed.size();
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
           reinterpret_cast<const Bytef*>(row.data()), row.size());
  packed.resize(packedSize);
  return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", header) + Chunk("IDAT", packed);
}

// One row of kBadValues: a command line with something wrong in it and what the message has to
// say. It stays an aggregate, so a row may stop after the option and leave says null.
struct BadValue {
  // Becomes part of the test's name, so googletest needs it unique in the table and made of
  // letters, digits and underscores.
  const char* label;
  std::vector<std::string> args;
  const char* option;          // the option the message must name
  const char* says = nullptr;  // and, where set, in the command's own words
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadValue. With it a failing case shows its command line; without it, the raw bytes of the
// struct.
void PrintTo(const BadValue& bad, std::ostream* os) {
  for (const std::string& arg : bad.args) *os << arg << " ";
}

class BadOptionValue : public testing::TestWithParam<BadValue> {};

// Each row of the table runs in a new folder holding the same set of files, so a row can name
// whichever it needs. A new row that needs another file gets it here, before the command runs.
TEST_P(BadOptionValue, StopsWithOneLineNamingTheOptionAndStatusTwo) {
  const BadValue bad = GetParam();
  test_support::TempDir work;
  // The name ends in .png but the content has no PNG signature, so the extension can't be what
  // decides.
  test_support::WriteHostFile(work.path() / "garbage.png", "not a picture at all");
  test_support::WriteHostFile(work.path() / "short.raw", std::string(1000, '\0'));
  test_support::WriteHostFile(work.path() / "cut.png", PngCutAfterOneRow());
  test_support::WriteHostFile(work.path() / "a-file", "x");
  // A plain file on the stick, for the module path that would need it to be a folder
  // (ms0:/a-file/Vistrel-png.prx). The a-file beside the stick is for options that take a host
  // path, such as --ms.
  test_support::WriteHostFile(work.path() / "ms0" / "a-file", "x");
  std::filesystem::create_directories(work.path() / "ms0" / "PSP");
  std::filesystem::create_directories(work.path() / "disc" / "PSP_GAME");
  test_support::WriteHostFile(work.path() / "empty.png", "");
  // 512 * 272 pixels of 4 bytes are 557056 bytes, a whole frame, where short.raw has 1000. The
  // case that joins --frame with --no-frame uses it, so that the clash is what gets reported and
  // not the file.
  test_support::WriteHostFile(work.path() / "frame.raw", std::string(512 * 272 * 4, '\0'));

  const CommandResult result = RunSim(work.path(), bad.args);
  EXPECT_EQ(result.status, 2) << result.err;
  // A refusal goes to the error stream alone, so a script reading the output gets nothing from a
  // run that didn't happen.
  EXPECT_EQ(result.out, "");
  // This has to stop the test. On an empty message find gives npos and size() - 1 wraps to the
  // same value, so the one-line check below would pass with nothing printed.
  ASSERT_FALSE(result.err.empty());
  // The first line break is also the last character: that makes the message exactly one finished
  // line.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_NE(result.err.find(bad.option), std::string::npos) << result.err;
  const std::string pointer = "; see vistrel-sim --help\n";
  // The min keeps the start of the tail from wrapping below zero. A message shorter than the
  // pointer is compared whole and fails as a mismatch, where substr would otherwise throw.
  EXPECT_EQ(result.err.substr(result.err.size() - std::min(result.err.size(), pointer.size())),
            pointer);
  if (bad.says != nullptr) {
    EXPECT_NE(result.err.find(bad.says), std::string::npos) << result.err;
  }
}

// Many rows sit one step past a limit. 4294967296 is 2 to the 32nd, the first value that doesn't
// fit a 32-bit word; 29 February 2023 is a day past the month's end, as 2023 is no leap year; a
// stride of 1928 at 4 bytes a pixel takes 1928 * 272 * 4 = 2097664 bytes, 512 more than 2 MiB. The
// format's limit comes from kPixelFormatCount, so that row follows when a format is added.
const BadValue kBadValues[] = {
    {"ModelAboveRange", {"--model", "9"}, "--model"},
    {"ModelNotANumber", {"--model", "one"}, "--model"},
    {"FormatAboveRange", {"--format", std::to_string(kPixelFormatCount)}, "--format"},
    {"NegativeFormat", {"--format", "-1"}, "--format"},
    {"StrideBelowVisibleWidth", {"--stride", "479"}, "--stride"},
    {"StridePastVideoMemory", {"--format", "3", "--stride", "1928"}, "--stride"},
    {"UnknownApp", {"--app", "homebrew"}, "--app"},
    {"UnknownBoot", {"--boot", "usb"}, "--boot"},
    {"FirmwareOneMinorDigit", {"--firmware", "6.6"}, "--firmware"},
    {"FirmwareNotAVersion", {"--firmware", "six"}, "--firmware"},
    {"FirmwareThreeMinorDigits", {"--firmware", "6.605"}, "--firmware"},
    {"UnknownButton", {"--press", "NOTE+JUMP@1"}, "--press"},
    {"PressWithoutTime", {"--press", "NOTE"}, "--press"},
    {"PressBeforeBoot", {"--press", "NOTE@-1"}, "--press"},
    {"PressHeldNoTime", {"--press", "NOTE@1:0"}, "--press"},
    {"PressTimeNotANumber", {"--press", "NOTE@soon"}, "--press"},
    {"ModuleStartWithoutName", {"--start-module", "@1"}, "--start-module"},
    {"ModuleStartUnknownMode", {"--start-module", "game@1:user"}, "--start-module"},
    {"ModuleStartNegativeTime", {"--start-module", "game@-2"}, "--start-module"},
    {"ClockDayPastMonthEnd", {"--clock", "2023-02-29 10:00:00"}, "--clock"},
    {"ClockHourOutOfRange", {"--clock", "2024-01-05 24:00:00"}, "--clock"},
    {"ClockDateOnly", {"--clock", "2024-01-05"}, "--clock"},
    {"ClockEmpty", {"--clock", ""}, "--clock"},
    {"StampStartPastWordRange", {"--stamp-start", "4294967296"}, "--stamp-start"},
    {"NegativeStampStart", {"--stamp-start", "-1"}, "--stamp-start"},
    {"NegativeRunTime", {"--run-for", "-1"}, "--run-for"},
    {"RunTimeEmpty", {"--run-for", ""}, "--run-for"},
    {"NegativeGameThreads", {"--game-threads", "-1"}, "--game-threads"},
    {"UnknownGameDraw", {"--game-draw", "stripes"}, "--game-draw"},
    {"GamePriorityZero", {"--game-priority", "0"}, "--game-priority"},
    {"GamePriorityPastLowest", {"--game-priority", "128"}, "--game-priority"},
    {"PartitionSizeWithoutBytes", {"--partition-size", "2"}, "--partition-size"},
    {"PartitionSizeNotANumber", {"--partition-size", "2=big"}, "--partition-size"},
    {"PartitionIdZero", {"--partition-size", "0=4096"}, "--partition-size"},
    {"PartitionSizePastWordRange", {"--partition-size", "2=4294967296"}, "--partition-size"},
    {"MsFreeNotANumber", {"--ms-free", "lots"}, "--ms-free"},
    {"FrameMissing", {"--frame", "missing.png"}, "--frame"},
    {"FrameNotAPng", {"--frame", "garbage.png"}, "--frame"},
    {"FramePngCutShort", {"--frame", "cut.png"}, "--frame"},
    {"RawFrameOfWrongSize", {"--frame", "short.raw"}, "--frame"},
    {"DiscFolderMissing", {"--disc", "no-such-disc"}, "--disc"},
    {"DiscAtWithoutDisc", {"--disc-at", "1"}, "--disc-at"},
    {"DiscAtNotATime", {"--disc", ".", "--disc-at", "soon"}, "--disc-at"},
    {"DiscAtNegative", {"--disc", ".", "--disc-at", "-1"}, "--disc-at"},
    {"MemoryStickIsAFile", {"--ms", "a-file"}, "--ms"},
    {"InternalStorageNameEmpty", {"--ef", ""}, "--ef"},
    {"UnknownOption", {"--colour", "red"}, "--colour", "--colour: no such option"},
    {"StrayValue", {"--json", "red"}, "red", "red: not expected"},
    // Numbers are decimal on every option.
    {"ModelInHex", {"--model", "0x4"}, "--model"},
    {"ModelWithSign", {"--model", "+4"}, "--model"},
    {"FormatInHex", {"--format", "0x3"}, "--format"},
    {"StrideInHex", {"--stride", "0x200"}, "--stride"},
    {"GameThreadsInHex", {"--game-threads", "0x2"}, "--game-threads"},
    {"GameThreadsAboveRange", {"--game-threads", "65"}, "--game-threads"},
    {"StampStartInHex", {"--stamp-start", "0x10"}, "--stamp-start"},
    {"MsFreeInHex", {"--ms-free", "0x100"}, "--ms-free"},
    // Found before the run, not after it.
    {"DumpFrameFolderMissing", {"--dump-frame", "no-such-folder/frame.raw"}, "--dump-frame"},
    {"DumpFrameNameEmpty", {"--dump-frame", ""}, "--dump-frame"},
    {"DumpFrameIsAFolder", {"--dump-frame", "ms0"}, "--dump-frame"},
    {"ModulePathOnTheDisc", {"--module-path", "disc0:/Vistrel-png.prx"}, "--module-path"},
    {"ModulePathLeavesItsDevice", {"--module-path", "ms0:/../Vistrel-png.prx"}, "--module-path"},
    {"ModulePathWithoutDevice", {"--module-path", "seplugins/Vistrel-png.prx"}, "--module-path"},
    {"ModulePathUnknownDevice", {"--module-path", "host0:/Vistrel-png.prx"}, "--module-path"},
    {"ModulePathIsAFolder", {"--module-path", "ms0:/PSP"}, "--module-path"},
    {"ModulePathBelowAFile", {"--module-path", "ms0:/a-file/Vistrel-png.prx"}, "--module-path"},
    {"ModulePathOnNoInternalStorage", {"--module-path", "ef0:/Vistrel-png.prx"}, "--module-path"},
    {"ExtractWithoutPscm", {"--extract", "pictures"}, "--extract"},
    {"PscmFileMissing", {"--pscm", "missing.dat"}, "--pscm"},
    {"PscmFileNoContainer", {"--pscm", "a-file"}, "--pscm"},
    {"PscmFileIsAFolder", {"--pscm", "ms0"}, "--pscm", "a folder"},
    // Past a limit, a number of any length is too large, not "no number".
    {"RunTimeOfEightDigits", {"--run-for", "12345678"}, "--run-for", "later than 1000000 s"},
    {"PressTimeOfManyDigits",
     {"--press", "NOTE@99999999999999999999999"},
     "--press",
     "later than 1000000 s"},
    {"StampStartOfManyDigits",
     {"--stamp-start", "123456789012345678901234"},
     "--stamp-start",
     "larger than 4294967295"},
    {"MsFreeOfManyDigits",
     {"--ms-free", "123456789012345678901234"},
     "--ms-free",
     "larger than 18446744073709551615"},
    {"ModulePathOnAModelWithoutInternalStorage",
     {"--model", "1", "--module-path", "ef0:/Vistrel-png.prx"},
     "--module-path",
     "only the PSP go"},
    {"FrameFileEmpty", {"--frame", "empty.png"}, "--frame", "empty.png is empty"},
    {"FrameNotAPngBySignature", {"--frame", "garbage.png"}, "--frame", "not a PNG"},
    {"OptionGivenTwice", {"--model", "1", "--model", "2"}, "--model", "given 2 times"},
    {"FolderOptionGivenTwice", {"--ms", "ms0", "--ms", "ms0"}, "--ms", "given 2 times"},
    // Options that cannot mean anything together.
    {"FrameWithNoFrame", {"--frame", "frame.raw", "--no-frame"}, "--no-frame", "--frame"},
    {"PscmWithAPress", {"--pscm", "a-file", "--press", "NOTE@1"}, "--pscm", "--press"},
    {"PscmWithJson", {"--pscm", "a-file", "--json"}, "--pscm", "--json"},
    {"VerboseWithJson", {"--verbose", "--json"}, "--verbose", "--json"},
    {"GalleryVerbose", {"--gallery", "ms0", "--verbose"}, "--gallery", "--verbose"},
    {"GalleryWithAPress", {"--gallery", "ms0", "--press", "NOTE@1"}, "--gallery", "--press"},
    {"GalleryWithPscm", {"--gallery", "ms0", "--pscm", "a-file"}, "--pscm", "--gallery cannot"},
    {"OutWithoutGallery", {"--out", "page.html"}, "--out", "needs --gallery"},
    {"PressAtTheEndOfTheRun", {"--press", "NOTE@3", "--run-for", "3"}, "--press", "NOTE@3"},
    {"PressAfterTheRun",
     {"--press", "NOTE@1", "--press", "NOTE@5", "--run-for", "3"},
     "--press",
     "NOTE@5"},
    // A launched file the plugin would never read, or that is not there.
    {"LaunchFileWithoutModuleStart",
     {"--app", "game", "--launch-file", "ms0:/PSP/GAME/X/EBOOT.PBP"},
     "--launch-file",
     "--start-module"},
    {"LaunchFileAHostPath",
     {"--app", "game", "--launch-file", "./EBOOT.PBP", "--start-module", "X@0.5"},
     "--launch-file",
     "names no file the handheld has"},
    {"LaunchFileNotOnTheStick",
     {"--app", "game", "--launch-file", "ms0:/PSP/GAME/none/EBOOT.PBP", "--start-module", "X@0.5"},
     "--launch-file",
     "no such file"},
    {"LaunchFileOnAStickNotThere",
     {"--ms", "new", "--app", "game", "--launch-file", "ms0:/EBOOT.PBP", "--start-module", "X@0.5"},
     "--launch-file",
     "is not there"},
    {"LaunchFileInTheSystemMenu",
     {"--launch-file", "ms0:/PSP/GAME/X/EBOOT.PBP"},
     "--launch-file",
     "--app"},
    // The disc is read-only: a folder shared with the stick would be written.
    {"DiscIsTheStick", {"--disc", "ms0"}, "--disc", "same folder as --ms"},
    {"DiscIsAStickNotThereYet", {"--ms", "new", "--disc", "new"}, "--disc", "same folder as --ms"},
    {"DiscInsideTheStick", {"--disc", "ms0/PSP"}, "--disc", "lies inside --ms"},
    {"StickInsideTheDisc", {"--ms", "disc/stick", "--disc", "disc"}, "--disc", "holds --ms"},
    {"DiscIsThePspGosStorage",
     {"--model", "4", "--ef", "disc", "--disc", "disc"},
     "--disc",
     "same folder as --ef"},
};

// ValuesIn makes one test of each row, so a new row in the table needs no other change to be run.
INSTANTIATE_TEST_SUITE_P(EveryOption, BadOptionValue, testing::ValuesIn(kBadValues),
                         [](const testing::TestParamInfo<BadValue>& tested) {
                           // The label takes the place of the row's index in the test's name, so a
                           // filter on ModelAboveRange still finds its case after rows are added
                           // above it.
                           return std::string(tested.param.label);
                         });

// A refused folder is not made: the check comes before the stick is formatted.
TEST(DiscFolder, AStickRefusedInsideTheDiscIsNotMade) {
  // The disc's folder is made first, so the stick's place inside it is what there is to refuse.
  // The table has the same command line for its message; this test looks at what is left on the
  // host afterwards.
  test_support::TempDir work;
  std::filesystem::create_directories(work.path() / "disc");
  const CommandResult result = RunSim(work.path(), {"--ms", "disc/stick", "--disc", "disc"});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_FALSE(std::filesystem::exists(work.path() / "disc/stick"));
}

// Nor is a stick whose run is refused for its disc or its launched file.
TEST(RefusedRun, MakesNoStickFolder) {
  // Both command lines call the stick "new", which is why one path can be checked for all of them
  // in the loop. A case added here has to use that name too.
  const std::vector<std::string> cases[] = {
      {"--ms", "new", "--disc", "new"},
      {"--ms", "new", "--app", "game", "--launch-file", "ms0:/EBOOT.PBP", "--start-module", "X@1"},
  };
  for (const std::vector<std::string>& args : cases) {
    // A new folder for each case: a stick made by one can't be there when the next is checked.
    test_support::TempDir work;
    const CommandResult result = RunSim(work.path(), args);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_FALSE(std::filesystem::exists(work.path() / "new")) << result.err;
  }
}

// The message tells a missing picture from something that is no picture file.
TEST(FrameOption, SaysWhatTheGivenPathIs) {
  test_support::TempDir work;
  std::filesystem::create_directories(work.path() / "shots");
  // Each path fails for its own reason: shots is made above as a folder, /dev/null exists but is
  // no regular file, and missing.png is deliberately never written.
  const std::pair<const char*, const char*> cases[] = {
      {"shots", "is a folder"},
      {"/dev/null", "is a device or special file"},
      {"missing.png", "no such file"},
  };
  for (const auto& [frame, says] : cases) {
    SCOPED_TRACE(frame);
    const CommandResult result = RunSim(work.path(), {"--frame", frame});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
  }
}

TEST(Help, FitsAHundredColumns) {
  test_support::TempDir work;
  const CommandResult result = RunSim(work.path(), {"--help"});
  EXPECT_EQ(result.status, 0);
  std::istringstream lines(result.out);
  // getline drops the line break, so a line of exactly 100 passes. The size is in bytes, so a
  // character outside ASCII counts more than once.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
}

TEST(Help, NamesEveryOption) {
  test_support::TempDir work;
  const CommandResult result = RunSim(work.path(), {"--help"});
  EXPECT_EQ(result.status, 0);
  for (const char* option : {"--ms",
                             "--ef",
                             "--disc",
                             "--disc-at",
                             "--app",
                             "--boot",
                             "--launch-file",
                             "--model",
                             "--firmware",
                             "--module-path",
                             "--start-module",
                             "--frame",
                             "--format",
                             "--stride",
                             "--no-frame",
                             "--press",
                             "--clock",
                             "--stamp-start",
                             "--run-for",
                             "--dump-frame",
                             "--game-threads",
                             "--partition-size",
                             "--ms-free",
                             "--json",
                             "--quiet",
                             "--pscm",
                             "--extract",
                             "--game-draw",
                             "--game-priority",
                             "--verbose",
                             "--fail"}) {
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  }
  // Each option's line in the command's own words, limits stated.
  const auto lineOf = [&result](const std::string& option) {
    // The two blanks before and the one after pick the place where the option is listed and keep a
    // longer name from matching: "--disc " isn't found in "--disc-at".
    const size_t at = result.out.find("  " + option + " ");
    // An option that isn't listed gives an empty string, in which the checks below find nothing
    // and fail in the normal way; substr from npos would throw. On a last line without a line
    // break the count is too large, and substr cuts it to the end of the text.
    return at == std::string::npos ? std::string()
                                   : result.out.substr(at, result.out.find('\n', at) - at);
  };
  // CLI11's own words stay out of every line.
  for (const char* words : {"Needs:", "Excludes:"})
    EXPECT_EQ(result.out.find(words), std::string::npos) << words;
  EXPECT_NE(lineOf("--stride").find("3855"), std::string::npos) << lineOf("--stride");
  // The same bound that the table's cases meet as "later than 1000000 s", so the help and the
  // refusal have to change together.
  EXPECT_NE(lineOf("--run-for").find("1000000"), std::string::npos) << lineOf("--run-for");
  for (const char* exitCase :
       {"module file is", "disc image is damaged", "MIPS code faulted", "ran past its stack",
        "no quiet moment", "frame dump", "cannot go together"}) {
    EXPECT_NE(result.out.find(exitCase), std::string::npos) << exitCase;
  }
  // Enough to regenerate a noise frame: the marker, the seed and the mix.
  for (const char* part : {"0xFF000000 | (k & 0xFFFFFF)", "mix(s + c * 0x9E3779B9)",
                           "s = mix(mix(k) + r)", "z *= 0x85EBCA6B", "z *= 0xC2B2AE35"}) {
    EXPECT_NE(result.out.find(part), std::string::npos) << part;
  }
}

TEST(JsonReport, HoldsEveryFieldWithItsType) {
  test_support::TempDir work;
  // A run without options takes one shot, and the checks below count on that. The report is const,
  // so operator[] can't add an absent key as null: it needs the key to be there.
  const nlohmann::json report = RunSimJson(work.path(), {});
  ASSERT_TRUE(report["shots"].is_array());
  // Stops the test before shots[0] is read from an empty array.
  ASSERT_EQ(report["shots"].size(), 1u);
  const nlohmann::json& shot = report["shots"][0];
  // The JSON library keeps a parsed whole number as unsigned when it has no minus sign, so this
  // check also rules out negative values and fractions. The fields checked with is_number_integer
  // may be negative.
  EXPECT_TRUE(shot["t_us"].is_number_unsigned());
  EXPECT_TRUE(shot["path"].is_string());
  EXPECT_TRUE(shot["file"].is_string());
  EXPECT_TRUE(shot["bytes"].is_number_unsigned());
  EXPECT_TRUE(shot["freeze_us"].is_number_unsigned());
  EXPECT_TRUE(shot["freeze_virtual_us"].is_number_unsigned());
  EXPECT_TRUE(shot["frame_restored"].is_boolean());
  EXPECT_TRUE(shot["kept"].is_boolean());
  EXPECT_TRUE(shot["replaced"].is_boolean());
  EXPECT_TRUE(shot["draws_during_capture"].is_number_unsigned());
  EXPECT_TRUE(shot["folder"].is_string());
  // rfind with position 0 looks at the start alone, so this asks whether the path begins with the
  // folder. The added slash keeps a folder "A" from matching a path in "AB".
  EXPECT_EQ(shot["path"].get<std::string>().rfind(shot["folder"].get<std::string>() + "/", 0), 0u)
      << shot.dump();
  // The reported size is held against the real file on the host, so it can't be just the count the
  // capture meant to write. If the file isn't there, file_size throws and the test fails. The work
  // folder must still exist at this point.
  EXPECT_EQ(shot["bytes"].get<uint64_t>(),
            std::filesystem::file_size(shot["file"].get<std::string>()));

  EXPECT_TRUE(report["cache_clears"].is_number_unsigned());
  EXPECT_TRUE(report["pbp_threads"].is_number_integer());
  EXPECT_TRUE(report["unopened_shots"].is_array());
  ASSERT_TRUE(report["pbp_results"].is_array());
  // Checked before element 0 is read below.
  ASSERT_EQ(report["pbp_results"].size(), 1u);
  for (const char* text : {"path", "result", "source", "error"})
    EXPECT_TRUE(report["pbp_results"][0][text].is_string()) << text;
  EXPECT_TRUE(report["threads_left_suspended"].is_number_integer());
  ASSERT_TRUE(report["pscm"].is_array());
  ASSERT_EQ(report["pscm"].size(), 1u);
  const nlohmann::json& pscm = report["pscm"][0];
  EXPECT_TRUE(pscm["path"].is_string());
  EXPECT_TRUE(pscm["file"].is_string());
  for (const char* number : {"open_us", "close_us", "sfo_bytes", "icon0_bytes", "pic1_bytes"})
    EXPECT_TRUE(pscm[number].is_number_unsigned()) << number;
  EXPECT_TRUE(pscm["valid"].is_boolean());
  ASSERT_TRUE(report["partitions"].is_object());
  EXPECT_FALSE(report["partitions"].empty());
  for (const auto& [id, use] : report["partitions"].items()) {
    // JSON object keys are strings, so a partition's number has to be read back from its key. stoi
    // throws when the key doesn't start with a number; the cast drops the result, which isn't
    // needed.
    EXPECT_NO_THROW((void)std::stoi(id)) << id;
    EXPECT_TRUE(use["peak_bytes"].is_number_unsigned()) << id;
    EXPECT_TRUE(use["bytes_at_end"].is_number_unsigned()) << id;
  }

  ASSERT_TRUE(report["threads"].is_object());
  // Must come before the plugin's thread is looked up by name further down; on failure the dump
  // shows which names the report does have.
  ASSERT_TRUE(report["threads"].contains("Vistrel-png")) << report["threads"].dump();
  for (const auto& [name, thread] : report["threads"].items()) {
    EXPECT_TRUE(thread["stack_size"].is_number_integer()) << name;
    EXPECT_TRUE(thread["stack_peak_bytes"].is_number_unsigned()) << name;
  }
  EXPECT_EQ(report["threads"]["Vistrel-png"]["stack_size"], 4096);
  // The type checks above would accept a peak of 0; a thread that ran has used some of its stack,
  // so 0 would mean that nothing was measured.
  EXPECT_GT(report["threads"]["Vistrel-png"]["stack_peak_bytes"].get<uint64_t>(), 0u);

  const nlohmann::json& settings = report["settings"];
  for (const char* flag : {"CreatePic1", "PSPGoUseMS0", "XMBClearCache"}) {
    EXPECT_TRUE(settings[flag].is_boolean()) << flag;
  }
  EXPECT_TRUE(settings["ScreenshotKey"].is_number());
  EXPECT_TRUE(settings["KeyTimeout"].is_number());
  EXPECT_TRUE(settings["ScreenshotName"].is_string());
  EXPECT_TRUE(report["game_id"].is_string());
  EXPECT_TRUE(report["launch_path"].is_string());
}

// Text from the stick, and host paths, reach the terminal with their control
// characters escaped: in the shot's line and in the settings.
TEST(HumanReport, ShowsNoControlCharacterRaw) {
  test_support::TempDir work;
  // The name holds a real escape byte, the start of the terminal sequence that clears the screen.
  // The bracket after it is no hex digit, so it ends the \x1b escape in the literal.
  const std::string stick = "stick\x1b[2J";
  std::filesystem::create_directories(work.path() / stick / "PSP");
  const CommandResult shot = RunSim(work.path(), {"--ms", stick, "--verbose"});
  ASSERT_EQ(shot.status, 0) << shot.err;
  // The doubled backslash makes this the four visible characters \x1B, with upper-case hex digits,
  // in place of the single byte.
  EXPECT_NE(shot.out.find("stick\\x1B[2J/PSP/SCREENSHOT/XMB/"), std::string::npos) << shot.out;

  // Three kinds of byte: escape, bell and delete. Delete is 0x7F, above the printable characters,
  // so a check for codes below 0x20 alone would let it through.
  test_support::WriteHostFile(work.path() / "ms0/seplugins/Vistrel-png.ini",
                              "ScreenshotName = \"\x1b]0;x\x07\x7f.png\"\r\n");
  const CommandResult name = RunSim(work.path(), {"--verbose"});
  ASSERT_EQ(name.status, 0) << name.err;
  EXPECT_NE(name.out.find("ScreenshotName=\"\\x1B]0;x\\x07\\x7F.png\""), std::string::npos)
      << name.out;

  // The checks above find the escaped form in one place; this one makes sure that the raw byte
  // doesn't turn up anywhere else in either output.
  for (const std::string& out : {shot.out, name.out}) {
    for (char raw : {'\x1b', '\x07', '\x7f'}) EXPECT_EQ(out.find(raw), std::string::npos) << out;
  }
}

// Bytes that are no UTF-8 in a template still give one JSON object.
TEST(JsonReport, TemplateOfAnyBytesGivesOneObject) {
  test_support::TempDir work;
  // 0xFF and 0xFE can't occur in UTF-8 at all. JSON text has to be UTF-8, and the JSON library's
  // dump throws on such bytes unless it is told to replace them.
  test_support::WriteHostFile(work.path() / "ms0/seplugins/Vistrel-png.ini",
                              "ScreenshotName = \"\xff\xfe%seconds.png\"\r\n");
  std::filesystem::create_directories(work.path() / "ms0/PSP");
  const nlohmann::json report = RunSimJson(work.path(), {});
  ASSERT_TRUE(report.contains("settings"));
  // EF BF BD is U+FFFD, the replacement character, in UTF-8. Each of the two bad bytes becomes
  // one, and the rest of the template, with %seconds not filled in, stays as written.
  EXPECT_EQ(report["settings"]["ScreenshotName"], "\xef\xbf\xbd\xef\xbf\xbd%seconds.png");
}

TEST(HumanReport, FirstSaysWhereTheShotWent) {
  test_support::TempDir work;
  // The JSON run supplies the path and host file to look for, so the test doesn't repeat the
  // naming rule. It holds as long as both runs get the same --clock value, since the clock goes
  // into the shot's name.
  const nlohmann::json report = RunSimJson(work.path(), {"--clock", "2024-01-05 09:30:06"});
  ASSERT_EQ(report["shots"].size(), 1u);
  // The same shot again: on the same stick it would take the next free name.
  std::filesystem::remove_all(work.path() / "ms0");
  // Same work folder as the first run, so the host path in the report is valid for this one as
  // well.
  const CommandResult human = RunSim(work.path(), {"--clock", "2024-01-05 09:30:06", "--verbose"});
  ASSERT_EQ(human.status, 0) << human.err;
  // The first line without its line break; an output with no line break at all is taken whole.
  const std::string firstLine = human.out.substr(0, human.out.find('\n'));
  EXPECT_NE(firstLine.find(report["shots"][0]["path"].get<std::string>()), std::string::npos)
      << firstLine;
  // The host file comes in the shot's second line, which --verbose adds.
  const size_t second = human.out.find('\n') + 1;
  const std::string secondLine = human.out.substr(second, human.out.find('\n', second) - second);
  EXPECT_NE(secondLine.find(report["shots"][0]["file"].get<std::string>()), std::string::npos)
      << secondLine;
}

}  // namespace
}  // namespace desktop_test
