// The session-bus client: marshalling and unmarshalling, and method-call round trips through a
// private dbus-daemon, side by side with the same calls made by GLib's GDBus in the same run.
// At the end the round-trip ratios (ours / GDBus) are printed; below 1 means ours is faster.

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gio/gio.h>

#include <benchmark/benchmark.h>

#include <zun_platform_linux/dbus.hpp>

#include "private_bus.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace dbus = zun_platform_linux::dbus;

// s t (st) a{si} at as, ten times over.
dbus::Message mixed_message() {
  std::vector<dbus::Value> body;
  for (int i = 0; i < 10; ++i) {
    body.emplace_back(dbus::String{"a text of some length " + std::to_string(i)});
    body.emplace_back(dbus::UInt64{1234567890123ull + static_cast<unsigned>(i)});
    body.emplace_back(dbus::Struct{{dbus::String{"key"}, dbus::UInt64{42}}});
    std::vector<dbus::Value> dict;
    for (int k = 0; k < 4; ++k)
      dict.emplace_back(dbus::DictEntry{dbus::String{"entry" + std::to_string(k)}, dbus::Int32{k}});
    // The first argument is the element signature without the leading a, so "{si}" here yields
    // a{si}, and "t" and "s" below yield at and as.
    body.emplace_back(dbus::array_value("{si}", std::move(dict)));
    body.emplace_back(dbus::array_value("t", {dbus::UInt64{1}, dbus::UInt64{2}, dbus::UInt64{3}}));
    body.emplace_back(dbus::array_value("s", {dbus::String{"one"}, dbus::String{"two"}}));
  }
  dbus::Message m = dbus::new_signal("/bench", "org.example.Bench", "Mixed", std::move(body));
  // D-Bus forbids a serial of zero. These messages go straight to the encoder without passing
  // through a connection, so the number is set by hand.
  m.serial = 2;
  return m;
}

dbus::Message u64_array_message() {
  std::vector<dbus::Value> items;
  // Unsigned multiplication wraps modulo 2^64, so large i is well defined; item 0 is 0, while item
  // 1 already fills all eight bytes. The items alone make 1024 * 8 = 8192 bytes of payload.
  for (std::uint64_t i = 0; i < 1024; ++i)
    items.emplace_back(dbus::UInt64{i * 0x9E3779B97F4A7C15ull});
  dbus::Message m = dbus::new_signal("/bench", "org.example.Bench", "Numbers",
                                     {dbus::array_value("t", std::move(items))});
  m.serial = 2;
  return m;
}

void encode(benchmark::State& state, const dbus::Message& m) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto encoded = dbus::encode_message(m);
    // The message never changes between passes, so the last size holds for each of them and can be
    // multiplied by the iteration count below.
    bytes = encoded.value().size();
    benchmark::DoNotOptimize(encoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void decode(benchmark::State& state, const dbus::Message& m) {
  // Encoded once, ahead of the loop, so that only decoding is timed.
  const std::vector<std::uint8_t> bytes = dbus::encode_message(m).value();
  for (auto _ : state) {
    auto decoded = dbus::decode_message(bytes);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_MarshalMixed(benchmark::State& state) {
  encode(state, mixed_message());
}
void BM_UnmarshalMixed(benchmark::State& state) {
  decode(state, mixed_message());
}
void BM_MarshalU64Array(benchmark::State& state) {
  encode(state, u64_array_message());
}
void BM_UnmarshalU64Array(benchmark::State& state) {
  decode(state, u64_array_message());
}
BENCHMARK(BM_MarshalMixed);
BENCHMARK(BM_UnmarshalMixed);
BENCHMARK(BM_MarshalU64Array);
BENCHMARK(BM_UnmarshalU64Array);

// --- round trips

struct Bus {
  // Must stay the first member: the connections below are initialised from it, and reverse
  // destruction order closes them before the daemon goes.
  bus_testing::PrivateBus daemon;
  // Serves /bench Echo(s) -> s for both clients.
  dbus::Connection server = daemon.connect();
  dbus::Connection ours = daemon.connect();
  GDBusConnection* glib = nullptr;

  Bus() {
    // The handler hands the arguments back as the reply body without looking at the member name,
    // so "hello" returns as "hello".
    auto exported = dbus::export_object(server, "/bench", [](const dbus::MethodCall& call) {
      return dbus::MethodResult(zun::Ok(call.body));
    });
    // A throw from this constructor destroys the members already built but skips ~Bus, so the
    // unref there never meets a null glib.
    if (!exported) throw std::runtime_error(dbus::error_text(exported.error()));
    GError* error = nullptr;
    // The first flag makes GDBus authenticate as the client side; the second makes it send Hello,
    // without which a message bus accepts no other calls.
    glib = g_dbus_connection_new_for_address_sync(
        daemon.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!glib) throw std::runtime_error(error->message);
  }
  ~Bus() { g_object_unref(glib); }
};

// Built on the first call and shared by the round-trip benchmarks, so a run filtered to
// marshalling starts no daemon.
Bus& bus() {
  static Bus* b = new Bus();  // lives until exit, like the daemon
  return *b;
}

void BM_RoundTripDaemonOurs(benchmark::State& state) {
  // Fetched before the loop, which keeps the daemon's start-up out of the timing.
  Bus& b = bus();
  for (auto _ : state) {
    // GetId is answered by the daemon itself, so no second client takes part, unlike in the Echo
    // runs.
    auto reply = dbus::call_method_default(b.ours, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "GetId", {});
    if (!reply) state.SkipWithError(dbus::error_text(reply.error()).c_str());
  }
}

void BM_RoundTripDaemonGdbus(benchmark::State& state) {
  Bus& b = bus();
  for (auto _ : state) {
    // Blocks for at most 2000 ms. No error pointer is passed, so a null reply is the only sign of
    // failure; any other reply is owned here and must be released.
    GVariant* reply = g_dbus_connection_call_sync(
        b.glib, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply)
      state.SkipWithError("GDBus call failed");
    else
      g_variant_unref(reply);
  }
}

void BM_RoundTripEchoOurs(benchmark::State& state) {
  Bus& b = bus();
  // The server requests no well-known name, so Echo is addressed by its unique one, looked up once
  // outside the timed loop.
  const std::string server = dbus::unique_name(b.server);
  for (auto _ : state) {
    auto reply = dbus::call_method_default(b.ours, server, "/bench", "org.example.Bench", "Echo",
                                           {dbus::String{"hello"}});
    if (!reply) state.SkipWithError(dbus::error_text(reply.error()).c_str());
  }
}

void BM_RoundTripEchoGdbus(benchmark::State& state) {
  Bus& b = bus();
  const std::string server = dbus::unique_name(b.server);
  for (auto _ : state) {
    // g_variant_new returns a floating reference that the call consumes, so the arguments are
    // built afresh each pass and not released here.
    GVariant* reply = g_dbus_connection_call_sync(
        b.glib, server.c_str(), "/bench", "org.example.Bench", "Echo",
        g_variant_new("(s)", "hello"), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply)
      state.SkipWithError("GDBus call failed");
    else
      g_variant_unref(reply);
  }
}

// Much of a round trip is spent waiting on other threads or processes, which CPU time would miss.
// UseRealTime also appends "/real_time" to the reported name, and main looks the results up by
// that.
BENCHMARK(BM_RoundTripDaemonOurs)->UseRealTime();
BENCHMARK(BM_RoundTripDaemonGdbus)->UseRealTime();
BENCHMARK(BM_RoundTripEchoOurs)->UseRealTime();
BENCHMARK(BM_RoundTripEchoGdbus)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zun_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* kind : {"Daemon", "Echo"}) {
    const std::string ours = std::string("BM_RoundTrip") + kind + "Ours/real_time";
    const std::string glib = std::string("BM_RoundTrip") + kind + "Gdbus/real_time";
    // A benchmark filter can leave out either half of a pair; the ratio is printed only when both
    // were measured.
    if (reporter.nanoseconds.count(ours) && reporter.nanoseconds.count(glib)) {
      // For example, 30000 ns against 60000 ns prints 0.50.
      std::printf("round trip %-6s ours / GDBus: %.2f\n", kind,
                  reporter.nanoseconds[ours] / reporter.nanoseconds[glib]);
    }
  }
  benchmark::Shutdown();
  return 0;
}
