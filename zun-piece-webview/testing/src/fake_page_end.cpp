/*
 * Plays the page's side of the channel in memory: exchange() passes the native packet to speak(),
 * which records it, may queue a reply to it, and answers with the oldest waiting packet. A
 * successful install() sets the generation that speak() answers; an exchange for another
 * generation, or before an install, reads "null". The page_ functions queue packets through
 * page_send_text(), which signals the channel in wakes if one is set. While held is set, exchanges
 * wait on reply slots until release() opens them.
 */
#include <utility>

#include <zun/json.hpp>
#include <zun_piece_webview/testing/fake_page_end.hpp>

namespace zun_piece_webview::testing {

namespace {

// The generation and packet are taken by value so that the coroutine keeps them while it waits.
// The page is a plain pointer, so the fake must outlive its held exchanges.
zun::Task<EvalResult> held_exchange(FakePageEnd* page, std::uint64_t generation,
                                    std::optional<std::string> packet,
                                    zun::ReplyReceiver<bool> gate) {
  auto opened = co_await std::move(gate);
  (void)opened;
  // Read only after the gate opens, so a test can still set next_answer while the exchange is
  // held.
  if (page->next_answer) co_return *std::exchange(page->next_answer, std::nullopt);
  co_return zun::Ok(page->speak(generation, packet));
}

zun::Task<EvalResult> answer(EvalResult result) {
  co_return result;
}

}  // namespace

zun::Task<EvalResult> FakePageEnd::install(std::uint64_t generation, std::string menu_json) {
  installs.push_back(generation);
  menus.push_back(std::move(menu_json));
  if (install_answer == "true") {
    // A refused install leaves the earlier generation and its queued packets as they were.
    installed = generation;
    out.clear();
  }
  return answer(zun::Ok(install_answer));
}

zun::Task<EvalResult> FakePageEnd::exchange(std::uint64_t generation,
                                            std::optional<std::string> packet) {
  if (held) {
    auto [tx, rx] = zun::reply_slot<bool>();
    gates.push_back(std::move(tx));
    return held_exchange(this, generation, std::move(packet), std::move(rx));
  }
  if (next_answer) return answer(*std::exchange(next_answer, std::nullopt));
  return answer(zun::Ok(speak(generation, packet)));
}

std::string FakePageEnd::speak(std::uint64_t generation, const std::optional<std::string>& packet) {
  if (!installed || *installed != generation) return "null";
  if (packet) {
    nlohmann::json taken = nlohmann::json::parse(*packet);
    received.push_back(taken);
    // The reply joins the back of the queue, so packets already waiting leave before it.
    if (answer_calls && taken.value("kind", "") == "call") {
      if (std::optional<nlohmann::json> value = answer_calls(taken))
        out.push_back(
            nlohmann::json{{"kind", "reply"}, {"id", taken["id"]}, {"value", *value}}.dump());
    }
  }
  if (out.empty()) return "{}";
  std::string front = std::move(out.front());
  out.pop_front();
  // One exchange carries one packet, so the native end is woken again for the rest.
  if (!out.empty() && wakes) channel::signal(*wakes);
  return front;
}

void FakePageEnd::release() {
  held = false;
  // The gates are moved out first, so an exchange held anew during the sends cannot disturb the
  // loop.
  std::vector<zun::ReplySender<bool>> open = std::exchange(gates, {});
  for (auto& gate : open)
    (void)std::move(gate).send(true);
}

void FakePageEnd::page_send_text(std::string text) {
  out.push_back(std::move(text));
  if (wakes) channel::signal(*wakes);
}

void FakePageEnd::page_send(const nlohmann::json& packet) {
  page_send_text(packet.dump());
}

void FakePageEnd::page_call(std::uint64_t id, std::string method, nlohmann::json value) {
  page_send(
      {{"kind", "call"}, {"id", id}, {"method", std::move(method)}, {"value", std::move(value)}});
}

void FakePageEnd::page_reply(std::uint64_t id, nlohmann::json value) {
  page_send({{"kind", "reply"}, {"id", id}, {"value", std::move(value)}});
}

void FakePageEnd::page_error(std::uint64_t id, std::string error) {
  page_send({{"kind", "reply"}, {"id", id}, {"value", nullptr}, {"error", std::move(error)}});
}

void FakePageEnd::page_cancel(std::uint64_t id) {
  page_send({{"kind", "cancel"}, {"id", id}});
}

std::vector<std::string> FakePageEnd::received_summary() const {
  std::vector<std::string> out_lines;
  for (const nlohmann::json& p : received)
    out_lines.push_back(p.value("kind", "?") + " " + std::to_string(p.value("id", 0ULL)));
  return out_lines;
}

}  // namespace zun_piece_webview::testing
