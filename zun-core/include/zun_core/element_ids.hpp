#pragma once

// Element IDs that automation scripts, tests and the framework use to find elements again: a
// static identifier, optionally followed by ":" and a key. Every library declares the static
// identifiers it hands out; the program's table DECLARATIONS gathers the declarations, and the
// element-ID catalogue merges them into one sorted list, checking that no two declarations of an
// identifier contradict each other. The catalogue is built once per process, on first use, from
// any thread; a contradiction is a permanent error text that callers report.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zun/result.hpp>
#include <zun_core/tables.hpp>

namespace zun_core {

// One declaration, static data of the declaring library.
struct ElementIdDeclaration {
  std::string_view id;       // e.g. "color_picker" or "zun::search"
  std::string_view library;  // e.g. "zun-pieces"
  std::string_view version;  // e.g. "0.8.6"
  std::string_view file;     // source file of the declaration; may be empty
  std::uint32_t line = 0;
  bool keyed = false;  // always used with a key (identifier ":" key)
};

// The program's declaration table; the catalogue reads it on its first use.
inline ProgramTable<ElementIdDeclaration> DECLARATIONS;

// The declarations of this library (none).
std::span<const ElementIdDeclaration> element_id_declarations();

// One entry of the catalogue.
struct CatalogueEntry {
  std::string id;
  std::string library;
  std::string version;
  std::vector<std::string> sites;  // "file:line", in byte order, without repeats
  bool keyed = false;
  friend bool operator==(const CatalogueEntry&, const CatalogueEntry&) = default;
};

using Catalogue = zun::Result<std::span<const CatalogueEntry>, std::string>;

// The process's catalogue: its entries sorted by the byte order of the id, or the error text of
// the first contradiction ("conflicting element ID declaration: ..."). Built on the first call.
Catalogue element_id_catalogue();

// The build behind it, over converted declarations in table order.
zun::Result<std::vector<CatalogueEntry>, std::string> build_element_id_catalogue(
    std::vector<CatalogueEntry> declarations);

// Each record converted to an entry (texts copied; one site when it names a file).
std::vector<CatalogueEntry> declaration_entries(std::span<const ElementIdDeclaration> records);

// The entries of a built map, in key order.
std::vector<CatalogueEntry> catalogue_entries(std::map<std::string, CatalogueEntry> entries);

}  // namespace zun_core
