#pragma once

// Autodrive: a one-line script, given in ZUN_AUTODRIVE, that drives elements found by their
// element ID and saves snapshots of the window, for demonstrations and smoke tests. The window
// activation runs it on the UI thread some time after start-up. It works on the installed tree
// and the event pump directly; it has nothing to do with the automation host.
//
// Script: commands separated by ';' (empty ones skipped); a command is split at its first two
// ':' into at most three parts. "shot:<path>" writes a PNG snapshot of the window to the path
// (the whole text after the first ':'). Otherwise "<element ID>:<verb>[:<argument>]":
//   tap                a tap at the centre of the node
//   press              an activation event
//   drag[:dx:dy]       three drag events from the centre (began, changed, ended), moved by dx, dy
//   text:<text>        the node's text is set, then a text-changed event carries it
//   value:<number>     a value-changed event
//   toggle:<word>      a toggle event, on exactly for "true"
//   select:<integer>   a selection event
// Unknown verbs and verbs without their required argument do nothing. Numbers that do not parse
// become 0 (drag, value) or -1 (select); missing elements and failed snapshots are logged (target
// "zun_core") and the script goes on.

#include <cstdint>
#include <string_view>

namespace zun_core {

// Runs the whole script, in order, on the UI thread. Without an installed tree: a broken rule
// ("zun: no tree installed on this thread"), unless the script holds no command.
void autodrive(std::string_view script);

namespace autodrive_parse {

// A number of a drag or value argument: a decimal floating-point text (an optional leading "+",
// exponents, "inf" and "nan" as the C++ reader takes them), the whole text; none otherwise.
bool parse_number(std::string_view text, double& out);

// The index of a select argument: an optional sign, then only decimal digits, within a signed
// 64-bit value; -1 for anything else (the empty text and a lone sign included).
std::int64_t parse_index(std::string_view text);

}  // namespace autodrive_parse

}  // namespace zun_core
