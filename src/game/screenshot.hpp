// Screenshots: a frame's pixels saved as a PNG under the data directory's "screenshots", named
// for the local time they were taken, never over an earlier one.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "platform/types.hpp"

namespace larch {

// "larch-YYYY-MM-DD_HH-MM-SS.png" for the first of a second, then "...-2.png", "...-3.png".
std::string screenshot_name(const std::tm& local_time, int number);

struct SavedScreenshot {
    std::string path;   // where it is, or where it was to go
    std::string error;  // empty when saved
};

// The name a screenshot is written under before it gets its own: its temporary names are
// ".larch-screenshot.tmp-PID-N" in the screenshots directory.
inline constexpr std::string_view SCREENSHOT_TEMP_NAME = ".larch-screenshot";

// Saves an image of LoadImageFromScreen (alpha is dropped: the window is opaque) in directory,
// made when missing, under the first free name for `now`. The file is written under a
// temporary name and appears whole; an existing file is never replaced. The temporary files of
// games killed while saving are removed first.
SavedScreenshot save_screenshot(const std::string& directory, const Image& image, std::time_t now);

}  // namespace larch
