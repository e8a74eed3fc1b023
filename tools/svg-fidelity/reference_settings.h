// The settings the corpus's reference pictures were drawn with, given to the
// renderer workers through the environment they inherit: the corpus's own
// fonts, and English as the user's language (which `systemLanguage` tests).
#pragma once

#include <string>

namespace fidelity {

// Writes `configFile`, a fontconfig file that knows only the corpus's fonts/
// folder, with the generic families mapped as the reference renderer maps
// them, and a font cache folder next to it. Answers false, with `error` set,
// when it cannot.
bool writeCorpusFontConfig(const std::string& corpusDir, const std::string& configFile, std::string& error);

// Writes the font file, points FONTCONFIG_FILE at it and sets LANGUAGE to
// English, for the renderer workers started after this call. Answers false,
// with `error` set, when the corpus has no fonts/ folder or the file cannot
// be written.
bool useReferenceSettings(const std::string& corpusDir, const std::string& configFile, std::string& error);

}  // namespace fidelity
