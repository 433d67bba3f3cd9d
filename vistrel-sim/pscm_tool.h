// vistrel-sim --pscm: a look inside a PSCM.DAT for people, and its pictures
// written out as PNG files.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>

namespace vistrel_sim {

constexpr const char* kPscmOption = "--pscm";

// Prints the file's header, sections and PSF entries; with extractDir, writes
// its ICON0 and PIC1 there. Reads at most the gallery's bound of a PSCM.DAT.
// Gives the exit status: 2 (with one line on err) when the file is missing,
// not a regular file, too large, unreadable or damaged; 1 when a picture
// cannot be written or memory runs out.
int RunPscmTool(const std::filesystem::path& file,
                const std::optional<std::filesystem::path>& extractDir, std::ostream& out,
                std::ostream& err);

}  // namespace vistrel_sim
