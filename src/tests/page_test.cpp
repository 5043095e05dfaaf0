// The page's labels and start-up script, from packaged files in a scratch directory, from a
// registered resource bundle, and from the page files of the build.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/child_process.hpp>
#include <zun/json.hpp>
#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun/testing.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_editor/page.hpp>
#include <zun_spec/assets.hpp>

#include "editor_testing.hpp"

namespace zun_editor {
namespace {

using zun::testing::on_fresh_thread;
using zun::testing::ScopedEnv;
using zun::testing::ScratchDir;

// The six packaged files in a scratch directory that is the only asset root.
struct ScratchPageFiles {
  ScratchDir dir;
  // Members are destroyed in reverse order, so the environment object goes before the directory
  // that ZUN_ASSET_ROOT names.
  ScopedEnv env;

  // Both variables are set before a test reads anything, and each file gets content that shows one
  // treatment. A test then overwrites or removes a single file and leaves the other five usable.
  ScratchPageFiles() {
    env.set("ZUN_ASSET_ROOT", dir.str());
    env.unset("ZUN_PIECE_ASSET_ROOT");
    write("workspace.js", "console.log('page');\nreturn true;");
    write("workspace.css", "body{margin:0}");
    // The keys are out of order and the text has spaces and a final newline, so the compact,
    // sorted form expected later can only come from parsing and writing it again, not from copying
    // the file.
    write("icons.json", "{ \"b\": \"M1\", \"a\": [1, 2.5] }\n");
    // The quotes, the line break and the two-byte UTF-8 letter test the escaping: the first two
    // must be escaped in the JSON string, while the letter stays as its raw bytes.
    write("field_notes.md", "Line \"one\"\nzwei \xc3\xa9");
    write("tide.rs", "fn main() {}");
    // This is valid JSON, but it is an example document: it must arrive as the string "[]" and not
    // as an array.
    write("shots.json", "[]");
  }
  void write(std::string_view name, std::string_view content) { dir.file(name, content); }
  void remove(std::string_view name) { std::filesystem::remove(dir / name); }
};

// The start-up script as the editor builds it: the files read, then wrapped.
zun::Result<std::string, std::string> startup_script() {
  zun::Result<zun_editor::PageFiles, std::string> files = read_page_files();
  // A read error is passed on unchanged, so the failure cases can compare the whole message.
  if (!files.ok()) return zun::Err(files.error());
  return page_startup_script(files.value());
}

// The configuration object of a start-up script, as text.
std::string config_text(const std::string& script) {
  // The first match counts, so a page script used here must not contain this sequence itself. The
  // match is four characters long and the script ends in one more parenthesis, hence the 4 and 5
  // below: for "x\n})({})" open is 1 and the size 8, so substr(5, 2) gives "{}". A script of
  // another shape gives an empty text, which the JSON parser then rejects.
  const std::size_t open = script.find("\n})(");
  if (open == std::string::npos || script.back() != ')') return {};
  return script.substr(open + 4, script.size() - open - 5);
}

// Binary mode keeps the bytes as they are on disk, since the results are compared byte for byte. A
// file that cannot be opened reads as empty.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PageLabels, EveryCatalogKeyWithItsTextInTheCurrentLocale) {
  nlohmann::json english;
  nlohmann::json french;
  // Each locale is installed on a thread of its own, and the labels leave it through the captured
  // variables.
  on_fresh_thread([&] {
    testing::install_editor_catalogs("en");
    english = page_labels();
  });
  on_fresh_thread([&] {
    testing::install_editor_catalogs("fr");
    french = page_labels();
  });
  ASSERT_EQ(english.size(), 123u);
  ASSERT_EQ(french.size(), 123u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : english.items()) {
    keys.push_back(key);
    // Together with the equal sizes checked above, finding each English key in the French labels
    // proves that both locales have the same set of keys.
    EXPECT_TRUE(french.contains(key)) << key;
    EXPECT_TRUE(value.is_string()) << key;
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "members in byte order of the keys";
  EXPECT_EQ(english["open_error"], "Couldn\u2019t open this file. Choose UTF-8 text up to 32 MiB.");
  EXPECT_EQ(english["save"], "Save");
  EXPECT_EQ(french["save"], "Enregistrer");
  EXPECT_EQ(english["app_title"], "Zun Editor");
  EXPECT_EQ(french["app_title"], english["app_title"]);
}

TEST(PageStartupScript, ThePageScriptWrappedAroundItsCompactConfiguration) {
  on_fresh_thread([] {
    // The labels are part of the configuration, so the catalogs must be in place before the script
    // is built.
    testing::install_editor_catalogs("en");
    ScratchPageFiles files;
    zun::Result<std::string, std::string> script = startup_script();
    ASSERT_TRUE(script.ok()) << script.error();
    const std::string& text = script.value();
    // The page script appears verbatim, and the wrapper adds the line break before its closing
    // brace. A last line without a newline, as here, therefore still ends before the brace.
    const std::string head = "((config) => {\nconsole.log('page');\nreturn true;\n})(";
    ASSERT_EQ(text.substr(0, head.size()), head);
    const std::string config = config_text(text);
    // The members stand in byte order without spaces. The icons come out as a, b although the file
    // has b first, and the first example has a display name that differs from its file name. The
    // text stops after the first label, so the other labels need not be spelled out.
    const std::string before_labels =
        "{\"css\":\"body{margin:0}\",\"cursor\":{\"blink\":true,\"time\":1200,\"timeout\":10},"
        "\"dark\":false,\"examples\":["
        "{\"name\":\"Blue Hour.md\",\"text\":\"Line \\\"one\\\"\\nzwei \xc3\xa9\"},"
        "{\"name\":\"tide.rs\",\"text\":\"fn main() {}\"},"
        "{\"name\":\"shots.json\",\"text\":\"[]\"}],"
        "\"icons\":{\"a\":[1,2.5],\"b\":\"M1\"},\"labels\":{\"add_cursor\":\"Add cursor below\",";
    EXPECT_EQ(config.substr(0, before_labels.size()), before_labels);
    // The last label and the last member fix the other end of the text. What lies between is
    // covered by comparing the parsed labels with page_labels() on the same thread.
    const std::string tail = "\"zunlight\":\"Zunlight\"},\"web\":true}";
    ASSERT_GE(config.size(), tail.size());
    EXPECT_EQ(config.substr(config.size() - tail.size()), tail);
    const nlohmann::json parsed = nlohmann::json::parse(config);
    EXPECT_EQ(parsed["labels"], page_labels());
  });
}

TEST(PageStartupScript, TheConfigurationFollowsTheFiles) {
  // The cases show that the icons may be an array as well as an object and keep a null, that an
  // empty style sheet is valid and gives an empty string, and that the last of two equal keys
  // wins: k is "w", not "v".
  struct Case {
    const char* file;
    const char* content;
    const char* member;
    nlohmann::json value;
  } cases[] = {
      {"icons.json", "[\"a\", {\"z\": 1, \"y\": null}]", "icons",
       nlohmann::json::parse(R"(["a", {"y": null, "z": 1}])")},
      {"workspace.css", "", "css", ""},
      {"icons.json", "{\"k\": \"v\", \"k\": \"w\"}", "icons", {{"k", "w"}}},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      ScratchPageFiles files;
      // This replaces one file of a fresh set, so no case sees the content of another.
      files.write(c.file, c.content);
      zun::Result<std::string, std::string> script = startup_script();
      ASSERT_TRUE(script.ok()) << script.error();
      EXPECT_EQ(nlohmann::json::parse(config_text(script.value()))[c.member], c.value) << c.file;
    });
  }
}

TEST(PageStartupScript, TheAppearanceIsTheWindowsNow) {
  on_fresh_thread([] {
    ScratchPageFiles files;
    zun_core::testing::TreeHarness h;
    // The compact configuration above has false here without a harness, so true must come from
    // this backend.
    h.backend->dark = true;
    h.install();
    zun::Result<std::string, std::string> script = startup_script();
    ASSERT_TRUE(script.ok()) << script.error();
    EXPECT_EQ(nlohmann::json::parse(config_text(script.value()))["dark"], true);
  });
}

TEST(PageStartupScript, AFileThatCannotBeUsedFailsTheBuildWithItsReason) {
  // The expected reasons are taken from the parser itself. The test thus fixes the "icon paths: "
  // prefix and that the reason is passed on, but not the parser's wording.
  const std::string empty_icons = zun::json::parse("").error().text();
  const std::string trailing_icons = zun::json::parse("{} x").error().text();
  struct Case {
    const char* file;
    std::optional<std::string> content;  // none: the file is missing
    // The offset in the UTF-8 errors counts the valid bytes before the first bad one: "ab" gives
    // 2, and so does one two-byte letter before an encoded surrogate. The first bad text is split
    // into two literals because the letters c and d would otherwise be read as part of the hex
    // escape.
    std::string error;
  } cases[] = {
      {"workspace.js", std::nullopt, "packaged editor resource workspace.js not found"},
      {"workspace.css", std::nullopt, "packaged editor resource workspace.css not found"},
      {"icons.json", std::nullopt, "packaged editor resource icons.json not found"},
      {"field_notes.md", std::nullopt, "packaged editor resource field_notes.md not found"},
      {"tide.rs", std::nullopt, "packaged editor resource tide.rs not found"},
      {"shots.json", std::nullopt, "packaged editor resource shots.json not found"},
      {"tide.rs",
       "ab\xff"
       "cd",
       "text resource tide.rs is not valid UTF-8 after 2 bytes"},
      {"workspace.js", "\xc3\xa9\xed\xa0\x80",
       "text resource workspace.js is not valid UTF-8 after 2 bytes"},
      {"icons.json", "", "icon paths: " + empty_icons},
      {"icons.json", "{} x", "icon paths: " + trailing_icons},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      ScratchPageFiles files;
      // An optional that holds an empty string still counts as content. The empty icons.json is
      // therefore written and fails in the parser, not as a missing file.
      if (c.content)
        files.write(c.file, *c.content);
      else
        files.remove(c.file);
      zun::Result<std::string, std::string> script = startup_script();
      ASSERT_FALSE(script.ok()) << c.file;
      EXPECT_EQ(script.error(), c.error);
    });
  }
}

TEST(PageStartupScript, ThePageFilesOfTheBuildEndInTheWrappersResult) {
  on_fresh_thread([] {
    ScopedEnv env;
    env.set("ZUN_ASSET_ROOT", ZUN_EDITOR_ASSET_DIR);
    testing::install_editor_catalogs("fr");
    zun::Result<std::string, std::string> script = startup_script();
    ASSERT_TRUE(script.ok()) << script.error();
    const std::filesystem::path assets(ZUN_EDITOR_ASSET_DIR);
    const std::string page = read_file(assets / "workspace.js");
    // The wrapper's opening, "((config) => {" with its line break, is 15 characters long.
    ASSERT_EQ(script.value().substr(0, 15 + page.size()), "((config) => {\n" + page);
    // The wrapper is an arrow function whose result the page start checks for "true".
    std::string_view body(page);
    // Trailing line breaks and spaces are skipped, so the file may end with a newline after its
    // return statement.
    while (!body.empty() && (body.back() == '\n' || body.back() == ' '))
      body.remove_suffix(1);
    EXPECT_TRUE(body.ends_with("return true;"));
    const nlohmann::json config = nlohmann::json::parse(config_text(script.value()));
    EXPECT_EQ(config["css"], read_file(assets / "workspace.css"));
    EXPECT_EQ(config["examples"][1]["text"], read_file(assets / "tide.rs"));
    // The icons are written anew in compact form, so parsed values are compared here, while the
    // style sheet and the example must match their files byte for byte.
    EXPECT_EQ(config["icons"], nlohmann::json::parse(read_file(assets / "icons.json")));
    EXPECT_EQ(config["labels"]["save"], "Enregistrer");
  });
}

// The registered resource bundle comes before the asset roots; a file it does not hold is read
// from the roots. The lookup is installed once per process, hence a process of its own.
using PageResourcesInChild = zun::testing::ChildProcessTest;
TEST_F(PageResourcesInChild, TheBundleIsAskedFirst) {
  ScratchPageFiles files;
  zun_spec::assets::install_resource_lookup(
      [](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        // An empty answer means that the bundle does not hold the file, which sends the read on to
        // the asset root.
        if (name != "workspace.css") return std::nullopt;
        const std::string css = "from{bundle}";
        return std::vector<std::uint8_t>(css.begin(), css.end());
      });
  // The scratch directory has a workspace.css with other content, so this text shows which source
  // won.
  EXPECT_EQ(read_packaged_text("workspace.css").value(), "from{bundle}");
  EXPECT_EQ(read_packaged_text("tide.rs").value(), "fn main() {}");
  // With the copy on disk gone the bundle's text must still be found, so the read does not depend
  // on the file being there.
  files.remove("workspace.css");
  EXPECT_EQ(read_packaged_text("workspace.css").value(), "from{bundle}");
  EXPECT_EQ(read_packaged_text("shots.json").value(), "[]");
}

TEST(PageResources, TheBundleIsAskedFirst) {
  // The name must match the suite and test above. An exit code of 0 reports that the child's
  // checks passed.
  EXPECT_EQ(zun::testing::run_child("PageResourcesInChild.TheBundleIsAskedFirst", {}), 0);
}

}  // namespace
}  // namespace zun_editor
