// vistrel-sim --pscm --extract: a PSCM.DAT's icon and background written out
// as files, each made new beside its name and put in its place whole.
#pragma once

#include <filesystem>
#include <ostream>

#include "pscm_file.h"

namespace vistrel_sim {

constexpr const char* kExtractOption = "--extract";

// Writes ICON0.PNG and PIC1.PNG into dir (made when missing); gives 0, or 1
// with one line on err when a picture cannot be written or its name is taken
// by anything but a regular file.
int ExtractPictures(const PscmContents& contents, const std::filesystem::path& dir,
                    std::ostream& out, std::ostream& err);

}  // namespace vistrel_sim
