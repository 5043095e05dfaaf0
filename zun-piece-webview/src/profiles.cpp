// Web profiles: the network session of each profile, and the directories that keep a
// persistent profile's data, cache and cookies.

#include <cerrno>
#include <map>
#include <system_error>

#include <sys/stat.h>

#include <fmt/format.h>

#include <zun/guarded_cell.hpp>
#include <zun/hash.hpp>
#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_piece_webview/gtk_impl.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>

namespace zun_piece_webview::gtk_impl {

namespace {

constexpr const char* kTarget = "zun_piece_webview::gtk_impl";

// The thread's sessions by profile key; each holds one reference.
struct ProfileSessions {
  zun::GuardedCell<std::map<std::string, GRef<WebKitNetworkSession>, std::less<>>> sessions;
};

// Makes the directory, or takes the existing one, readable by its owner only: WebKit keeps
// cookies and local storage there, and under the usual umask would leave them readable by all.
std::error_code make_private_directory(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return std::error_code(errno, std::generic_category());
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::error_code(errno, std::generic_category());
  if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
    return std::error_code(errno, std::generic_category());
  return {};
}

// The profile directory and its data and cache directories below the base, the base and its
// parents made as usual when missing.
std::error_code make_profile_directories(const std::filesystem::path& base,
                                         const std::filesystem::path& profile) {
  std::error_code error;
  std::filesystem::create_directories(base, error);
  if (error) return error;
  for (const std::filesystem::path& path : {profile, profile / "data", profile / "cache"}) {
    if ((error = make_private_directory(path))) return error;
  }
  return {};
}

}  // namespace

std::string profile_key(std::string_view name, const std::optional<std::filesystem::path>& root,
                        bool is_private) {
  const std::string root_text = root ? "Some(" + zun::debug_quote(root->string()) + ")" : "None";
  const std::string text = fmt::format("{}:{}:{}", name, root_text, is_private);
  return fmt::format("zun-{:016x}", zun::fnv1a_64(text));
}

std::filesystem::path profile_base_directory(const std::optional<std::filesystem::path>& root) {
  if (root) return *root;
  const gchar* program = g_get_prgname();
  return std::filesystem::path(g_get_user_data_dir()) / (program != nullptr ? program : "zun-app") /
         "zun-web-profiles";
}

GRef<WebKitNetworkSession> session_for(const WebProps& props) {
  const std::string key = profile_key(props.profile, props.storage_root, props.private_browsing);
  auto& cell = zun_core::tree::thread_block<ProfileSessions>().sessions;
  {
    auto sessions = cell.read();
    if (auto it = sessions->find(key); it != sessions->end()) return it->second;
  }
  GRef<WebKitNetworkSession> session;
  if (props.private_browsing) {
    session = GRef<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
  } else {
    const std::filesystem::path base = profile_base_directory(props.storage_root);
    const std::filesystem::path profile = base / key;
    const std::filesystem::path data = profile / "data";
    const std::filesystem::path cache = profile / "cache";
    if (std::error_code error = make_profile_directories(base, profile))
      ZUN_LOG_WARN(kTarget, "zun-piece-webview: could not create profile storage: {}",
                   error.message());
    session =
        GRef<WebKitNetworkSession>::adopt(webkit_network_session_new(data.c_str(), cache.c_str()));
    webkit_cookie_manager_set_persistent_storage(
        webkit_network_session_get_cookie_manager(session.get()), (data / "cookies.sqlite").c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  cell.write()->insert_or_assign(key, session);
  return session;
}

}  // namespace zun_piece_webview::gtk_impl
