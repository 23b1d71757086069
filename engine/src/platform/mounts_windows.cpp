// Windows face of the mount table: none (shares are drive letters and UNC paths of their own).
#ifdef _WIN32

#include "platform/mounts.h"

namespace norvel::platform {

std::vector<MountPoint> read_mounts() { return {}; }

}  // namespace norvel::platform

#endif  // _WIN32
