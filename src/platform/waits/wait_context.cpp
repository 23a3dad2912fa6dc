// The guard that brackets one wait served by a wait context.
#include "platform/waits/wait_context.h"

namespace pixharbor {

ContextWait::ContextWait(WaitContext* context)
    : context_(context != nullptr && !context->waiting_ ? context : nullptr) {
  if (context_ == nullptr) return;
  context_->waiting_ = true;
  context_->Started();
}

ContextWait::~ContextWait() {
  if (context_ == nullptr) return;
  context_->Finished();
  context_->waiting_ = false;
}

}  // namespace pixharbor
