/*
 * Checks that a command sent to a tree node reaches the handler registered for that node's kind
 * and command name, and that the reply is either called or visibly dropped. A test builds a small
 * tree, installs it, registers handlers and then dispatches with a reply that writes into a shared
 * log. Handlers made by the helper write to the same log, so one comparison covers both what
 * happened and in which order. The log has to outlive the handlers and replies that refer to it.
 */
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun_core/piece_ops.hpp>
#include <zun_core/pieces.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>

namespace zun_core::pieces {
namespace {

using testing::on_fresh_thread;
using testing::TreeHarness;
using tree::NodeId;
using Texts = std::vector<std::string>;

// Logs what the reply received, or that it was destroyed without a call.
struct ReplyProbe {
  Texts& log;
  bool called = false;
  explicit ReplyProbe(Texts& l) : log(l) {}
  // Marks the source as called, so a moved-from probe is destroyed silently. Without this, each
  // move into or inside the reply wrapper would log a false "reply dropped".
  ReplyProbe(ReplyProbe&& o) noexcept : log(o.log), called(std::exchange(o.called, true)) {}
  ~ReplyProbe() {
    if (!called) log.push_back("reply dropped");
  }
  void operator()(CommandResult result) {
    called = true;
    log.push_back(result.ok() ? "ok " + result.value() : "error " + result.error());
  }
};

CommandReply reply_into(Texts& log) {
  return CommandReply(ReplyProbe(log));
}

// Makes a handler that logs its run before it replies, so the run comes before the answer in the
// log. For the name "web" and the argument "1+1" it answers "web:1+1".
CommandHandler replying(Texts& log, std::string name) {
  return std::make_shared<std::function<void(NodeId, std::string, CommandReply)>>(
      [&log, name](NodeId, std::string argument, CommandReply reply) {
        log.push_back(name + " runs " + argument);
        reply(zun::Ok(name + ":" + argument));
      });
}

TEST(PieceCommands, ACommandReachesTheHandlerOfTheNodesKind) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId view = h.add(h.root(), "zun.piece.webview", "view");
    NodeId canvas = h.add(h.root(), "zun.canvas", "canvas");
    h.install();
    Texts log;
    // The same command name is registered for two kinds, so the lookup has to use the kind as well
    // as the name.
    register_piece_command("zun.piece.webview", "zun.webview.eval", replying(log, "web"));
    register_piece_command(std::string("zun.") + "canvas", "zun.webview.eval",
                           std::make_shared<std::function<void(NodeId, std::string, CommandReply)>>(
                               [&log, canvas](NodeId node, std::string, CommandReply reply) {
                                 EXPECT_EQ(node, canvas);
                                 // An error is still an answer: the dispatch returns true because
                                 // a handler was found, whatever it replies.
                                 reply(zun::Err(std::string("Unsupported")));
                               }));

    EXPECT_TRUE(dispatch_piece_command(view, "zun.webview.eval", "1+1", reply_into(log)));
    EXPECT_TRUE(dispatch_piece_command(canvas, "zun.webview.eval", "2", reply_into(log)));
    EXPECT_EQ(log, (Texts{"web runs 1+1", "ok web:1+1", "error Unsupported"}));

    // No such command for the kind, another command, a stale node: the reply is dropped uncalled.
    log.clear();
    EXPECT_FALSE(dispatch_piece_command(h.root(), "zun.webview.eval", "3", reply_into(log)));
    EXPECT_FALSE(dispatch_piece_command(view, "zun.webview.print", "4", reply_into(log)));
    // The id is kept but its node is gone, so the kind can no longer be looked up and the command
    // fails even though its handler is still registered.
    tree::remove_node(view);
    EXPECT_FALSE(dispatch_piece_command(view, "zun.webview.eval", "5", reply_into(log)));
    EXPECT_EQ(log, (Texts{"reply dropped", "reply dropped", "reply dropped"}));
  });
}

TEST(PieceCommands, ReRegisteringReleasesTheFirstHandler) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId view = h.add(h.root(), "zun.piece.webview", "view");
    h.install();
    Texts log;
    CommandHandler first = replying(log, "first");
    std::weak_ptr<std::function<void(NodeId, std::string, CommandReply)>> first_alive = first;
    // Moving gives up the test's own reference, so the weak pointer expires as soon as the
    // registry lets go of the handler.
    register_piece_command("zun.piece.webview", "zun.webview.eval", std::move(first));
    register_piece_command("zun.piece.webview", "zun.webview.eval", replying(log, "second"));
    EXPECT_TRUE(first_alive.expired());
    EXPECT_NE(piece_ops::find("zun.piece.webview", "zun.webview.eval"), nullptr);
    EXPECT_EQ(piece_ops::find("zun.piece.webview", "zun.webview.other"), nullptr);

    EXPECT_TRUE(dispatch_piece_command(view, "zun.webview.eval", "x", reply_into(log)));
    EXPECT_EQ(log, (Texts{"second runs x", "ok second:x"}));
  });
}

TEST(PieceCommands, AHandlerMayRegisterAndDispatchWhileItRuns) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId view = h.add(h.root(), "zun.piece.webview", "view");
    h.install();
    // Declared before the handler that captures it by reference, and empty until that handler
    // moves its reply in.
    Texts log;
    // The handler replaces itself and forwards to its replacement, keeping the reply for later.
    CommandReply kept;
    register_piece_command("zun.piece.webview", "zun.webview.eval",
                           std::make_shared<std::function<void(NodeId, std::string, CommandReply)>>(
                               [&](NodeId node, std::string argument, CommandReply reply) {
                                 // This drops the registry's reference to the handler that is
                                 // running. The dispatch has to hold its own until the call
                                 // returns, because the captures are used again below.
                                 register_piece_command("zun.piece.webview", "zun.webview.eval",
                                                        replying(log, "replacement"));
                                 EXPECT_TRUE(dispatch_piece_command(node, "zun.webview.eval",
                                                                    argument, reply_into(log)));
                                 kept = std::move(reply);
                               }));
    EXPECT_TRUE(dispatch_piece_command(view, "zun.webview.eval", "y", reply_into(log)));
    // There is no "reply dropped" for the outer call: its reply was moved out of the handler and
    // is still waiting to be called.
    EXPECT_EQ(log, (Texts{"replacement runs y", "ok replacement:y"}));
    // A reply can be called after its handler has returned and been replaced.
    kept(zun::Ok(std::string("later")));
    EXPECT_EQ(log.back(), "ok later");
  });
}

}  // namespace
}  // namespace zun_core::pieces
