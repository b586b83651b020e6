// Font names and text measuring, below the display tree (which measures its texts
// with them) and the renderer (which draws them in the same fonts). Font files are
// opened with SDL2_ttf, which needs no video device.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The font names every platform knows.
inline constexpr std::string_view kSystemFont = "native.systemFont";
inline constexpr std::string_view kSystemFontBold = "native.systemFontBold";

namespace fonts {
// The TrueType file for a font name: the system fonts are DejaVu Sans and DejaVu
// Sans Bold; another name is tried as a file (resource directory, then a few
// names games use for fonts this system lacks: "Marker Felt" is Comic Neue Bold,
// "Helvetica" DejaVu Sans; then the system's font folders, with ".ttf" added when
// missing); anything else falls back to DejaVu Sans with one console line per name.
std::string resolve(std::string_view name);
struct TextSize {
  double width = 0, height = 0;
};
// The size of a line of text in content units (the font's pixel size = `size`).
TextSize measure(std::string_view font, double size, std::string_view text);
}  // namespace fonts

}  // namespace platform
