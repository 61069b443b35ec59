// The SDL backend's font on systems with fontconfig: the installed DejaVu Sans Mono.
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/sdl/text.hpp"

namespace platform::sdl {

namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The text font's family. Text must look the same on every desktop, so the family is named
// rather than left to whatever "monospace" resolves to.
constexpr const char* FONT_FAMILY = "DejaVu Sans Mono";

// The file of the best match for a fontconfig pattern, and whether one of the match's family
// names is `family` (fontconfig always matches something, if only a stand-in).
std::string match_font(const char* pattern_text, const char* family, bool& family_found) {
    family_found = false;
    const Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text)));
    if (!pattern) {
        return {};
    }
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
        return {};
    }
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0) {
            family_found = true;
        }
    }
    return reinterpret_cast<const char*>(file);
}

// The file of the text font: FONT_FAMILY, or fontconfig's monospace face when that family is
// not installed (said once on standard error, with the file used instead).
std::string find_family_file() {
    bool found = false;
    std::string file = match_font(FONT_FAMILY, FONT_FAMILY, found);
    if (found) {
        return file;
    }
    file = match_font("monospace", FONT_FAMILY, found);
    if (!file.empty()) {
        std::fprintf(stderr, "DrawText: font family \"%s\" is not installed; using \"%s\"\n",
                     FONT_FAMILY, file.c_str());
    }
    return file;
}

}  // namespace

std::string find_font_file() {
    std::string file;
    if (FcInit() == FcTrue) {
        file = find_family_file();
    }
    if (file.empty()) {
        std::fprintf(stderr, "DrawText: no font found through fontconfig; text is not drawn\n");
    }
    return file;
}

}  // namespace platform::sdl
