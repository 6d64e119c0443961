/*
 * Closes a descriptor, with negative values taken as none.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

namespace platform {

void closeDescriptor(int fd) noexcept {
  if (fd >= 0) ::close(fd);
}

}  // namespace platform
