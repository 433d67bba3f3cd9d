// The command line, read with CLI11; values CLI11 cannot check alone go
// through option_values.
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <set>

#include "buttons.h"
#include "fault_options.h"
#include "gallery.h"
#include "help_format.h"
#include "module_choice.h"
#include "option_checks.h"
#include "option_error.h"
#include "pixel_format.h"
#include "platform/display.h"
#include "platform/pixel_formats.h"
#include "platform/system.h"
#include "pscm_tool.h"
#include "settings_words.h"

namespace vistrel_sim {
namespace {

// Declares the command's options, reads the command line into Options, and decides whether the run
// goes on or ends with an exit status. Paths and flags go straight into Options, while numbers,
// times and words with a fixed set of choices wait as text in RawOptions. After the parse come the
// checks for repeats and for modes that stand alone; only a scenario run then has its values
// converted and its combinations checked. Each mistake ends as one line on the error stream and
// status 2. The help text is built from the same limits and tables that the checks use.
constexpr int32_t kBootFromMs = 0x40;  // boot source: the Memory Stick
// Goes through ParseFirmware like a value the user typed, so it must keep the X.YY form.
constexpr const char* kDefaultFirmware = "6.60";
constexpr const char* kDefaultModulePath = "ms0:/seplugins/Vistrel-png.prx";
// Used when no --press is given, and parsed by ParsePress as typed text is. The help text of
// --press repeats this value by hand, so change both together.
constexpr const char* kDefaultPress = "NOTE@1";
// Added to the end of the last press when --run-for is absent, so that work the press sets off has
// time to finish.
constexpr uint64_t kRunAfterLastPressUs = 2 * sim::kMicrosPerSecond;
constexpr int32_t kMaxModel = 8;
// The frame must fit the handheld's video memory.
constexpr int32_t MaxBufferWidth(int bytesPerWord) {
  // The division rounds down to whole pixels. With 2 MiB and 272 rows, two bytes a pixel allow
  // 3855 and four bytes allow 1927.
  return static_cast<int32_t>(sim::kVideoMemoryBytes / (kDisplayHeight * bytesPerWord));
}
// The wider of the two limits. --stride is first held to this one, and CheckValues compares again
// once the pixel format is known.
constexpr int32_t kMaxBufferWidth16 = MaxBufferWidth(2);
constexpr int kMaxGameThreads = 64;
constexpr int32_t kHighestPriority = 1;  // priority numbers: 1 runs first
constexpr int32_t kLowestPriority = 127;

// What the command line held, before the values are checked.
struct RawOptions {
  // The starting words must be keys of the lookup tables below: CheckValues looks them up with
  // at(), which throws on an unknown key, and a default does not pass through the option's own
  // check.
  std::string app = "xmb", boot = "ms", firmware = kDefaultFirmware, gameDraw = "flat";
  std::vector<std::string> moduleStarts, presses, partitionSizes, faults;
  // Empty means not given, but CheckValues asks the parser's count instead of testing for
  // emptiness. An empty value that was typed is therefore still parsed, and refused.
  std::string clock, stampStart, runFor, msFree, discAt, powerOff;
  std::string cpu = "host";
  // Left empty so that without the option the engine already set in Options stays in force.
  std::string mipsEngine;
  std::string kernel = "strict";
  // Numbers are read as text: every option takes decimal digits alone.
  std::string model, format, stride, gameThreads, gamePriority;
};

// Each table serves twice: its keys are the words the option accepts, and CheckValues maps the
// accepted word to its value. A new choice needs an entry here and a mention in the option's type
// name and help text.
const std::map<std::string, int32_t> kAppTypes = {
    {"xmb", kAppSystemMenu}, {"game", kAppGame}, {"pops", kAppPops}};
const std::map<std::string, bool> kCpus = {{"host", false}, {"mips", true}};
const std::map<std::string, sim::MipsEngine> kMipsEngines = {
    {"interpreter", sim::MipsEngine::Interpreter}, {"unicorn", sim::MipsEngine::Unicorn}};
const std::map<std::string, sim::KernelRules> kKernels = {
    {"strict", sim::KernelRules::Strict},
    {"lenient", sim::KernelRules::Lenient},
    {"three-partitions", sim::KernelRules::ThreePartitions}};
const std::map<std::string, int32_t> kBootSources = {{"umd", kBootFromUmd}, {"ms", kBootFromMs}};
const std::map<std::string, sim::GameDraw> kGameDraws = {{"flat", sim::GameDraw::Flat},
                                                         {"noise", sim::GameDraw::Noise},
                                                         {"picture", sim::GameDraw::Picture}};

const char* kFooter = R"(
Report: one line per shot in the order of the triggers (its time, the path it
took, how long the game was held in virtual time, the frames the game lost,
the file, its bytes, and kept or why not; a failed shot starts with FAILED),
the polls that saw the combination and took no shot (alike ones in a row as
one line), each PBPThread that wrote no PSCM.DAT and why, the settings file's
lines the plugin did not take, and after more than one capture a summary.
--verbose adds each shot's host file and other figures, each PSCM.DAT
written, cache clears, PBPThread starts, partition use, the stacks (with
--cpu mips each handheld thread's instructions and stack), the settings in
effect, and the disc identifier and launched file the plugin knew at the end.
With --json, one object: shots (one per capture, in order: t_us the trigger's
virtual time, path the device path, file the host path, bytes, freeze_us host
microseconds the application was held still, freeze_virtual_us the same in
virtual time, frame_restored, kept, replaced, draws_during_capture, folder),
unopened_shots (captures whose file did not open: t_us, path, error),
cache_clears, pbp_threads, pbp_results (one per PBPThread: path, result,
source, error), pscm (one per PSCM.DAT the plugin wrote: path, file, open_us,
close_us, sfo_bytes, icon0_bytes, pic1_bytes, valid), partitions
{"ID": {peak_bytes, bytes_at_end}}, threads_left_suspended,
threads {"NAME": {stack_size, stack_peak_bytes}},
)";

// The part of the footer built at run time is wrapped to this width; the literal parts are broken
// by hand.
constexpr size_t kFooterWidth = 78;

// Words joined into lines of at most width columns, each ended by a line feed.
std::string WrapText(const std::string& text, size_t width) {
  // lineStart is the offset where the current line begins, so wrapped.size() - lineStart is its
  // length so far.
  std::string wrapped;
  size_t lineStart = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // The 1 is the joining space. At width 10, "aaaa bbbb" is 9 long and "cccc" would make 14, so
    // it opens a new line. The first condition is false on an empty line: a word longer than the
    // width goes there whole, with no blank line before it.
    if (wrapped.size() > lineStart && wrapped.size() - lineStart + 1 + word.size() > width) {
      wrapped += "\n";
      lineStart = wrapped.size();
    } else if (wrapped.size() > lineStart) {
      wrapped += " ";
    }
    wrapped += word;
    // Steps over the space. After the last word this passes the end of the text and stops the
    // loop.
    at = end + 1;
  }
  return wrapped + "\n";
}

// The settings' keys come from the plugin's own table.
std::string SettingsFieldsText() {
  // Wrapped at run time because the length of the key list depends on the plugin's table.
  return WrapText("settings {KEY: value, one per key of the settings file: " + SettingKeys() +
                      "}, game_id and launch_path (the plugin's disc identifier and launched "
                      "file at the end, empty for none), settings_lines_not_taken (one per line "
                      "of the settings file the plugin did not take: line, past_255_bytes, "
                      "text, reason, key, used), timeout_from_start (null, or t_us and "
                      "key_timeout_us of the first poll KeyTimeout held back before any shot) "
                      "and run_end {how: quiet, stalled (only the game's drawing could run), "
                      "grace_over or powered_off; open_files [{path, thread}]; starved_threads, "
                      "the plugin's threads that wanted the processor}.",
                  kFooterWidth);
}

const char* kFooterPictures = R"(
Pictures: default_icon0.png, default_pic1.png and xmb_pic1.png from beside
this command are copied beside the module on the stick when it has none.

Noise frames (--game-draw noise): the game threads number their draws
k = 1, 2, 3, ... over all of them. In row r (0 to 271) of frame k, pixel 0 is
0xFF000000 | (k & 0xFFFFFF) in format 3 and k & 0xFFFF in formats 0 to 2;
pixel c (1 to 479) is mix(s + c * 0x9E3779B9), where s = mix(mix(k) + r) and
mix(z) is z ^= z >> 16; z *= 0x85EBCA6B; z ^= z >> 13; z *= 0xC2B2AE35;
z ^= z >> 16 (MurmurHash3's finalizer), all in unsigned 32-bit arithmetic;
format 3 takes the word whole, formats 0 to 2 its low 16 bits.

)";

// The footer's middle: the longest time comes from the parser's own limit.
std::string NumbersText() {
  // The line feeds inside the literals are placed by hand, so a longer limit or an added word can
  // push a line past the width of the rest.
  return "Numbers are decimal digits on every option (no sign, no 0x; only a kernel\n"
         "code in --fail open@ is hex, as the report prints it); times are\n"
         "seconds of virtual time from 0 to " +
         std::to_string(kMaxSeconds) +
         " with at most six decimals. An option\n"
         "that takes one value is given once. On a terminal, a run that takes more than\n"
         "2 s shows its progress on standard error (not with --quiet).\n"
         "\nFaults (--fail NAME@VALUE, repeatable, each NAME once; counts from 1):\n" +
         FaultOptionList();
}

const char* kFooterEnd = R"(
Exit status: 0 after the run; 1 when the run failed: the module file is
missing or not a module, a disc image is damaged or shorter than its volume,
the module's MIPS code faulted, a thread ran past its stack or held the
processor 5 s without a kernel call, the run found no quiet moment to end, or
the frame dump cannot be written; 2 for a bad option value or options that
cannot go together. With --pscm: 0, 1 when a picture cannot be written, 2 for
a file that is missing, damaged, not a regular file or over 2 MB. With
--gallery: 0, 1 when the page cannot be written or the stick's PSP/SCREENSHOT
cannot be read, 2 for a stick folder without PSP/SCREENSHOT, a page in a
folder that does not exist or a page name taken by anything but a regular
file.

Examples (the README and doc/ say what each does, and what to make first: disc
folders, disc images and PBP files come from scripts/make-title.py):
  vistrel-sim
  vistrel-sim --pscm ms0/PSP/SCREENSHOT/XMB/PSCM.DAT --extract xmb-pictures
  vistrel-sim --app game --boot umd --disc game.cso --press NOTE@2 --json
  vistrel-sim --app game --launch-file ms0:/PSP/GAME/SKYRACER/EBOOT.PBP --start-module SkyRacer@0.5
  vistrel-sim --format 0 --stride 480 --press NOTE@1:1 --dump-frame frame.raw --json
  vistrel-sim --gallery ms0 --out shots.html
)";

// Each add_option keeps a reference to its variable and writes to it during the parse, so o and
// raw must live until the parse is done. capture_default_str copies the variable's present value
// into the help, so defaults have to be set before this is called.
void AddSystemOptions(CLI::App& app, Options& o, RawOptions& raw) {
  app.add_option("--ms", o.ms, "host folder serving ms0: (created formatted if missing)")
      ->type_name("DIR")
      ->capture_default_str();
  app.add_option("--ef", o.ef,
                 "host folder serving ef0: on the PSP go, model 4 (created formatted if missing)")
      ->type_name("DIR")
      ->capture_default_str();
  // Stays unset when the option is absent; CheckValues relies on that to refuse --disc-at without
  // a disc.
  app.add_option("--disc", o.disc,
                 "host folder, ISO 9660 image (.iso) or CSO image (.cso) serving disc0:, read-only "
                 "(default: no disc)")
      ->type_name("DIR|FILE");
  app.add_option("--disc-at", raw.discAt,
                 "virtual time from which the disc is in the drive (default 0); nothing on disc0: "
                 "opens before")
      ->type_name("SECONDS");
  // IsMember takes the keys of the table and stops other words during the parse. Its description
  // is emptied because the type name already lists the choices in the help.
  app.add_option("--app", raw.app, "application type: xmb 0x100, game 0x200, pops 0x300")
      ->type_name("xmb|game|pops")
      ->check(CLI::IsMember(kAppTypes).description(""))
      ->capture_default_str();
  app.add_option("--boot", raw.boot, "boot source: umd 0x20, ms 0x40")
      ->type_name("umd|ms")
      ->check(CLI::IsMember(kBootSources).description(""))
      ->capture_default_str();
  app.add_option("--launch-file", o.launchFile,
                 "device path of the launched file, with --app game or pops (default: none)")
      ->type_name("PATH");
  // raw.model is empty until the option is given, so the default shown comes from Options.
  // default_str sets only the help text; the value itself is left alone.
  app.add_option("--model", raw.model, "hardware model, 0 to 8, 4 being the PSP go")
      ->type_name("N")
      ->default_str(std::to_string(o.model));
  app.add_option("--firmware", raw.firmware, "firmware version")
      ->type_name("X.YY")
      ->capture_default_str();
  // The default shown is the same constant that ParseCommandLine puts into Options, so the two
  // agree only while both use it.
  app.add_option("--module-path", o.modulePath, "device path the module is started from")
      ->type_name("PATH")
      ->default_str(kDefaultModulePath);
  app.add_option("--module-file", o.moduleFile,
                 "the module file to run: the host build, or the handheld's with --cpu mips "
                 "(default: the build's)")
      ->type_name("FILE");
  app.add_option("--cpu", raw.cpu,
                 "host: the module built for the host; mips: the handheld's module file, its "
                 "MIPS code run instruction by instruction")
      ->type_name("host|mips")
      ->check(CLI::IsMember(kCpus).description(""))
      ->capture_default_str();
  // The default is worked out from the simulator's own constant, since raw.mipsEngine is empty and
  // has nothing to capture.
  app.add_option("--mips-engine", raw.mipsEngine,
                 "with --cpu mips, what runs the MIPS code: interpreter, ours; unicorn, "
                 "Unicorn's core, the reference it is checked against (the same run, slower)")
      ->type_name("interpreter|unicorn")
      ->check(CLI::IsMember(kMipsEngines).description(""))
      ->default_str(sim::kDefaultMipsEngine == sim::MipsEngine::Unicorn ? "unicorn"
                                                                        : "interpreter");
  app.add_option("--kernel", raw.kernel,
                 "what the kernel refuses: strict, a thread created outside priorities 8 to 119, "
                 "partitions 7, 9, 10, 11 and, to user mode, 1, 4 and 8 (8 is 2's memory); "
                 "lenient, kernel threads may take 1 to 126, partitions 8 to 11 their own "
                 "memory; three-partitions, as lenient but partitions 1, 2 and 5 alone")
      ->type_name("strict|lenient|three-partitions")
      ->check(CLI::IsMember(kKernels).description(""))
      ->capture_default_str();
  // Kept as text in a vector; the name, time and mode of each entry are taken apart later by
  // ParseModuleStart.
  app.add_option("--start-module", raw.moduleStarts,
                 "a module the system starts at that virtual time, user-mode unless :kernel "
                 "(repeatable)")
      ->type_name("NAME@SECONDS[:kernel]");
}

// "0 565, 1 5551, ...": every format by number and name.
std::string FormatList() {
  // Built from the format table, whose index is the format number, so a format added there shows
  // up in the help without a change here.
  std::string list;
  for (int32_t format = 0; format < kPixelFormatCount; ++format) {
    if (format > 0) list += ", ";
    list += std::to_string(format) + " " + kPixelFormats[format].name;
  }
  return list;
}

void AddFrameOptions(CLI::App& app, Options& o, RawOptions& raw) {
  app.add_option("--frame", o.frameFile,
                 "picture shown: a PNG (quantised into the format) or a .raw file of buffer "
                 "width x 272 little-endian pixel words (default: the built-in test picture)")
      ->type_name("FILE");
  app.add_option("--format", raw.format, "pixel format: " + FormatList())
      ->type_name("N")
      ->default_str(std::to_string(o.pixelFormat));
  // Both limits in the text come from MaxBufferWidth, the function the checks use, so the help
  // cannot drift from what is accepted.
  app.add_option("--stride", raw.stride,
                 "buffer width in pixels, from " + std::to_string(kDisplayWidth) + " to " +
                     std::to_string(kMaxBufferWidth16) + " in formats 0 to 2 and " +
                     std::to_string(MaxBufferWidth(4)) +
                     " in format 3: the frame fits 2 MiB of video memory")
      ->type_name("N")
      ->default_str(std::to_string(o.bufferWidth));
  app.add_flag("--no-frame", o.noFrame,
               "the display shows nothing (null frame address); not with --frame");
  // CheckDumpFile looks at this path before the run, though the file is written after it.
  app.add_option("--dump-frame", o.dumpFrame,
                 "after the run, write the frame area (buffer width x 272 little-endian pixel "
                 "words) to FILE")
      ->type_name("FILE");
}

void AddRunOptions(CLI::App& app, Options& o, RawOptions& raw) {
  app.add_option("--press", raw.presses,
                 "buttons joined by + held from that virtual time for HOLD seconds (default "
                 "0.1); repeatable; default NOTE@1. Names, any case: " +
                     ButtonNameList())
      ->type_name("BUTTONS@SECONDS[:HOLD]");
  app.add_option("--clock", raw.clock, "local time at boot (default: the host's local time)")
      ->type_name("\"YYYY-MM-DD HH:MM:SS\"");
  app.add_option("--stamp-start", raw.stampStart,
                 "controller time stamp at boot (microseconds, wraps at 2^32)")
      ->type_name("N")
      ->default_str("0");
  // The default named in the text is kRunAfterLastPressUs written out by hand; a change there has
  // to be made here too.
  app.add_option("--run-for", raw.runFor,
                 "virtual time to run, at most " + std::to_string(kMaxSeconds) +
                     " (default: 2 s after the last press ends); every press starts before it")
      ->type_name("SECONDS");
  // Its time replaces the length of the run, which is why CheckPowerOff refuses it together with
  // --run-for.
  app.add_option("--power-off", raw.powerOff,
                 "switch the handheld off at that virtual time: the run ends there, every thread "
                 "stopped where it is, the stick keeping what its file system wrote; not with "
                 "--run-for")
      ->type_name("SECONDS");
  // The 64 in the text is kMaxGameThreads written out, and the 127 of --game-priority is
  // kLowestPriority; CheckNumbers enforces the constants, not the text.
  app.add_option("--game-threads", raw.gameThreads,
                 "the title starts N (0 to 64) user-mode threads drawing every vertical blank")
      ->type_name("N")
      ->default_str(std::to_string(o.gameThreads));
  app.add_option("--game-draw", raw.gameDraw,
                 "what each game thread draws at every vertical blank: flat, one colour per "
                 "frame; noise, numbered frames of noise (see below); or picture, the picture "
                 "shown at boot again, a still scene")
      ->type_name("flat|noise|picture")
      ->check(CLI::IsMember(kGameDraws).description(""))
      ->capture_default_str();
  app.add_option("--game-priority", raw.gamePriority,
                 "priority of the game threads, 1 to 127 (1 runs first; the watcher has 16)")
      ->type_name("N")
      ->default_str(std::to_string(o.gamePriority));
  // Each entry is read by ParsePartitionSize, which allows ids 1 to 11 and sizes that fit in 32
  // bits.
  app.add_option("--partition-size", raw.partitionSizes,
                 "a partition's size, replacing the model's (ID 1 to 11; repeatable; ignored "
                 "for one with no memory of its own on the model and --kernel)")
      ->type_name("ID=BYTES");
  // Each name may come once, with different names side by side; CheckFaultsOnce holds to that
  // before any fault is applied.
  app.add_option("--fail", raw.faults,
                 "make the handheld fail on purpose: alloc, write, read, open, thread, peeks or "
                 "until (see below); repeatable")
      ->type_name("NAME@VALUE");
  app.add_option("--ms-free", raw.msFree, "free bytes on the Memory Stick (default: no limit)")
      ->type_name("BYTES");
  app.add_flag("--json", o.json, "print the report as one JSON object");
  app.add_flag("--verbose", o.verbose,
               "the text report gives every figure: each shot's host file and times, the "
               "metadata written, partitions, stacks, settings");
  app.add_flag("--quiet", o.quiet,
               "no progress line on standard error (shown on a terminal when a run takes more "
               "than 2 s)");
}

void AddPscmOptions(CLI::App& app, Options& o) {
  // Giving this option makes ParseCommandLine skip the scenario's value and combination checks
  // altogether, so the scenario fields of Options are not ready for a run afterwards.
  app.add_option(kPscmOption, o.pscmFile,
                 "look inside a PSCM.DAT (header, sections, PSF entries) instead of running the "
                 "scenario; no scenario option goes with it")
      ->type_name("FILE");
  // Checked by the command itself: CLI11 would add its own words to the line.
  app.add_option("--extract", o.extractDir,
                 "with --pscm: write its ICON0 and PIC1 into DIR as ICON0.PNG and PIC1.PNG")
      ->type_name("DIR");
}

void AddGalleryOptions(CLI::App& app, Options& o) {
  // Set before the option is bound, so that a value on the command line replaces it and an absent
  // option leaves it.
  o.galleryPage = kDefaultGalleryFile;
  // Checked by the command itself, as --pscm and --extract are.
  app.add_option(kGalleryOption, o.galleryDir,
                 "write one HTML page of the screenshots on the stick in DIR (the host folder "
                 "of ms0: or ef0:, or a Memory Stick mounted on this computer), each folder "
                 "under its title's name and icon, instead of running the scenario; no scenario "
                 "option goes with it")
      ->type_name("DIR");
  app.add_option(kGalleryOutOption, o.galleryPage,
                 "with --gallery: the page to write (default gallery.html here)")
      ->type_name("FILE");
  app.add_flag(kSelfContainedOption, o.gallerySelfContained,
               "with --gallery: put the full pictures inside the page too, one file to move "
               "or mail (by default each opens from the stick, relative to the page)");
}

// The latest end need not belong to the latest start: a press at 1 s held for 5 s ends at 6 s,
// after one at 3 s held for 0.1 s. An empty list gives 0, but CheckValues has put in the default
// press by then.
uint64_t LastPressEndUs(const std::vector<PressOption>& presses) {
  uint64_t end = 0;
  for (const PressOption& p : presses) end = std::max(end, p.atUs + p.holdUs);
  return end;
}

// The options that take a plain number in a range.
void CheckNumbers(const CLI::App& app, const RawOptions& raw, Options& o) {
  // An option that was not given keeps the default in Options. The count is asked because its raw
  // text is empty, which ParseInRange would refuse as no number.
  if (app.count("--model") > 0) o.model = ParseInRange("--model", raw.model, 0, kMaxModel);
  if (app.count("--format") > 0)
    o.pixelFormat = ParseInRange("--format", raw.format, 0, kPixelFormatCount - 1);
  // Only the limit that suits every format's numbers can be used here in one step; the lower bound
  // is the display's own width, so a row always holds the visible picture.
  if (app.count("--stride") > 0)
    o.bufferWidth = ParseInRange("--stride", raw.stride, kDisplayWidth, kMaxBufferWidth16);
  if (app.count("--game-threads") > 0)
    o.gameThreads = ParseInRange("--game-threads", raw.gameThreads, 0, kMaxGameThreads);
  if (app.count("--game-priority") > 0) {
    o.gamePriority =
        ParseInRange("--game-priority", raw.gamePriority, kHighestPriority, kLowestPriority);
  }
}

// The power-off ends the run: a press must start before it.
void CheckPowerOff(const CLI::App& app, const RawOptions& raw, Options& o) {
  // Refused even when both times are equal, since each would set the length of the run.
  if (app.count("--run-for") > 0)
    throw OptionError("--power-off", "ends the run itself: give --run-for or --power-off");
  o.powerOffUs = ParseSeconds("--power-off", raw.powerOff);
  if (o.powerOffUs == 0) throw OptionError("--power-off", "must come after boot (above 0)");
  // Overwrites the length that CheckValues worked out from the presses, so this has to run after
  // that step.
  o.runForUs = o.powerOffUs;
}

// The frame dump is written after the run: a place it cannot go is found
// before the run starts, not after it.
void CheckDumpFile(const std::filesystem::path& file) {
  const std::string option = "--dump-frame";
  // An empty name is caught first: is_directory would say no, its folder would become ".", and the
  // checks below would let it pass.
  if (file.empty()) throw OptionError(option, "the file name is empty");
  std::error_code error;
  // The overload with an error code returns false for a path that does not exist instead of
  // throwing. A file yet to be created therefore passes.
  if (std::filesystem::is_directory(file, error))
    throw OptionError(option, file.string() + " is a folder");
  // A bare name such as "frame.raw" has an empty parent path, which is no directory; "." stands
  // for the current folder instead.
  const std::filesystem::path folder =
      file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(folder, error))
    throw OptionError(option, "no such folder: " + folder.string());
}

// The handheld's module file runs on its processor alone: said before the
// run, not as a loader's complaint about an ELF class.
void CheckModuleFile(const CLI::App& app, Options& o) {
  // Derived from the module file as it stands, which is the one beside the command unless
  // --module-file replaced it. o.mipsCpu must already be set, so CheckValues converts --cpu before
  // calling this.
  const std::filesystem::path handheld = HandheldModuleFile(o.moduleFile);
  const bool given = app.count("--module-file") > 0;
  if (o.mipsCpu) {
    // A file named by the user is kept as it is; only the default host build is swapped for the
    // handheld's.
    if (!given) o.moduleFile = handheld;
    return;
  }
  // Only a file the user named is examined, so the default host build is not opened here.
  if (given && IsHandheldElf(o.moduleFile)) {
    throw OptionError("--module-file", o.moduleFile.string() +
                                           " is the handheld's module file: add --cpu mips to "
                                           "run it");
  }
  // Reached only when running on the host: the host build runs, while the handheld's file is
  // remembered apart from it.
  o.stickModule = handheld;
}

// A second value of one fault would overwrite the first unseen.
void CheckFaultsOnce(const std::vector<std::string>& faults) {
  std::set<std::string> names;
  for (const std::string& f : faults) {
    // Without an @ find gives npos and the whole text counts as the name, so a malformed entry
    // gets through to ApplyFaultOption.
    const std::string name = f.substr(0, f.find('@'));
    // insert reports false for a name already in the set: "alloc@1" followed by "alloc@2" stops at
    // the second.
    if (!names.insert(name).second)
      throw OptionError("--fail", name + " given twice; give each fault once");
  }
}

void CheckValues(const CLI::App& app, const RawOptions& raw, Options& o) {
  // The order of the steps matters. The pixel format has to be known before the width is compared
  // with its limit, the processor before the module file is chosen, and the presses before the
  // length of the run is worked out. The first mistake throws and leaves o partly filled.
  CheckNumbers(app, raw, o);
  // at() finds its key: the word is either one that IsMember accepted or the default in
  // RawOptions.
  o.applicationType = kAppTypes.at(raw.app);
  o.mipsCpu = kCpus.at(raw.cpu);
  if (!raw.mipsEngine.empty()) o.mipsEngine = kMipsEngines.at(raw.mipsEngine);
  o.kernelRules = kKernels.at(raw.kernel);
  CheckModuleFile(app, o);
  o.bootFrom = kBootSources.at(raw.boot);
  o.gameDraw = kGameDraws.at(raw.gameDraw);
  o.firmwareVersion = ParseFirmware(raw.firmware);
  for (const std::string& s : raw.moduleStarts) o.moduleStarts.push_back(ParseModuleStart(s));
  for (const std::string& p : raw.presses) o.presses.push_back(ParsePress(p));
  // Checks the whole list before the first fault is applied to o.faults.
  CheckFaultsOnce(raw.faults);
  for (const std::string& f : raw.faults) ApplyFaultOption(f, o.faults);
  // Only an empty list gets the default; one press given by the user replaces it. It must be in
  // place before the run length is computed from the presses.
  if (o.presses.empty()) o.presses.push_back(ParsePress(kDefaultPress));
  for (const std::string& p : raw.partitionSizes) {
    const auto [id, bytes] = ParsePartitionSize(p);
    // An id given twice keeps its last size.
    o.partitionSizes[id] = bytes;
  }
  if (app.count("--clock") > 0) o.clock = ParseClock(raw.clock);
  if (app.count("--stamp-start") > 0) {
    // The limit of UINT32_MAX makes the narrowing cast lossless.
    o.stampStart =
        static_cast<uint32_t>(ParseUnsigned("--stamp-start", raw.stampStart, UINT32_MAX));
  }
  if (app.count("--disc-at") > 0) {
    // The missing disc is reported before the time is read, so a bad time without a disc gets this
    // message.
    if (!o.disc) throw OptionError("--disc-at", "needs a --disc");
    o.discAtUs = ParseSeconds("--disc-at", raw.discAt);
  }
  if (app.count("--ms-free") > 0)
    o.msFreeBytes = ParseUnsigned("--ms-free", raw.msFree, UINT64_MAX);
  // With neither presses nor --run-for, the default press starts at 1 s and lasts 0.1 s, and two
  // more seconds give 3100000 microseconds.
  o.runForUs = app.count("--run-for") == 0 ? LastPressEndUs(o.presses) + kRunAfterLastPressUs
                                           : ParseSeconds("--run-for", raw.runFor);
  if (app.count("--power-off") > 0) CheckPowerOff(app, raw, o);
  // The second, exact limit. A stride of 2048 passes CheckNumbers, whose bound is 3855, but in
  // format 3 the limit is 1927 and it is refused here.
  const int32_t maxWidth = MaxBufferWidth(BytesPerWord(o.pixelFormat));
  if (o.bufferWidth > maxWidth) {
    throw OptionError("--stride", std::to_string(o.bufferWidth) + " is above " +
                                      std::to_string(maxWidth) + " for format " +
                                      std::to_string(o.pixelFormat));
  }
  if (o.modulePath.empty()) throw OptionError("--module-path", "must not be empty");
  if (o.dumpFrame) CheckDumpFile(*o.dumpFrame);
}

// The host build of the module, which the build puts beside the command.
std::filesystem::path BuiltModuleFile(const char* argv0) {
  std::error_code error;
  // On Linux this link leads to the running program wherever it was started from. If it cannot be
  // read, argv[0] is used; a bare command name there has no folder, so the module is then looked
  // for in the current one.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) self = argv0;
  return self.parent_path() / kHostModuleFileName;
}

// CLI11 may say more than one line; the command's errors are one line each.
std::string OneLine(std::string text) {
  // Inner line feeds become spaces, and the spaces left at the end are dropped so that the hint
  // added after the message follows it directly: "a\nb\n" becomes "a b".
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// CLI11 says "The following argument was not expected"; this names it as
// what it most likely is.
std::string NotExpected(const std::vector<std::string>& extras) {
  if (extras.empty()) return "an argument was not expected";
  const std::string& first = extras.front();
  // rfind with position 0 can match only at the start, so this asks whether the argument begins
  // with a dash.
  if (first.rfind('-', 0) == 0) return first + ": no such option";
  return first + ": not expected; every value follows its option";
}

}  // namespace

// Returns no value when the run should go on, 0 after printing the help or version to out, and
// kExitBadOption after one line on err. Options is filled in place and may be half changed when a
// status is returned, so it should be used only when there is none.
std::optional<int> ParseCommandLine(int argc, char** argv, Options& options, std::ostream& out,
                                    std::ostream& err) {
  CLI::App app(
      "Boots the simulated handheld with the Vistrel-png plugin, plays a scenario "
      "and reports the shots.",
      "vistrel-sim");
  // A repeated option is let through to CheckRepeats, which refuses it in our words.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Must outlive the parse, as the options added below hold references to its members.
  RawOptions raw;
  // The defaults come before the Add functions, so that the parse overwrites them and not the
  // other way round.
  options.modulePath = kDefaultModulePath;
  options.moduleFile = BuiltModuleFile(argc > 0 ? argv[0] : "");
  app.set_version_flag("--version", std::string("vistrel-sim ") + VISTREL_VERSION,
                       "print the version of the module and its release archive");
  // Taken before the parse, so the pictures are still looked for beside the command when
  // --module-file points somewhere else.
  options.picturesDir = options.moduleFile.parent_path();
  AddSystemOptions(app, options, raw);
  AddFrameOptions(app, options, raw);
  AddRunOptions(app, options, raw);
  AddPscmOptions(app, options);
  AddGalleryOptions(app, options);
  // The fixed texts alternate with those built at run time, and the order here is the order on
  // screen.
  app.footer(kFooter + SettingsFieldsText() + kFooterPictures + NumbersText() + kFooterEnd);
  app.formatter(std::make_shared<HelpFormatter>());
  try {
    // Help, version and leftover arguments also arrive as exceptions. All three types derive from
    // ParseError, so their handlers must stay ahead of its handler or it would take them and
    // report a mistake.
    app.parse(argc, argv);
    // Needs the finished parse, since it looks at what was given. It comes before the value
    // checks, so a repeated option is reported as such and not by its last value.
    CheckRepeats(app);
    CheckModesAlone(app);
    // Looking into a PSCM.DAT or writing the gallery runs no scenario, so its values are neither
    // converted nor checked.
    if (!options.pscmFile && !options.galleryDir) {
      CheckValues(app, raw, options);
      CheckCombinations(app, raw.presses, options);
    }
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::ExtrasError&) {
    // remaining() holds the arguments the parser could not place; only the first of them is named
    // in the message.
    err << "vistrel-sim: " << NotExpected(app.remaining()) << kSeeHelp << "\n";
    return kExitBadOption;
  } catch (const CLI::CallForVersion& e) {
    // For this exception what() carries the version text itself, not an error.
    out << e.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    // The message comes from CLI11 and may span lines, so it is flattened first.
    err << "vistrel-sim: " << OneLine(e.what()) << kSeeHelp << "\n";
    return kExitBadOption;
  } catch (const OptionError& e) {
    // The message already begins with the option's name, put there by OptionError's constructor.
    err << "vistrel-sim: " << e.what() << kSeeHelp << "\n";
    return kExitBadOption;
  }
  return std::nullopt;
}

}  // namespace vistrel_sim
