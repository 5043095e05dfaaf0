// Drops on the page. Whatever is dropped where the editor does not take it (a file anywhere, a
// link or text outside the editing area) is taken here, so that the web view never replaces the
// page with it. Dropped files go to the native "open" when the editor is behind the page, and
// are read into new documents when it is not.

export function takeDrops(root, { native, openNative, readFiles }) {
  const hasFiles = (e) => !!e.dataTransfer && [...e.dataTransfer.types].includes("Files");
  root.addEventListener("dragover", (e) => {
    if (e.defaultPrevented) return; // the editor takes it
    e.preventDefault();
    if (e.dataTransfer && !hasFiles(e)) e.dataTransfer.dropEffect = "none";
  });
  // Files are taken before the editor sees them, wherever they land: they open as documents of
  // their own instead of being pasted into the text.
  root.addEventListener(
    "drop",
    (e) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      e.stopPropagation();
      if (!e.dataTransfer.files.length) return;
      if (native()) openNative();
      else readFiles(e.dataTransfer.files);
    },
    true,
  );
  root.addEventListener("drop", (e) => e.preventDefault());
}
