#pragma once

// The protocol's copy of the element-ID catalogue: one declaration per declared static
// identifier, sorted by identifier, as the `id_catalog` step returns it and as the element-ID
// checks search it. The copy is taken from the framework core's catalogue once per process and
// never changes; when the core's catalogue is an error (two declarations of one identifier
// contradict each other), the copy holds that text for the rest of the process.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <zun/result.hpp>
#include <zun_core/element_ids.hpp>

namespace zun_script_protocol {

struct IdDeclaration {
  std::string family;                  // the declared static identifier
  std::string package;                 // the declaring library's name
  std::string version;                 // and its version
  std::vector<std::string> locations;  // where it is declared; empty when none were recorded
  bool keyed = false;                  // IDs of this family carry a key after a colon
  friend bool operator==(const IdDeclaration&, const IdDeclaration&) = default;
};

struct IdCatalogDocument {
  std::vector<IdDeclaration> declarations;  // in byte order of family
  std::uint32_t schema_version = 1;
  friend bool operator==(const IdCatalogDocument&, const IdCatalogDocument&) = default;
};

using CatalogueAccess = zun::Result<std::reference_wrapper<const IdCatalogDocument>, std::string>;

// A catalogue copy over a source of the core's catalogue, which it asks once, on the first get;
// concurrent first callers wait for that one build.
class CatalogueCopy {
 public:
  explicit CatalogueCopy(std::function<zun_core::Catalogue()> source)
      : source_(std::move(source)) {}
  CatalogueCopy(const CatalogueCopy&) = delete;
  CatalogueCopy& operator=(const CatalogueCopy&) = delete;

  // The document, or a copy of the error text.
  CatalogueAccess get();

 private:
  std::function<zun_core::Catalogue()> source_;
  std::once_flag built_;
  std::optional<IdCatalogDocument> document_;
  std::string error_;
};

// The process's catalogue copy, taken from zun_core::element_id_catalogue().
CatalogueAccess catalogue_copy();

// Deep copies of the core's entries: family = id, package = library, locations = sites.
IdCatalogDocument catalogue_document(std::span<const zun_core::CatalogueEntry> entries);

// {"declarations":[{"family","keyed","locations","package","version"}, ...],
//  "schema_version":1}, members in key order.
nlohmann::json to_json_value(const IdCatalogDocument& document);

}  // namespace zun_script_protocol
