// What a title's files hold, read back by the tests as a viewer reads them:
// PBP sections, PSF texts, and the folder a title's hash names.
#pragma once

#include <string>

namespace desktop_test {

// PBP section 0 (PARAM.SFO) to 7 (DATA.PSAR), from the header's offsets.
std::string PbpSection(const std::string& pbp, int index);

// A text entry of a PSF up to its zero, by the header's and the index's
// offsets; empty when the key is not there.
std::string ReadPsfText(const std::string& psf, const std::string& key);

// "PS" and the SHA-1 of the title's 128-byte slot (the text, then zeros),
// its first four bytes read little-endian: an independent digest.
std::string TitleHashFolder(const std::string& title);

}  // namespace desktop_test
