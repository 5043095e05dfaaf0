// The keyboard: key naming, the key, input-method and focus closures, the text field and text
// area keys and the main window's Escape key.

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/text.hpp>
#include <zun_core/native_event.hpp>
#include <zun_spec/node_marks.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/gobject.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

namespace {

using zun_spec::Key;
using zun_spec::KeyEvent;
using zun_spec::KeyPhase;

// A key pressed with Super or Meta is not turned into a key event by key_name; arrow_key_name lets
// just the arrows through.
constexpr guint kSuperOrMeta = GDK_SUPER_MASK | GDK_META_MASK;

// The framework's name of a key that has one, else empty.
std::string_view named_key(guint keyval) {
  // The keypad has key values of its own and gives the same names as the main keys. Shift+Tab
  // usually arrives as ISO_Left_Tab; it is named "Tab" too, and the shift is told by the
  // modifiers.
  switch (keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab:
      return "Tab";
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return "Enter";
    case GDK_KEY_BackSpace:
      return "Backspace";
    case GDK_KEY_Escape:
      return "Escape";
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return "Home";
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      return "PageUp";
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      return "PageDown";
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return "End";
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert:
      return "Insert";
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      return "Delete";
    default:
      return {};
  }
}

std::string_view arrow_name(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return "ArrowLeft";
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return "ArrowUp";
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return "ArrowRight";
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return "ArrowDown";
    default:
      return {};
  }
}

// The character a key stands for, as UTF-8; none for a key without one, a control character, a
// surrogate or a value past U+10FFFF.
std::optional<std::string> key_character(guint keyval) {
  const guint32 c = gdk_keyval_to_unicode(keyval);
  // GDK gives 0 for a key without a character, which the first test catches along with the control
  // characters.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
    return std::nullopt;
  std::string text;
  zun::utf8::append(text, static_cast<char32_t>(c));
  return text;
}

}  // namespace

zun_spec::Modifiers key_modifiers(GdkModifierType state) {
  zun_spec::Modifiers m;
  m.shift = (state & GDK_SHIFT_MASK) != 0;
  m.control = (state & GDK_CONTROL_MASK) != 0;
  m.alt = (state & GDK_ALT_MASK) != 0;
  return m;
}

// Tries the named keys, the arrows, F1 to F12 and last the character. The named keys must come
// before the character, since Return, Tab and Escape stand for control characters, which
// key_character refuses. Nothing is returned for a name that has no Key.
std::optional<KeyEvent> key_name(guint keyval, GdkModifierType state) {
  if ((state & kSuperOrMeta) != 0) return std::nullopt;
  KeyEvent event;
  event.modifiers = key_modifiers(state);
  std::string name(named_key(keyval));
  if (name.empty()) name = arrow_name(keyval);
  // The key values of F1 to F12 follow one another, so the number is the distance from F1 plus
  // one: F5 is 4 after F1 and gives "F5".
  if (name.empty() && keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
    name = "F" + std::to_string(keyval - GDK_KEY_F1 + 1);
  if (name.empty()) {
    std::optional<std::string> character = key_character(keyval);
    if (!character) return std::nullopt;
    name = *character;
    // With Control or Alt the key is a shortcut and not typing, so it carries no text: "a" alone
    // has the key a and the text "a", Ctrl+a the key a alone.
    if (!event.modifiers.control && !event.modifiers.alt) event.text = std::move(character);
  }
  std::optional<Key> key = zun_spec::key_from_name_str(name);
  if (!key) return std::nullopt;
  event.key = *key;
  return event;
}

// An arrow is named whatever modifiers are held, Super and Meta included, unlike in key_name. A
// character is named just when none of Control, Alt, Super and Meta is held.
std::optional<std::string> arrow_key_name(guint keyval, GdkModifierType state) {
  if (std::string_view arrow = arrow_name(keyval); !arrow.empty()) return std::string(arrow);
  if ((state & (GDK_CONTROL_MASK | GDK_ALT_MASK | kSuperOrMeta)) != 0) return std::nullopt;
  return key_character(keyval);
}

}  // namespace zun_toolkit_gtk

namespace zun_toolkit_gtk::input {

namespace {

using zun_spec::Key;
using zun_spec::KeyEvent;
using zun_spec::KeyPhase;

// Whether the node wants key events, and text input.
bool node_wants_keys(std::uint64_t node) {
  return zun_spec::has_first_mark(node);
}
bool node_wants_text_input(std::uint64_t node) {
  return zun_spec::has_both_marks(node);
}

// Tells on_commit what kind of press is being filtered. It is settled before filtering starts,
// because the commit arrives while the filter call is still running.
enum class PendingKey : std::uint8_t { kFirstPress = 0, kRepeat = 1, kNone = 2 };

// The keys a widget reported as pressed (hardware keycode and the key reported), in the order
// they went down, and the key the input method is filtering right now.
struct KeyState {
  // Holds a keycode at most once. An entry is added when a first press is reported, and goes with
  // its release or, for a widget with an input method, when focus is lost.
  std::vector<std::pair<int, Key>> pressed;
  // Has a meaning only while pending is not kNone.
  int pending_keycode = 0;
  PendingKey pending = PendingKey::kNone;
};

// Borrowed exclusively while it changes; never across a dispatch.
using SharedKeyState = std::shared_ptr<zun::GuardedCell<KeyState>>;

SharedKeyState new_key_state() {
  auto state = std::make_shared<zun::GuardedCell<KeyState>>();
  state->set_conflict_texts("key state already borrowed", "key state already borrowed");
  return state;
}

bool is_pressed(const SharedKeyState& keys, int keycode) {
  auto state = keys->read();
  return std::any_of(state->pressed.begin(), state->pressed.end(),
                     [keycode](const auto& entry) { return entry.first == keycode; });
}

void send_key(std::uint64_t node, KeyEvent event) {
  dispatch_native_event(node, zun_core::Key{std::move(event)});
}

// A press of the key with that keycode: a repeat goes out as phase 1; a first press is listed
// (once) and goes out as phase 0.
void report_press(const SharedKeyState& keys, std::uint64_t node, int keycode, KeyEvent event,
                  bool repeat) {
  if (repeat) {
    send_key(node, std::move(event).with_phase(KeyPhase::kRepeated));
    return;
  }
  {
    // The block ends the borrow before the event is sent, since handling the event may lead back
    // to this state.
    auto state = keys->write();
    // The input method can commit twice for one key press. Both commits then arrive here as a
    // first press, and without this test the keycode would be listed twice and stay listed after
    // its release.
    const bool listed =
        std::any_of(state->pressed.begin(), state->pressed.end(),
                    [keycode](const auto& entry) { return entry.first == keycode; });
    if (!listed) state->pressed.emplace_back(keycode, event.key);
  }
  send_key(node, std::move(event).with_phase(KeyPhase::kPressed));
}

// A release: the key reported at press time, without text, with the release's modifiers; nothing
// for a key that was not reported as pressed.
void report_release(const SharedKeyState& keys, std::uint64_t node, int keycode,
                    GdkModifierType state) {
  // The key is looked up by keycode because the key value may have changed since the press: with
  // Shift+a, if Shift is let go first, the release arrives as "a", but the key reported as pressed
  // was "A", and that is what is released.
  std::optional<Key> key;
  {
    auto s = keys->write();
    auto it = std::find_if(s->pressed.begin(), s->pressed.end(),
                           [keycode](const auto& entry) { return entry.first == keycode; });
    if (it == s->pressed.end()) return;
    key = it->second;
    s->pressed.erase(it);
  }
  KeyEvent event;
  event.key = *key;
  event.modifiers = key_modifiers(state);
  send_key(node, std::move(event).with_phase(KeyPhase::kReleased));
}

// What the closures of a widget with an input method share. The commit closure lives on the
// context itself, so it holds the key state only.
struct ImInput {
  std::uint64_t node = 0;
  GRef<GtkIMContext> context;
  SharedKeyState keys;

  ImInput() = default;
  ImInput(const ImInput&) = delete;
  ImInput& operator=(const ImInput&) = delete;
  ~ImInput() {
    if (context) gtk_im_context_set_client_widget(context.get(), nullptr);
  }
};

GdkModifierType masked(GdkModifierType state) {
  return static_cast<GdkModifierType>(state & kKeyStateMask);
}

// "key-pressed" of a widget with an input method.
gboolean on_key_pressed(GtkEventControllerKey* controller, const ImInput& im, guint keyval,
                        guint keycode, GdkModifierType state) {
  GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
  // A key controller also sees keys that bubble up from a focused child, so the widget itself must
  // have the focus.
  if (widget == nullptr || !gtk_widget_has_focus(widget)) return FALSE;
  if (!node_wants_keys(im.node)) return FALSE;
  const int code = static_cast<int>(keycode);
  // Read before filtering, because a commit during the filter call lists the keycode, and a first
  // press would then look like a repeat.
  const bool repeat = is_pressed(im.keys, code);
  std::optional<KeyEvent> event;
  if (node_wants_text_input(im.node)) {
    if (GdkEvent* current =
            gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller))) {
      {
        // The borrow ends with this block, before the filter call, as on_commit borrows the same
        // state from within that call.
        auto s = im.keys->write();
        s->pending_keycode = code;
        s->pending = repeat ? PendingKey::kRepeat : PendingKey::kFirstPress;
      }
      const gboolean consumed = gtk_im_context_filter_keypress(im.context.get(), current);
      // From here on, a commit that comes outside a key press, for example from a candidate
      // window, goes out with no key attached.
      im.keys->write()->pending = PendingKey::kNone;
      // This covers a key that commits nothing yet, such as a dead key. It is not listed as
      // pressed, so its release is not reported either.
      if (consumed) return TRUE;  // what it commits arrives through "commit"
    }
    event = key_name(keyval, state);
  } else {
    std::optional<std::string> name = arrow_key_name(keyval, state);
    std::optional<Key> key = name ? zun_spec::key_from_name_str(*name) : std::nullopt;
    // arrow_key_name also names plain characters, and this test drops them. It compares a range,
    // so the tags of the four arrows have to lie together, from left to down.
    if (key && key->tag >= Key::kArrowLeft && key->tag <= Key::kArrowDown) {
      event.emplace();
      event->key = *key;
      event->modifiers = key_modifiers(state);
    }
  }
  if (!event) return FALSE;
  report_press(im.keys, im.node, code, std::move(*event), repeat);
  return TRUE;
}

// "commit" of the input method: the text rides on the key being filtered, or goes out alone.
void on_commit(const SharedKeyState& keys, std::uint64_t node, const char* text) {
  if (!node_wants_text_input(node) || text == nullptr) return;
  KeyEvent event;
  std::size_t length = 0;
  const std::string committed(text);
  // The key is the first character of the text, while the event's text holds all of it: for "né"
  // the key is n and the text "né".
  event.key = Key{Key::kCharacter,
                  static_cast<std::uint32_t>(zun::utf8::decode(committed, 0, length).value_or(0))};
  event.text = committed;
  int keycode = 0;
  PendingKey pending = PendingKey::kNone;
  {
    // Both fields are copied out, so that the borrow is over before report_press borrows the state
    // for writing.
    auto s = keys->read();
    keycode = s->pending_keycode;
    pending = s->pending;
  }
  // No key press belongs to this text, so nothing is listed as pressed and no release will follow.
  if (pending == PendingKey::kNone) {
    send_key(node, std::move(event));
    return;
  }
  report_press(keys, node, keycode, std::move(event), pending == PendingKey::kRepeat);
}

// "notify::has-focus": the input method follows the widget's focus; keys released elsewhere are
// never reported as released.
void on_focus_changed_im(GtkWidget* widget, const ImInput& im) {
  if (gtk_widget_has_focus(widget)) {
    if (node_wants_text_input(im.node)) gtk_im_context_focus_in(im.context.get());
    return;
  }
  // Whatever was being composed is dropped before the context loses focus, so that it does not
  // turn up in the next text. This is done whether or not the node still wants text input.
  gtk_im_context_reset(im.context.get());
  gtk_im_context_focus_out(im.context.get());
  // The releases now go to another widget. A keycode left in the list would make the next press of
  // that key here look like a repeat.
  im.keys->write()->pressed.clear();
}

// Left and Right are left out, so on_nav_key returns FALSE for them and they go on to the text
// field.
std::string_view nav_key_name(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Escape:
      return "Escape";
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return "ArrowUp";
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return "ArrowDown";
    default:
      return {};
  }
}

// The key states of text fields given nav keys, by controller.
GQuark nav_keys_quark() {
  static const GQuark quark = g_quark_from_static_string("zun-nav-keys");
  return quark;
}

GQuark im_context_quark() {
  static const GQuark quark = g_quark_from_static_string("zun-im-context");
  return quark;
}

// The state is made on first use and belongs to the controller, which deletes it when it is
// destroyed. The caller gets a shared copy, so the state outlasts a dispatch that destroys the
// controller. Press and release must pass the same controller to find the same list.
SharedKeyState nav_key_state(GtkEventControllerKey* controller) {
  auto* keys =
      static_cast<SharedKeyState*>(g_object_get_qdata(G_OBJECT(controller), nav_keys_quark()));
  if (keys == nullptr) {
    keys = new SharedKeyState(new_key_state());
    g_object_set_qdata_full(G_OBJECT(controller), nav_keys_quark(), keys,
                            [](gpointer data) { delete static_cast<SharedKeyState*>(data); });
  }
  return *keys;
}

}  // namespace

void make_targetable(GtkWidget* widget) {
  // A widget with a hit test state keeps the flag there, and its GTK property is left alone; other
  // widgets use GTK's own.
  if (HitTestState* state = hit_test_state(widget))
    state->targetable = true;
  else
    gtk_widget_set_can_target(widget, TRUE);
}

GtkEventController* attach_im_context(GtkWidget* widget, std::uint64_t node) {
  auto im = std::make_shared<ImInput>();
  im->node = node;
  im->keys = new_key_state();
  im->context = GRef<GtkIMContext>::adopt(gtk_im_multicontext_new());
  gtk_im_context_set_client_widget(im->context.get(), widget);
  // The widget holds a reference of its own, so im_context can hand out the pointer for as long as
  // the widget keeps this data.
  g_object_set_qdata_full(G_OBJECT(widget), im_context_quark(), g_object_ref(im->context.get()),
                          g_object_unref);
  // This closure belongs to the context, so it takes the keys and the node and not the whole
  // ImInput: that holds the context, and the two would keep each other alive.
  connect_signal(
      im->context.get(), "commit",
      [keys = im->keys, node](GtkIMContext*, const char* text) { on_commit(keys, node, text); });
  connect_signal(widget, "notify::has-focus",
                 [im](GtkWidget* w, GParamSpec*) { on_focus_changed_im(w, *im); });
  GtkEventController* controller = gtk_event_controller_key_new();
  connect_signal(controller, "key-pressed",
                 [im](GtkEventControllerKey* c, guint keyval, guint keycode,
                      GdkModifierType state) -> gboolean {
                   return on_key_pressed(c, *im, keyval, keycode, masked(state));
                 });
  connect_signal(controller, "key-released",
                 [im](GtkEventControllerKey*, guint, guint keycode, GdkModifierType state) {
                   report_release(im->keys, im->node, static_cast<int>(keycode), masked(state));
                 });
  // The widget takes over the controller here, so the pointer returned is not the caller's to
  // release. The same holds for the other attach functions.
  gtk_widget_add_controller(widget, controller);
  return controller;
}

// Gives null for a widget that attach_im_context was not called on, and no reference of the
// caller's own otherwise.
GtkIMContext* im_context(GtkWidget* widget) {
  return static_cast<GtkIMContext*>(g_object_get_qdata(G_OBJECT(widget), im_context_quark()));
}

gboolean on_nav_key(GtkEventControllerKey* controller, guint keyval, guint keycode,
                    GdkModifierType state, std::uint64_t node) {
  state = masked(state);
  const std::string_view name = nav_key_name(keyval);
  if (name.empty()) return FALSE;
  SharedKeyState keys = nav_key_state(controller);
  KeyEvent event;
  // Taken without a check, so each name that nav_key_name returns must be one that
  // key_from_name_str knows.
  event.key = *zun_spec::key_from_name_str(name);
  const int code = static_cast<int>(keycode);
  // Tested before the modifiers and the node's wishes: once a press has been reported, its repeats
  // are too, even if Shift goes down while the key is held.
  if (is_pressed(keys, code)) {
    report_press(keys, node, code, std::move(event), true);
    return TRUE;
  }
  // With a modifier the key is left to the text field, where Shift+Up, for example, may select
  // text.
  if ((state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK)) != 0) return FALSE;
  if (!node_wants_keys(node)) return FALSE;
  report_press(keys, node, code, std::move(event), false);
  return TRUE;
}

GtkEventController* attach_nav_keys(GtkWidget* entry, std::uint64_t node) {
  GtkEventController* controller = gtk_event_controller_key_new();
  connect_signal(controller, "key-pressed",
                 [node](GtkEventControllerKey* c, guint keyval, guint keycode,
                        GdkModifierType state) -> gboolean {
                   return on_nav_key(c, keyval, keycode, state, node);
                 });
  connect_signal(controller, "key-released",
                 [node](GtkEventControllerKey* c, guint, guint keycode, GdkModifierType state) {
                   report_release(nav_key_state(c), node, static_cast<int>(keycode), masked(state));
                 });
  gtk_widget_add_controller(entry, controller);
  return controller;
}

gboolean on_enter_activate(guint keyval, GdkModifierType state, std::uint64_t node) {
  // Return is 0xff0d and the keypad's Enter 0xff8d, so setting bit 0x80 makes them equal and one
  // comparison covers both. With Shift the key is left to the text view, which can then start a
  // new line.
  if ((keyval | 0x80) != GDK_KEY_KP_Enter || (state & GDK_SHIFT_MASK) != 0) return FALSE;
  dispatch_native_event(node, zun_core::Activated{});
  return TRUE;
}

GtkEventController* attach_enter_activate(GtkWidget* text_view, std::uint64_t node) {
  GtkEventController* controller = gtk_event_controller_key_new();
  connect_signal(
      controller, "key-pressed",
      [node](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state) -> gboolean {
        return on_enter_activate(keyval, masked(state), node);
      });
  gtk_widget_add_controller(text_view, controller);
  return controller;
}

void report_focus_changed(std::uint64_t node, bool focused) {
  dispatch_native_event(node, zun_core::FocusChanged{focused});
}

gboolean on_window_escape(guint keyval) {
  if (keyval != GDK_KEY_Escape) return FALSE;
  // Only the topmost cover is asked. If it has no entry in the table or must not be dismissed, the
  // key is passed on, and a cover beneath it is not tried.
  std::optional<ShownCover> top = top_shown_cover();
  if (!top) return FALSE;
  std::optional<bool> dismiss =
      zun_spec::widget_table_get(cover_group().escape_dismiss, top->widget.get());
  if (!dismiss.value_or(false)) return FALSE;
  // The cover is not hidden here: its node is told to go back, and TRUE keeps the key from being
  // used again.
  dispatch_native_event(top->node, zun_core::SystemBack{0});
  return TRUE;
}

}  // namespace zun_toolkit_gtk::input
