#pragma once

// A recording stand-in for the toolkit backend: it logs every call with its arguments, hands out
// fake widgets with real reference counts, and answers the measuring calls as a test tells it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zun_core/backend.hpp>
#include <zun_core/native.hpp>
#include <zun_core/tree.hpp>

namespace zun_core::testing {

// One recorded backend call.
struct FakeCall {
  std::string op;      // the operation's name, e.g. "attach_child"
  std::string text;    // "attach_child(box, label, 1)": widgets by name, numbers in shortest form
  PieceUpdate update;  // the change record handed to update_piece
};

class FakeBackend : public Backend {
 public:
  FakeBackend() = default;
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;
  ~FakeBackend() override;

  // A new fake widget; the handle owns its only reference. Fake widgets outlive the backend
  // while handles to them remain.
  Widget make_widget(std::string name);
  // The name of a fake widget, "none" for an empty handle.
  static std::string name_of(const Widget& widget);
  // References still held on the most recent widget of that name (0 once all are released).
  int refs(std::string_view name) const;

  const std::vector<FakeCall>& calls() const { return calls_; }
  // The texts of all calls, or of the calls of one operation.
  std::vector<std::string> texts() const;
  std::vector<std::string> texts(std::string_view op) const;
  void clear() { calls_.clear(); }

  // Answers of the measuring calls; unset: (0, 0) and no baseline.
  std::function<tree::Size(const Widget&, std::string_view kind, const tree::SizeProposal&)>
      label_size;
  std::function<std::optional<double>(const Widget&, std::string_view kind, double, double)>
      baseline;

  // A readable form of a change record: the built-in enabled records as "ButtonUpdate.enabled(0)"
  // and the like, anything else by type name.
  static std::string describe(const PieceUpdate& update);

  // --- Backend ---
  void attach_child(const Widget& parent, const Widget& child, std::uint64_t position) override;
  void detach_child(tree::ElementTree& tree, const Widget& parent, const Widget& child) override;
  void dismiss_popover(const Widget& widget) override;
  void remove_widget(tree::ElementTree& tree, Widget widget) override;
  void unmount_piece(tree::ElementTree& tree, std::string_view kind, const Widget& widget) override;
  void update_piece(tree::ElementTree& tree, const Widget& widget, std::string_view kind,
                    PieceUpdate update, const std::optional<tree::Transition>& transition) override;
  void place_widget(const Widget& widget, const tree::Rect& rect,
                    const std::optional<tree::Transition>& transition) override;
  void set_widget_size_request(const Widget& widget, double width, double height) override;
  void set_size_request(const Widget& widget, double width, double height) override;
  void scroll_reveal(tree::ElementTree& tree, const Widget& widget, const tree::Rect& rect,
                     bool animated) override;
  void set_text_direction(const Widget& widget, std::string_view kind,
                          std::uint8_t direction) override;
  tree::Size measure_label(const Widget& widget, std::string_view kind,
                           const tree::SizeProposal& proposal) override;
  std::optional<double> has_baseline_at_width(const Widget& widget, std::string_view kind,
                                              double width, double height) override;

  // The reference-counted record behind a fake widget handle.
  struct WidgetState;

 private:
  void record(std::string op, std::string text, PieceUpdate update = {});

  std::vector<WidgetState*> widgets_;
  std::vector<FakeCall> calls_;
};

}  // namespace zun_core::testing
