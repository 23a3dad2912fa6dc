// The proxy lookup that each request makes: time per lookup from the
// environment's proxy variables and with none set, on the calling thread and
// on the lookup's own thread (the way a request of the window takes it).
// Goal: far below a millisecond, so that it never shows beside a request.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_timing.h"
#include "platform/net/proxy_lookup.h"
#include "platform/waits/wait_context.h"

namespace {

using pixharbor::bench::Clock;
using pixharbor::bench::Us;

// An observer that only counts, so that the lookup takes its threaded way.
class CountingObserver final : public pixharbor::WaitContext {
 public:
  void Started() override { ++started; }
  int WakeDescriptor() const override { return -1; }
  int MaxWaitMilliseconds() const override { return 100; }
  void Wake() override {}
  void Finished() override {}
  int started = 0;
};

void Measure(const char* label, int count, pixharbor::WaitContext* context = nullptr) {
  const Clock::time_point start = Clock::now();
  std::string last;
  for (int i = 0; i < count; ++i) {
    last = pixharbor::LookUpProxy("https://pictures.example.org:8443/a/" + std::to_string(i) + ".jpg", context).proxy;
  }
  const double us = Us(Clock::now() - start) / count;
  std::printf("%-46s %8.1f us per lookup  (proxy \"%s\")\n", label, us, last.c_str());
}

}  // namespace

int main() {
  for (const char* name : {"http_proxy", "https_proxy", "no_proxy", "XDG_CURRENT_DESKTOP"}) ::unsetenv(name);
  (void)pixharbor::LookUpProxy("https://warm.example/", nullptr);
  Measure("no proxy variables, calling thread", 2000);
  ::setenv("https_proxy", "http://127.0.0.1:3128", 1);
  ::setenv("no_proxy", "localhost,127.0.0.1,.internal.example", 1);
  Measure("https_proxy and no_proxy, calling thread", 2000);
  CountingObserver observer;
  Measure("https_proxy and no_proxy, lookup thread", 2000, &observer);
  std::printf("observer turns taken by the lookups: %d\n", observer.started);
  return 0;
}
