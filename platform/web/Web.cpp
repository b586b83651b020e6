// The browser side of files: the documents folder is an IndexedDB file system that the page
// mounts and loads before the game starts (page/pre.js); here it is written back after each
// change, and captures go out as downloads. On the desktop these do nothing.
#include "quarrow_platform/web/Web.hpp"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

namespace platform::web {

void filesChanged() {
#if defined(__EMSCRIPTEN__)
  // Writes back whatever changed; a second call while one is running is folded into it.
  EM_ASM({
    if (Module.tiltmazeSyncing) {
      Module.tiltmazeSyncAgain = true;
      return;
    }
    const sync = function() {
      Module.tiltmazeSyncing = true;
      FS.syncfs(
          false, function(err) {
            Module.tiltmazeSyncing = false;
            if (err) console.warn("tiltmaze: progress not kept in IndexedDB:", err);
            if (Module.tiltmazeSyncAgain) {
              Module.tiltmazeSyncAgain = false;
              sync();
            } else if (Module.onFilesSynced) {
              Module.onFilesSynced();
            }
          });
    };
    sync();
  });
#endif
}

void offerDownload(const std::filesystem::path& path) {
#if defined(__EMSCRIPTEN__)
  const std::string name = path.string();
  EM_ASM(
      {
        const file = UTF8ToString($0);
        const bytes = FS.readFile(file);
        const url = URL.createObjectURL(new Blob([bytes], {
          type:
            "image/png"
        }));
        const a = document.createElement("a");
        a.href = url;
        a.download = file.substring(file.lastIndexOf("/") + 1);
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(
            function() { URL.revokeObjectURL(url); }, 10000);
        if (Module.onDownload) Module.onDownload(a.download, bytes.length);
      },
      name.c_str());
#else
  (void)path;
#endif
}

}  // namespace platform::web
