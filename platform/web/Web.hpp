// What the browser needs told that a desktop does not: files written into the documents
// folder are copied to the page's IndexedDB, and a screen capture is handed to the player
// as a download. Both do nothing off the web, so callers need no test of their own.
#pragma once

#include <filesystem>

namespace platform::web {

// A file under the documents folder changed: keep it across a reload of the page.
void filesChanged();

// Offers the file to the player as a download (the capture key's PNG).
void offerDownload(const std::filesystem::path& path);

}  // namespace platform::web
