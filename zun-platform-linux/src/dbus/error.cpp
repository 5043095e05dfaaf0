/*
 * Makes DbusError values for socket failures and turns a DbusError into text for people. The two
 * builders both fill the Io alternative: os() keeps the error number with the system's own message
 * for it, io() keeps 0 and the caller's text. error_text picks the wording by the alternative held
 * in error.kind().
 */
#include <system_error>

#include <fmt/core.h>

#include <zun_platform_linux/dbus.hpp>

namespace zun_platform_linux::dbus {

DbusError DbusError::os(int error) {
  return Io{IoKind::Os, error, std::system_category().message(error)};
}

DbusError DbusError::io(IoKind kind, std::string text) {
  return Io{kind, 0, std::move(text)};
}

std::string error_text(const DbusError& error) {
  struct Visitor {
    std::string operator()(const DbusError::Unsupported&) const {
      return "D-Bus is not available on this platform";
    }
    std::string operator()(const DbusError::NoSessionBus& e) const {
      return "no session bus: " + e.text;
    }
    std::string operator()(const DbusError::Io& e) const {
      // Only Os carries a real error number; the other kinds hold 0, which would read as a system
      // error if printed.
      if (e.kind == DbusError::IoKind::Os)
        return fmt::format("D-Bus socket error: {} (os error {})", e.text, e.os_error);
      return "D-Bus socket error: " + e.text;
    }
    std::string operator()(const DbusError::Auth& e) const {
      return "D-Bus authentication failed: " + e.text;
    }
    std::string operator()(const DbusError::Protocol& e) const {
      return "D-Bus protocol error: " + e.text;
    }
    std::string operator()(const DbusError::Closed&) const { return "D-Bus connection closed"; }
    std::string operator()(const DbusError::Timeout&) const { return "D-Bus call timed out"; }
    std::string operator()(const DbusError::ReaderThread&) const {
      return "blocking D-Bus call made from the connection's reader thread";
    }
    std::string operator()(const DbusError::Remote& e) const {
      // The message may be empty, and then the name stands alone with no trailing ": ".
      return e.message.empty() ? e.name : e.name + ": " + e.message;
    }
  };
  return std::visit(Visitor{}, error.kind());
}

}  // namespace zun_platform_linux::dbus
