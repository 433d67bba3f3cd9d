// The files the plugin keeps in a screenshot folder besides the shots
// themselves, named once for the writers and for the check of the file-name
// template.
#pragma once

// The folder's metadata for the system menu's photo browser.
constexpr const char* kPscmDatName = "PSCM.DAT";
// Added to a shot's name while its PNG is written, until it is whole.
constexpr const char* kShotTemporarySuffix = ".tmp";
