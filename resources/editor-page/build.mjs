// Builds the packaged editing page: bundles and minifies the page script with esbuild, minifies
// the style sheet, writes the icon table compactly, copies the example documents, and bundles
// the node tests. Run by the CMake build after `npm ci`:
//
//   node build.mjs --modules DIR/node_modules --out ASSET_DIR [--tests TEST_DIR]
//
// The page script is the body of a function that the editor calls with its configuration
// (`config`), so the bundle is an immediately-run function followed by `return true;`: the editor
// takes exactly "true" as the sign that the page started.

import { createRequire } from "node:module";
import { mkdirSync, readdirSync, readFileSync, writeFileSync, copyFileSync } from "node:fs";
import { join, dirname, basename } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

function args() {
  const out = {};
  const list = process.argv.slice(2);
  for (let i = 0; i < list.length; i += 2) {
    if (!list[i].startsWith("--") || i + 1 >= list.length) throw new Error(`bad argument ${list[i]}`);
    out[list[i].slice(2)] = list[i + 1];
  }
  if (!out.modules || !out.out) throw new Error("usage: node build.mjs --modules DIR --out DIR [--tests DIR]");
  return out;
}

const options = args();
const esbuild = createRequire(join(options.modules, "noop.js"))("esbuild");
// The page runs in WebKitGTK 6.0; its engine is that of a current Safari.
const pageTarget = ["es2022", "safari16"];

mkdirSync(options.out, { recursive: true });

// A require() of a package in the page's sources loads the package's ES module lazily: esbuild
// wraps the module and runs it at the first call, and resolving it as an import keeps one copy
// of each package (a package's CommonJS build beside its ES module would be a second copy).
const pageSources = join(here, "src");
const lazyPackages = {
  name: "lazy-packages",
  setup(build) {
    build.onResolve({ filter: /^[^./]/ }, (args) => {
      if (args.kind !== "require-call" || !args.importer.startsWith(pageSources)) return undefined;
      return build.resolve(args.path, { kind: "import-statement", resolveDir: args.resolveDir, importer: args.importer });
    });
  },
};

await esbuild.build({
  entryPoints: [join(here, "src/main.js")],
  outfile: join(options.out, "workspace.js"),
  bundle: true,
  minify: true,
  format: "iife",
  target: pageTarget,
  nodePaths: [options.modules],
  legalComments: "none",
  footer: { js: "return true;" },
  plugins: [lazyPackages],
  define: { "Intl.Segmenter": "LazyWordSegmenter" },
  inject: [join(here, "src/ui/word-segmenter.js")],
  logLevel: "warning",
});

const css = readFileSync(join(here, "workspace.css"), "utf8");
const minified = await esbuild.transform(css, { loader: "css", minify: true, target: pageTarget });
writeFileSync(join(options.out, "workspace.css"), minified.code);

const icons = JSON.parse(readFileSync(join(here, "icons.json"), "utf8"));
writeFileSync(join(options.out, "icons.json"), JSON.stringify(icons));

for (const name of ["field_notes.md", "tide.rs", "shots.json"]) {
  copyFileSync(join(here, "examples", name), join(options.out, name));
}

if (options.tests) {
  // Each test file becomes one self-contained module; playwright-core stays outside the bundle
  // and is found in the node_modules beside the test directory.
  const testDir = join(here, "test");
  const entries = readdirSync(testDir).filter((name) => name.endsWith(".test.js"));
  mkdirSync(options.tests, { recursive: true });
  // The benchmark is built the same way, but is not run as a test.
  await esbuild.build({
    entryPoints: [...entries.map((name) => join(testDir, name)), join(here, "bench/page-bench.js")],
    outdir: options.tests,
    entryNames: "[name]",
    outExtension: { ".js": ".mjs" },
    bundle: true,
    platform: "node",
    format: "esm",
    target: "node20",
    sourcemap: "inline",
    nodePaths: [options.modules],
    external: ["playwright-core"],
    plugins: [lazyPackages],
    define: { PAGE_ASSET_DIR: JSON.stringify(options.out), PAGE_SOURCE_DIR: JSON.stringify(here) },
    banner: { js: "import { createRequire as __zunRequire } from 'node:module'; const require = __zunRequire(import.meta.url);" },
    logLevel: "warning",
  });
  // The fake editor for pages in a browser.
  await esbuild.build({
    entryPoints: [join(testDir, "support/harness.js")],
    outfile: join(options.tests, "harness.js"),
    bundle: true,
    format: "iife",
    target: pageTarget,
    plugins: [lazyPackages],
    logLevel: "warning",
  });
  for (const name of entries) console.log(`built test ${basename(name, ".js")}`);
}
