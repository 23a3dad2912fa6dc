// Access to the version record that the build places in the executable.
#include "app/version_record.h"

extern "C" {
extern const std::uint8_t pixharbor_version_record_begin[];
extern const std::uint8_t pixharbor_version_record_end[];
}

namespace pixharbor {

std::span<const std::uint8_t> EmbeddedVersionRecord() {
  return {pixharbor_version_record_begin, pixharbor_version_record_end};
}

}  // namespace pixharbor
