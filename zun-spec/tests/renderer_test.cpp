/*
 * Registers small tables of renderer records and checks which record the registry serves for a
 * piece kind, then checks the warnings given for kinds that have no renderer. The fake create,
 * update and measure functions work on a heap FakeWidget and receive their props as std::any.
 * Record factories such as stepper() bundle those functions with a kind, and a test passes an
 * array of factories to register_renderers and calls through the record that find returns. Tests
 * that look at logging open their Capture before the first call under test, so messages from
 * registration are recorded too.
 */
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_spec/placeholder.hpp>
#include <zun_spec/renderer.hpp>

namespace {

using zun::log::Level;
using namespace zun_spec;

// A renderer of "zun.piece.stepper" over a fake widget: a heap record of the last value.
struct StepperProps {
  double value = 0;
};
struct OtherProps {};
// Handed out as a raw NativeWidget, so whoever calls create owns it. The updates count rises only
// when an update carried props of the right type, which lets a test tell an ignored update from
// one that stored an equal value.
struct FakeWidget {
  double value = 0;
  int updates = 0;
};

NativeWidget stepper_create(RendererContext&, const std::any& props, std::uint64_t) {
  // expect_props stops on a foreign type before the allocation below, so a refused create leaves
  // no widget behind.
  const StepperProps& p = expect_props<StepperProps>(props, "StepperProps");
  return new FakeWidget{p.value};
}
void stepper_update(RendererContext&, NativeWidget widget, const std::any& props) {
  // props_if yields null for another type and for an empty any. Both the value and the counter
  // then stay as they were.
  if (const StepperProps* p = props_if<StepperProps>(props)) {
    auto* w = static_cast<FakeWidget*>(widget);
    w->value = p->value;
    ++w->updates;
  }
}
PieceSize stepper_measure(RendererContext&, NativeWidget, const SizeProposal& proposal) {
  // Takes the proposed width, or 80 when none is proposed, and a fixed height: a proposal of 120
  // with no height measures 120 by 32.
  return {proposal.width.value_or(80.0), 32.0};
}

RendererRecord stepper() {
  return {"zun.piece.stepper", stepper_create, stepper_update, stepper_measure, nullptr};
}
// Same kind as stepper() but with a null measure, the one difference by which a test can tell
// which of the two records is served.
RendererRecord stepper_again() {
  RendererRecord r = stepper();
  r.measure = nullptr;
  return r;
}
RendererRecord disclosure() {
  return {"zun.piece.disclosure", stepper_create, stepper_update, nullptr, nullptr};
}
// Has a kind and an update but a null create, so registration must refuse it.
RendererRecord broken() {
  return {"zun.piece.broken", nullptr, stepper_update, nullptr, nullptr};
}

TEST(Renderers, RegistryServesEachKindFromTheTableInOrder) {
  zun::log::Capture capture;
  static constexpr RendererCtor kTable[] = {stepper, disclosure};
  RendererRegistry registry = register_renderers(kTable);
  EXPECT_EQ(registry.size(), 2u);
  ASSERT_NE(registry.find("zun.piece.stepper"), nullptr);
  EXPECT_EQ(registry.find("zun.piece.stepper")->measure, stepper_measure);
  EXPECT_EQ(registry.find("zun.piece.disclosure")->unmount, nullptr);
  EXPECT_EQ(registry.find("zun.piece.other"), nullptr);
  // Neither registering distinct kinds nor looking up an unknown one may log anything, at whatever
  // level.
  EXPECT_TRUE(capture.records().empty());
}

TEST(Renderers, ALaterRecordForAKindWinsWithOneWarning) {
  zun::log::Capture capture;
  static constexpr RendererCtor kTable[] = {stepper, disclosure, stepper_again};
  RendererRegistry registry = register_renderers(kTable);
  // Three records but two kinds: the repeated stepper replaces the first entry instead of adding a
  // third.
  EXPECT_EQ(registry.size(), 2u);
  EXPECT_EQ(registry.find("zun.piece.stepper")->measure, nullptr) << "the later record serves";
  EXPECT_EQ(capture.messages(Level::Warn, "zun_spec"),
            std::vector<std::string>{
                "duplicate renderer for piece kind zun.piece.stepper — later registration wins"});
  // Counts records of all levels and targets, so the warning above must be the sole output.
  EXPECT_EQ(capture.records().size(), 1u);
}

TEST(Renderers, ARecordWithoutCreateIsRefused) {
  static constexpr RendererCtor kTable[] = {broken};
  // One message covers a missing kind, create or update; here it is create that is null.
  EXPECT_PANIC(register_renderers(kTable),
               "zun renderer: the record for piece kind \"zun.piece.broken\" lacks a kind, create "
               "or update");
}

TEST(Renderers, PropsOfAnotherTypeStopCreateAndAreIgnoredByUpdate) {
  static constexpr RendererCtor kTable[] = {stepper};
  RendererRegistry registry = register_renderers(kTable);
  // The reference comes from the registry's lookup, so the registry is kept alive for the whole
  // test.
  const RendererRecord& r = *registry.find("zun.piece.stepper");
  RendererContext context;
  auto* w = static_cast<FakeWidget*>(r.create(context, std::any(StepperProps{4}), 7));
  EXPECT_EQ(w->value, 4);
  // First a foreign type, then an any that holds nothing. Neither may change the value or count as
  // an update.
  r.update(context, w, std::any(OtherProps{}));
  r.update(context, w, std::any());
  EXPECT_EQ(w->value, 4);
  EXPECT_EQ(w->updates, 0);
  r.update(context, w, std::any(StepperProps{9}));
  EXPECT_EQ(w->value, 9);
  EXPECT_EQ(r.measure(context, w, SizeProposal{120.0, std::nullopt}), (PieceSize{120.0, 32.0}));
  // The record's unmount is null, so the test frees the widget itself. The panicking create below
  // never gets as far as allocating one.
  delete w;
  EXPECT_PANIC(r.create(context, std::any(OtherProps{}), 7),
               "zun renderer: props are not StepperProps");
}

TEST(Placeholder, EachKindIsWarnedOnceAndListedInByteOrder) {
  zun::log::Capture capture;
  // Ten calls for the same kind must add up to a single warning.
  for (int i = 0; i < 10; ++i)
    placeholder::warn_missing_renderer("zun.piece.x", "gtk");
  placeholder::warn_missing_renderer("zun.piece.b", "gtk");
  placeholder::warn_missing_renderer("zun.piece.a", "gtk");
  // This kind was already reported on the main thread, so the call must add no fourth message. The
  // join makes sure it has finished before the messages are read.
  std::thread([] { placeholder::warn_missing_renderer("zun.piece.a", "gtk"); }).join();

  EXPECT_EQ(capture.messages(Level::Warn, placeholder::kTarget),
            (std::vector<std::string>{
                "no renderer for piece kind \"zun.piece.x\" on gtk — is the piece's gtk feature "
                "enabled? (rendering a placeholder)",
                "no renderer for piece kind \"zun.piece.b\" on gtk — is the piece's gtk feature "
                "enabled? (rendering a placeholder)",
                "no renderer for piece kind \"zun.piece.a\" on gtk — is the piece's gtk feature "
                "enabled? (rendering a placeholder)"}));
  // The warnings keep the order of the first calls, x, b, a, while this list is sorted. The checks
  // look for the three kinds rather than compare the whole list, so kinds reported elsewhere in
  // the process do no harm.
  std::vector<std::string> kinds = placeholder::missing_renderer_kinds();
  EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end()));
  for (const char* k : {"zun.piece.a", "zun.piece.b", "zun.piece.x"})
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), k), 1) << k;
  EXPECT_EQ(placeholder::placeholder_label("zun.piece.x"), "⟨zun.piece.x⟩");
}

}  // namespace
