// The page end of the channel: the script the native end installs into every page it loads, and
// the web view's PageEnd, which evaluates the guarded install and exchange scripts in the view.

#include <utility>

#include <fmt/format.h>

#include <zun_piece_webview/channel.hpp>

namespace zun_piece_webview::channel {

namespace {

// The page end. A function expression of (generation, menu, name): it keeps the page's queue,
// its own calls and the native calls it runs, answers exchanges, wakes the native end, draws the
// context menu, publishes window.zunChannel and answers whether it could install.
constexpr std::string_view kPageScript = R"JS(((generation, menu, name) => {
  const w = window;
  let wake = null;
  if (typeof w.__zunChannelWake === 'function') wake = () => w.__zunChannelWake();
  else if (typeof w.zunMessage === 'function') wake = () => w.zunMessage(name, '');
  if (!wake || typeof w.AbortController !== 'function' || typeof w.atob !== 'function' ||
      typeof w.btoa !== 'function') return false;
  if (w.zunChannel && typeof w.zunChannel.close === 'function') w.zunChannel.close();
  const limit = 65536, capacity = 16, chunk = 24576;
  const out = [], pending = new Map(), running = new Map(), listeners = [];
  let serial = 0, closed = false, signalled = false, popup = null, previous = null;
  const listen = (target, type, fn, capture) => {
    target.addEventListener(type, fn, capture);
    listeners.push([target, type, fn, capture]);
  };
  // Whether a text's UTF-8 form fits the packet limit: at most 3 bytes per UTF-16 unit, so a
  // short text needs no count; a longer one is encoded into one reused buffer.
  let scratch = null;
  const fits = (text) => {
    if (text.length * 3 <= limit) return true;
    if (text.length > limit) return false;
    if (!scratch) scratch = new Uint8Array(limit);
    return new TextEncoder().encodeInto(text, scratch).read === text.length;
  };
  // Base64 both ways: the typed-array methods where the engine has them, else atob and btoa.
  const U8 = Uint8Array;
  const toBase64 = typeof U8.prototype.toBase64 === 'function' ? (bytes) => bytes.toBase64()
    : (bytes) => {
      let binary = '';
      for (let i = 0; i < bytes.length; i += 8192)
        binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      return w.btoa(binary);
    };
  const fromBase64 = typeof U8.fromBase64 === 'function' ? (text) => U8.fromBase64(text)
    : (text) => {
      const binary = w.atob(text);
      const bytes = new U8(binary.length);
      for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
      return bytes;
    };
  const signal = () => {
    if (signalled || closed) return;
    signalled = true;
    queueMicrotask(() => {
      if (!signalled || closed) return;
      try { wake(); } catch (e) { close(); }
    });
  };
  const encode = (packet) => {
    const text = JSON.stringify(packet);
    if (!fits(text)) throw new Error('TooLarge');
    return text;
  };
  const enqueue = (text) => {
    if (closed) throw new Error('Disconnected');
    if (out.length >= capacity * 3) throw new Error('Busy');
    out.push(text);
    signal();
  };
  const cancel = (id, reason) => {
    const call = pending.get(id);
    if (!call) return;
    call.finish(false, reason);
    const at = out.indexOf(call.text);
    if (at >= 0) { out.splice(at, 1); return; }
    if (closed) return;
    try { enqueue(encode({kind: 'cancel', id})); } catch (e) { close(); }
  };
  const request = (method, value, options) => new Promise((resolve, reject) => {
    options = options || {};
    if (pending.size >= capacity) throw new Error('Busy');
    if (options.signal && options.signal.aborted) throw new Error('Cancelled');
    const id = ++serial;
    const text = encode({kind: 'call', id, method, value});
    enqueue(text);
    const timeout = options.timeout == null ? 15000 : options.timeout;
    const timer = setTimeout(() => cancel(id, 'Timeout'), timeout);
    const onabort = () => cancel(id, 'Cancelled');
    if (options.signal) options.signal.addEventListener('abort', onabort, {once: true});
    pending.set(id, {text, finish: (ok, result) => {
      clearTimeout(timer);
      if (options.signal) options.signal.removeEventListener('abort', onabort);
      pending.delete(id);
      if (ok) resolve(result); else reject(new Error(result));
    }});
  });
  const sendStream = async (method, source, options) => {
    const stream = ++serial;
    let offset = 0;
    for await (const bytes of source) {
      if (!(bytes instanceof Uint8Array)) throw new TypeError('Uint8Array');
      for (let at = 0; at < bytes.length; at += chunk) {
        const slice = bytes.subarray(at, Math.min(at + chunk, bytes.length));
        await request('$bytes', {method, stream, offset, end: false, data: toBase64(slice)}, options);
        offset += slice.length;
      }
    }
    await request('$bytes', {method, stream, offset, end: true, data: ''}, options);
  };
  const sendBytes = (method, bytes, options) => sendStream(method, [bytes], options);
  const reply = (id, ok, result) => {
    if (!running.has(id) || closed) return;
    running.delete(id);
    let packet;
    if (ok) packet = {kind: 'reply', id, value: result};
    else {
      const message = result && result.message !== undefined ? result.message : String(result);
      packet = {kind: 'reply', id, value: null, error: message};
    }
    try { enqueue(encode(packet)); } catch (e) {
      try { enqueue(encode({kind: 'reply', id, error: 'TooLarge'})); } catch (e2) { close(); }
    }
  };
  const receive = (packet) => {
    const {kind, id, method, value, error} = packet;
    if (kind === 'reply') {
      const call = pending.get(id);
      if (call) {
        if (error === null || error === undefined) call.finish(true, value);
        else call.finish(false, error);
      }
    } else if (kind === 'cancel') {
      const controller = running.get(id);
      if (controller) { running.delete(id); controller.abort(); }
    } else if (kind === 'call') {
      if (running.size >= capacity) {
        try { enqueue(encode({kind: 'reply', id, error: 'Busy'})); } catch (e) { close(); }
        return;
      }
      const controller = new w.AbortController();
      running.set(id, controller);
      queueMicrotask(() => {
        if (controller.signal.aborted) return;
        let outcome;
        try {
          if (method === '$bytes') {
            if (!channel.onbytes) throw new Error('Unhandled');
            outcome = channel.onbytes(value.method, fromBase64(value.data),
                {stream: value.stream, offset: value.offset, end: value.end}, controller.signal);
          } else {
            if (!channel.onrequest) throw new Error('Unhandled');
            outcome = channel.onrequest(method, value, controller.signal);
          }
        } catch (e) { reply(id, false, e); return; }
        Promise.resolve(outcome).then((result) => reply(id, true, result),
                                      (e) => reply(id, false, e));
      });
    }
  };
  const exchange = (epoch, text) => {
    if (closed || epoch !== generation) return null;
    signalled = false;
    if (text) receive(JSON.parse(text));
    const taken = out.shift();
    if (out.length > 0) signal();
    return taken === undefined ? {} : JSON.parse(taken);
  };
  const closeMenu = (restore) => {
    if (!popup) return;
    popup.remove();
    popup = null;
    const back = previous;
    previous = null;
    if (restore && back && back.isConnected && typeof back.focus === 'function') back.focus();
  };
  const openMenu = (event, x, y) => {
    closeMenu(false);
    let anchor = event.target;
    while (anchor && !(anchor.getAttribute && anchor.hasAttribute('data-zun-menu')))
      anchor = anchor.parentElement;
    const key = anchor ? anchor.getAttribute('data-zun-menu') : '';
    const shown = menu.filter((c) => c.target === null || c.target === key);
    if (shown.length === 0) return;
    event.preventDefault();
    previous = document.activeElement;
    const t = event.target;
    let selection = '';
    if (t && typeof t.selectionStart === 'number' && typeof t.value === 'string')
      selection = t.value.slice(t.selectionStart, t.selectionEnd);
    else selection = String(w.getSelection ? w.getSelection() : '');
    let cut = 4096;
    if (selection.length > cut) {
      const unit = selection.charCodeAt(cut - 1);
      if (unit >= 0xd800 && unit <= 0xdbff) cut -= 1;
    }
    const truncated = selection.length > cut;
    if (truncated) selection = selection.slice(0, cut);
    popup = document.createElement('div');
    popup.setAttribute('role', 'menu');
    popup.style.cssText = 'position:fixed;z-index:2147483647;background:Canvas;color:CanvasText;' +
        'border:1px solid;padding:4px;max-width:95vw;max-height:95vh;overflow:auto;';
    const buttons = shown.map((command) => {
      const button = document.createElement('button');
      button.setAttribute('role', 'menuitem');
      button.textContent = command.label;
      button.tabIndex = -1;
      button.style.cssText = 'display:block;width:100%;text-align:start;';
      button.addEventListener('click', () => {
        closeMenu(true);
        request('$menu', {id: command.id, target: key, x, y, selection, truncated})
            .catch(() => {});
      });
      return button;
    });
    for (const b of buttons) popup.appendChild(b);
    popup.addEventListener('keydown', (e) => {
      const at = buttons.indexOf(document.activeElement);
      let next = -1;
      if (e.key === 'ArrowDown') next = (at + 1) % buttons.length;
      else if (e.key === 'ArrowUp') next = (at - 1 + buttons.length) % buttons.length;
      else if (e.key === 'Home') next = 0;
      else if (e.key === 'End') next = buttons.length - 1;
      else if (e.key === 'Escape') { closeMenu(true); }
      else if (e.key === 'Tab') { closeMenu(true); return; }
      else return;
      if (next >= 0) buttons[next].focus();
      e.preventDefault();
      e.stopPropagation();
    });
    document.body.appendChild(popup);
    const box = popup.getBoundingClientRect();
    const left = Math.max(0, Math.min(x, w.innerWidth - box.width));
    const top = Math.max(0, Math.min(y, w.innerHeight - box.height));
    popup.style.left = left + 'px';
    popup.style.top = top + 'px';
    buttons[0].focus();
  };
  const close = () => {
    if (closed) return;
    closed = true;
    closeMenu(false);
    queueMicrotask(() => { try { wake(); } catch (e) {} });
    for (const call of [...pending.values()]) call.finish(false, 'Disconnected');
    for (const controller of running.values()) controller.abort();
    running.clear();
    out.length = 0;
    for (const [target, type, fn, capture] of listeners)
      target.removeEventListener(type, fn, capture);
    listeners.length = 0;
  };
  const channel = {
    generation, request, sendBytes, sendStream, onrequest: null, onbytes: null, close, exchange,
    get closed() { return closed; },
  };
  w.zunChannel = channel;
  if (menu.length > 0) {
    listen(document, 'contextmenu', (e) => {
      if (e.defaultPrevented || (popup && popup.contains(e.target))) return;
      openMenu(e, e.clientX, e.clientY);
    });
    listen(document, 'keydown', (e) => {
      if (e.defaultPrevented || (popup && popup.contains(e.target))) return;
      if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) {
        const focused = document.activeElement || document.body;
        const box = focused.getBoundingClientRect();
        openMenu({target: focused, preventDefault: () => e.preventDefault()}, box.left, box.bottom);
      }
    });
    listen(document, 'pointerdown', (e) => {
      if (popup && !popup.contains(e.target)) closeMenu(false);
    }, true);
  }
  listen(w, 'pagehide', () => close());
  w.dispatchEvent(new CustomEvent('zunchannelready', {detail: channel}));
  return true;
}))JS";

// Evaluates channel scripts in the element's view, under the url-prefix guard.
class ViewPageEnd final : public PageEnd {
 public:
  // Both values are taken by value and moved in, so the caller's copies need not outlive the
  // object. They serve each later call: the signals lead an evaluation to its view, and the prefix
  // goes into the guard around the script.
  ViewPageEnd(WebSignals signals, std::string url_prefix)
      : signals_(std::move(signals)), prefix_(std::move(url_prefix)) {}

  // Builds the whole script before run is called, so the arguments are not needed afterwards.
  // Installing over a live channel is allowed: the page first closes the old window.zunChannel,
  // which rejects its waiting calls with Disconnected, aborts the controllers of running ones and
  // removes its listeners, and then publishes the new one. Give a new install its own generation,
  // since the page answers an exchange for any other generation with null.
  zun::Task<EvalResult> install(std::uint64_t generation, std::string menu_json) override {
    return run(signals_, channel_script(prefix_, install_script(generation, menu_json)));
  }
  // In the page, one exchange carries at most one packet each way: it hands over the given packet,
  // then takes the oldest entry of the page's queue. With three entries queued, one is returned
  // and the page signals again for the other two. A null answer means that the channel is closed
  // or has another generation, while an empty object means that it is live with nothing queued, so
  // the two must be told apart.
  zun::Task<EvalResult> exchange(std::uint64_t generation,
                                 std::optional<std::string> packet) override {
    // Without a packet this is a plain fetch, as the page skips its receive step for absent or
    // empty text. The page clears its signalled flag before it receives, so anything queued while
    // it handles this packet wakes the native end again. Without that reset it would stay silent
    // after the first wake.
    return run(signals_, channel_script(prefix_, exchange_script(generation, packet)));
  }

 private:
  // Static, with its parameters by value, because a coroutine can outlast the call that made it:
  // the frame then owns the signals and both scripts and holds no pointer to this object, which
  // may be released while the evaluation is waiting.
  static zun::Task<EvalResult> run(WebSignals signals, ChannelScript script) {
    // The script arrives already wrapped by channel_script, so evaluate, which would wrap it a
    // second time, is not used. The posted text is what goes to the view first; the raw text is
    // kept for the one retry that complete_evaluation makes when the page refuses eval.
    ScriptEvaluation evaluation =
        evaluate_prepared(signals, std::move(script.posted), std::move(script.raw));
    // The evaluation is a named local so that it lives in the frame across the suspension. If the
    // frame is destroyed while waiting, its destructor removes the table entries, and a late reply
    // then finds nobody to deliver to.
    auto result = co_await evaluation;
    co_return result;
  }

  // Copied into each task and not moved, since the next install or exchange needs it again.
  WebSignals signals_;
  std::string prefix_;
};

}  // namespace

// The view points at a constant, so it stays valid for the whole program. The text is a function
// expression only: evaluating it as it stands installs nothing. Its limits depend on each other. A
// chunk of 24576 bytes becomes 24576 / 3 * 4 = 32768 base64 characters, which leaves half of the
// 65536-byte packet for the other members; a larger chunk must still fit, or encode throws
// TooLarge. The queue refuses new entries at 16 * 3 = 48, while calls waiting for a reply stop at
// 16.
std::string_view page_script() {
  // The native end should expect cancel packets for calls it has already answered or dropped,
  // since the two can cross. A page call that times out, after 15000 ms unless its options say
  // otherwise, is cut from the queue if it is still there and so never crosses; if it was already
  // taken, a cancel packet follows it.
  return kPageScript;
}

// menu_json enters the call as source text, not as a string, so it must be a JSON array: the
// script uses its length and filter. Entries need id, label and target. A null target shows the
// command everywhere; any other must equal the data-zun-menu value of the nearest marked element
// at or above the event's target, or the empty string if there is none. The null test is strict,
// so target must be written out. With an empty array no menu listeners are added and the page
// keeps its usual context menu.
std::string install_script(std::uint64_t generation, std::string_view menu_json) {
  // The script is an argument and not part of the format string, so its braces pass through
  // unchanged; in the format string each would have to be doubled. It already stands in
  // parentheses, so the appended argument list calls it: generation 7 with an empty menu gives a
  // tail of (7,[], and the quoted message. That message is not escaped here, so it must hold no
  // single quote, backslash or line break.
  return fmt::format("{}({},{},'{}')", kPageScript, generation, menu_json, kWakeMessage);
}

// Creates the object only; nothing is evaluated until install or exchange is called on it.
std::shared_ptr<PageEnd> view_page_end(WebSignals signals, std::string url_prefix) {
  return std::make_shared<ViewPageEnd>(std::move(signals), std::move(url_prefix));
}

}  // namespace zun_piece_webview::channel
