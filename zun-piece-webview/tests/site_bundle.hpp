#pragma once

// A GResource bundle of the test's own, compiled from files in a scratch directory with
// glib-compile-resources and registered for as long as the bundle lives: the packaged page files
// an inline site is copied from.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <zun/scratch_dir.hpp>

namespace zun_piece_webview::testing {

class SiteBundle {
 public:
  // The files by their resource path under the prefix ("demo/css/site.css").
  SiteBundle(const std::string& prefix, const std::map<std::string, std::string>& files) {
    std::string manifest =
        "<?xml version='1.0' encoding='UTF-8'?><gresources><gresource prefix='" + prefix + "'>";
    int n = 0;
    for (const auto& [name, content] : files) {
      const std::string source = "f" + std::to_string(n++);
      scratch_.file(source, content);
      manifest += "<file alias='" + name + "'>" + source + "</file>";
    }
    manifest += "</gresource></gresources>";
    scratch_.file("bundle.xml", manifest);
    const std::string command = "glib-compile-resources --sourcedir=" + scratch_.str() +
                                " --target=" + (scratch_ / "bundle.gresource").string() + " " +
                                (scratch_ / "bundle.xml").string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    GError* error = nullptr;
    resource_ = g_resource_load((scratch_ / "bundle.gresource").c_str(), &error);
    EXPECT_NE(resource_, nullptr) << (error != nullptr ? error->message : "");
    g_clear_error(&error);
    if (resource_ != nullptr) g_resources_register(resource_);
  }
  SiteBundle(const SiteBundle&) = delete;
  SiteBundle& operator=(const SiteBundle&) = delete;
  ~SiteBundle() {
    if (resource_ == nullptr) return;
    g_resources_unregister(resource_);
    g_resource_unref(resource_);
  }

 private:
  zun::testing::ScratchDir scratch_;
  GResource* resource_ = nullptr;
};

}  // namespace zun_piece_webview::testing
