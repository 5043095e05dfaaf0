// The element-ID catalogue.

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <zun/no_destructor.hpp>
#include <zun_core/element_ids.hpp>

namespace zun_core {
namespace {

// Words one side of a conflict message, such as "keyed in forms 2.0 at a.cpp:10". Only the first
// site is named, or none if the entry has no sites.
std::string describe(const CatalogueEntry& entry) {
  const char* shape = entry.keyed ? "keyed" : "static";
  if (entry.sites.empty()) return fmt::format("{} in {} {}", shape, entry.library, entry.version);
  return fmt::format("{} in {} {} at {}", shape, entry.library, entry.version, entry.sites.front());
}

// Byte order, without repeats.
void normalise_sites(std::vector<std::string>& sites) {
  // Sorting has to come first, since std::unique removes only neighbouring repeats.
  std::sort(sites.begin(), sites.end());
  sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
}

// Holds either the entries or the error; with an error the entries are empty.
struct Built {
  std::vector<CatalogueEntry> entries;
  std::optional<std::string> error;
};

// A failure is kept as a value, so later callers of element_id_catalogue get the same error
// without a new build.
Built build_once() {
  zun::Result<std::vector<CatalogueEntry>, std::string> result =
      build_element_id_catalogue(declaration_entries(DECLARATIONS.records()));
  if (!result) return Built{{}, std::move(result).error()};
  return Built{std::move(result).value(), std::nullopt};
}

}  // namespace

std::span<const ElementIdDeclaration> element_id_declarations() {
  return {};
}

Catalogue element_id_catalogue() {
  // Built by the first caller; concurrent first callers wait for it.
  static const zun::NoDestructor<Built> built(build_once());  // lives until the process ends
  if (built->error) return zun::Err(*built->error);
  // The span points into the static value, so it stays valid after the call.
  return zun::Ok(std::span<const CatalogueEntry>(built->entries));
}

// Merges declarations of one ID when keyed, library and version all agree; the first disagreement
// fails the whole build. Sites {a.cpp:3} and {a.cpp:3, b.cpp:9} become {a.cpp:3, b.cpp:9}.
zun::Result<std::vector<CatalogueEntry>, std::string> build_element_id_catalogue(
    std::vector<CatalogueEntry> declarations) {
  std::map<std::string, CatalogueEntry> by_id;
  for (CatalogueEntry& d : declarations) {
    auto it = by_id.find(d.id);
    // Done before the lookup, so a conflict message also names the first site in byte order.
    normalise_sites(d.sites);
    if (it == by_id.end()) {
      std::string id = d.id;
      by_id.emplace(std::move(id), std::move(d));
      continue;
    }
    CatalogueEntry& known = it->second;
    if (known.keyed != d.keyed || known.library != d.library || known.version != d.version) {
      return zun::Err(fmt::format("conflicting element ID declaration: {} ({}; {})", d.id,
                                  describe(known), describe(d)));
    }
    known.sites.insert(known.sites.end(), d.sites.begin(), d.sites.end());
    normalise_sites(known.sites);
  }
  return zun::Ok(catalogue_entries(std::move(by_id)));
}

std::vector<CatalogueEntry> declaration_entries(std::span<const ElementIdDeclaration> records) {
  std::vector<CatalogueEntry> entries;
  entries.reserve(records.size());
  for (const ElementIdDeclaration& r : records) {
    CatalogueEntry entry{
        std::string(r.id), std::string(r.library), std::string(r.version), {}, r.keyed};
    // A record without a file gets no site.
    if (!r.file.empty()) entry.sites.push_back(fmt::format("{}:{}", r.file, r.line));
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The list comes out in ID order because the map is sorted by ID.
std::vector<CatalogueEntry> catalogue_entries(std::map<std::string, CatalogueEntry> entries) {
  std::vector<CatalogueEntry> list;
  list.reserve(entries.size());
  for (auto& [id, entry] : entries)
    list.push_back(std::move(entry));
  return list;
}

}  // namespace zun_core
