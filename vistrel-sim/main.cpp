// vistrel-sim: boots the simulated handheld with the plugin, plays the
// scenario the options describe, and reports the shots.
#include <unistd.h>

#include <iostream>

#include "frame_file.h"
#include "gallery.h"
#include "option_error.h"
#include "options.h"
#include "progress.h"
#include "pscm_tool.h"
#include "report.h"
#include "run.h"
#include "scenario_builder.h"

namespace {

// Reads the command line and then takes one of three paths: the gallery page, the PSCM tool, or a
// simulated run through Run. The run's report goes to standard output, while its notes, progress
// and errors go to standard error, so a JSON report can be piped on unmixed. Exceptions from the
// run are turned into a message and an exit code in main.
constexpr int kExitRunFailed = 1;

int Run(const vistrel_sim::Options& options) {
  sim::Scenario scenario = vistrel_sim::BuildScenario(options);
  // Progress is shown only when standard error is a terminal, so a log file does not fill with it.
  vistrel_sim::Progress progress(std::cerr, !options.quiet && isatty(STDERR_FILENO) == 1,
                                 options.runForUs);
  const vistrel_sim::RunReport report =
      vistrel_sim::RunScenario(std::move(scenario), options.moduleFile, options.stickModule,
                               options.picturesDir, options.runForUs, &progress);
  for (const std::string& note : report.notes) std::cerr << "vistrel-sim: note: " << note << "\n";
  if (options.json) {
    // Text from the stick need not be UTF-8: such bytes become U+FFFD.
    std::cout << vistrel_sim::ReportJson(report).dump(-1, ' ', false,
                                                      nlohmann::json::error_handler_t::replace)
              << "\n";
  } else {
    vistrel_sim::PrintReport(report, options.verbose, std::cout);
  }
  // A frame that cannot be written only marks the run as failed; the checks below still report
  // what they find.
  int status = 0;
  if (options.dumpFrame &&
      !vistrel_sim::WriteFrameWords(*options.dumpFrame, report.frameWords, options.pixelFormat)) {
    std::cerr << "vistrel-sim: cannot write " << options.dumpFrame->string() << "\n";
    status = kExitRunFailed;
  }
  if (report.fault) {
    std::cerr << "vistrel-sim: " << *report.fault << "\n";
    // Returns at once: after a fault, the message about a missing quiet moment would add nothing.
    return kExitRunFailed;
  }
  if (!report.endedQuietly) {
    std::cerr << "vistrel-sim: the run found no quiet moment to end"
              << (report.stalled ? " (nothing but the game's drawing could run)" : "")
              << vistrel_sim::StillOpenText(report) << "\n";
    status = kExitRunFailed;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  vistrel_sim::Options options;
  // A status that is present ends the program, even when it is 0; only an empty result means that
  // options is ready to use.
  if (const std::optional<int> status =
          vistrel_sim::ParseCommandLine(argc, argv, options, std::cout, std::cerr)) {
    return *status;
  }
  if (options.galleryDir) {
    vistrel_sim::GalleryRequest request;
    request.stick = *options.galleryDir;
    request.page = options.galleryPage;
    request.selfContained = options.gallerySelfContained;
    request.quiet = options.quiet;
    request.progress = !options.quiet && isatty(STDERR_FILENO) == 1;
    return vistrel_sim::RunGallery(request, std::cout, std::cerr);
  }
  if (options.pscmFile)
    return vistrel_sim::RunPscmTool(*options.pscmFile, options.extractDir, std::cout, std::cerr);
  try {
    return Run(options);
  } catch (const sim::ModuleLoadError& e) {
    std::cerr << "vistrel-sim: " << e.what() << "\n";
    return kExitRunFailed;
  } catch (const vistrel_sim::OptionError& e) {
    // Run can still reject an option after parsing has passed; this gets the hint about help and
    // its own exit code.
    std::cerr << "vistrel-sim: " << e.what() << vistrel_sim::kSeeHelp << "\n";
    return vistrel_sim::kExitBadOption;
  } catch (const std::exception& e) {
    // Handlers are tried in order, so this general one has to stay last or it would take
    // exceptions derived from it away from the handlers above.
    std::cerr << "vistrel-sim: " << e.what() << "\n";
    return kExitRunFailed;
  }
}
