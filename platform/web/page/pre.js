// Runs before the game's main(): the documents folder (progress, analytics, captures) is an
// IndexedDB file system, loaded before the game reads its progress; the resources are the
// preloaded /assets. The page (index.html) sets Module's canvas and hooks before this runs.
// The platform's name is the phone's: the game's "iPhone OS" and "Android" branches run there.
(function () {
  if (Module["arguments"]) return;
  const ua = typeof navigator === "undefined" ? "" : navigator.userAgent;
  const apple = /iPhone|iPad|iPod/.test(ua) || (/Macintosh/.test(ua) && navigator.maxTouchPoints > 1);
  const name = apple ? "iPhone OS" : /Android/.test(ua) ? "Android" : "";
  Module["arguments"] = ["--resources", "/assets", "--documents", "/documents"].concat(
    name ? ["--platform-name", name] : []);
})();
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
