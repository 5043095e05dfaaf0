// The outline of a document: the headings of a Markdown text, the items of a Rust file, and the
// top-level functions and types of the other programming languages. It reads line by line, so
// it runs as a generator that a caller can spread over several frames; its value is a list of
// {level, text, line, kind} (line from 1, level from 1).

export const OUTLINE_LIMIT = 5000;

export function* outline(lines, lang, yieldEvery = 1000) {
  switch (lang) {
    case "markdown":
      return yield* markdownOutline(lines, yieldEvery);
    case "rust":
      return yield* braceOutline(lines, RUST, yieldEvery);
    case "javascript":
    case "typescript":
      return yield* braceOutline(lines, SCRIPT, yieldEvery);
    case "go_lang":
      return yield* braceOutline(lines, GO, yieldEvery);
    case "java":
      return yield* braceOutline(lines, JAVA, yieldEvery);
    case "cpp":
      return yield* braceOutline(lines, CPP, yieldEvery);
    case "python":
      return yield* pythonOutline(lines, yieldEvery);
    default:
      return [];
  }
}

const ATX = /^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const SETEXT = /^ {0,3}(=+|-+)[ \t]*$/;
const THEMATIC = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;

function* markdownOutline(lines, yieldEvery) {
  const items = [];
  let fence = null;
  let paragraph = null; // the previous line, when it can be a setext heading's text
  let number = 0;
  let frontMatter = false;
  for (const line of lines) {
    number++;
    if (number % yieldEvery === 0) yield;
    if (number === 1 && line === "---") {
      frontMatter = true;
      continue;
    }
    if (frontMatter) {
      if (line === "---" || line === "...") frontMatter = false;
      continue;
    }
    const fenceMatch = FENCE.exec(line);
    if (fence) {
      if (fenceMatch && fenceMatch[1][0] === fence[0] && fenceMatch[1].length >= fence.length && !line.slice(fenceMatch[0].length).trim()) fence = null;
      paragraph = null;
      continue;
    }
    if (fenceMatch) {
      fence = fenceMatch[1];
      paragraph = null;
      continue;
    }
    const atx = ATX.exec(line);
    if (atx) {
      items.push({ level: atx[1].length, text: inlineText(atx[2] || ""), line: number, kind: "heading" });
      paragraph = null;
    } else if (paragraph && SETEXT.test(line)) {
      const level = line.trim()[0] === "=" ? 1 : 2;
      items.push({ level, text: inlineText(paragraph.text), line: paragraph.line, kind: "heading" });
      paragraph = null;
    } else if (line.trim() && !/^ {4}|^\t/.test(line) && !/^ {0,3}([-*+]|\d+[.)]|>)(\s|$)/.test(line) && !THEMATIC.test(line)) {
      paragraph = paragraph ? paragraph : { text: line.trim(), line: number };
    } else {
      paragraph = null;
    }
    if (items.length >= OUTLINE_LIMIT) break;
  }
  return items.filter((item) => item.text);
}

// The visible text of a heading: emphasis, code and link markup removed.
function inlineText(text) {
  return text
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/(\*\*|__)(.+?)\1/g, "$2")
    .replace(/(\*|_)(.+?)\1/g, "$2")
    .replace(/`([^`]*)`/g, "$1")
    .trim();
}

// Languages whose blocks are braces: the items are found at the start of a line, and their
// nesting is the brace depth outside comments, strings and characters.
const RUST = {
  lineComment: "//",
  raw: true,
  patterns: [
    [/^\s*(?:pub(?:\s*\([^)]*\))?\s+)?(?:(?:const|async|unsafe|default|extern(?:\s+"[^"]*")?)\s+)*fn\s+([A-Za-z_][\w]*)/, "function"],
    [/^\s*(?:pub(?:\s*\([^)]*\))?\s+)?(struct|enum|trait|union|mod|type)\s+([A-Za-z_][\w]*)/, "type"],
    [/^\s*(?:pub(?:\s*\([^)]*\))?\s+)?(?:unsafe\s+)?impl\b\s*(?:<[^{]*?>)?\s*([^{;]+?)\s*(?:where\b.*)?\{?\s*$/, "impl"],
    [/^\s*macro_rules!\s*([A-Za-z_][\w]*)/, "macro"],
    [/^\s*(?:pub(?:\s*\([^)]*\))?\s+)?(const|static)\s+(?:mut\s+)?([A-Z_][\w]*)\s*:/, "constant"],
  ],
  name(match, kind) {
    if (kind === "type") return `${match[1]} ${match[2]}`;
    if (kind === "impl") return `impl ${match[1]}`;
    if (kind === "macro") return `${match[1]}!`;
    if (kind === "constant") return match[2];
    return match[1];
  },
};

const SCRIPT = {
  lineComment: "//",
  template: true,
  patterns: [
    [/^\s*(?:export\s+)?(?:default\s+)?(?:async\s+)?function\s*\*?\s*([A-Za-z_$][\w$]*)/, "function"],
    [/^\s*(?:export\s+)?(?:default\s+)?(?:abstract\s+)?class\s+([A-Za-z_$][\w$]*)/, "type"],
    [/^\s*(?:export\s+)?(?:declare\s+)?(?:interface|enum|type|namespace)\s+([A-Za-z_$][\w$]*)/, "type"],
    [/^\s*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=]*)?=\s*(?:async\s+)?(?:function\b|\([^)]*\)\s*(?::[^=]*)?=>|[A-Za-z_$][\w$]*\s*=>)/, "function"],
    [/^\s+(?:(?:public|private|protected|static|async|override|readonly|get|set)\s+)*(?!if\b|for\b|while\b|switch\b|catch\b|return\b|function\b)([A-Za-z_$][\w$]*)\s*\([^)]*\)\s*(?::[^{]*)?\{\s*$/, "method"],
  ],
  name: (match) => match[1],
};

const GO = {
  lineComment: "//",
  backtick: true,
  patterns: [
    [/^func\s+(?:\(([^)]*)\)\s*)?([A-Za-z_]\w*)/, "function"],
    [/^type\s+([A-Za-z_]\w*)/, "type"],
  ],
  name(match, kind) {
    if (kind === "function" && match[1]) {
      const receiver = match[1].trim().split(/\s+/).pop();
      return `(${receiver}) ${match[2]}`;
    }
    return kind === "function" ? match[2] : match[1];
  },
};

const JAVA = {
  lineComment: "//",
  patterns: [
    [/^\s*(?:(?:public|private|protected|static|final|abstract|sealed|non-sealed|strictfp)\s+)*(class|interface|enum|record|@interface)\s+([A-Za-z_]\w*)/, "type"],
    [/^\s+(?:(?:public|private|protected|static|final|abstract|synchronized|native|default)\s+)*(?:<[^>]+>\s+)?(?!return\b|new\b|else\b)[\w<>\[\],.? ]+?\s+([A-Za-z_]\w*)\s*\([^;]*$/, "method"],
  ],
  name: (match, kind) => (kind === "type" ? `${match[1]} ${match[2]}` : match[2]),
};

const CPP = {
  lineComment: "//",
  patterns: [
    [/^\s*(?:template\s*<.*>\s*)?(class|struct|union|enum(?:\s+class)?|namespace)\s+([A-Za-z_]\w*)(?!\s*;)/, "type"],
    [/^(?!\s)(?:[\w:<>,*&~]+\s+)*?[*&]*((?:[A-Za-z_]\w*::)*~?[A-Za-z_]\w*)\s*\([^;]*$/, "function"],
  ],
  name: (match, kind) => (kind === "type" ? `${match[1]} ${match[2]}` : match[1]),
  skip: /^(if|for|while|switch|return|else|do|sizeof|catch)$/,
};

function* braceOutline(lines, lang, yieldEvery) {
  const items = [];
  const state = { depth: 0, block: 0, string: null };
  let number = 0;
  for (const line of lines) {
    number++;
    if (number % yieldEvery === 0) yield;
    if (!state.block && !state.string) {
      for (const [pattern, kind] of lang.patterns) {
        const match = pattern.exec(line);
        if (!match) continue;
        const text = lang.name(match, kind).replace(/\s+/g, " ").trim();
        if (!text || (lang.skip && lang.skip.test(text))) continue;
        items.push({ level: state.depth + 1, text, line: number, kind });
        break;
      }
      if (items.length >= OUTLINE_LIMIT) break;
    }
    scanBraces(line, state, lang);
  }
  return items;
}

// Follows the brace depth through one line, skipping comments (nested block comments, as Rust
// has them), strings (with escapes, Rust raw strings, script templates and Go raw strings) and
// character literals; the state carries open comments and strings to the next line.
export function scanBraces(line, state, lang) {
  let i = 0;
  const n = line.length;
  while (i < n) {
    if (state.block) {
      const open = line.indexOf("/*", i);
      const close = line.indexOf("*/", i);
      if (close < 0 && open < 0) return;
      if (open >= 0 && (close < 0 || open < close) && lang.raw) {
        state.block++;
        i = open + 2;
      } else if (close >= 0) {
        state.block--;
        i = close + 2;
      } else return;
      continue;
    }
    if (state.string) {
      const s = state.string;
      if (s.raw !== undefined) {
        const end = line.indexOf('"' + "#".repeat(s.raw), i);
        if (end < 0) return;
        i = end + 1 + s.raw;
        state.string = null;
        continue;
      }
      while (i < n) {
        const c = line[i];
        if (c === "\\" && s.quote !== "`raw") {
          i += 2;
          continue;
        }
        if ((c === s.quote) || (s.quote === "`raw" && c === "`")) {
          i++;
          state.string = null;
          break;
        }
        i++;
      }
      if (state.string && s.quote !== "`" && s.quote !== "`raw" && !line.endsWith("\\") && !lang.raw) state.string = null;
      continue;
    }
    const c = line[i];
    if (c === "/" && line[i + 1] === "/") return;
    if (c === "/" && line[i + 1] === "*") {
      state.block = 1;
      i += 2;
      continue;
    }
    if (c === "{") state.depth++;
    else if (c === "}") state.depth = Math.max(0, state.depth - 1);
    else if (c === '"') {
      const prev = line.slice(Math.max(0, i - 8), i);
      const raw = lang.raw && /(?:^|[^\w])b?r(#*)$/.exec(prev);
      state.string = raw ? { raw: raw[1].length } : { quote: '"' };
    } else if (c === "'" ) {
      // A character literal closes within a few characters; anything else (a Rust lifetime or
      // label) is left alone.
      const lit = /^'(?:\\(?:u\{[0-9a-fA-F]+\}|x[0-9a-fA-F]{2}|.)|[^\\'])'/u.exec(line.slice(i));
      if (lit) i += lit[0].length - 1;
      else if (!lang.raw) state.string = { quote: "'" };
    } else if (c === "`" && lang.template) state.string = { quote: "`" };
    else if (c === "`" && lang.backtick) state.string = { quote: "`raw" };
    i++;
  }
}

function* pythonOutline(lines, yieldEvery) {
  const items = [];
  const stack = []; // indentation of the enclosing definitions
  let number = 0;
  let quote = null;
  for (const line of lines) {
    number++;
    if (number % yieldEvery === 0) yield;
    if (quote) {
      if (line.includes(quote)) quote = null;
      continue;
    }
    const m = /^(\s*)(?:async\s+)?(def|class)\s+([A-Za-z_]\w*)/.exec(line);
    if (m) {
      const indent = m[1].replace(/\t/g, "    ").length;
      while (stack.length && stack[stack.length - 1] >= indent) stack.pop();
      items.push({ level: stack.length + 1, text: m[3], line: number, kind: m[2] === "class" ? "type" : "function" });
      stack.push(indent);
      if (items.length >= OUTLINE_LIMIT) break;
    }
    const triple = /("""|''')/.exec(line);
    if (triple && line.split(triple[1]).length === 2) quote = triple[1];
  }
  return items;
}
