// The catalogue copy.

#include <span>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include <zun/no_destructor.hpp>
#include <zun_core/element_ids.hpp>
#include <zun_script_protocol/catalog.hpp>

namespace zun_script_protocol {

// Serves the element-ID catalogue as one shared document and as JSON. The first get() asks source_
// for the entries and, inside call_once, stores either the converted document or the error; later
// calls return that same outcome, so a failure is not retried. Callers receive a reference into
// the copy, not a document of their own.
CatalogueAccess CatalogueCopy::get() {
  std::call_once(built_, [this] {
    zun_core::Catalogue catalogue = source_();
    if (catalogue) {
      document_ = catalogue_document(catalogue.value());
    } else {
      error_ = catalogue.error();
    }
  });
  if (!document_) return zun::Err(error_);
  return zun::Ok(std::cref(*document_));
}

CatalogueAccess catalogue_copy() {
  static zun::NoDestructor<CatalogueCopy> copy(&zun_core::element_id_catalogue);
  return copy->get();
}

IdCatalogDocument catalogue_document(std::span<const zun_core::CatalogueEntry> entries) {
  IdCatalogDocument document;
  document.declarations.reserve(entries.size());
  // The braces fill IdDeclaration by position, so a change in its field order must be matched
  // here.
  for (const zun_core::CatalogueEntry& e : entries)
    document.declarations.push_back({e.id, e.library, e.version, e.sites, e.keyed});
  return document;
}

nlohmann::json to_json_value(const IdCatalogDocument& document) {
  // Made an array explicitly, so that an empty catalogue gives [] and not null.
  nlohmann::json declarations = nlohmann::json::array();
  for (const IdDeclaration& d : document.declarations) {
    declarations.push_back({{"family", d.family},
                            {"keyed", d.keyed},
                            {"package", d.package},
                            {"version", d.version},
                            {"locations", d.locations}});
  }
  return {{"schema_version", document.schema_version}, {"declarations", std::move(declarations)}};
}

}  // namespace zun_script_protocol
