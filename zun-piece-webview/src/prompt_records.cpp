// Prompt reports, answers and notices in their JSON forms.

#include <array>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include <zun_piece_webview/records.hpp>

#include "record_io.hpp"

namespace zun_piece_webview {

namespace json = zun::json;

namespace {

using LoadError = Notice::LoadError;
using RendererGone = Notice::RendererGone;
using Dialog = PromptReport::Dialog;
using Auth = PromptReport::Auth;
using Files = PromptReport::Files;
using Download = PromptReport::Download;

// The order counts: read_notice chooses by position, 0 for "load-error" and otherwise
// "renderer-gone". A kind added here needs its own branch there, or its body would be read as
// RendererGone. The spellings have to match those in write_notice.
constexpr std::array<std::string_view, 2> kNoticeKinds{"load-error", "renderer-gone"};
// The positions are the case numbers in read_prompt_report: "files" is 2, and "download", at 3,
// falls to the default.
constexpr std::array<std::string_view, 4> kPromptKinds{"dialog", "auth", "files", "download"};

constexpr std::array kLoadErrorFields{
    json::field<&LoadError::url>("url"),
    json::field<&LoadError::error>("error", json::kRequired),
    json::field<&LoadError::code>("code"),
    json::field<&LoadError::text>("text"),
};
constexpr std::array kRendererGoneFields{json::field<&RendererGone::crashed>("crashed")};

// In the prompt tables "id" is a plain required row, unlike the reports that go through
// read_report, which takes the serial out by hand.
constexpr std::array kDialogFields{
    json::field<&Dialog::id>("id", json::kRequired),
    json::field<&Dialog::dialog>("dialog", json::kRequired),
    json::field<&Dialog::message>("message"),
    json::field<&Dialog::default_text>("default_text"),
    json::field<&Dialog::url>("url"),
};
constexpr std::array kAuthFields{
    json::field<&Auth::id>("id", json::kRequired),
    json::field<&Auth::host>("host"),
    json::field<&Auth::realm>("realm"),
    json::field<&Auth::proxy>("proxy"),
    json::field<&Auth::failures>("failures"),
};
constexpr std::array kFilesFields{
    json::field<&Files::id>("id", json::kRequired),
    json::field<&Files::accept>("accept"),
    json::field<&Files::multiple>("multiple"),
};
constexpr std::array kDownloadFields{
    json::field<&Download::id>("id", json::kRequired),
    json::field<&Download::url>("url"),
    json::field<&Download::name>("name"),
    json::field<&Download::mime>("mime"),
    json::field<&Download::size>("size"),
};

// Only "ok" is marked required, because write_answer leaves out whatever is not set: {"ok":true}
// is a complete answer.
constexpr std::array kAnswerFields{
    json::field<&Answer::ok>("ok", json::kRequired),
    json::field<&Answer::text>("text"),
    json::field<&Answer::user>("user"),
    json::field<&Answer::password>("password"),
    json::field<&Answer::paths>("paths"),
    json::field<&Answer::name>("name"),
};

// One variant of a tagged record, read from the body its tag left.
template <class Record, class Variant, std::size_t N>
ReadResult<Record> variant(const json::Body& body, std::string_view name,
                           const std::array<json::Field<Variant>, N>& fields) {
  auto v = json::read_fields(body, name, fields);
  if (!v) return zun::Err(std::move(v).error());
  // The braces place the variant's value in the record's own std::variant, and the type of the
  // table's fields decides which alternative it holds.
  return zun::Ok(Record{std::move(v).value()});
}

}  // namespace

// Reads in two steps: the "kind" tag picks the table, then the remaining members are read with it.
// page_notice ignores a text that fails either step.
ReadResult<Notice> read_notice(std::string_view text) {
  return read_text(text, [](const json::Value& value) -> ReadResult<Notice> {
    auto tagged = json::read_tagged(value, "kind", kNoticeKinds, "internally tagged enum Notice");
    if (!tagged) return zun::Err(std::move(tagged).error());
    // Refers into tagged, so it is good only until this callback returns; the variant is read out
    // of it before that.
    const json::Body& body = tagged.value().body;
    if (tagged.value().index == 0)
      return variant<Notice>(body, "struct variant Notice::LoadError", kLoadErrorFields);
    return variant<Notice>(body, "struct variant Notice::RendererGone", kRendererGoneFields);
  });
}

WriteResult write_notice(const Notice& notice) {
  nlohmann::ordered_json out;
  // std::visit needs a call for each alternative, so a new kind of notice does not compile until
  // it is written here. The name list and the branch in read_notice give no such warning and have
  // to be changed along with it.
  struct Fill {
    // A reference, because the visitor is a temporary and what it writes has to land in the object
    // that is returned.
    nlohmann::ordered_json& out;
    void operator()(const Notice::LoadError& e) const {
      out["kind"] = "load-error";
      out["url"] = e.url;
      // The error goes out as its name and not as a number, so reordering the enum's values leaves
      // the text form alone.
      out["error"] = json::variant_name(e.error);
      out["code"] = e.code;
      out["text"] = e.text;
    }
    void operator()(const Notice::RendererGone& g) const {
      out["kind"] = "renderer-gone";
      out["crashed"] = g.crashed;
    }
  };
  std::visit(Fill{out}, notice.event);
  return json::write(out);
}

ReadResult<PromptReport> read_prompt_report(std::string_view text) {
  return read_text(text, [](const json::Value& value) -> ReadResult<PromptReport> {
    auto tagged =
        json::read_tagged(value, "kind", kPromptKinds, "internally tagged enum PromptReport");
    if (!tagged) return zun::Err(std::move(tagged).error());
    const json::Body& body = tagged.value().body;
    switch (tagged.value().index) {
      case 0:
        return variant<PromptReport>(body, "struct variant PromptReport::Dialog", kDialogFields);
      case 1:
        return variant<PromptReport>(body, "struct variant PromptReport::Auth", kAuthFields);
      case 2:
        return variant<PromptReport>(body, "struct variant PromptReport::Files", kFilesFields);
      // Takes position 3, "download", and also gives the function a return on every path. A fifth
      // kind without its own case would be read as a download.
      default:
        return variant<PromptReport>(body, "struct variant PromptReport::Download",
                                     kDownloadFields);
    }
  });
}

// The inverse of read_prompt_report: each overload writes the tag its kind has in kPromptKinds,
// then every row of that kind's table. Nothing is left out for being empty, unlike in
// write_answer.
WriteResult write_prompt_report(const PromptReport& report) {
  nlohmann::ordered_json out;
  struct Fill {
    nlohmann::ordered_json& out;
    void operator()(const Dialog& d) const {
      out["kind"] = "dialog";
      out["id"] = d.id;
      out["dialog"] = json::variant_name(d.dialog);
      out["message"] = d.message;
      out["default_text"] = d.default_text;
      out["url"] = d.url;
    }
    void operator()(const Auth& a) const {
      out["kind"] = "auth";
      out["id"] = a.id;
      out["host"] = a.host;
      out["realm"] = a.realm;
      out["proxy"] = a.proxy;
      out["failures"] = a.failures;
    }
    void operator()(const Files& f) const {
      out["kind"] = "files";
      out["id"] = f.id;
      out["accept"] = f.accept;
      out["multiple"] = f.multiple;
    }
    void operator()(const Download& d) const {
      out["kind"] = "download";
      out["id"] = d.id;
      out["url"] = d.url;
      out["name"] = d.name;
      out["mime"] = d.mime;
      out["size"] = d.size;
    }
  };
  std::visit(Fill{out}, report.request);
  return json::write(out);
}

ReadResult<Answer> read_answer(std::string_view text) {
  return read_text(text, [](const json::Value& value) {
    return json::read_record(value, "struct Answer", kAnswerFields);
  });
}

// Optional members are written only when set, and a set but empty text still counts: an answer
// with ok and text "" gives {"ok":true,"text":""}, while one without text gives {"ok":true}. A
// reader can thus tell an empty entry from none.
WriteResult write_answer(const Answer& answer) {
  nlohmann::ordered_json out;
  out["ok"] = answer.ok;
  if (answer.text) out["text"] = *answer.text;
  if (answer.user) out["user"] = *answer.user;
  if (answer.password) out["password"] = *answer.password;
  // Paths are a plain list, so an empty list and no list look the same in the text.
  if (!answer.paths.empty()) out["paths"] = answer.paths;
  if (answer.name) out["name"] = *answer.name;
  return json::write(out);
}

}  // namespace zun_piece_webview
