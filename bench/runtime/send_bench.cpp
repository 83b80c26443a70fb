// Cost of a message send to a plain and to a hooked method, beside a direct call for scale and a
// call through a std::function, the anchor of the send.

#include <benchmark/benchmark.h>

#include <functional>

#include "platform/runtime/runtime.h"

namespace {

using namespace orn::runtime;

thread_local long long counter = 0;

[[gnu::noinline]] void directIncrement() { benchmark::DoNotOptimize(++counter); }
void plainIncrement(Object*, SEL) { benchmark::DoNotOptimize(++counter); }
IMP savedIncrement = nullptr;
void hookedIncrement(Object* self, SEL cmd) { callImp<void()>(savedIncrement, self, cmd); }

struct Fixture {
  Class* plain = registerClass("BenchPlain", rootClass(), "/bench");
  Class* hooked = registerClass("BenchHooked", plain, "/bench");
  Id plainObject;
  Id hookedObject;
  Fixture() {
    plain->addMethod("increment", &plainIncrement, "v16@0:8");
    hookMessage(hooked, sel("increment"), imp(&hookedIncrement), &savedIncrement);
    plainObject = make<Object>(plain);
    hookedObject = make<Object>(hooked);
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_DirectCall(benchmark::State& state) {
  for (auto _ : state) directIncrement();
}
BENCHMARK(BM_DirectCall);

// The function is chosen at run time, as an implementation is.
void BM_StdFunctionCall(benchmark::State& state) {
  std::function<void()> function = directIncrement;
  benchmark::DoNotOptimize(function);
  for (auto _ : state) function();
}
BENCHMARK(BM_StdFunctionCall);

void BM_SendPlainMethod(benchmark::State& state) {
  Object* object = fixture().plainObject.get();
  SEL selector = sel("increment");
  for (auto _ : state) send<void()>(object, selector);
}
BENCHMARK(BM_SendPlainMethod);

void BM_SendHookedMethod(benchmark::State& state) {
  Object* object = fixture().hookedObject.get();
  SEL selector = sel("increment");
  for (auto _ : state) send<void()>(object, selector);
}
BENCHMARK(BM_SendHookedMethod);

void BM_SendPlainMethodFromFourThreads(benchmark::State& state) {
  Object* object = fixture().plainObject.get();
  SEL selector = sel("increment");
  for (auto _ : state) send<void()>(object, selector);
}
BENCHMARK(BM_SendPlainMethodFromFourThreads)->Threads(4);

}  // namespace
