// The editor's page channel while the web view carries none.

#include <utility>

#include <zun_editor/page_calls.hpp>

namespace zun_editor {

namespace {

zun::Task<zun::Result<void, std::string>> stream_not_installed() {
  co_return zun::Err(std::string(kChannelNotInstalled));
}

class UnconnectedPageCalls final : public PageCalls {
 public:
  zun::Task<PageReply> call(std::string, nlohmann::json, std::uint32_t) override {
    return ready_reply(zun::Err(std::string(kChannelNotInstalled)));
  }
};

}  // namespace

zun::Task<zun::Result<void, std::string>> PageCalls::send_text_stream(
    std::string, std::shared_ptr<const std::vector<std::uint8_t>>) {
  return stream_not_installed();
}

zun::Task<PageReply> ready_reply(PageReply reply) {
  co_return reply;
}

std::shared_ptr<PageCalls> unconnected_page_calls() {
  return std::make_shared<UnconnectedPageCalls>();
}

std::shared_ptr<PageCalls> new_page_calls() {
  return unconnected_page_calls();
}

}  // namespace zun_editor
