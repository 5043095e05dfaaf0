/*
 * Builds the lookup from piece kinds to renderer records, and keeps track of kinds that had no
 * renderer. Registration runs each constructor in table order and returns a finished registry. The
 * placeholder part holds a process-wide set behind a mutex, so each missing kind is logged once.
 */
#include <mutex>
#include <set>

#include <zun/log.hpp>
#include <zun/no_destructor.hpp>
#include <zun_spec/placeholder.hpp>
#include <zun_spec/renderer.hpp>

namespace zun_spec {

// The pointer refers into the registry and must not outlive it.
const RendererRecord* RendererRegistry::find(std::string_view kind) const {
  auto it = records_.find(kind);
  return it == records_.end() ? nullptr : &it->second;
}

RendererRegistry register_renderers(RendererTable table) {
  RendererRegistry registry;
  for (RendererCtor ctor : table) {
    RendererRecord record = ctor();
    if (record.kind.empty() || record.create == nullptr || record.update == nullptr) {
      zun::panic("zun renderer: the record for piece kind \"" + std::string(record.kind) +
                 "\" lacks a kind, create or update");
    }
    auto [it, inserted] = registry.records_.try_emplace(record.kind, record);
    if (!inserted) {
      // try_emplace leaves an existing entry untouched, so the later record has to be assigned
      // over it.
      it->second = record;
      ZUN_LOG_WARN("zun_spec", "duplicate renderer for piece kind {} — later registration wins",
                   record.kind);
    }
  }
  return registry;
}

}  // namespace zun_spec

namespace zun_spec::placeholder {

namespace {

std::mutex g_mutex;
std::set<std::string, std::less<>>& kinds() {
  static zun::NoDestructor<std::set<std::string, std::less<>>> set;  // lives until the process ends
  return *set;
}

}  // namespace

void warn_missing_renderer(std::string_view kind, std::string_view toolkit) {
  bool first = false;
  {
    std::lock_guard lock(g_mutex);
    auto& set = kinds();
    // Test and insert share one lock, so of several threads only one sees the kind as new. The
    // toolkit is not part of the key.
    if (set.find(kind) == set.end()) {
      set.emplace(kind);
      first = true;
    }
  }
  // Logs after the lock is released, so other threads don't wait on it.
  if (first) {
    ZUN_LOG_WARN(kTarget,
                 "no renderer for piece kind \"{}\" on {} — is the piece's {} feature enabled? "
                 "(rendering a placeholder)",
                 kind, toolkit, toolkit);
  }
}

// Returns a copy in sorted order, taken under the lock.
std::vector<std::string> missing_renderer_kinds() {
  std::lock_guard lock(g_mutex);
  const auto& set = kinds();
  return {set.begin(), set.end()};
}

std::string placeholder_label(std::string_view kind) {
  std::string text = "⟨";
  text += kind;
  text += "⟩";
  return text;
}

}  // namespace zun_spec::placeholder
