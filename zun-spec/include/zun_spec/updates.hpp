#pragma once

// Change records of the built-in controls. The element tree builds them and hands them,
// type-erased, to the backend's widget update together with the node's kind; the backend accepts
// for each kind exactly one record type. Alternatives are in variant order: the backend dispatches
// on it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zun_spec {

// "zun.button"
struct ButtonUpdate {
  struct Title {
    std::string text;
  };
  struct Content {
    std::string title;
    std::optional<std::string> icon;
  };
  struct Enabled {
    bool enabled = true;
  };
  struct Checked {
    bool checked = false;
  };
  struct Style {
    std::uint8_t style = 0;
  };
  std::variant<Title, Content, Enabled, Checked, Style> change;
};

// "zun.toggle"
struct ToggleUpdate {
  struct Checked {
    bool checked = false;
  };
  struct Enabled {
    bool enabled = true;
  };
  std::variant<Checked, Enabled> change;
};

// "zun.slider"
struct SliderUpdate {
  struct Value {
    double value = 0.0;
  };
  struct Enabled {
    bool enabled = true;
  };
  std::variant<Value, Enabled> change;
};

// "zun.text_field"
struct TextFieldUpdate {
  struct Text {
    std::string text;
    bool skip = false;  // the widget already shows it (the change came from the widget)
  };
  struct Placeholder {
    std::string text;
  };
  // A change the native entry takes no action on.
  struct Inert {};
  struct Enabled {
    bool enabled = true;
  };
  struct Selection {
    std::uint64_t start = 0;  // in characters
    std::uint64_t end = 0;
  };
  std::variant<Text, Placeholder, Inert, Enabled, Selection> change;
};

// "zun.picker"
struct PickerUpdate {
  struct Select {
    std::uint64_t index = 0;
  };
  struct Sensitive {
    bool sensitive = true;
  };
  struct Options {
    std::vector<std::string> options;
  };
  std::variant<Select, Sensitive, Options> change;
};

// "zun.text_area"
struct TextAreaUpdate {
  struct Text {
    std::string text;
  };
  std::variant<Text> change;
};

}  // namespace zun_spec
