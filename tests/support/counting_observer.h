// The window's wait context as a request sees it, for tests: its turns
// counted, and the user's wish to leave after a given number of them.
// Handed to the waits it is to serve.
#pragma once

#include "platform/waits/wait_context.h"

namespace pixharbor::test {

class CountingObserver final : public WaitContext {
 public:
  // `leaveAfter`: the turns after which the user asks to leave; -1: never.
  explicit CountingObserver(int leaveAfter = -1) : leaveAfter_(leaveAfter) {}
  CountingObserver(const CountingObserver&) = delete;
  CountingObserver& operator=(const CountingObserver&) = delete;
  void Started() override { ++started; }
  int WakeDescriptor() const override { return -1; }
  int MaxWaitMilliseconds() const override { return 10; }
  void Wake() override { ++wakes; }
  void Finished() override { ++finished; }
  bool Abandoned() const override { return leaveAfter_ >= 0 && wakes >= leaveAfter_; }

  int started = 0;
  int finished = 0;
  int wakes = 0;

 private:
  int leaveAfter_;
};

}  // namespace pixharbor::test
