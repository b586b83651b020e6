// Runs before the game's main(): the documents folder (progress, analytics, captures) is an
// IndexedDB file system, loaded before the game reads its progress; the resources are the
// preloaded /assets. The page (index.html) sets Module's canvas and hooks before this runs.
Module["arguments"] = Module["arguments"] || ["--resources", "/assets", "--documents", "/documents"];
Module["preRun"] = Module["preRun"] || [];
Module["preRun"].push(function () {
  FS.mkdirTree("/documents");
  FS.mount(IDBFS, {}, "/documents");
  addRunDependency("tiltmaze-documents");
  FS.syncfs(true, function (err) {
    if (err) console.warn("tiltmaze: saved progress could not be read from IndexedDB:", err);
    removeRunDependency("tiltmaze-documents");
  });
});
