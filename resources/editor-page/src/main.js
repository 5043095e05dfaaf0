// The page script's entry. The editor runs the bundle inside a function whose parameter is the
// configuration ("config": labels, style sheet, icons, examples, dark, web); the build adds the
// final `return true;` that tells the editor the page has started.

import { startPage } from "./ui/app.js";

/* global config */
startPage(typeof config === "undefined" ? {} : config);
