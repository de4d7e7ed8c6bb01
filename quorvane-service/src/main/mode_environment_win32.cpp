#include "mode_environment.hpp"

namespace quorvane {

// The service manager gives the service its environment; the probe and set-up find Program Files
// through the known-folder API and read nothing else from theirs.
bool enter_mode_environment(HelperMode /*mode*/) { return true; }

} // namespace quorvane
