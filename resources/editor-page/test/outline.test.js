// The outline of headings and symbols.

import { test } from "node:test";
import assert from "node:assert/strict";
import { outline } from "../src/core/outline.js";
import { runToEnd } from "../src/core/text.js";

const of = (text, lang) => runToEnd(outline(text.split("\n"), lang)).map((i) => [i.level, i.text, i.line]);

test("markdown headings: ATX and setext, markup removed, nothing from code blocks or front matter", () => {
  const text = [
    "---",
    "title: # not a heading",
    "---",
    "# Blue *hour*",
    "",
    "Tide tables",
    "===========",
    "",
    "## Shots with `f/2.8` and [links](http://x)",
    "```sh",
    "# a shell comment",
    "```",
    "    # indented code",
    "- item",
    "---",
    "Second line of a paragraph",
    "and its end",
    "---",
    "### Closing hashes ###",
    "#no space is text",
    "#",
  ].join("\n");
  assert.deepEqual(of(text, "markdown"), [
    [1, "Blue hour", 4],
    [1, "Tide tables", 6],
    [2, "Shots with f/2.8 and links", 9],
    [2, "Second line of a paragraph", 16],
    [3, "Closing hashes", 19],
  ]);
});

test("rust items with their nesting, skipping comments, strings and lifetimes", () => {
  const text = [
    "//! Tide tables",
    "use std::fmt;",
    "",
    "pub struct Tide<'a> {",
    "    name: &'a str,",
    "}",
    "",
    "impl<'a> fmt::Display for Tide<'a> {",
    "    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {",
    "        let brace = '{';",
    "        write!(f, \"{} }}\", self.name)",
    "    }",
    "}",
    "",
    "/* fn hidden() {",
    "   /* nested */ fn still_hidden() {} */",
    "pub(crate) async fn rise() {",
    "    let s = r#\"fn not_this() { \"#;",
    "}",
    "const MAX_HEIGHT: f32 = 4.2;",
    "macro_rules! knots {",
    "    () => {};",
    "}",
    "mod tests {",
    "    #[test]",
    "    fn it_floats() {}",
    "}",
    "enum Phase { Ebb, Flood }",
  ].join("\n");
  assert.deepEqual(of(text, "rust"), [
    [1, "struct Tide", 4],
    [1, "impl fmt::Display for Tide<'a>", 8],
    [2, "fmt", 9],
    [1, "rise", 17],
    [1, "MAX_HEIGHT", 20],
    [1, "knots!", 21],
    [1, "mod tests", 24],
    [2, "it_floats", 26],
    [1, "enum Phase", 28],
  ]);
});

test("other languages list their functions and types; data formats have no outline", () => {
  assert.deepEqual(of("class Shot:\n    def expose(self):\n        pass\ndef main():\n    '''\ndef no():\n    '''\n", "python"), [
    [1, "Shot", 1],
    [2, "expose", 2],
    [1, "main", 4],
  ]);
  assert.deepEqual(of("export async function load() {\n  const x = `{`;\n}\nclass Camera {\n  focus(d) {\n  }\n}\nconst shoot = (n) => n;\n", "javascript"), [
    [1, "load", 1],
    [1, "Camera", 4],
    [2, "focus", 5],
    [1, "shoot", 8],
  ]);
  assert.deepEqual(of("type Tide struct {}\nfunc (t *Tide) Rise() {\n}\nfunc main() {}\n", "go_lang"), [
    [1, "Tide", 1],
    [1, "(*Tide) Rise", 2],
    [1, "main", 4],
  ]);
  assert.deepEqual(of('{"a": 1}', "json"), []);
});
