// The file types the page knows: each has the key of its label, the name endings that select
// it, and the ending suggested when a new document of that type is first saved.

export const LANGUAGES = [
  { key: "plain", endings: [".txt", ".text", ".log"], suggested: ".txt" },
  { key: "markdown", endings: [".md", ".markdown", ".mdown", ".mkd"], suggested: ".md" },
  { key: "rust", endings: [".rs"], suggested: ".rs" },
  { key: "javascript", endings: [".js", ".mjs", ".cjs", ".jsx"], suggested: ".js" },
  { key: "typescript", endings: [".ts", ".mts", ".cts", ".tsx"], suggested: ".ts" },
  { key: "html", endings: [".html", ".htm", ".xhtml"], suggested: ".html" },
  { key: "css", endings: [".css"], suggested: ".css" },
  { key: "python", endings: [".py", ".pyw", ".pyi"], suggested: ".py" },
  { key: "json", endings: [".json", ".jsonc", ".geojson", ".webmanifest"], suggested: ".json" },
  { key: "sql", endings: [".sql"], suggested: ".sql" },
  { key: "yaml", endings: [".yaml", ".yml"], suggested: ".yaml" },
  { key: "xml", endings: [".xml", ".svg", ".xsl", ".xslt", ".plist", ".ui"], suggested: ".xml" },
  { key: "go_lang", endings: [".go"], suggested: ".go" },
  { key: "java", endings: [".java"], suggested: ".java" },
  {
    key: "cpp",
    endings: [".cpp", ".cc", ".cxx", ".c++", ".hpp", ".hh", ".hxx", ".h", ".c", ".ino"],
    suggested: ".cpp",
  },
];

const BY_KEY = new Map(LANGUAGES.map((l) => [l.key, l]));

export function isLanguage(key) {
  return BY_KEY.has(key);
}

// The type of a file, from the ending of its name; plain text when none matches.
export function languageForName(name) {
  const lower = String(name).toLowerCase();
  let best = null;
  for (const lang of LANGUAGES) {
    for (const ending of lang.endings) {
      if (lower.endsWith(ending) && (!best || ending.length > best.length)) best = { key: lang.key, length: ending.length };
    }
  }
  return best ? best.key : "plain";
}

// The name offered when a document is saved for the first time: its own name, with the
// ending of its type when it has none, made safe as a single file name.
export function suggestedFileName(name, lang, fallback) {
  let base = String(name).replace(/[/\\\u0000]/g, "-").trim();
  if (!base || base === "." || base === "..") base = fallback;
  if (!/\.[^.\s]+$/.test(base)) {
    const entry = BY_KEY.get(lang);
    if (entry && entry.key !== "plain") base += entry.suggested;
  }
  return base;
}

// "notes.md" with the word for "copy" gives "notes copy.md".
export function copyName(name, word) {
  const dot = name.lastIndexOf(".");
  if (dot > 0) return `${name.slice(0, dot)} ${word}${name.slice(dot)}`;
  return `${name} ${word}`;
}
