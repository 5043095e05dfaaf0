// Pages given as HTML text: the wrapper document, its loads, the message shim and the origin
// policy of script messages.

#include <mutex>
#include <utility>

#include <glib.h>
#include <webkit/webkit.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zun/json.hpp>
#include <zun_piece_webview/html.hpp>

namespace zun_piece_webview {

namespace {

constexpr std::string_view kDoctype = "<!doctype html>";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool contains_ignoring_case(std::string_view text, std::string_view needle) {
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
    if (starts_with_ignoring_case(text.substr(i), needle)) return true;
  return false;
}

// "&", the double quote and "<", for a text inside a double-quoted attribute.
std::string escape_attribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '<') {
      out += "&lt;";
    } else {
      out += c;
    }
  }
  return out;
}

// The page's own text without its byte order marks and its doctype.
std::string_view page_body(std::string_view html) {
  while (html.starts_with(kByteOrderMark))
    html.remove_prefix(kByteOrderMark.size());
  if (starts_with_ignoring_case(html, kDoctype)) html.remove_prefix(kDoctype.size());
  return html;
}

// A JSON text of the value, or the fallback when it cannot be written.
std::string json_or(const nlohmann::json& value, std::string_view fallback) {
  zun::Result<std::string, zun::json::Error> text = zun::json::write(value);
  return text.ok() ? std::move(text).value() : std::string(fallback);
}

// How each flavour hands a request to its host, defining send(name, text), which answers the
// promise of the reply. `wait(id)` is the pending reply of an id; `settle(id, value)` settles it.
std::string shim_sender(const ShimFlavour& flavour) {
  switch (flavour.host) {
    case ShimFlavour::Host::WebKit:
      return R"(const send=(name,text)=>{const handlers=window.webkit&&window.webkit.messageHandlers;)"
             R"(const handler=handlers&&handlers[name];)"
             R"(if(!handler)return Promise.reject("no handler "+name);)"
             R"(return Promise.resolve(handler.postMessage(text)).then(v=>v===undefined?null:v);};)";
    case ShimFlavour::Host::NamedObjects:
      return R"(const listening=new Set();)"
             R"(const send=(name,text)=>{const host=window[name];)"
             R"(if(!host||typeof host.postMessage!=="function")return Promise.reject("no handler "+name);)"
             R"(if(!listening.has(name)){listening.add(name);)"
             R"(host.addEventListener("message",ev=>{const d=ev.data;)"
             R"(if(typeof d!=="string"||d[0]!=="\u0002")return;)"
             R"(const end=d.indexOf("\u0002",1);if(end<0)return;)"
             R"(settle(Number(d.slice(1,end)),d[end+1]==="1"?d.slice(end+2):null);});})"
             R"(const id=next++;const reply=wait(id);)"
             R"(host.postMessage("\u0002"+id+"\u0002"+text);return reply;};)";
    case ShimFlavour::Host::ChromeWebview:
      return R"(let listening=false;)"
             R"(const send=(name,text)=>{const host=window.chrome&&window.chrome.webview;)"
             R"(if(!host)return Promise.reject("no host");)"
             R"(if(!listening){listening=true;host.addEventListener("message",ev=>{const d=ev.data;)"
             R"(if(d&&typeof d==="object"&&"zunMessageReply" in d)settle(d.zunMessageReply,d.value);});})"
             R"(const id=next++;const reply=wait(id);)"
             R"(host.postMessage(JSON.stringify({zunMessage:name,id:id,payload:text}));return reply;};)";
    case ShimFlavour::Host::EmbeddingWindow: {
      // The posting function is reached property by property from window, and called on the
      // object that holds it.
      nlohmann::json path = nlohmann::json::array();
      std::string_view rest = flavour.post_function;
      for (std::size_t dot = rest.find('.');; dot = rest.find('.')) {
        path.push_back(std::string(rest.substr(0, dot)));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
      }
      return fmt::format(R"(const post=text=>{{const path={};let holder=window;)"
                         R"(for(let i=0;i+1<path.length;i++)holder=holder[path[i]];)"
                         R"(holder[path[path.length-1]](text);}};)"
                         R"(const send=(name,text)=>{{const id=next++;)"
                         R"(const request=JSON.stringify({{zunMessage:name,id:id,payload:text}});)"
                         R"(if(window!==window.top){{post(request);return Promise.resolve(null);}})"
                         R"(const reply=wait(id);post(request);return reply;}};)",
                         json_or(path, "[]"));
    }
  }
  return {};
}

}  // namespace

PageContent new_page_content(bool serve_by_resource_scheme) {
  PageContent page;
  if (!serve_by_resource_scheme) return page;
  page.document = std::make_shared<resources::DocumentState>();
  // The handler holds the state weakly: the element owns both, and a request that outlives
  // them finds the registration gone first.
  std::weak_ptr<resources::DocumentState> weak = page.document;
  page.registration = resources::register_resource_handler(
      std::make_shared<
          std::function<resources::ResourceResponse(const resources::ResourceRequest&)>>(
          [weak](const resources::ResourceRequest& request) {
            std::shared_ptr<resources::DocumentState> state = weak.lock();
            if (!state) return resources::error_response(410);
            return resources::document_response(*state, request);
          }));
  return page;
}

LoadPlan wrap_page(const PageContent& page, const HtmlContent& content,
                   NavigationState& navigation) {
  const std::uint64_t serial = begin_navigation(navigation, content.base_url, true);
  const bool served = page.document && page.registration;

  std::string head;
  if (content.frame_policy || served) {
    head = R"(<meta charset="utf-8">)";
    if (content.frame_policy) {
      const std::string policy =
          content.frame_policy->empty() ? "'none'" : escape_attribute(*content.frame_policy);
      head += fmt::format(R"(<meta http-equiv="Content-Security-Policy" content="frame-src {}">)",
                          policy);
    }
  }
  const std::string_view body = page_body(content.html);
  if (served && !contains_ignoring_case(body, "<base"))
    head += fmt::format(R"(<base href="{}">)", escape_attribute(content.base_url));
  std::string document = fmt::format("{}{}{}", kDoctype, head, body);

  if (!served) return PageRecord{std::move(document), with_document_id(content.base_url, serial)};

  std::string url =
      with_document_id(resources::resource_url(*page.registration, "document"), serial);
  std::optional<std::string> query;
  if (const std::size_t question = url.find('?'); question != std::string::npos)
    query = url.substr(question + 1);
  {
    std::unique_lock guard(page.document->lock);
    page.document->query = std::move(query);
    page.document->html = resources::make_bytes(std::move(document));
  }
  return ResourceLoad{std::move(url)};
}

void load_html(WebKitWebView* view, const std::string& html, const std::string* base_url) {
  webkit_web_view_load_html(view, html.c_str(), base_url != nullptr ? base_url->c_str() : nullptr);
}

std::string message_shim_script(const std::vector<std::string>& handler_names,
                                const ShimFlavour& flavour) {
  nlohmann::json names = nlohmann::json::array();
  for (const std::string& name : handler_names)
    names.push_back(name);
  const bool per_name_objects = flavour.host == ShimFlavour::Host::ChromeWebview ||
                                flavour.host == ShimFlavour::Host::EmbeddingWindow;
  return fmt::format(
      R"((function(){{if(window.zunMessage)return;const NAMES={};)"
      R"(let next=1+Math.floor(Math.random()*1e9);const pending=new Map();)"
      R"(const wait=id=>new Promise(resolve=>pending.set(id,resolve));)"
      R"(const settle=(id,value)=>{{const resolve=pending.get(id);if(!resolve)return;)"
      R"(pending.delete(id);resolve(value===undefined?null:value);}};)"
      R"(Object.defineProperty(window,"__zunMessageReply",{{value:settle,writable:false}});)"
      R"({})"
      R"(Object.defineProperty(window,"zunMessage",{{writable:false,value:function(name,payload){{)"
      R"(try{{return send(String(name),payload===null||payload===undefined?"":String(payload));}})"
      R"(catch(e){{return Promise.reject(e);}}}}}});)"
      R"({}}})();)",
      json_or(names, "[]"), shim_sender(flavour),
      per_name_objects
          ? R"(for(const name of NAMES)if(!(name in window))Object.defineProperty(window,name,)"
            R"({value:Object.freeze({postMessage(m){try{window.zunMessage(name,m).catch(()=>{});})"
            R"(catch(e){}}})});)"
          : "");
}

bool message_allowed(const MessagePolicy& policy, const ScriptMessage& message) {
  if (policy.main_frame_only && !message.main_frame) return false;
  if (!policy.origins) return true;
  GUri* uri = g_uri_parse(message.origin.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  std::string scheme = g_uri_get_scheme(uri);
  for (char& c : scheme)
    c = g_ascii_tolower(c);
  const gchar* host_text = g_uri_get_host(uri);
  std::string host = host_text != nullptr ? host_text : "";
  const int port = g_uri_get_port(uri);
  g_uri_unref(uri);
  if ((scheme != "http" && scheme != "https") || host.empty()) return false;
  for (char& c : host)
    c = g_ascii_tolower(c);
  std::string origin =
      fmt::format("{}://{}", scheme, host.find(':') != std::string::npos ? "[" + host + "]" : host);
  const int default_port = scheme == "http" ? 80 : 443;
  if (port != -1 && port != default_port) origin += fmt::format(":{}", port);
  for (const std::string& allowed : *policy.origins)
    if (allowed == origin) return true;
  return false;
}

}  // namespace zun_piece_webview
